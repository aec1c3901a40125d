#include "export/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(ParseExportOptions, ReadsEveryForm) {
  struct Case {
    std::vector<std::string> args;
    std::string input, output;
    int first, last;
    bool range;
    int w, h;
  };
  const Case cases[] = {
      {{"a.ifs", "-o", "a.png"}, "a.ifs", "a.png", 0, 0, false, 500, 500},
      {{"list.txt", "--frame", "150", "-o", "f.png"}, "list.txt", "f.png", 150, 150, false, 500, 500},
      {{"-o", "out/", "--frames", "3-7", "list.txt"}, "list.txt", "out/", 3, 7, true, 500, 500},
      {{"a.ifs", "--size", "64x32", "-o", "a.png"}, "a.ifs", "a.png", 0, 0, false, 64, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    const ExportOptions o = parseExportOptions(c.args);
    EXPECT_EQ(o.error, "");
    EXPECT_EQ(o.input, c.input);
    EXPECT_EQ(o.output, c.output);
    EXPECT_EQ(o.firstFrame, c.first);
    EXPECT_EQ(o.lastFrame, c.last);
    EXPECT_EQ(o.frameRange, c.range);
    EXPECT_EQ(o.width, c.w);
    EXPECT_EQ(o.height, c.h);
  }
  EXPECT_TRUE(parseExportOptions({"--help"}).help);
  const ExportOptions check = parseExportOptions({"--check", "list.txt"});
  EXPECT_EQ(check.error, "");
  EXPECT_EQ(check.check, "list.txt");
}

TEST(ParseExportOptions, ReadsTheVideoOptions) {
  const ExportOptions given =
      parseExportOptions({"list.txt", "--frames", "0-599", "--every", "6", "--fps", "10", "-o", "m.gif"});
  EXPECT_EQ(given.error, "");
  EXPECT_EQ(given.every, 6);
  EXPECT_EQ(given.fps, 10);
  const ExportOptions defaults = parseExportOptions({"list.txt", "-o", "m.mp4"});
  EXPECT_EQ(defaults.every, 1);
  EXPECT_EQ(defaults.fps, 30);
}

TEST(ParseExportOptions, SaysWhatIsWrong) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const Case cases[] = {
      {{}, "ifsmorph-export: no input file (see --help)"},
      {{"a.ifs"}, "a.ifs: no output given with -o"},
      {{"a.ifs", "-o"}, "-o: needs a value"},
      {{"a.ifs", "--every", "0", "-o", "d/"}, "--every 0: wants a whole number, 1 or more"},
      {{"a.ifs", "--fps", "0", "-o", "a.mp4"}, "--fps 0: wants frames a second from 1 to 1000"},
      {{"a.ifs", "--fps", "29.97", "-o", "a.mp4"}, "--fps 29.97: wants frames a second from 1 to 1000"},
      {{"--check"}, "--check: needs a value"},
      {{"a.ifs", "b.ifs", "-o", "x.png"}, "b.ifs: only one input file is taken"},
      {{"a.ifs", "--fast", "-o", "x.png"}, "--fast: unknown option (see --help)"},
      {{"a.ifs", "--frame", "-1", "-o", "x.png"}, "--frame -1: wants a frame number from 0 to 9223372036854775807"},
      {{"a.ifs", "--frame", "12abc", "-o", "x.png"}, "--frame 12abc: wants a frame number from 0 to 9223372036854775807"},
      {{"a.ifs", "--frames", "9-3", "-o", "d/"}, "--frames 9-3: wants A-B with 0 <= A <= B"},
      {{"a.ifs", "--frames", "3", "-o", "d/"}, "--frames 3: wants A-B with 0 <= A <= B"},
      {{"a.ifs", "--frame", "1", "--frames", "1-2", "-o", "d/"}, "--frames: give --frame or --frames once"},
      {{"a.ifs", "--size", "0x10", "-o", "x.png"}, "--size 0x10: wants WxH, each from 1 to 16384"},
      {{"a.ifs", "--size", "20000x10", "-o", "x.png"}, "--size 20000x10: wants WxH, each from 1 to 16384"},
      {{"a.ifs", "--size", "99999999999x1", "-o", "x.png"}, "--size 99999999999x1: wants WxH, each from 1 to 16384"},
      {{"a.ifs", "--size", "10", "-o", "x.png"}, "--size 10: wants WxH, each from 1 to 16384"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(parseExportOptions(c.args).error, c.error);
  }
}

}  // namespace
