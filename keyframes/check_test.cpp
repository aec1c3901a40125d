#include "keyframes/check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "density/accumulate.h"
#include "density/sample.h"
#include "ifs/params.h"
#include "render/random.h"
#include "render/render.h"
#include "testsupport/temp_files.h"

namespace {

// Two half-size copies: the picture is the segment from (0, 0) to (1, 0.5),
// well inside the rectangle -2 <= x <= 2, -1 <= y <= 1.
const std::string mapOne = "1 0.5 0 0 0.5 0 0 0.5\n";
const std::string mapTwo = "2 0.5 0 0 0.5 0.5 0.25 0.5\n";
const std::string bounds = "0 -1 -2 1 2\n";

// What the checker printed: the warnings on its out stream before the
// summary line that ends it, and the Error: lines on its error stream.
struct Checked {
  int status;
  std::string warnings, summary, errors;
};

std::string readBack(char* text, std::size_t size) {
  std::string s(text, size);
  std::free(text);
  return s;
}

Checked check(const std::vector<std::string>& inputs) {
  char *outText = nullptr, *errText = nullptr;
  std::size_t outSize = 0, errSize = 0;
  std::FILE* out = open_memstream(&outText, &outSize);
  std::FILE* err = open_memstream(&errText, &errSize);
  const int status = checkKeyframes(inputs, out, err);
  std::fclose(out);
  std::fclose(err);
  Checked c{status, readBack(outText, outSize), "", readBack(errText, errSize)};
  const std::size_t last = c.warnings.rfind('\n', c.warnings.size() >= 2 ? c.warnings.size() - 2 : 0);
  const std::size_t start = last == std::string::npos ? 0 : last + 1;
  c.summary = c.warnings.substr(start);
  c.warnings.erase(start);
  return c;
}

Checked check(const std::string& input) { return check(std::vector<std::string>{input}); }

// `text` with each `key` in it replaced by `value`.
std::string filled(std::string text, const std::string& key, const std::string& value) {
  for (std::size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
  return text;
}

std::string replaceDir(const std::string& text, const std::string& dir) { return filled(text, "{dir}", dir); }

// Each row: one parameter file, every warning and Error: line the checker
// prints for it ({f} is its path), and the summary that counts them.
TEST(CheckKeyframes, WarnsAboutEachThingThatDrawsBadlyAtItsLine) {
  struct Case {
    const char* name;
    std::string text;
    std::string warnings, errors, summary;
    int status;
  };
  const Case cases[] = {
      {"clean", mapOne + mapTwo + bounds, "", "", "1 file: 0 errors, 0 warnings", 0},
      {"cut short", mapOne + "2 0.5 0 0 0.5 0.5#x\n" + bounds,
       "{f}:2: warning: map 2 has 5 of its 7 numbers: '#x' is not a number; the rest are 0\n", "",
       "1 file: 0 errors, 1 warning", 0},
      {"a word as the bounds tag", mapOne + mapTwo + "x -1 -2 1 2\n",
       "{f}:3: warning: the bounds entry begins with 'x', not 0: is a map cut short or a number missing?\n", "",
       "1 file: 0 errors, 1 warning", 0},
      {"words after the bounds", mapOne + mapTwo + bounds + "# fine\n3 1 1\n",
       "{f}:5: warning: '3' and all after it is ignored: the bounds entry at line 3 ends the file\n", "",
       "1 file: 0 errors, 1 warning", 0},
      {"a long word after the bounds", mapOne + mapTwo + bounds + std::string(41, 'w') + "\n",
       "{f}:4: warning: '" + std::string(40, 'w') +
           "' (41 characters) and all after it is ignored: the bounds entry at line 3 ends the file\n",
       "", "1 file: 0 errors, 1 warning", 0},
      {"three maps", mapOne + mapTwo + "3 0.5 0 0 0.5 0 0 0.5\n" + bounds,
       "{f}:3: warning: more than two maps: only the first two are drawn\n", "", "1 file: 0 errors, 1 warning", 0},
      {"a map on two lines", "1 0.5 0 0 0.5\n0 0 0.5\n" + mapTwo + bounds,
       "{f}:1: warning: map 1 runs on to line 2: a map is its tag and 7 numbers\n", "",
       "1 file: 0 errors, 1 warning", 0},
      {"two maps on a line", "1 0.5 0 0 0.5 0 0 0.5 " + mapTwo + bounds,
       "{f}:1: warning: map 2 begins on the line of the one before, with '2': is a number too many "
       "there?\n", "", "1 file: 0 errors, 1 warning", 0},
      {"mirrored", mapOne + mapTwo + "0 0.6 -2 -0.1 2\n",
       "{f}:3: warning: y low 0.6 is above y high -0.1: the picture is mirrored (bounds are y-low x-low "
       "y-high x-high)\n", "", "1 file: 0 errors, 1 warning", 0},
      {"no span, said as written", "1 0 0 0 0 12345.68 0 0.5\n2 0 0 0 0 12345.68 0 0.5\n0 -1 12345.68 1 12345.68\n",
       "{f}:3: warning: x bounds 12345.68 and 12345.68 have no span: nothing is drawn\n", "",
       "1 file: 0 errors, 1 warning", 0},
      {"weights 0 and below", "1 0.5 0 0 0.5 0 0 0\n" + mapTwo + "3 0.5 0 0 0.5 0 0 -0.25\n" + bounds,
       "{f}:1: warning: map 1 has weight p = 0: the density render never chooses it\n"
       "{f}:3: warning: more than two maps: only the first two are drawn\n"
       "{f}:3: warning: map 3 has weight p = -0.25: the density render never chooses it\n", "", "1 file: 0 errors, 3 warnings", 0},
      {"no positive weight", "1 0.5 0 0 0.5 0 0 0\n2 0.5 0 0 0.5 0.5 0.25 -1\n" + bounds,
       "{f}:1: warning: no map has a positive weight p (maps 1 and 2): the density render gives every map "
       "the same odds\n", "", "1 file: 0 errors, 1 warning", 0},
      // The viewer reads "2,5" as 2 and then a word: a file that means another thing than it says.
      {"a decimal comma", mapOne + mapTwo + "0 -1 -2 1 2,5\n",
       "{f}:3: warning: ',5' and all after it is ignored: the bounds entry at line 3 ends the file\n",
       "Error: {f}:3: '2,5' has a decimal comma: it reads as 2 and then ',5', which shifts what follows; write 2.5 "
       "with a dot\n",
       "1 file: 1 error, 1 warning", 1},
      {"a decimal comma in a comment", "# 0,5 is a half\n" + mapOne + mapTwo + bounds, "", "",
       "1 file: 0 errors, 0 warnings", 0},
      {"refused, after a warning", "1 0.5 0 0 0.6o6218 0 0 0.5\n" + mapTwo + bounds,
       "{f}:1: warning: map 1 has 4 of its 7 numbers: '0.6o6218' has the letter o in it: type 0 (zero); the rest are 0\n",
       "Error: {f}:1: map 1 has 4 of its 7 numbers: '0.6o6218' has the letter o in it: type 0 (zero)\n",
       "1 file: 1 error, 1 warning", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = writeFile(freshTempDir(), "key.ifs", c.text);
    const Checked got = check(path);
    EXPECT_EQ(got.warnings, filled(c.warnings, "{f}", path));
    EXPECT_EQ(got.errors, filled(c.errors, "{f}", path));
    EXPECT_EQ(got.summary, c.summary + "\n");
    EXPECT_EQ(got.status, c.status);
  }
}

// The points run off when a step stretches the plane on average under the
// renderer's odds (the first two maps, half the time each), whatever one map
// alone does. Each row: two maps' linear parts and the line said about it.
TEST(CheckKeyframes, RunsOffOnlyWhenTheStepsStretchOnAverage) {
  struct Case {
    const char* name;
    std::string maps;
    std::string runsOff;  // the warning, from "runs off"; "" for none
  };
  const std::string off = "the chaos game runs off to infinity: no rectangle frames it";
  const Case cases[] = {
      {"both shrink", "1 0.5 0 0 0.5 0 0 0.5\n2 0.5 0 0 0.5 1 0 0.5\n", ""},
      {"one stretches, the other shrinks more", "1 1.2 0 0 1.2 0 0 0.5\n2 0.3 0 0 0.3 1 1 0.5\n", ""},
      {"a shrinking turn outweighs a stretch", "1 0 0.5 -0.5 0 0 0 0.5\n2 1.5 0 0 1.5 1 1 0.5\n", ""},
      // Each stretches 2 one way and shrinks to 0.1 the other: taken in turn they shrink both ways.
      {"stretches along crossed axes", "1 2 0 0 0.1 0 0 0.5\n2 0.1 0 0 2 1 1 0.5\n", ""},
      {"both stretch", "1 1.5 0 0 1.5 0 0 0.5\n2 -1.25 0 0 1.25 1 0 0.5\n",
       off + " (a step stretches by 1.4 on average; map 1 alone by 1.5, map 2 by 1.25)"},
      // A direction along an axis alone would see only the shrinking.
      {"both stretch along y only", "1 0.5 0 0 1.5 0 0 0.5\n2 0.5 0 0 1.5 1 1 0.5\n",
       off + " (a step stretches by 1.5 on average; map 1 alone by 1.5, map 2 by 1.5)"},
      {"one stretches more than the other shrinks", "1 3 0 0 3 0 0 0.5\n2 0.5 0 0 0.5 1 1 0.5\n",
       off + " (a step stretches by 1.2 on average; map 1 alone by 3, map 2 by 0.5)"},
      {"a turn that stretches", "1 0.9 0 0 0.9 0 0 0.5\n2 0 1.3 -1.3 0 1 1 0.5\n",
       off + " (a step stretches by 1.1 on average; map 1 alone by 0.9, map 2 by 1.3)"},
      {"a large picture far out", "1 0.5 0 0 0.5 1e300 0 0.5\n2 0.5 0 0 0.5 -1e300 0 0.5\n", ""},
      {"a third map plays no part", "1 0.5 0 0 0.5 0 0 0.5\n2 0.5 0 0 0.5 1 0 0.5\n3 9 0 0 9 0 0 0.5\n", ""},
      {"turns that keep lengths", "1 0.6 0.8 -0.8 0.6 1 0 0.5\n2 0.6 -0.8 0.8 0.6 0 1 0.5\n", ""},
      {"points past what a double holds", "1 1 0 0 1 1e308 0 0.5\n2 1 0 0 1 1e308 0 0.5\n", off},
      // Once past it, 0 times infinity makes the points no numbers at all.
      {"points that stop being numbers", "1 1 0 0 1 1e308 0 0.5\n2 0 0 0 1 0 0 0.5\n", off},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = writeFile(freshTempDir(), "key.ifs", c.maps + "0 -4 -4 4 4\n");
    const std::string warnings = check(path).warnings;
    const std::size_t at = warnings.find("the chaos game runs off");
    EXPECT_EQ(at == std::string::npos ? "" : warnings.substr(at, warnings.find('\n', at) - at), c.runsOff)
        << warnings;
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
  // In the fewest digits: 0.25 - 0.55 in doubles is -0.30000000000000004.
  const std::string said = "the picture spans x 0 to 1, y 0 to 0.5; bounds that frame it: 0 -0.3 -0.05 0.8 1.05\n";
  const char* const rectangles[] = {"0 -1 -2 0.2 2\n", "0 3 3 4 4\n", "0 -1 2 1 2\n",
                                    "0 -100 -100 100 100\n"};
  for (const char* rectangle : rectangles) {
    SCOPED_TRACE(rectangle);
    const std::string path = writeFile(freshTempDir(), "key.ifs", mapOne + mapTwo + rectangle);
    const Checked got = check(path);
    EXPECT_EQ(got.status, 0);
    const std::vector<double> suggested = numbersAfter(got.warnings, "bounds that frame it: ");
    ASSERT_EQ(suggested.size(), 5u) << got.warnings;
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(suggested[i], framing[i], 1e-3) << got.warnings;
    EXPECT_EQ(got.warnings.substr(got.warnings.size() - std::min(got.warnings.size(), said.size())), said);
  }
}

// A picture a thousandth wide near x = 12345.68 (the segment from
// (12345.68, 0.5) to (12345.681, 0.5005)): the bounds suggested for it,
// pasted back, frame it with nothing more to say.
TEST(CheckKeyframes, SuggestedBoundsReadBackToWhatWasMeasured) {
  const std::string maps = "1 0.5 0 0 0.5 6172.84 0.25 0.5\n2 0.5 0 0 0.5 6172.8405 0.25025 0.5\n";
  const auto dir = freshTempDir();
  const std::string path = writeFile(dir, "key.ifs", maps + "0 0 0 1 1\n");
  const Checked first = check(path);
  const std::string marker = "bounds that frame it: ";
  const std::size_t at = first.warnings.find(marker);
  ASSERT_NE(at, std::string::npos) << first.warnings;
  const std::string suggested = first.warnings.substr(at + marker.size(), first.warnings.find('\n', at) - at - marker.size());
  const std::vector<double> values = numbersAfter(first.warnings, marker);
  ASSERT_EQ(values.size(), 5u);
  EXPECT_NEAR(values[2], 12345.68 - 0.00005, 1e-6);  // x low, then x high: the margin is 5% of 0.001
  EXPECT_NEAR(values[4], 12345.681 + 0.00005, 1e-6);
  writeFile(dir, "key.ifs", maps + suggested + "\n");
  const Checked again = check(path);
  EXPECT_EQ(again.warnings, "") << suggested;
  EXPECT_EQ(again.status, 0);
}

// The checker's points are the renderer's, draw for draw: with a map that
// stretches, how far right the picture reaches depends on the longest run of
// that map the draws give, so a checker that picked maps otherwise than the
// renderer would report another edge than the one the renderer lights.
TEST(CheckKeyframes, FollowsTheRenderersPoints) {
  // x and y each go their own way; y's bounds miss the picture, so that the
  // checker says where it is.
  const std::string text = "1 1.2 0 0 1.2 0 0 0.5\n2 0.3 0 0 0.3 1 1 0.5\n0 -100 0 1 40\n";
  const Checked got = check(writeFile(freshTempDir(), "key.ifs", text));
  const std::vector<double> right = numbersAfter(got.warnings, " to ");  // "spans x A to B"
  ASSERT_FALSE(right.empty()) << got.warnings;
  // The renderer, with the same x bounds and so the same x for every point,
  // and y bounds that hold the picture.
  ParamList list = newParamList();
  ASSERT_EQ(parseParamList(list, text, "key.ifs"), std::nullopt);
  list.ybnd[0] = 0;
  list.ybnd[1] = 40;
  constexpr int w = 400;
  std::vector<std::uint32_t> buf(w * w);
  renderChaosGame(list, freshRandomState, buf.data(), w, w);
  int column = 0;
  for (int i = 0; i < w * w; ++i) {
    if (buf[i] != 0) column = std::max(column, i % w);
  }
  EXPECT_NEAR(column, right[0] / 40 * w, 1) << got.warnings;
}

TEST(CheckKeyframes, ListsAreCheckedWholeWithTheBlendsBetweenKeyframes) {
  const auto dir = freshTempDir().string();
  writeFile(dir, "a.ifs", mapOne + mapTwo + bounds);
  writeFile(dir, "three.ifs", mapOne + mapTwo + "3 0.5 0 0 0.5 0 0 0.5\n" + bounds);
  writeFile(dir, "mirror.ifs", "1 0.5 0 0 -0.5 0 0 0.5\n2 0.5 0 0 0.5 0.5 0.25 0.5\n" + bounds);
  writeFile(dir, "mirror2.ifs", "1 0.5 0 0 0.5 0 0 0.5\n2 0.5 0 0 -0.5 0.5 0.25 0.5\n" + bounds);
  writeFile(dir, "bad.ifs", mapOne + bounds);
  writeFile(dir, "list.txt", "a.ifs\nthree.ifs\n\nmissing.ifs\nbad.ifs\na.ifs\nmirror.ifs\nmirror2.ifs\n");
  const Checked got = check(dir + "/list.txt");
  EXPECT_EQ(got.warnings, replaceDir(
      "{dir}/three.ifs:3: warning: more than two maps: only the first two are drawn\n"
      "{dir}/list.txt:2: warning: 'three.ifs' has 3 maps, the first keyframe 'a.ifs' 2: give every "
      "keyframe the same number\n"
      "{dir}/list.txt:7: warning: 'a.ifs' and 'mirror.ifs' turn map 1 opposite ways (determinants "
      "0.25 and -0.25): the blend between them squashes the picture onto a line\n"
      "{dir}/list.txt:8: warning: 'mirror.ifs' and 'mirror2.ifs' turn map 1 opposite ways (determinants "
      "-0.25 and 0.25): the blend between them squashes the picture onto a line\n"
      "{dir}/list.txt:8: warning: 'mirror.ifs' and 'mirror2.ifs' turn map 2 opposite ways (determinants "
      "0.25 and -0.25): the blend between them squashes the picture onto a line\n", dir));
  EXPECT_EQ(got.errors, replaceDir(
      "Error: {dir}/list.txt:3: blank line\n"
      "Error: {dir}/list.txt:4: '{dir}/missing.ifs': cannot open: No such file or directory\n"
      "Error: {dir}/bad.ifs:2: fewer than 2 maps: the bounds entry began at line 2 with the word '0'\n", dir));
  EXPECT_EQ(got.summary, "1 file: 3 errors, 5 warnings\n");
  EXPECT_EQ(got.status, 1);

  // A file named again is read again, for the checks between keyframes, but
  // its own warnings are said once.
  writeFile(dir, "list.txt", "three.ifs\nthree.ifs\nbad.ifs\nthree.ifs\nbad.ifs\n");
  const Checked again = check(dir + "/list.txt");
  EXPECT_EQ(again.warnings, replaceDir("{dir}/three.ifs:3: warning: more than two maps: only the first two are drawn\n", dir));
  EXPECT_EQ(again.errors, replaceDir(
      "Error: {dir}/bad.ifs:2: fewer than 2 maps: the bounds entry began at line 2 with the word '0'\n"
      "Error: {dir}/bad.ifs:2: fewer than 2 maps: the bounds entry began at line 2 with the word '0'\n", dir));
  EXPECT_EQ(again.summary, "1 file: 2 errors, 1 warning\n");

  // Taken whole, the blend from the last keyframe back to the first is checked too.
  writeFile(dir, "list.txt", "a.ifs\nmirror.ifs\n");
  const Checked wrapped = check(dir + "/list.txt");
  EXPECT_EQ(wrapped.warnings, replaceDir(
      "{dir}/list.txt:2: warning: 'a.ifs' and 'mirror.ifs' turn map 1 opposite ways (determinants "
      "0.25 and -0.25): the blend between them squashes the picture onto a line\n"
      "{dir}/list.txt:2: warning: 'mirror.ifs' and 'a.ifs' turn map 1 opposite ways (determinants "
      "-0.25 and 0.25): the blend between them squashes the picture onto a line\n", dir));
  EXPECT_EQ(wrapped.errors, "");
  EXPECT_EQ(wrapped.status, 0);
}

// A list is named by its path as given, with the reason; a read that fails
// part way is said at the line it stopped on (/proc/self/mem opens as a
// regular file, and reading its first page fails).
TEST(CheckKeyframes, SaysOnItsErrorStreamWhatCannotBeOpenedOrRead) {
  const auto dir = freshTempDir().string();
  std::filesystem::create_directory(dir + "/folder.txt");
  std::filesystem::create_symlink("/proc/self/mem", dir + "/unreadable.txt");
  writeFile(dir, "empty.txt", "");
  struct Case {
    std::string input, error;
  };
  const Case cases[] = {
      {"nothere.txt", "Error: {dir}/nothere.txt: cannot open: No such file or directory\n"},
      {"folder.txt", "Error: {dir}/folder.txt: is a directory\n"},
      {"unreadable.txt", "Error: {dir}/unreadable.txt:1: cannot read: Input/output error\n"},
      {"nothere.ifs", "Error: {dir}/nothere.ifs: cannot open: No such file or directory\n"},
      {"empty.txt", "Error: {dir}/empty.txt: the list names no parameter files\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const Checked got = check(dir + "/" + c.input);
    EXPECT_EQ(got.errors, replaceDir(c.error, dir));
    EXPECT_EQ(got.warnings, "");
    EXPECT_EQ(got.summary, "1 file: 1 error, 0 warnings\n");
    EXPECT_EQ(got.status, 1);
  }
}

// Several inputs are checked in turn, a refused one does not stop the rest,
// and the summary counts the inputs and the lines printed.
TEST(CheckKeyframes, SeveralFilesEndWithOneSummaryLine) {
  const auto dir = freshTempDir().string();
  const std::string clean = writeFile(dir, "clean.ifs", mapOne + mapTwo + bounds);
  const std::string three = writeFile(dir, "three.ifs", mapOne + mapTwo + "3 0.5 0 0 0.5 0 0 0.5\n" + bounds);
  const std::string cut = writeFile(dir, "cut.ifs", "1 0.5 0 0 0.6o6218 0 0 0.5\n" + mapTwo + bounds);
  writeFile(dir, "mirror.ifs", "1 0.5 0 0 -0.5 0 0 0.5\n" + mapTwo + bounds);
  const std::string list = writeFile(dir, "list.txt", "clean.ifs\nmirror.ifs\n");
  const std::string missing = dir + "/missing.txt";
  struct Case {
    const char* name;
    std::vector<std::string> inputs;
    std::string summary;
    int status;
  };
  const Case cases[] = {
      {"one clean", {clean}, "1 file: 0 errors, 0 warnings", 0},
      {"a warning each", {three, three}, "2 files: 0 errors, 2 warnings", 0},
      {"mixed", {clean, three, cut}, "3 files: 1 error, 2 warnings", 1},
      {"a list and one that is not there", {list, missing}, "2 files: 1 error, 2 warnings", 1},
      {"none there", {missing, missing, missing}, "3 files: 3 errors, 0 warnings", 1},
      {"a refusal first", {cut, clean, list}, "3 files: 1 error, 3 warnings", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Checked got = check(c.inputs);
    EXPECT_EQ(got.summary, c.summary + "\n");
    EXPECT_EQ(got.status, c.status);
  }
  // Each input says its own lines, in the order given.
  const Checked mixed = check({list, cut, three});
  EXPECT_EQ(mixed.warnings, replaceDir(
      "{dir}/list.txt:2: warning: 'clean.ifs' and 'mirror.ifs' turn map 1 opposite ways (determinants "
      "0.25 and -0.25): the blend between them squashes the picture onto a line\n"
      "{dir}/list.txt:2: warning: 'mirror.ifs' and 'clean.ifs' turn map 1 opposite ways (determinants "
      "-0.25 and 0.25): the blend between them squashes the picture onto a line\n"
      "{dir}/cut.ifs:1: warning: map 1 has 4 of its 7 numbers: '0.6o6218' has the letter o in it: type 0 (zero); the rest are 0\n"
      "{dir}/three.ifs:3: warning: more than two maps: only the first two are drawn\n", dir));
  EXPECT_EQ(mixed.errors, replaceDir(
      "Error: {dir}/cut.ifs:1: map 1 has 4 of its 7 numbers: '0.6o6218' has the letter o in it: type 0 (zero)\n",
      dir));
}

TEST(CheckKeyframes, TheBundledMorphHasNothingToWarnAbout) {
  const Checked got = check("samples/list.txt");
  EXPECT_EQ(got.warnings, "");
  EXPECT_EQ(got.errors, "");
  EXPECT_EQ(got.summary, "1 file: 0 errors, 0 warnings\n");
  EXPECT_EQ(got.status, 0);
}

// Before drawing, a program is told the warnings alone: its loader has said
// any refusal, and a list is one whatever its name when it says so.
TEST(PrintWarnings, SaysTheWarningsOfOneInputAndNothingElse) {
  const auto dir = freshTempDir().string();
  writeFile(dir, "three.ifs", mapOne + mapTwo + "3 0.5 0 0 0.5 0 0 0.5\n" + bounds);
  writeFile(dir, "cut.ifs", "1 0.5 0 0 0.5#x\n" + bounds);
  writeFile(dir, "weightless.ifs", mapOne + mapTwo + "3 0.5 0 0 0.5 0.5 0.25 0\n" + bounds);
  writeFile(dir, "keys.list", "# keys\nthree.ifs\nthree.ifs\n\n");
  struct Case {
    std::string input;
    bool asList;
    Renderer drawnBy;
    std::string printed;
  };
  const std::string twoMaps = "{dir}/three.ifs:3: warning: more than two maps: only the first two are drawn\n";
  const Case cases[] = {
      {"three.ifs", false, Renderer::window, twoMaps},
      {"keys.list", true, Renderer::window, twoMaps},
      {"three.ifs", false, Renderer::density, ""},  // it draws all three
      {"weightless.ifs", false, Renderer::window,  // the window takes no weights
       "{dir}/weightless.ifs:3: warning: more than two maps: only the first two are drawn\n"},
      {"weightless.ifs", false, Renderer::density,
       "{dir}/weightless.ifs:3: warning: map 3 has weight p = 0: the density render never chooses it\n"},
      {"cut.ifs", false, Renderer::window, "{dir}/cut.ifs:1: warning: map 1 has 4 of its 7 numbers: '#x' is not a number; the rest are 0\n"},
      {"keys.list", false, Renderer::window, ""},  // as a parameter file it is refused, and that is the loader's to say
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    printWarnings(dir + "/" + c.input, c.asList, c.drawnBy, out);
    std::fclose(out);
    EXPECT_EQ(readBack(text, size), replaceDir(c.printed, dir));
  }
}

// What printWarnings says of one file drawn by `drawnBy`.
std::string warningsOf(const std::string& path, Renderer drawnBy) {
  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&text, &size);
  printWarnings(path, false, drawnBy, out);
  std::fclose(out);
  return readBack(text, size);
}

// A density picture is warned from the game it is drawn with, every map by
// its weight, not from the window's two maps at even odds.
TEST(PrintWarnings, ADensityPictureIsWarnedFromTheDensityGame) {
  const auto dir = freshTempDir().string();
  struct Case {
    std::string name, text;
    std::string window, density;  // a part of the warning, or "" for none
  };
  const Case cases[] = {
      // Map 2 stretches, but is drawn one step in 20: the density picture is whole.
      {"weighted.ifs", "1 0.5 0 0 0.5 0 0 0.95\n2 2.5 0 0 2.5 0.1 0.1 0.05\n0 -3 -3 3 3\n",
       "the chaos game runs off to infinity", ""},
      // Map 3 takes nearly every step, far off the rectangle: the density picture is black.
      {"black.ifs", "1 0.5 0 0 0.5 0 0 0.01\n2 0.5 0 0 0.5 0.5 0.5 0.01\n3 0.5 0 0 0.5 50 50 1\n0 0 0 1 1\n",
       "", "the rectangle misses 100% of the points"},
      // Map 3 stretches and takes most steps: the density picture runs off.
      {"off.ifs", "1 0.5 0 0 0.5 0 0 0.1\n2 0.5 0 0 0.5 0.5 0.5 0.1\n3 1.5 0 0 1.5 0 0 1\n0 0 0 1 1\n",
       "", "the chaos game runs off to infinity: no rectangle frames it (a step stretches by 1.2 on average; "
           "map 1 alone by 0.5, map 2 by 0.5, map 3 by 1.5)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(dir, c.name, c.text);
    for (const auto& [drawnBy, wanted] : {std::pair<Renderer, std::string>{Renderer::window, c.window},
                                          {Renderer::density, c.density}}) {
      const std::string said = warningsOf(dir + "/" + c.name, drawnBy);
      if (wanted.empty()) {
        EXPECT_EQ(said.find("runs off"), std::string::npos) << said;
        EXPECT_EQ(said.find("misses"), std::string::npos) << said;
      } else {
        EXPECT_NE(said.find(wanted), std::string::npos) << said;
      }
    }
  }
}

// The share of the points a density picture's rectangle misses is the share
// of its samples that land off it, as the density renderer draws them, and
// the bounds it suggests take them all in.
TEST(PrintWarnings, ADensityPictureIsToldTheShareItsRectangleMisses) {
  const auto dir = freshTempDir().string();
  // The fern, in bounds that keep its middle only.
  std::ifstream in("samples/fern.ifs");
  ASSERT_TRUE(in);
  const std::string fern((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t at = fern.rfind("0 -0.2 -2.4 10.2 2.8");
  ASSERT_NE(at, std::string::npos);
  const std::string narrow = "0 1 -1 9 1";
  writeFile(dir, "narrow.ifs", fern.substr(0, at) + narrow + "\n");
  ParamList set;
  ASSERT_FALSE(readParamList(set, dir + "/narrow.ifs"));
  DensitySettings s;
  s.quality = 20;
  s.fit = DensitySettings::Fit::stretch;  // the rectangle itself
  const auto landed = [&](const ParamList& drawn) {
    Accumulator acc;
    EXPECT_TRUE(sampleDensity(acc, drawn, 100, 100, s, 2));
    std::uint64_t hits = 0;
    for (const Cell& cell : acc.cells) hits += cell.hits;
    return static_cast<double>(hits) / static_cast<double>(sampleCount(s.quality, 100, 100));
  };
  const std::string said = warningsOf(dir + "/narrow.ifs", Renderer::density);
  int percent = 0;
  double y0 = 0, x0 = 0, y1 = 0, x1 = 0;
  const std::size_t misses = said.find("the rectangle misses ");
  ASSERT_NE(misses, std::string::npos) << said;
  ASSERT_EQ(std::sscanf(said.c_str() + misses, "the rectangle misses %d%%", &percent), 1) << said;
  EXPECT_NEAR(percent, 100 * (1 - landed(set)), 3) << said;
  const std::size_t frame = said.find("bounds that frame it: 0 ");
  ASSERT_NE(frame, std::string::npos) << said;
  ASSERT_EQ(std::sscanf(said.c_str() + frame, "bounds that frame it: 0 %lf %lf %lf %lf", &y0, &x0, &y1, &x1), 4);
  set.xbnd[0] = x0;
  set.xbnd[1] = x1;
  set.ybnd[0] = y0;
  set.ybnd[1] = y1;
  EXPECT_GT(landed(set), 0.999) << said;
}

}  // namespace
