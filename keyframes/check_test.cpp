#include "keyframes/check.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/temp_files.h"

namespace {

// Two half-size copies: the picture is the segment from (0, 0) to (1, 0.5),
// well inside the rectangle -2 <= x <= 2, -1 <= y <= 1.
const std::string mapOne = "1 0.5 0 0 0.5 0 0 0.5\n";
const std::string mapTwo = "2 0.5 0 0 0.5 0.5 0.25 0.5\n";
const std::string bounds = "0 -1 -2 1 2\n";

struct Checked {
  int status;
  std::string printed;
};

Checked check(const std::string& input) {
  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&text, &size);
  Checked c{checkKeyframes(input, out), ""};
  std::fclose(out);
  c.printed.assign(text, size);
  std::free(text);
  return c;
}

std::string replaceDir(std::string text, const std::string& dir) {
  for (std::size_t at; (at = text.find("{dir}")) != std::string::npos;) text.replace(at, 5, dir);
  return text;
}

// Each row: one parameter file and every line the checker prints for it
// ({f} is its path).
TEST(CheckKeyframes, WarnsAboutEachThingThatDrawsBadlyAtItsLine) {
  struct Case {
    const char* name;
    std::string text;
    std::string printed;
    int status;
  };
  const Case cases[] = {
      {"clean", mapOne + mapTwo + bounds, "", 0},
      {"cut short", mapOne + "2 0.5 0 0 0.5 0.5#x\n" + bounds,
       "{f}:2: warning: map 2 has 5 of its 7 numbers: '#x' is not a number; the rest are 0\n", 0},
      {"a word as the bounds tag", mapOne + mapTwo + "x -1 -2 1 2\n",
       "{f}:3: warning: the bounds entry begins with 'x', not 0: is a map cut short or a number missing?\n", 0},
      {"words after the bounds", mapOne + mapTwo + bounds + "# fine\n3 1 1\n",
       "{f}:5: warning: '3' and all after it is ignored: the bounds entry at line 3 ends the file\n", 0},
      {"three maps", mapOne + mapTwo + "3 0.5 0 0 0.5 0 0 0.5\n" + bounds,
       "{f}:3: warning: more than two maps: only the first two are drawn\n", 0},
      {"a map on two lines", "1 0.5 0 0 0.5\n0 0 0.5\n" + mapTwo + bounds,
       "{f}:1: warning: map 1 runs on to line 2: a map is its tag and 7 numbers\n", 0},
      {"two maps on a line", "1 0.5 0 0 0.5 0 0 0.5 " + mapTwo + bounds,
       "{f}:1: warning: map 2 begins on the line of the one before, with '2': is a number too many "
       "there?\n", 0},
      {"mirrored", mapOne + mapTwo + "0 1 -2 -1 2\n",
       "{f}:3: warning: y low 1 is above y high -1: the picture is mirrored (bounds are y-low x-low "
       "y-high x-high)\n", 0},
      {"expanding maps", "1 1.5 0 0 0.5 0 0 0.5\n2 -1.25 0 0 0.5 1 0 0.5\n" + bounds,
       "{f}:1: warning: map 1 expands (it stretches by 1.5 a step): the chaos game runs off to infinity\n"
       "{f}:2: warning: map 2 expands (it stretches by 1.25 a step): the chaos game runs off to infinity\n"
       "{f}:3: warning: the chaos game runs off to infinity: no rectangle frames it\n", 0},
      {"refused, after a warning", "1 0.5 0 0 0.6o6218 0 0 0.5\n" + mapTwo + bounds,
       "{f}:1: warning: map 1 has 4 of its 7 numbers: 'o6218' is not a number; the rest are 0\n"
       "Error: {f}:1: fewer than 2 maps: the bounds entry began at line 1 with the word 'o6218', which "
       "cut map 1 short after 4 numbers\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = writeFile(freshTempDir(), "key.ifs", c.text);
    const Checked got = check(path);
    std::string expected = c.printed;
    for (std::size_t at; (at = expected.find("{f}")) != std::string::npos;) expected.replace(at, 3, path);
    EXPECT_EQ(got.printed, expected);
    EXPECT_EQ(got.status, c.status);
  }
}

std::vector<double> numbersAfter(const std::string& text, const std::string& marker) {
  std::istringstream in(text.substr(text.find(marker) + marker.size()));
  std::vector<double> values;
  for (double v; in >> v;) values.push_back(v);
  return values;
}

// The segment from (0, 0) to (1, 0.5), framed in a square with a margin of
// 5% of its length: x from -0.05 to 1.05, y from 0.25 - 0.55 to 0.25 + 0.55.
TEST(CheckKeyframes, ARectangleThatMissesThePictureGetsOneThatFramesIt) {
  const std::vector<double> framing = {0, -0.3, -0.05, 0.8, 1.05};
  const char* const rectangles[] = {"0 -1 -2 0.2 2\n", "0 3 3 4 4\n", "0 -1 2 1 2\n",
                                    "0 -100 -100 100 100\n"};
  for (const char* rectangle : rectangles) {
    SCOPED_TRACE(rectangle);
    const std::string path = writeFile(freshTempDir(), "key.ifs", mapOne + mapTwo + rectangle);
    const Checked got = check(path);
    EXPECT_EQ(got.status, 0);
    const std::vector<double> suggested = numbersAfter(got.printed, "bounds that frame it: ");
    ASSERT_EQ(suggested.size(), 5u) << got.printed;
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(suggested[i], framing[i], 1e-3) << got.printed;
  }
}

TEST(CheckKeyframes, ListsAreCheckedWholeWithTheBlendsBetweenKeyframes) {
  const auto dir = freshTempDir().string();
  writeFile(dir, "a.ifs", mapOne + mapTwo + bounds);
  writeFile(dir, "three.ifs", mapOne + mapTwo + "3 0.5 0 0 0.5 0 0 0.5\n" + bounds);
  writeFile(dir, "mirror.ifs", "1 0.5 0 0 -0.5 0 0 0.5\n2 0.5 0 0 0.5 0.5 0.25 0.5\n" + bounds);
  writeFile(dir, "bad.ifs", mapOne + bounds);
  writeFile(dir, "list.txt", "a.ifs\nthree.ifs\n\nmissing.ifs\nbad.ifs\na.ifs\nmirror.ifs\n");
  const Checked got = check(dir + "/list.txt");
  EXPECT_EQ(got.printed, replaceDir(
      "{dir}/three.ifs:3: warning: more than two maps: only the first two are drawn\n"
      "{dir}/list.txt:2: warning: 'three.ifs' has 3 maps, the first keyframe 'a.ifs' 2: give every "
      "keyframe the same number\n"
      "Error: {dir}/list.txt:3: blank line\n"
      "Error: {dir}/list.txt:4: '{dir}/missing.ifs': cannot open: No such file or directory\n"
      "Error: {dir}/bad.ifs:2: fewer than 2 maps: the bounds entry began at line 2 with the word '0'\n"
      "{dir}/list.txt:7: warning: 'a.ifs' and 'mirror.ifs' turn map 1 opposite ways (determinants "
      "0.25 and -0.25): the blend between them squashes the picture onto a line\n", dir));
  EXPECT_EQ(got.status, 1);

  // Taken whole, the blend from the last keyframe back to the first is checked too.
  writeFile(dir, "list.txt", "a.ifs\nmirror.ifs\n");
  const Checked wrapped = check(dir + "/list.txt");
  EXPECT_EQ(wrapped.printed, replaceDir(
      "{dir}/list.txt:2: warning: 'a.ifs' and 'mirror.ifs' turn map 1 opposite ways (determinants "
      "0.25 and -0.25): the blend between them squashes the picture onto a line\n"
      "{dir}/list.txt:2: warning: 'mirror.ifs' and 'a.ifs' turn map 1 opposite ways (determinants "
      "-0.25 and 0.25): the blend between them squashes the picture onto a line\n", dir));
  EXPECT_EQ(wrapped.status, 0);
}

TEST(CheckKeyframes, SaysOnItsStreamWhatCannotBeOpened) {
  const auto dir = freshTempDir().string();
  const Checked list = check(dir + "/nothere.txt");
  EXPECT_EQ(list.printed, "Error: could not open file list in nothere.txt\n");
  EXPECT_EQ(list.status, 1);
  const Checked file = check(dir + "/nothere.ifs");
  EXPECT_EQ(file.printed, "Error: " + dir + "/nothere.ifs: cannot open: No such file or directory\n");
  EXPECT_EQ(file.status, 1);
  writeFile(dir, "empty.txt", "");
  EXPECT_EQ(check(dir + "/empty.txt").printed,
            "Error: " + dir + "/empty.txt: the list names no parameter files\n");
}

TEST(CheckKeyframes, TheBundledMorphHasNothingToWarnAbout) {
  const Checked got = check("samples/list.txt");
  EXPECT_EQ(got.printed, "");
  EXPECT_EQ(got.status, 0);
}

}  // namespace
