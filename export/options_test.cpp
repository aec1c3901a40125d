#include "export/options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "density/palette.h"

namespace {

// Every field, so that a case shows at once what an option set.
std::string fields(const ExportOptions& o) {
  // Each file brings its own leading space, so no files leave a bare " check=" at the end, and two
  // give " check= a.ifs b.ifs". The expected strings below count on that spacing.
  std::string checked;
  for (const std::string& file : o.check) checked += " " + file;
  // A flag adds its word only when it differs from its default, which is why warnings is tested
  // the other way round and shows as " no-warnings". The order of the pieces is part of every
  // expected string, so moving one means rewriting the tables. A rate with denominator 1 prints as
  // a plain number, and any other prints as it is stored: 2997/100 for 29.97, and 1000/1000
  // without being reduced.
  return "in=" + o.input + " out=" + o.output + " frames=" + std::to_string(o.firstFrame) + "-" +
         std::to_string(o.lastFrame) + "/" + std::to_string(o.every) + (o.frameRange ? " range" : "") + (o.toCycleEnd ? " to-end" : "") +
         (o.frameGiven ? " one" : "") + " size=" + std::to_string(o.width) + "x" + std::to_string(o.height) +
         " fps=" + std::to_string(o.fps.num) + (o.fps.den == 1 ? "" : "/" + std::to_string(o.fps.den)) +
         " jobs=" + std::to_string(o.jobs) + " name=" + o.name + (o.skipExisting ? " skip" : "") +
         (o.quiet ? " quiet" : "") + (o.inputIsList ? " list" : "") + (o.warnings ? "" : " no-warnings") +
         " check=" + checked;
}

// The stretch of fields() from the size to the name when none of those options is given. It starts
// with a space because it follows the frame part. " range", " to-end" and " one" go before it,
// while " skip", " quiet", " list" and " no-warnings" go after it. A case that changes the size,
// rate, jobs or name has to spell out the whole stretch. A new default in ExportOptions must be
// matched here.
const std::string defaults = " size=500x500 fps=30 jobs=0 name=frame-%06d.png";

TEST(ParseExportOptions, ReadsEveryForm) {
  struct Case {
    std::vector<std::string> args;
    std::string fields;
  };
  const Case cases[] = {
      {{"a.ifs", "-o", "a.png"}, "in=a.ifs out=a.png frames=0-0/1" + defaults + " check="},
      {{"a.ifs", "--output=a.png"}, "in=a.ifs out=a.png frames=0-0/1" + defaults + " check="},
      {{"--input", "a.ifs", "-o", "a.png"}, "in=a.ifs out=a.png frames=0-0/1" + defaults + " check="},
      {{"list.txt", "--frame", "150", "-o", "f.png"}, "in=list.txt out=f.png frames=150-150/1 one" + defaults + " check="},
      {{"list.txt", "--frame=150", "-o", "v.mp4"}, "in=list.txt out=v.mp4 frames=150-150/1 one" + defaults + " check="},
      {{"-o", "out/", "--frames", "3-7", "list.txt"}, "in=list.txt out=out/ frames=3-7/1 range" + defaults + " check="},
      {{"a.ifs", "--size", "64x32", "-o", "a.png"},
       "in=a.ifs out=a.png frames=0-0/1 size=64x32 fps=30 jobs=0 name=frame-%06d.png check="},
      {{"a.ifs", "--size=64x32", "-o", "a.png"},
       "in=a.ifs out=a.png frames=0-0/1 size=64x32 fps=30 jobs=0 name=frame-%06d.png check="},
      {{"l.txt", "--frames", "0-599", "--every", "6", "--fps", "10", "-o", "m.gif"},
       "in=l.txt out=m.gif frames=0-599/6 range size=500x500 fps=10 jobs=0 name=frame-%06d.png check="},
      {{"a.ifs", "-j", "3", "-q", "-o", "x.png"},
       "in=a.ifs out=x.png frames=0-0/1 size=500x500 fps=30 jobs=3 name=frame-%06d.png quiet check="},
      {{"a.ifs", "--jobs=3", "--quiet", "-o", "x.png"},
       "in=a.ifs out=x.png frames=0-0/1 size=500x500 fps=30 jobs=3 name=frame-%06d.png quiet check="},
      {{"a.ifs", "--frames", "0-9", "--name", "shot_%04d.png", "--skip-existing", "-o", "d"},
       "in=a.ifs out=d frames=0-9/1 range size=500x500 fps=30 jobs=0 name=shot_%04d.png skip check="},
      {{"--list", "keys", "-o", "a.png"}, "in=keys out=a.png frames=0-0/1" + defaults + " list check="},
      {{"-o", "a.png", "--list=keys.txt", "--no-warnings"},
       "in=keys.txt out=a.png frames=0-0/1" + defaults + " list no-warnings check="},
      {{"--check", "a.ifs"}, "in= out= frames=0-0/1" + defaults + " check= a.ifs"},
      {{"--check", "a.ifs", "list.txt", "b.ifs"}, "in= out= frames=0-0/1" + defaults + " check= a.ifs list.txt b.ifs"},
      {{"--check", "a.ifs", "--check", "b.ifs"}, "in= out= frames=0-0/1" + defaults + " check= a.ifs b.ifs"},
      {{"l.txt", "--frames", "250-", "--fps", "29.97", "-o", "m.mp4"},
       "in=l.txt out=m.mp4 frames=250-250/1 range to-end size=500x500 fps=30000/1001 jobs=0 name=frame-%06d.png check="},
      {{"l.txt", "--frames", "0-", "--fps", "30000/1001", "-o", "d"},
       "in=l.txt out=d frames=0-0/1 range to-end size=500x500 fps=30000/1001 jobs=0 name=frame-%06d.png check="},
      {{"a.ifs", "--fps", "1.000", "-o", "a.mp4"},
       "in=a.ifs out=a.mp4 frames=0-0/1 size=500x500 fps=1000/1000 jobs=0 name=frame-%06d.png check="},
      // NTSC's rates by their decimals, as ffmpeg's ntsc names; another decimal as written.
      {{"a.ifs", "--fps", "23.976", "-o", "a.mp4"},
       "in=a.ifs out=a.mp4 frames=0-0/1 size=500x500 fps=24000/1001 jobs=0 name=frame-%06d.png check="},
      {{"a.ifs", "--fps", "59.94", "-o", "a.mp4"},
       "in=a.ifs out=a.mp4 frames=0-0/1 size=500x500 fps=60000/1001 jobs=0 name=frame-%06d.png check="},
      {{"a.ifs", "--fps", "29.98", "-o", "a.mp4"},
       "in=a.ifs out=a.mp4 frames=0-0/1 size=500x500 fps=2998/100 jobs=0 name=frame-%06d.png check="},
      {{"a.ifs", "--fps", "12.5", "-o", "a.mp4"},
       "in=a.ifs out=a.mp4 frames=0-0/1 size=500x500 fps=125/10 jobs=0 name=frame-%06d.png check="},
      {{"a.ifs", "--quiet=false", "--no-warnings=true", "-o", "a.png"},
       "in=a.ifs out=a.png frames=0-0/1" + defaults + " no-warnings check="},
      // Every range at both ends.
      {{"a.ifs", "--size", "1x16384", "-j", "1", "--fps", "1", "-o", "a.mp4"},
       "in=a.ifs out=a.mp4 frames=0-0/1 size=1x16384 fps=1 jobs=1 name=frame-%06d.png check="},
      {{"a.ifs", "--size", "16384x1", "-j", "1024", "--fps", "1000", "-o", "a.mp4"},
       "in=a.ifs out=a.mp4 frames=0-0/1 size=16384x1 fps=1000 jobs=1024 name=frame-%06d.png check="},
      {{"a.ifs", "--frame", "9223372036854775807", "-o", "a.png"},
       "in=a.ifs out=a.png frames=9223372036854775807-9223372036854775807/1 one" + defaults + " check="},
      {{"a.ifs", "--frames", "0-0", "--every", "9223372036854775807", "-o", "d"},
       "in=a.ifs out=d frames=0-0/9223372036854775807 range" + defaults + " check="},
      {{"a.ifs", "--frames", "9223372036854775807-9223372036854775807", "--every", "1", "-o", "d"},
       "in=a.ifs out=d frames=9223372036854775807-9223372036854775807/1 range" + defaults + " check="},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& arg : c.args) line += arg + " ";
    SCOPED_TRACE(line);
    const CommandLine parsed = parseExportOptions(c.args);
    EXPECT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.text, "");
    EXPECT_EQ(fields(parsed.options), c.fields);
  }
}

TEST(ParseExportOptions, HelpAndVersionAreTextsToPrint) {
  for (const char* arg : {"--help", "-h"}) {
    // The size 0x0 is refused on an ordinary line, and no output is given either. Help must win
    // over both, so that a user with a broken command line can still read the usage.
    const CommandLine help = parseExportOptions({"a.ifs", arg, "--size", "0x0"});
    EXPECT_EQ(help.error, "");
    // rfind with position 0 can match only at the very start, so this is a "starts with" test. It
    // gives npos otherwise, and the streamed text then shows what was printed instead.
    EXPECT_EQ(help.text.rfind("Usage: ifsmorph-export INPUT", 0), 0u) << help.text;
  }
  const CommandLine version = parseExportOptions({"--version"});
  EXPECT_EQ(version.error, "");
  // Only the program's name and the space are fixed, so a new version number does not break the
  // test.
  EXPECT_EQ(version.text.rfind("ifsmorph-export ", 0), 0u) << version.text;
}

TEST(ParseExportOptions, SaysWhatIsWrongInOneLine) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const Case cases[] = {
      {{}, "ifsmorph-export: no input file (see --help)"},
      {{"a.ifs"}, "a.ifs: no output given with -o"},
      {{"a.ifs", "-o"}, "--output: 1 required OUTPUT missing"},
      {{"--check"}, "--check: 1 required FILE... missing"},
      {{"a.ifs", "b.ifs", "-o", "x.png"}, "b.ifs: only one input file is taken"},
      {{"a.ifs", "--fast", "-o", "x.png"}, "--fast: unknown option (see --help)"},
      {{"a.ifs", "--jbos", "2", "-o", "x.png"}, "--jbos: unknown option; did you mean --jobs?"},
      // A flag takes no word; CLI11 would throw converting it.
      {{"a.ifs", "--quiet=maybe", "-o", "x.png"}, "--quiet=maybe: takes no value (true or false in a config file)"},
      {{"a.ifs", "--skip-existing=1", "-o", "d"}, "--skip-existing=1: takes no value (true or false in a config file)"},
      {{"a.ifs", "--quality", "9", "--supersample", "2.9", "-o", "x.png"},
       "--supersample 2.9: wants a number from 1 to 4"},
      // Twice is a mistake, whichever way it is written.
      {{"a.ifs", "--size", "2x2", "--size=3x3", "-o", "x.png"}, "--size: given more than once"},
      {{"a.ifs", "-o", "x.png", "--output", "y.png"}, "--output: given more than once"},
      {{"a.ifs", "--input", "b.ifs", "-o", "x.png"}, "--input: given more than once"},
      {{"a.ifs", "-q", "--quiet", "-o", "x.png"}, "--quiet: given more than once"},
      {{"a.ifs", "-j", "2", "--jobs", "2", "-o", "x.png"}, "--jobs: given more than once"},
      {{"a.ifs", "--frame", "1", "--frame", "2", "-o", "x.png"}, "--frame: given more than once"},
      {{"a.ifs", "--frames", "1-2", "--frames", "3-4", "-o", "d"}, "--frames: given more than once"},
      {{"a.ifs", "--frames", "1-2", "--every", "2", "--every", "3", "-o", "d"}, "--every: given more than once"},
      {{"a.ifs", "--fps", "2", "--fps", "2", "-o", "a.mp4"}, "--fps: given more than once"},
      {{"a.ifs", "--name", "%d.png", "--name", "%d.png", "-o", "d"}, "--name: given more than once"},
      {{"a.ifs", "--skip-existing", "--skip-existing", "-o", "d"}, "--skip-existing: given more than once"},
      {{"a.ifs", "-o", "x.png", "--save-config", "a.ini", "--save-config", "b.ini"},
       "--save-config: given more than once"},
      // Options that exclude or need each other.
      {{"a.ifs", "--frame", "1", "--frames", "1-2", "-o", "d/"}, "--frame excludes --frames"},
      {{"a.ifs", "--every", "2", "-o", "d/"}, "--every requires --frames"},
      {{"a.ifs", "--list", "b.txt", "-o", "x.png"}, "--input excludes --list"},
      {{"--list", "a", "--list", "b", "-o", "x.png"}, "--list: given more than once"},
      {{"--list", "a"}, "a: no output given with -o"},
      {{"--check", "a.ifs", "--list", "b"}, "--check: draws nothing, so it takes no --list"},
      {{"--check", "a.ifs", "--no-warnings"}, "--check: draws nothing, so it takes no --no-warnings"},
      {{"a.ifs", "--frame", "3", "--every", "2", "-o", "d/"}, "--every requires --frames"},
      {{"--check", "a.ifs", "-o", "x.png"}, "--check: draws nothing, so it takes no --output"},
      {{"b.ifs", "--check", "a.ifs"}, "--check: draws nothing, so it takes no --input"},
      {{"--check", "a.ifs", "--size", "9x9"}, "--check: draws nothing, so it takes no --size"},
      {{"--check", "a.ifs", "--frame", "9"}, "--check: draws nothing, so it takes no --frame"},
      {{"--check", "a.ifs", "--frames", "0-9"}, "--check: draws nothing, so it takes no --frames"},
      {{"--check", "a.ifs", "-j", "9"}, "--check: draws nothing, so it takes no --jobs"},
      {{"--check", "a.ifs", "--fps", "9"}, "--check: draws nothing, so it takes no --fps"},
      {{"--check", "a.ifs", "--name", "%d.png"}, "--check: draws nothing, so it takes no --name"},
      {{"--check", "a.ifs", "--skip-existing"}, "--check: draws nothing, so it takes no --skip-existing"},
      {{"--check", "a.ifs", "-q"}, "--check: draws nothing, so it takes no --quiet"},
      {{"--check", "a.ifs", "--save-config", "a.ini"}, "--check: draws nothing, so it takes no --save-config"},
      {{"a.ifs", "-o", "take#2.png", "--save-config", "a.ini"},
       "--save-config: --output take#2.png: a config file cannot hold a value with # or a line break"},
      {{"a.ifs", "--frames", "0-9", "-o", "x.png"},
       "x.png: --frames writes one PNG a frame into a folder: give a folder or a video"},
      {{"a.ifs", "--frames", "0-9", "-o", "d/X.Png"},
       "d/X.Png: --frames writes one PNG a frame into a folder: give a folder or a video"},
      // Every number just past each end of its range, and what is not a number.
      {{"a.ifs", "--frame", "-1", "-o", "x.png"}, "--frame -1: wants a frame number from 0 to 9223372036854775807"},
      {{"a.ifs", "--frame", "9223372036854775808", "-o", "x.png"},
       "--frame 9223372036854775808: wants a frame number from 0 to 9223372036854775807"},
      {{"a.ifs", "--frame", "12abc", "-o", "x.png"},
       "--frame 12abc: wants a frame number from 0 to 9223372036854775807"},
      {{"a.ifs", "--frames", "9-3", "-o", "d/"}, "--frames 9-3: wants A-B with 0 <= A <= B <= 9223372036854775807, or A-"},
      {{"a.ifs", "--frames", "3", "-o", "d/"}, "--frames 3: wants A-B with 0 <= A <= B <= 9223372036854775807, or A-"},
      {{"a.ifs", "--frames=-1-3", "-o", "d/"}, "--frames -1-3: wants A-B with 0 <= A <= B <= 9223372036854775807, or A-"},
      {{"a.ifs", "--frames", "0-9223372036854775808", "-o", "d/"},
       "--frames 0-9223372036854775808: wants A-B with 0 <= A <= B <= 9223372036854775807, or A-"},
      {{"a.ifs", "--frames", "0-9", "--every", "0", "-o", "d/"},
       "--every 0: wants a whole number from 1 to 9223372036854775807"},
      {{"a.ifs", "--frames", "0-9", "--every", "9223372036854775808", "-o", "d/"},
       "--every 9223372036854775808: wants a whole number from 1 to 9223372036854775807"},
      {{"a.ifs", "--fps", "0", "-o", "a.mp4"}, "--fps 0: wants frames a second from 1 to 1000"},
      {{"a.ifs", "--fps", "1001", "-o", "a.mp4"}, "--fps 1001: wants frames a second from 1 to 1000"},
      {{"a.ifs", "--fps", "0.5", "-o", "a.mp4"}, "--fps 0.5: wants frames a second from 1 to 1000"},
      {{"a.ifs", "--fps", "1000.001", "-o", "a.mp4"}, "--fps 1000.001: wants frames a second from 1 to 1000"},
      {{"a.ifs", "--fps", "29.9701", "-o", "a.mp4"}, "--fps 29.9701: wants frames a second from 1 to 1000"},
      {{"a.ifs", "--fps", "29.", "-o", "a.mp4"}, "--fps 29.: wants frames a second from 1 to 1000"},
      {{"a.ifs", "--fps", "30000/0", "-o", "a.mp4"}, "--fps 30000/0: wants frames a second from 1 to 1000"},
      {{"a.ifs", "--fps", "1/2", "-o", "a.mp4"}, "--fps 1/2: wants frames a second from 1 to 1000"},
      {{"a.ifs", "--fps", "-30", "-o", "a.mp4"}, "--fps -30: wants frames a second from 1 to 1000"},
      {{"a.ifs", "-j", "0", "-o", "x.png"}, "--jobs 0: wants a number of jobs from 1 to 1024"},
      {{"a.ifs", "--jobs", "1025", "-o", "x.png"}, "--jobs 1025: wants a number of jobs from 1 to 1024"},
      {{"a.ifs", "--size", "0x10", "-o", "x.png"}, "--size 0x10: wants WxH, each from 1 to 16384"},
      {{"a.ifs", "--size", "10x0", "-o", "x.png"}, "--size 10x0: wants WxH, each from 1 to 16384"},
      {{"a.ifs", "--size", "16385x10", "-o", "x.png"}, "--size 16385x10: wants WxH, each from 1 to 16384"},
      {{"a.ifs", "--size", "10x16385", "-o", "x.png"}, "--size 10x16385: wants WxH, each from 1 to 16384"},
      {{"a.ifs", "--size", "99999999999x1", "-o", "x.png"}, "--size 99999999999x1: wants WxH, each from 1 to 16384"},
      {{"a.ifs", "--size", "10", "-o", "x.png"}, "--size 10: wants WxH, each from 1 to 16384"},
      {{"a.ifs", "--name", "frame.png", "-o", "d"}, "--name frame.png: wants one %d for the frame number"},
      {{"a.ifs", "--quality", "9", "--part", "0/3", "-o", "p.npz"},
       "--part 0/3: wants I/N, from 1/1 to N/N, N at most 1000000"},
      {{"a.ifs", "--quality", "9", "--part", "4/3", "-o", "p.npz"},
       "--part 4/3: wants I/N, from 1/1 to N/N, N at most 1000000"},
      {{"a.ifs", "--quality", "9", "--part", "1/0", "-o", "p.npz"},
       "--part 1/0: wants I/N, from 1/1 to N/N, N at most 1000000"},
      {{"a.ifs", "--quality", "9", "--part", "1/1000001", "-o", "p.npz"},
       "--part 1/1000001: wants I/N, from 1/1 to N/N, N at most 1000000"},
      {{"a.ifs", "--quality", "9", "--part", "3", "-o", "p.npz"},
       "--part 3: wants I/N, from 1/1 to N/N, N at most 1000000"},
      {{"a.ifs", "--quality", "9", "--part", "1/2", "--part", "2/2", "-o", "p.npz"}, "--part: given more than once"},
      {{"--merge"}, "--merge: 1 required FILE... missing"},
      {{"--merge", "a.npz"}, "a.npz: no output given with -o"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    const CommandLine parsed = parseExportOptions(c.args);
    EXPECT_EQ(parsed.error, c.error);
    EXPECT_EQ(parsed.text, "");
  }
}

TEST(ParseExportOptions, PartsAndMergesAreReadWithTheOptionsGiven) {
  // The largest share of the largest N is accepted here; 4/3 and 1/1000001 in the table above are
  // the first values past each limit.
  const CommandLine part = parseExportOptions({"a.ifs", "--quality", "9", "--part", "1000000/1000000", "-o", "p.npz"});
  EXPECT_EQ(part.error, "");
  EXPECT_EQ(part.options.part, 1000000u);
  EXPECT_EQ(part.options.parts, 1000000u);
  // The list follows a fixed order, not that of the command line: -o was typed last but stands
  // second. Entries are long names, and the plain a.ifs appears as "--input".
  EXPECT_EQ(part.options.given, (std::vector<std::string>{"--input", "--output", "--quality", "--part"}));
  // The file list of --merge ends at the next option, so --gamma is not taken for a third archive.
  // No input file is needed, since the cells come from the archives.
  const CommandLine merge = parseExportOptions({"--merge", "a.npz", "b.npz", "--gamma", "3", "-o", "x.png"});
  EXPECT_EQ(merge.error, "");
  EXPECT_EQ(merge.options.merge, (std::vector<std::string>{"a.npz", "b.npz"}));
  // Set although neither --quality nor --preset is on the line.
  EXPECT_TRUE(merge.options.density);
  EXPECT_EQ(merge.options.given, (std::vector<std::string>{"--output", "--gamma", "--merge"}));
  // What sets an option on the command line sets it from a header too.
  ExportOptions o;
  // nullopt means the value was accepted and written into `o`. The calls build on the same object,
  // so the size must still be there after the background is set.
  EXPECT_EQ(applyOption(o, "--size", "64x48"), std::nullopt);
  EXPECT_EQ(applyOption(o, "--background", "transparent"), std::nullopt);
  // One comparison of three numbers, so that a failure shows them together; the 1 is transparent
  // being true.
  EXPECT_EQ((std::vector<int>{o.width, o.height, o.densitySettings.transparent}), (std::vector<int>{64, 48, 1}));
  // The bare reason comes back, without the option and value that parseExportOptions puts in
  // front, so a caller has to add where the value came from.
  EXPECT_EQ(applyOption(o, "--gamma", "0"), std::string("wants a number from 0.01 to 100"));
  // An unknown name is answered with a reason like a refused value, not by an exception or by
  // being ignored.
  EXPECT_EQ(applyOption(o, "--no-such", "1"), std::string("not an option"));
}

// The options --help says a preset sets: the words of its line after
// "NAME:" and of the lines under it indented further, which go on with it.
std::vector<std::string> presetWords(const std::string& help, const std::string& name) {
  std::istringstream lines(help);
  std::vector<std::string> words;
  std::string line;
  std::size_t indent = std::string::npos;
  while (std::getline(lines, line)) {
    const std::size_t first = line.find_first_not_of(' ');
    if (first == std::string::npos) continue;
    if (indent == std::string::npos) {
      if (line.compare(first, name.size() + 2, name + ": ") != 0) continue;
      indent = first;
      line = line.substr(first + name.size() + 1);
    } else if (first <= indent) {
      break;
    }
    std::istringstream each(line);
    for (std::string word; each >> word;) words.push_back(word);
  }
  return words;
}

TEST(ParseExportOptions, HelpSaysWhatEachPresetSetsAndNamesThePalettes) {
  const std::string help = parseExportOptions({"--help"}).text;
  for (const char* name : {"preview", "video", "print"}) {
    SCOPED_TRACE(name);
    std::vector<std::string> spelled = {"a.ifs", "-o", "a.png"};
    const std::vector<std::string> words = presetWords(help, name);
    ASSERT_GE(words.size(), 8u);
    spelled.insert(spelled.end(), words.begin(), words.end());
    const CommandLine preset = parseExportOptions({"a.ifs", "-o", "a.png", "--preset", name});
    const CommandLine given = parseExportOptions(spelled);
    ASSERT_EQ(given.error, "");
    const DensitySettings& a = preset.options.densitySettings;
    const DensitySettings& b = given.options.densitySettings;
    EXPECT_EQ(a.quality, b.quality);
    EXPECT_EQ(a.supersample, b.supersample);
    EXPECT_EQ(a.filter, b.filter);
    EXPECT_EQ(a.estimator, b.estimator);
    EXPECT_EQ(preset.options.blend.kind, given.options.blend.kind);
    EXPECT_EQ(preset.options.blend.curve, given.options.blend.curve);
  }
  // Every built-in palette by name, in the --palette line.
  const std::size_t palette = help.find("--palette");
  std::string names = paletteNames();
  for (std::size_t from = 0; from < names.size();) {
    const std::size_t end = std::min(names.find(", ", from), names.size());
    const std::string one = names.substr(from, end - from);
    EXPECT_NE(help.find(one, palette), std::string::npos) << one;
    from = end + 2;
  }
}

TEST(ParseExportOptions, SaveConfigHoldsTheOptionsGiven) {
  // Mixes the ways of writing an option: a plain input, a separate value, one joined with "=", and
  // a short flag. The saved text must bring them all to one form.
  const CommandLine saved = parseExportOptions(
      {"l.txt", "--frames", "5-9", "--size=64x32", "-q", "-o", "out", "--save-config", "run.ini"});
  EXPECT_EQ(saved.error, "");
  EXPECT_EQ(saved.saveConfig, "run.ini");
  // Only what was given: a default written as given would clash with the
  // options of a later command line.
  EXPECT_NE(saved.config.find("\ninput=\"l.txt\"\nframes=\"5-9\"\noutput=\"out\"\nsize=\"64x32\"\nquiet=true\n"),
            std::string::npos)
      << saved.config;
  // "frame=" does not occur inside "frames=", so this finds only an entry for --frame, which was
  // not given.
  EXPECT_EQ(saved.config.find("frame="), std::string::npos) << saved.config;
  // The option that asks for the file is left out of it, although it was given on the line.
  EXPECT_EQ(saved.config.find("save-config"), std::string::npos) << saved.config;
  // An empty name is how a caller sees that no configuration is to be written.
  EXPECT_EQ(parseExportOptions({"l.txt", "-o", "d"}).saveConfig, "");
}

// The options a picture depends on (texts/, where the viewer reads them
// too) are options of this table, in --help's order, and at the default
// settings each has the value --help gives as its default.
TEST(PictureOptions, AreTheTablesOwnInHelpOrderAtItsDefaults) {
  const std::vector<OptionInfo> table = optionTable();
  auto from = table.begin();
  for (const PictureOption& p : pictureOptions(PictureSettings())) {
    SCOPED_TRACE(p.option);
    const auto at = std::find_if(from, table.end(), [&p](const OptionInfo& info) {
      return std::find(info.names.begin(), info.names.end(), p.option) != info.names.end();
    });
    ASSERT_NE(at, table.end()) << "no option of the table, or not in its order";
    from = at + 1;
    // --quality has none (a density picture is asked for by it); --background's is black, its value none given.
    if (!at->fallback.empty() && !p.value.empty()) {
      EXPECT_EQ(p.value, at->fallback);
    }
  }
  // The exporter's own options, parsed with no picture option given, are the same.
  const CommandLine line = parseExportOptions({"a.ifs", "-o", "a.png"});
  ASSERT_EQ(line.error, "");
  const std::vector<PictureOption> parsed = pictureOptions(line.options);
  const std::vector<PictureOption> plain = pictureOptions(PictureSettings());
  ASSERT_EQ(parsed.size(), plain.size());
  for (std::size_t i = 0; i < plain.size(); ++i) {
    EXPECT_EQ(parsed[i].option + " " + parsed[i].value, plain[i].option + " " + plain[i].value);
  }
}

// What an archive keeps and a picture's command gives must read back: each
// value, taken again by its own option, gives the same values.
TEST(PictureOptions, EachValueReadsBackAsItsOptionTakesIt) {
  const std::vector<std::vector<std::string>> lines = {
      {"a.ifs", "-o", "a.png"},
      {"a.ifs", "--preset", "print", "-o", "a.exr"},
      {"a.ifs", "--quality", "120.123456789", "--size", "90x70", "--frame", "230", "--supersample", "3", "--seed",
       "18446744073709551615", "--color-speed", "0.8", "--fit", "stretch", "--motion-blur", "2", "--blend", "polar",
       "--curve", "smooth", "--frames-per-key", "50", "--hold", "3", "--filter", "1.5", "--estimator", "4",
       "--estimator-min", "0.25", "--estimator-curve", "2", "--brightness", "4.00000001", "--gamma", "2.2",
       "--gamma-threshold", "0.1", "--vibrancy", "0.3", "--highlight", "5", "--background", "#A0b0C0", "--palette",
       "magma", "--depth", "8", "-o", "a.png"},
      {"a.ifs", "--quality", "5", "--background", "transparent", "--exr-type", "float", "-o", "a.exr"},
  };
  for (const std::vector<std::string>& args : lines) {
    SCOPED_TRACE(args.size());
    const CommandLine line = parseExportOptions(args);
    ASSERT_EQ(line.error, "");
    const std::vector<PictureOption> shown = pictureOptions(line.options);
    ExportOptions again;
    for (const PictureOption& p : shown) {
      if (p.value.empty()) continue;
      EXPECT_EQ(applyOption(again, p.option, p.value), std::nullopt) << p.option << " " << p.value;
      again.given.push_back(p.option);
    }
    const std::vector<PictureOption> back = pictureOptions(again);
    ASSERT_EQ(back.size(), shown.size());
    for (std::size_t i = 0; i < shown.size(); ++i) {
      EXPECT_EQ(back[i].option + " " + back[i].value, shown[i].option + " " + shown[i].value);
    }
  }
  // A background not given is left to the output: an EXR is transparent, a PNG on black.
  for (const auto& [output, background] : {std::pair<std::string, std::string>{"a.png", ""}, {"a.exr", "transparent"}}) {
    for (const PictureOption& p : pictureOptions(parseExportOptions({"a.ifs", "--quality", "5", "-o", output}).options)) {
      if (p.option == "--background") {
        EXPECT_EQ(p.value, background) << output;
      }
    }
  }
}

}  // namespace
