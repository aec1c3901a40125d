/*
 * Checks that parameter sets survive being turned into text and read again, and that files are
 * written whole or not at all. Sets come either from fixed literals or from paramsAt blending two
 * of them, go through the formatter, and return through the viewer's own parser, so writer and
 * reader are tested against each other. Equality is judged on bitsOf of both sets. The file tests
 * each work in a fresh folder and also look at what is left in it afterwards.
 */
#include "blend/paramfile.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "keyframes/check.h"
#include "testsupport/param_lists.h"
#include "testsupport/temp_files.h"

namespace {

using Kind = BlendOptions::Kind;
using Curve = BlendOptions::Curve;

// A parse failure is recorded without ending the test, and the list is returned as the parser left
// it. The streamed error->line is evaluated only when the expectation fails, so a missing error is
// never dereferenced.
ParamList readBack(const std::string& text) {
  ParamList list = newParamList();
  const auto error = parseParamList(list, text, "written.ifs");
  EXPECT_FALSE(error) << error->line << ": " << error->reason << "\n" << text;
  return list;
}

std::string formatted(const ParamList& list, const std::string& comment) {
  std::string text;
  const auto error = formatParamList(text, list, comment);
  EXPECT_FALSE(error) << *error;
  return text;
}

// The four numbers after the maps are xlow, xhigh, ylow, yhigh, whereas the file's last line
// interleaves them: -0.355, 1.188, -0.605, 0.938 here is written as "0 -0.605 -0.355 0.938 1.188".
const ParamList heighway =
    listOf({{0.5, 0.5, -0.5, 0.5, 0, 0, 0.5}, {-0.5, 0.5, -0.5, -0.5, 1, 0, 0.5}}, -0.355, 1.188,
           -0.605, 0.938);
const ParamList twindragon =
    listOf({{0.5, 0.5, -0.5, 0.5, 0, 0, 0.5}, {0.5, 0.5, -0.5, 0.5, 0.5, -0.5, 0.5}}, -0.357, 1.358,
           -0.858, 0.858);

// A map line per map with its number, then the bounds y first, as the viewer reads them.
TEST(FormatParamList, WritesTheViewersFormat) {
  EXPECT_EQ(formatted(heighway, "Heighway dragon\nfrom samples/heighway.ifs"),
            "# Heighway dragon\n"
            "# from samples/heighway.ifs\n"
            "1 0.5 0.5 -0.5 0.5 0 0 0.5\n"
            "2 -0.5 0.5 -0.5 -0.5 1 0 0.5\n"
            "0 -0.605 -0.355 0.938 1.188\n");
  // Searching backwards from position 0 can match only at the very start, so this tests the
  // prefix.
  EXPECT_EQ(formatted(heighway, "").rfind("1 0.5 ", 0), 0u);  // no comment lines at all
}

// Every number reads back as the same double, also those whose shortest
// text is long or has an exponent, and -0.
TEST(FormatParamList, ReadsBackAsTheSameDoubles) {
  const double awkward[] = {1e-300,  -0.0,           0.1 + 0.2, 1.0 / 3,
                            DBL_MAX, -DBL_MIN,       5e-324,    9007199254740991.0,
                            1e22,    123456.789e200, -2.5e-8,   0.7};
  std::vector<ParamList> lists;
  // A list takes 3 * 7 + 4 = 25 numbers from the twelve, so each value occurs at least twice in
  // it. The shift moves every value to another field in the next list.
  for (std::size_t shift = 0; shift < 4; ++shift) {
    ParamList list = newParamList();
    list.count = 3;
    std::size_t i = shift;
    // The calls inside the braces below run left to right, so the fields are filled in a fixed
    // order.
    auto next = [&] { return awkward[i++ % (sizeof awkward / sizeof awkward[0])]; };
    for (int m = 0; m < list.count; ++m)
      list.params[m] = {next(), next(), next(), next(), next(), next(), next()};
    list.xbnd[0] = next();
    list.xbnd[1] = next();
    list.ybnd[0] = next();
    list.ybnd[1] = next();
    lists.push_back(list);
  }
  // Blended sets: their numbers have all 17 digits.
  const std::vector<ParamList> keys{heighway, twindragon};
  for (Kind kind : {Kind::linear, Kind::polar}) {
    for (Curve curve : {Curve::linear, Curve::smooth}) {
      // With two keyframes at the default 100 frames each the cycle is 200 frames: 150.5 lies on
      // the way back from the second set to the first, and -0.25 wraps to 199.75.
      for (double position : {1.0, 37.0, 150.5, -0.25}) {
        ParamList list = newParamList();
        paramsAt(list, keys, position, BlendOptions{kind, curve, {}});
        lists.push_back(list);
      }
    }
  }
  for (const ParamList& list : lists) {
    const std::string text =
        formatted(list, "round trip\n0 1 2 3 4: a comment line that looks like bounds");
    SCOPED_TRACE(text);
    const ParamList back = readBack(text);
    // -0 and 0 compare equal as doubles, so a plain comparison would miss a lost sign.
    EXPECT_EQ(bitsOf(back), bitsOf(list));
  }
}

TEST(FormatParamList, RefusesNumbersTheReaderRefuses) {
  struct Case {
    const char* name;
    ParamList list;
    const char* reason;
  };
  ParamList infinite = heighway, notANumber = heighway;
  infinite.params[1].f = -INFINITY;
  notANumber.ybnd[1] = NAN;
  const Case cases[] = {
      {"infinite", infinite, "map 2 has a number that is not finite (-inf)"},
      {"not a number", notANumber, "the bounds has a number that is not finite (nan)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = "untouched";
    const auto error = formatParamList(text, c.list, "");
    // Must stop the test here, since the next line dereferences the error.
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, c.reason);
    EXPECT_EQ(text, "untouched");
  }
}

TEST(WriteParamFile, WritesAFileTheViewerAndTheCheckerTake) {
  const auto dir = freshTempDir();
  const std::string path = (dir / "between.ifs").string();
  const std::vector<ParamList> keys{heighway, twindragon};
  const BlendOptions options{Kind::polar, Curve::smooth, {}};
  ParamList list = newParamList();
  paramsAt(list, keys, 50, options);
  ASSERT_FALSE(
      writeParamFile(path, list, blendSource({"heighway.ifs", "twindragon.ifs"}, 50, options)));
  ParamList back = newParamList();
  ASSERT_FALSE(readParamList(back, path));
  EXPECT_EQ(bitsOf(back), bitsOf(list));
  // The checker's output goes to temporary streams, whose positions afterwards tell how many bytes
  // it wrote.
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  ASSERT_NE(out, nullptr);
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(checkKeyframes({path}, out, err), 0);
  // Not a warning: only the summary line, and no error.
  EXPECT_EQ(std::ftell(out), static_cast<long>(std::string("1 file: 0 errors, 0 warnings\n").size()));
  EXPECT_EQ(std::ftell(err), 0);
  std::fclose(out);
  std::fclose(err);
  // Nothing beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir),
                          std::filesystem::directory_iterator()),
            1);
}

TEST(WriteParamFile, LeavesNothingBehindWhenItCannotWrite) {
  const auto dir = freshTempDir();
  std::filesystem::create_directory(dir / "taken.ifs");  // the rename onto a folder fails
  struct Case {
    std::string path;
    const char* reason;
  };
  // The first case fails only at the rename, when the temporary file already exists and has to be
  // removed; the second has no folder to create one in.
  const Case cases[] = {
      {(dir / "taken.ifs").string(), "cannot write: Is a directory"},
      {(dir / "missing" / "a.ifs").string(), "cannot write: No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const auto error = writeParamFile(c.path, heighway, "");
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, c.reason);
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
      left.push_back(entry.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"taken.ifs"});
  }
  ParamList infinite = heighway;
  infinite.params[0].a = INFINITY;
  EXPECT_EQ(writeParamFile((dir / "inf.ifs").string(), infinite, ""),
            std::optional<std::string>("map 1 has a number that is not finite (inf)"));
  EXPECT_FALSE(std::filesystem::exists(dir / "inf.ifs"));
}

TEST(BlendSource, NamesTheFrameTheKeyframesAndTheOptions) {
  // The line break in the last name must come out as \x0A, or it would split the comment line in
  // two.
  const std::vector<std::string> names{"a.ifs", "b.ifs", "c\nd.ifs"};
  struct Case {
    double position;
    BlendOptions options;
    const char* text;
  };
  // In the second case the cycle is 3 * (10 + 2) = 36 frames, so -0.25 wraps to 35.75, which is
  // 11.75 into the third keyframe's stretch; less the hold of 2, that is 9.75 / 10 = 0.975, given
  // before the smooth curve is applied. Frame 13 is 1 into the second stretch, still held, so only
  // one keyframe is named.
  const Case cases[] = {
      {150,
       {},
       "frame 150 of a 300-frame cycle\n"
       "0.5 of the way from keyframe 2 of 3, 'b.ifs', to keyframe 3, 'c\\x0Ad.ifs'\n"
       "blend linear, curve linear, 100 frames per key, hold 0"},
      {-0.25,
       {Kind::polar, Curve::smooth, {10, 2}},
       "frame -0.25 of a 36-frame cycle\n"
       "0.975 of the way from keyframe 3 of 3, 'c\\x0Ad.ifs', to keyframe 1, 'a.ifs'\n"
       "blend polar, curve smooth, 10 frames per key, hold 2"},
      {13,
       {Kind::polar, Curve::linear, {10, 2}},
       "frame 13 of a 36-frame cycle\n"
       "keyframe 2 of 3, 'b.ifs'\n"
       "blend polar, curve linear, 10 frames per key, hold 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    EXPECT_EQ(blendSource(names, c.position, c.options), c.text);
  }
}

}  // namespace
