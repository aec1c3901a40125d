/*
 * Runs the keyframe loaders on small lists and parameter files written into fresh temporary
 * folders, and compares everything they print with one expected line. The tables write paths with
 * {dir}, which withDir fills in once the folder exists. An empty expected line stands for two
 * demands: nothing is printed and the load returns true. The last test uses no temporary folder:
 * it loads the morph in samples by a relative path, so it must run from the directory that holds
 * samples, and then steps and renders it frame by frame.
 */
#include "keyframes/keyframes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "render/random.h"
#include "render/render.h"
#include "testsupport/temp_files.h"

namespace {

// The search starts again from the front after each replacement of the 5 characters, so `dir` must
// not itself contain {dir}, or the loop would not end.
std::string withDir(std::string text, const std::string& dir) {
  for (std::size_t at; (at = text.find("{dir}")) != std::string::npos;) text.replace(at, 5, dir);
  return text;
}

// Two maps whose linear part is zero, then the bounds entry. The 0.5 and 0.75 of the first map
// come back as params[0].e and .f, which is how a later test tells this keyframe from another.
const char* const fixedPoint = "1 0 0 0 0 0.5 0.75 0.5\n2 0 0 0 0 0.5 0.75 0.5\n0 0 0 1 2\n";

// Each row: a list and its files, and the one line the loader prints
// ({dir} stands for the folder); "" when the list loads.
TEST(LoadKeyframes, EachRefusalNamesTheFileAndLineItComesFrom) {
  struct Case {
    const char* name;
    // Path below the folder, then content. A path may have a folder of its own: "list.txt/a.ifs"
    // is what makes list.txt a directory in the last row.
    std::vector<std::pair<std::string, std::string>> files;
    std::string line;
  };
  // The byte order mark is a literal of its own because a hex escape would otherwise take the
  // following 'a' as one more digit. The NUL row gives the length, 17 = 5+1+5+1+4+1, since a plain
  // literal would end at the NUL. A blank line is refused only when a name follows it; at the end
  // of the list it passes.
  const Case cases[] = {
      {"good", {{"list.txt", "a.ifs\nsets/b.ifs\n"}, {"a.ifs", fixedPoint}, {"sets/b.ifs", fixedPoint}}, ""},
      {"byte order mark", {{"list.txt", "\xEF\xBB\xBF" "a.ifs\n"}, {"a.ifs", std::string("\xEF\xBB\xBF") + fixedPoint}}, ""},
      {"blank line", {{"list.txt", "a.ifs\na.ifs\n\na.ifs\n"}, {"a.ifs", fixedPoint}},
       "Error: {dir}/list.txt:3: blank line"},
      {"white space is a blank line", {{"list.txt", "# keys\na.ifs\n \t \r\na.ifs\n"}, {"a.ifs", fixedPoint}},
       "Error: {dir}/list.txt:3: blank line"},
      {"blank lines at the end", {{"list.txt", "a.ifs\r\n\r\n  \r\n"}, {"a.ifs", fixedPoint}}, ""},
      {"comments", {{"list.txt", "# the keys\na.ifs\n  # twice\na.ifs\n"}, {"a.ifs", fixedPoint}}, ""},
      {"only comments", {{"list.txt", "# none yet\n\n"}}, "Error: {dir}/list.txt: the list names no parameter files"},
      {"a NUL byte", {{"list.txt", std::string("a.ifs\na.ifs\0rest\n", 17)}, {"a.ifs", fixedPoint}},
       "Error: {dir}/list.txt:2: '{dir}/a.ifs\\x00rest': a file name cannot hold a NUL byte"},
      {"missing", {{"list.txt", "a.ifs\r\nmissing.ifs\r\n"}, {"a.ifs", fixedPoint}},
       "Error: {dir}/list.txt:2: '{dir}/missing.ifs': cannot open: No such file or directory"},
      {"trailing space", {{"list.txt", "a.ifs \n"}, {"a.ifs", fixedPoint}},
       "Error: {dir}/list.txt:1: '{dir}/a.ifs ': cannot open: No such file or directory"},
      {"a directory", {{"list.txt", "sets\n"}, {"sets/b.ifs", fixedPoint}},
       "Error: {dir}/list.txt:1: '{dir}/sets': is a directory"},
      {"a bad keyframe", {{"list.txt", "a.ifs\nbad.ifs\n"}, {"a.ifs", fixedPoint}, {"bad.ifs", "# x\n1 2 3\n"}},
       "Error: {dir}/bad.ifs:2: no bounds entry: the file ends after 1 map"},
      {"empty", {{"list.txt", ""}}, "Error: {dir}/list.txt: the list names no parameter files"},
      {"only a mark", {{"list.txt", "\xEF\xBB\xBF"}}, "Error: {dir}/list.txt: the list names no parameter files"},
      {"no list", {}, "Error: could not open file list in list.txt"},
      {"the list a directory", {{"list.txt/a.ifs", fixedPoint}}, "Error: could not open file list in list.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder per row, so that a file left by an earlier row cannot satisfy one that expects
    // it to be missing.
    const std::string dir = freshTempDir().string();
    for (const auto& [name, text] : c.files) writeFile(dir, name, text);
    ParamSequence seq;
    testing::internal::CaptureStdout();
    // Two strings before the sequence pick the viewer's overload, which takes no output stream;
    // its error line is therefore caught by capturing stdout.
    const bool loaded = loadKeyframes(dir, "list.txt", seq);
    std::string printed = testing::internal::GetCapturedStdout();
    // Comparing the whole output also catches a second error line or a missing line break.
    EXPECT_EQ(printed, c.line.empty() ? "" : withDir(c.line, dir) + "\n");
    EXPECT_EQ(loaded, c.line.empty());
  }
}

// The exporter's load names the input by its path as given, with the reason,
// and says every refusal on the stream it is given. /proc/self/mem opens as a regular file, and reading
// its first page fails.
TEST(LoadInput, NamesAListThatCannotBeOpenedOrReadByItsPath) {
  const auto dir = freshTempDir().string();
  // Ends in .txt and so is taken for a list, but opening it as one has to fail.
  std::filesystem::create_directory(dir + "/folder.txt");
  std::filesystem::create_symlink("/proc/self/mem", dir + "/unreadable.txt");
  writeFile(dir, "a.ifs", fixedPoint);
  writeFile(dir, "list.txt", "a.ifs\n");
  writeFile(dir, "missing.txt", "a.ifs\nb.ifs\n");
  writeFile(dir, "empty.txt", "");
  writeFile(dir, "keys.list", "a.ifs\nmissing.ifs\n");
  // Differs from list.txt only in case but has other content, so the test needs a file system that
  // tells the two names apart.
  writeFile(dir, "LIST.TXT", "a.ifs\nmissing.ifs\n");
  struct Case {
    std::string input, line;
    // Last and defaulted, so that rows choosing by suffix can leave it out.
    bool asList = false;
  };
  // keys.list appears twice: with asList its second name is missing, without it the same text is
  // read as parameters and fails on a word where a number belongs. The reverse is a.ifs read as a
  // list, whose first line becomes a file name. The row with // shows that the list is named
  // exactly as given, while the entry's path is joined to the folder with a single slash.
  const Case cases[] = {
      {"{dir}/list.txt", ""},
      {"{dir}/a.ifs", "Error: {dir}/a.ifs:1: '{dir}/1 0 0 0 0 0.5 0.75 0.5': cannot open: No such file or directory",
       true},
      // a list by its suffix in any case, or by asList whatever its name
      {"{dir}/LIST.TXT", "Error: {dir}/LIST.TXT:2: '{dir}/missing.ifs': cannot open: No such file or directory"},
      {"{dir}/keys.list", "Error: {dir}/keys.list:2: '{dir}/missing.ifs': cannot open: No such file or directory", true},
      {"{dir}/keys.list",
       "Error: {dir}/keys.list:2: bounds entry has 0 of its 4 numbers: 'missing.ifs' is not a number (the entry began at line 1)"},
      {"{dir}/nothere.txt", "Error: {dir}/nothere.txt: cannot open: No such file or directory"},
      {"{dir}/folder.txt", "Error: {dir}/folder.txt: is a directory"},
      {"{dir}/unreadable.txt", "Error: {dir}/unreadable.txt:1: cannot read: Input/output error"},
      {"{dir}/nothere.ifs", "Error: {dir}/nothere.ifs: cannot open: No such file or directory"},
      {"no-such-list.txt", "Error: no-such-list.txt: cannot open: No such file or directory"},  // as given
      {"{dir}//missing.txt", "Error: {dir}//missing.txt:2: '{dir}/b.ifs': cannot open: No such file or directory"},
      {"{dir}/empty.txt", "Error: {dir}/empty.txt: the list names no parameter files"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    ParamSequence seq;
    // Stdout is the default stream of loadInput, so a message that ignored `out` would show up
    // here.
    testing::internal::CaptureStdout();
    const bool loaded = loadInput(withDir(c.input, dir), c.asList, seq, out);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // open_memstream sets `text` and `size` only on a flush or close, so this comes before they
    // are read; the buffer then belongs to the caller, who frees it.
    std::fclose(out);
    const std::string printed(text, size);
    std::free(text);
    EXPECT_EQ(printed, c.line.empty() ? "" : withDir(c.line, dir) + "\n");
    EXPECT_EQ(loaded, c.line.empty());
  }
}

TEST(LoadKeyframes, AnAbsoluteLineIsUsedAsItIs) {
  const auto keys = freshTempDir();
  // A sibling of the viewer's folder, with e = 1 in place of 0.5. If the loader put `dir` before
  // this absolute path, the file would not be found.
  const std::string elsewhere = writeFile(keys / "elsewhere", "b.ifs", "1 0 0 0 0 1 1 1\n2 0 0 0 0 1 1 1\n0 0 0 2 2\n");
  const std::string dir = (keys / "viewer").string();
  writeFile(dir, "a.ifs", fixedPoint);
  writeFile(dir, "list.txt", "a.ifs\n" + elsewhere + "\n");
  ParamSequence seq;
  ASSERT_TRUE(loadKeyframes(dir, "list.txt", seq));
  ASSERT_EQ(seq.keys.size(), 2u);
  EXPECT_EQ(seq.keys[0].params[0].e, 0.5);
  EXPECT_EQ(seq.keys[1].params[0].e, 1);
  EXPECT_EQ(seq.current.params[0].f, 0.75);  // the first keyframe
}

// No frame of the bundled morph is next to empty: each lights at least 2% of
// a 500 x 500 window. Frame N is drawn with the random state N renders leave,
// as the viewer draws it.
TEST(BundledMorph, EveryFrameLightsAtLeastTwoPercentOfTheWindow) {
  ParamSequence seq;
  ASSERT_TRUE(loadKeyframes("samples", "list.txt", seq));
  ASSERT_GE(seq.keys.size(), 2u);
  constexpr int w = 500, h = 500;
  std::vector<std::uint32_t> buf(w * h);
  std::uint32_t state = freshRandomState;
  // One span of frames for each keyframe: 3 keyframes of 100 frames would give 300.
  const int frames = static_cast<int>(seq.keys.size()) * seq.framesPerKey;
  int darkest = w * h, darkestFrame = -1;
  // The step comes after the body, so frame 0 is the sequence as loaded.
  for (int frame = 0; frame < frames; ++frame, stepSequence(seq)) {
    // Lit means not zero, so pixels left from the frame before must not be counted again.
    std::fill(buf.begin(), buf.end(), 0);
    state = renderChaosGame(currentParams(seq), state, buf.data(), w, h);
    const int lit = static_cast<int>(std::count_if(buf.begin(), buf.end(), [](std::uint32_t v) { return v != 0; }));
    // A strict comparison keeps the first of several equally dark frames.
    if (lit < darkest) {
      darkest = lit;
      darkestFrame = frame;
    }
  }
  // 500 * 500 / 50 is 5000 pixels, the 2%. Testing the minimum once after the loop gives one
  // failure that names the worst frame.
  EXPECT_GE(darkest, w * h / 50) << "frame " << darkestFrame << " lights " << darkest << " pixels";
}

}  // namespace
