/*
 * Checks how the text of a parameter file turns into a ParamList, and how two such lists are
 * blended. Most tests hand a string to parseParamList and compare either the maps and bounds it
 * stores or the line and reason of its refusal. One test goes through readParamList with real
 * paths in a temporary folder, and the lerpParamList tests build their lists in memory. Doubles
 * are compared exactly, so a change in the last bit of a number read or blended is a failure.
 * Refusal messages are compared word for word, so rewording one in the parser means changing its
 * row here.
 */
#include "ifs/params.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "testsupport/temp_files.h"

namespace {

// A map line is its tag, then a b c d e f p. The bounds line goes lower y, lower x, upper y, upper
// x after its tag, so "0 -1 -2 1 2" means x from -2 to 2 and y from -1 to 1. expectExample holds
// the same numbers, and the two must change together.
const char* const exampleFile =
    "# a comment line\n"
    "1 0.5 0 0 0.5 0 0 0.5\n"
    "2 0.5 0 0 0.5 0.5 0.25 0.5\n"
    "0 -1 -2 1 2\n";

ParamList parseOk(const std::string& text) {
  ParamList list;
  const auto error = parseParamList(list, text, "test.ifs");
  // EXPECT, since an ASSERT cannot be used in a function that returns a value. The streamed part
  // runs only on failure, so `error` is not dereferenced when it is empty.
  EXPECT_FALSE(error) << error->reason;
  return list;
}

// `fields` must hold seven values in the order a b c d e f p; a shorter list fails by its length.
// The comparison is ==, with no tolerance.
void expectMap(const Param& m, std::vector<double> fields) {
  const std::vector<double> got{m.a, m.b, m.c, m.d, m.e, m.f, m.p};
  EXPECT_EQ(got, fields);
}

void expectExample(const ParamList& list) {
  // A failed ASSERT leaves this helper only: the test that called it runs on.
  ASSERT_EQ(list.count, 2);
  expectMap(list.params[0], {0.5, 0, 0, 0.5, 0, 0, 0.5});
  expectMap(list.params[1], {0.5, 0, 0, 0.5, 0.5, 0.25, 0.5});
  EXPECT_EQ(list.xbnd[0], -2);
  EXPECT_EQ(list.xbnd[1], 2);
  EXPECT_EQ(list.ybnd[0], -1);
  EXPECT_EQ(list.ybnd[1], 1);
}

TEST(ParseParamList, ReadsTheExampleWithBoundsYFirst) { expectExample(parseOk(exampleFile)); }

TEST(ParseParamList, CrLfLineEndsAndTabsReadLikeBlanks) {
  expectExample(parseOk("# a comment line\r\n"
                        "1 0.5 0 0 0.5 0 0 0.5\r\n"
                        "2 0.5 0 0 0.5 0.5 0.25 0.5\r\n"
                        "0 -1 -2 1 2\r\n"));
  // Line ends do not separate entries either: the bounds begin on the line of map 2, after its
  // seventh number, and go on over the next line.
  expectExample(parseOk("1\t0.5\t0\t0\t0.5 0 0\v0.5\n"
                        "2 0.5 0 0\f0.5 0.5 0.25 0.5 0\t-1\n-2 1 2"));
}

// Each tag introduces either the bounds or one more map, judged as atoi judges it.
TEST(ParseParamList, TagsAreJudgedByTheirLeadingInteger) {
  struct Case {
    std::string tag;
    bool introducesMap;
  };
  // atoi stops at the first character that is no digit, so "0.7" gives 0 and means bounds, while
  // "5e-1" gives 5 and means a map. "word" and "+x" have no digits and give 0. A "#" inside a tag
  // does not start a comment: "3#x" is one word with the value 3.
  const Case cases[] = {
      {"0", false},    {"word", false},  {"0.7", false}, {"-0", false},
      {"+x", false},   {"1", true},      {"3#x", true},      {"1.5", true},  {"5e-1", true},
      {"-3", true},    {"7", true},      {"+2", true},   {"00012abc", true},
      // a long token is read whole, never split into "000…0" and "…01"
      {std::string(600, '0') + "1", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("tag " + c.tag.substr(0, 20));
    // The tag under test is followed by seven numbers, enough for either reading. As a map it
    // takes all seven, and the last line then gives the bounds. As the bounds it takes 0.1 to 0.4,
    // and 0.5 onwards, with the last line, stays unread.
    const ParamList list = parseOk("1 1 1 1 1 1 1 1\n1 2 2 2 2 2 2 2\n" + c.tag +
                                   " 0.1 0.2 0.3 0.4 0.5 0.6 0.7\n0 -1 -2 1 2\n");
    if (c.introducesMap) {
      ASSERT_EQ(list.count, 3);  // stored as the next map, whatever its number
      expectMap(list.params[2], {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7});
      EXPECT_EQ(list.xbnd[1], 2);
    } else {
      ASSERT_EQ(list.count, 2);
      // The bounds are stored y first: 0.1 and 0.3 go to ybnd, 0.2 and 0.4 to xbnd.
      EXPECT_EQ(list.ybnd[0], 0.1);
      EXPECT_EQ(list.xbnd[0], 0.2);
      EXPECT_EQ(list.ybnd[1], 0.3);
      EXPECT_EQ(list.xbnd[1], 0.4);
    }
    // The map before the tag must come out whole under both readings.
    expectMap(list.params[1], {2, 2, 2, 2, 2, 2, 2});
  }
}

TEST(ParseParamList, CommentsAtEntryStartAfterAnEntryAndAmongNumbers) {
  // The nines are bait: a comment that ended too early would leave a "1" or "0" as a tag with
  // nines after it, and the count, a map or the bounds would come out different.
  const ParamList list = parseOk(
      "# header 1 9 9 9 9 9 9 9\n"
      "#" + std::string(600, 'x') + " 0 9 9 9 9\n"  // a long comment word is dropped whole
      "# " + std::string(600, 'y') + " 0 9 9 9 9\n"  // and so is a long remainder
      "1 0.5 0 0 0.5 0 0 0.5 # trailing 1 9 9 9 9 9 9 9\n"
      "  #indented 0 9 9 9 9\n"
      "2 0.5 0 0 0.5 0.5#cut 0 9 9 9 9\n"  // the entry stops at "#", which starts a comment
      "3 1 2 3 4 5 6 7\n"
      "0 -1 -2 1 2 # bounds\n");
  ASSERT_EQ(list.count, 3);
  expectMap(list.params[0], {0.5, 0, 0, 0.5, 0, 0, 0.5});
  // "0.5#cut" still gives its 0.5 as the fifth number, e. The comment then ends the entry, so f
  // and p are 0, and the next line begins a new map with its own tag.
  expectMap(list.params[1], {0.5, 0, 0, 0.5, 0.5, 0, 0});
  expectMap(list.params[2], {1, 2, 3, 4, 5, 6, 7});
  EXPECT_EQ(list.xbnd[1], 2);
}

TEST(ParseParamList, NothingAfterTheBoundsIsRead) {
  // Each piece of the tail would matter if it were read: the first line as a third map, "nan" and
  // "inf" as words or numbers that are not finite, and the zero bytes as one more word.
  const ParamList list = parseOk(std::string(exampleFile) + "3 9 9 9 9 9 9 9\nnan inf #\n" +
                                 std::string(1000, '\0'));
  expectExample(list);
}

TEST(ParseParamList, NumbersReadAsScanfReadsThem) {
  const ParamList list = parseOk(
      "1 +1.5 -2e1 .25 3. 1E-2 0x10 -0\n"
      "2 1 1 1 1 1 1 1\n"
      "0 -1 -2 1 2\n");
  // -2e1 is -20, 1E-2 is 0.01 and the hexadecimal 0x10 is 16. Under == the last field matches a
  // zero of either sign.
  expectMap(list.params[0], {1.5, -20, 0.25, 3, 0.01, 16, -0.0});
}

// Each row: the text of a file, and the line and reason it is refused at ("" when it is taken).
TEST(ParseParamList, RefusesWhatCannotBeDrawnSayingWhereAndWhatWasFound) {
  const std::string twoMaps = "1 0.5 0 0 0.5 0 0 0.5\n2 0.5 0 0 0.5 0.5 0.25 0.5\n";
  std::string tenMaps, elevenMaps;
  for (int i = 0; i < 10; ++i) tenMaps += "1 0.5 0 0 0.5 0 0 0.5\n";
  elevenMaps = tenMaps + "1 0.5 0 0 0.5 0 0 0.5\n";
  struct Case {
    std::string text;
    long line;
    std::string reason;
  };
  const Case cases[] = {
      {"", 1, "no bounds entry: the file ends after 0 maps"},
      {"# only a comment\n", 1, "no bounds entry: the file ends after 0 maps"},
      {twoMaps, 2, "no bounds entry: the file ends after 2 maps"},
      {twoMaps + "\n\n", 2, "no bounds entry: the file ends after 2 maps"},
      {twoMaps + "0 -1 -2 1", 3, "bounds entry has 3 of its 4 numbers: the file ends"},
      {twoMaps + "0 -1 -2 # 1 2\n", 3, "bounds entry has 2 of its 4 numbers: '#' is not a number"},
      {twoMaps + "0 -1\n-2 1 x\n", 4,
       "bounds entry has 3 of its 4 numbers: 'x' is not a number (the entry began at line 3)"},
      {tenMaps + "0 -1 -2 1 2\n", 0, ""},
      {elevenMaps + "0 -1 -2 1 2\n", 11, "more than 10 maps: an 11th begins with '1'"},
      {"1 0.5 0 0 0.5 0 0 0.5\n0 -1 -2 1 2\n", 2,
       "fewer than 2 maps: the bounds entry began at line 2 with the word '0'"},
      {"0 -1 -2 1 2\n", 1, "fewer than 2 maps: the bounds entry began at line 1 with the word '0'"},
      // A word that cuts a map short and has no likely typo in it is named as it is.
      {"1 0.5 0 0 0.6x6218 0 0 0.5\n2 0.5 0 0 0.5 0.5 0.25 0.5\n0 -1 -2 1 2\n", 1,
       "fewer than 2 maps: the bounds entry began at line 1 with the word 'x6218', which cut map 1 "
       "short after 4 numbers"},
      {"1 inf 0 0 0.5 0 0 0.5\n" + twoMaps + "0 -1 -2 1 2\n", 1, "not a finite number in map 1: 'inf'"},
      {twoMaps + "3 0\n-nan 0 0 0 0 0\n0 -1 -2 1 2\n", 4, "not a finite number in map 3: '-nan'"},
      {twoMaps + "3 0 0 1e999 0 0 0 0\n0 -1 -2 1 2\n", 3, "not a finite number in map 3: '1e999'"},
      {twoMaps + "0 -1 -2 1 infinity\n", 3, "not a finite number in the bounds entry: 'infinity'"},
      {std::string(100, '\0'), 1,  // a word: the bounds
       "bounds entry has 0 of its 4 numbers: the file ends"},
      {twoMaps + "word " + std::string(50, 'w') + "\n", 3,
       "bounds entry has 0 of its 4 numbers: 'wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww' (50 characters) is "
       "not a number"},
  };
  for (const Case& c : cases) {
    // Some rows are long, so the trace shows just the start of the text.
    SCOPED_TRACE(c.text.substr(0, 60));
    ParamList list;
    const auto error = parseParamList(list, c.text, "some.ifs");
    // An empty reason marks a row that must be taken; its `line` is not looked at.
    if (c.reason.empty()) {
      EXPECT_FALSE(error) << error->reason;
    } else {
      // ASSERT, because the lines below dereference `error`. A failure here ends the whole test,
      // so the rows after it do not run.
      ASSERT_TRUE(error);
      EXPECT_EQ(error->path, "some.ifs");
      EXPECT_EQ(error->line, c.line);
      EXPECT_EQ(error->reason, c.reason);
    }
  }
}

// Each row: a file refused for its shape because of a typo, and the line that
// says the typo at its place instead. What is read is as before: only the
// reason changes.
TEST(ParseParamList, ARefusalSaysTheTypoThatMostLikelyCausedIt) {
  const std::string mapTwo = "2 0.5 0 0 0.5 0.5 0.25 0.5\n", bounds = "0 -1 -2 1 2\n";
  const std::string twoMaps = "1 0.5 0 0 0.5 0 0 0.5\n" + mapTwo;
  // The ending shared by the reasons that blame only the number count. Rows with a recognised typo
  // in a word end with the advice for that typo instead.
  const std::string mapLine = ": a map line is its tag and 7 numbers, a b c d e f p";
  struct Case {
    const char* name;
    std::string text;
    long line;
    std::string reason;
  };
  const Case cases[] = {
      {"6 numbers", "1 0.5 0 0 0.5 0 0\n" + mapTwo + bounds, 1, "map 1 has 6 of its 7 numbers" + mapLine},
      {"6 numbers in map 2", "# two maps\n1 0.5 0 0 0.5 0 0 0.5\n2 0.5 0 0 0.5 0.5 0.25\n" + bounds, 3,
       "map 2 has 6 of its 7 numbers" + mapLine},
      {"5 numbers", "1 0.5 0 0 0.5 0\n" + mapTwo + bounds, 1, "map 1 has 5 of its 7 numbers" + mapLine},
      {"8 numbers", "1 0.5 0 0 0.5 0 0 0.5 0.3\n" + mapTwo + bounds, 1, "map 1 has 8 numbers" + mapLine},
      {"9 numbers", "1 0.5 0 0 0.5 0 0 0.5 0.3 1\n" + mapTwo + bounds, 1, "map 1 has 9 numbers" + mapLine},
      {"decimal comma", "1 0,5 0 0 0,5 0 0 0,5\n" + mapTwo + bounds, 1,
       "map 1 has 1 of its 7 numbers: '0,5' has a decimal comma: write 0.5 with a dot"},
      {"decimal comma in the bounds", twoMaps + "0 -1,5 -2 1 2\n", 3,
       "bounds entry has 1 of its 4 numbers: '-1,5' has a decimal comma: write -1.5 with a dot"},
      {"commas and spaces", "1 0.5, 0, 0, 0.5, 0, 0, 0.5\n" + mapTwo + bounds, 1,
       "map 1 has 1 of its 7 numbers: '0.5,' has commas between numbers: separate them with spaces"},
      {"commas alone", "1 0.5,0,0,0.5,0,0,0.5\n" + mapTwo + bounds, 1,
       "map 1 has 1 of its 7 numbers: '0.5,0,0,0.5,0,0,0.5' has commas between numbers: separate them with spaces"},
      {"a comma on its own", "1 0.5 , 0 0 0.5 0 0 0.5\n" + mapTwo + bounds, 1,
       "map 1 has 1 of its 7 numbers: ',' has commas between numbers: separate them with spaces"},
      {"a comma after a space", "1 0 ,5 0 0 0.5 0 0 0.5\n" + mapTwo + bounds, 1,
       "map 1 has 1 of its 7 numbers: ',5' has commas between numbers: separate them with spaces"},
      {"minus sign", "1 0.5 0 0 \xE2\x88\x92" "0.5 0 0 0.5\n" + mapTwo + bounds, 1,
       "map 1 has 3 of its 7 numbers: '\\xE2\\x88\\x920.5' holds U+2212 MINUS SIGN, not -: type - instead"},
      {"en dash", "1 0.5 0 0 0.5 \xE2\x80\x93" "0.25 0 0.5\n" + mapTwo + bounds, 1,
       "map 1 has 4 of its 7 numbers: '\\xE2\\x80\\x930.25' holds U+2013 EN DASH, not -: type - instead"},
      {"no-break space", "1 0.5\xC2\xA0" "0 0 0.5 0 0 0.5\n" + mapTwo + bounds, 1,
       "map 1 has 1 of its 7 numbers: '0.5\\xC2\\xA00' holds U+00A0 NO-BREAK SPACE, not a space: type a space instead"},
      {"a minus sign as the bounds' tag", twoMaps + "\xE2\x88\x92" "1 -2 1 2\n", 3,
       "'\\xE2\\x88\\x921' holds U+2212 MINUS SIGN, not -: type - instead"},
      {"; comment line", "; my fern\n" + twoMaps + bounds, 1, "';': comments start with #, not ;"},
      {"// comment after a map", "1 0.5 0 0 0.5 0 0 0.5 // first\n" + mapTwo + bounds, 1,
       "'//': comments start with #, not //"},
      {"; among numbers", "1 0.5 0 0;half\n" + mapTwo + bounds, 1,
       "map 1 has 3 of its 7 numbers: ';half': comments start with #, not ;"},
      {"letter O", "1 0.5 0 0 0.6o6218 0 0 0.5\n" + mapTwo + bounds, 1,
       "map 1 has 4 of its 7 numbers: '0.6o6218' has the letter o in it: type 0 (zero)"},
      {"capital O", "1 O.5 0 0 0.5 0 0 0.5\n" + mapTwo + bounds, 1,
       "map 1 has 0 of its 7 numbers: 'O.5' has the letter O in it: type 0 (zero)"},
      {"letter l", "1 0.5 0 0 0.5 l 0 0.5\n" + mapTwo + bounds, 1,
       "map 1 has 4 of its 7 numbers: 'l' has the letter l in it: type 1 (one)"},
      {"the first typo is said", "1 0.5 0 0 0,5 0 0 0.5\n2 0.5 0 0 \xE2\x88\x92" "0.5 0 0 0.5\n" + bounds, 1,
       "map 1 has 4 of its 7 numbers: '0,5' has a decimal comma: write 0.5 with a dot"},
      // Not typos: the reader's own line.
      {"a map over two lines", "1 0.5 0 0\n0.5 0 0 0.5\n" + mapTwo, 3, "no bounds entry: the file ends after 2 maps"},
      {"a comment among numbers", "1 0.5 0 0 #x\n" + bounds, 2,
       "fewer than 2 maps: the bounds entry began at line 2 with the word '0'"},
      {"a word", twoMaps + "0 -1 -2 1 lots\n", 3, "bounds entry has 3 of its 4 numbers: 'lots' is not a number"},
  };
  for (const Case& c : cases) {
    // Several texts begin alike, so the trace gives the name of the row.
    SCOPED_TRACE(c.name);
    ParamList list;
    const auto error = parseParamList(list, c.text, "some.ifs");
    // No row of this table is taken, so an empty `error` is a failure, and the test stops before
    // dereferencing it.
    ASSERT_TRUE(error);
    EXPECT_EQ(error->line, c.line);
    EXPECT_EQ(error->reason, c.reason);
  }
}

// Where %lg takes characters and fails, the next token starts after them:
// a lone "-" after six numbers ends map 3 rather than starting the bounds.
TEST(ParseParamList, ANumberThatFailsTakesWhatLgTakes) {
  const ParamList list = parseOk("1 1 1 1 1 1 1 1\n2 2 2 2 2 2 2 2\n3 3 3 3 3 3 3 -\n"
                                 "4 4 4 4 4 4 4 4\n0 -1 -2 1 2\n");
  // If the "-" were left for the next token, it would count as a tag of value 0: the bounds would
  // be 4 4 4 4 and the count 3.
  ASSERT_EQ(list.count, 4);
  // p is 0 because the "-" used up its place without giving a number.
  expectMap(list.params[2], {3, 3, 3, 3, 3, 3, 0});
  expectMap(list.params[3], {4, 4, 4, 4, 4, 4, 4});
  // "1e" is taken whole and converts to 1; "0x1p" to 1.
  expectMap(parseOk("1 1e 0x1p 1e+ 2 2 2 2\n2 2 2 2 2 2 2 2\n0 -1 -2 1 2\n").params[0],
            {1, 1, 1, 2, 2, 2, 2});
}

TEST(ParseParamList, AByteOrderMarkAtTheStartIsSkipped) {
  // The three bytes are U+FEFF in UTF-8. Skipped, they leave "#" as the first character, so the
  // first line is still a comment.
  expectExample(parseOk("\xEF\xBB\xBF" + std::string(exampleFile)));
  ParamList list;
  ASSERT_TRUE(parseParamList(list, "#\n\xEF\xBB\xBF" + std::string(exampleFile), "later.ifs"));
}

TEST(ReadParamList, ReadsARegularFileAndRefusesOtherPaths) {
  const auto dir = freshTempDir();
  ParamList list;
  const std::string good = writeFile(dir, "good.ifs", exampleFile);
  ASSERT_FALSE(readParamList(list, good));
  expectExample(list);

  const std::string fifo = (dir / "fifo.ifs").string();
  // Opening a FIFO for reading normally waits until something opens it for writing, so a reader
  // that simply opened this path would hang the test instead of failing it.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string path;
    std::string reason;
  };
  // The text after "cannot open: " is the system's own message for a missing file.
  const Case cases[] = {
      {(dir / "missing.ifs").string(), "cannot open: No such file or directory"},
      {dir.string() + "/", "is a directory"},
      {fifo, "not a regular file"},  // must not block waiting for a writer
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const auto error = readParamList(list, c.path);
    ASSERT_TRUE(error);
    // The path comes back just as it was passed in, with the slash at the end of the folder's row.
    EXPECT_EQ(error->path, c.path);
    EXPECT_EQ(error->reason, c.reason);
  }
}

// Gives each field of a map its own distance from `base`, so a blend that mixed up two fields
// would show. The `+ i` makes p differ between the two maps: base 0.1 gives about 0.8 and 1.8.
ParamList twoMapList(double base) {
  ParamList list;
  list.count = 2;
  for (int i = 0; i < 2; ++i) {
    list.params[i] = Param{base + 0.1, base + 0.2, base + 0.3, base + 0.4,
                           base + 0.5, base + 0.6, base + 0.7 + i};
  }
  list.xbnd[0] = base - 1;
  list.xbnd[1] = base + 1;
  list.ybnd[0] = base - 2;
  list.ybnd[1] = base + 2;
  return list;
}

TEST(LerpParamList, AtZeroGivesTheFirstSetExactly) {
  const ParamList A = twoMapList(0.1), B = twoMapList(0.7);
  // Filled with values around 5, so a field the blend failed to write would differ from A's.
  ParamList dst = twoMapList(5);
  // With t = 0 the blend is A * 1 + B * 0, which is exactly A for finite values, so == is fair
  // here.
  lerpParamList(dst, A, B, 0.0);
  for (int i = 0; i < 2; ++i) {
    const Param& m = A.params[i];
    expectMap(dst.params[i], {m.a, m.b, m.c, m.d, m.e, m.f, m.p});
  }
  EXPECT_EQ(dst.xbnd[0], A.xbnd[0]);
  EXPECT_EQ(dst.ybnd[1], A.ybnd[1]);
}

// Every field at t = 0.37, with the blend A*(1 - t) + B*t worked out in
// double precision beforehand. For each of these values A + (B - A)*t, or
// any other order of the operations, gives a different last bit.
TEST(LerpParamList, BlendsEveryFieldAsTwoProductsAndASum) {
  struct Field {
    const char* name;
    // A pointer to member lets one loop fill and check the same field in A, B and dst.
    double Param::*field;
    double a, b, blended;
  };
  // For a: 1 - 0.37 = 0.63, and 0.492 * 0.63 + 0.967 * 0.37 = 0.30996 + 0.35779 = 0.66775. The
  // digits beyond that are the rounding of the doubles and are part of what is checked.
  const Field fields[] = {
      {"a", &Param::a, 0.492, 0.967, 0.6677500000000001},
      {"b", &Param::b, -1.884, -0.138, -1.23798},
      {"c", &Param::c, -0.124, -1.014, -0.45330000000000004},
      {"d", &Param::d, 0.175, 0.296, 0.21976999999999997},
      {"e", &Param::e, -1.948, -1.133, -1.6464499999999997},
      {"f", &Param::f, -0.882, 1.665, 0.060389999999999944},
      {"p", &Param::p, 1.063, -1.362, 0.16574999999999995},
  };
  struct Bound {
    const char* name;
    // A pointer to member cannot name one element of an array, so each bound is reached through a
    // function. The lambdas capture nothing and therefore convert to this pointer type.
    double* (*of)(ParamList&);
    double a, b, blended;
  };
  const Bound bounds[] = {
      {"xbnd[0]", [](ParamList& l) { return &l.xbnd[0]; }, 0.47, -1.493, -0.2563100000000001},
      {"xbnd[1]", [](ParamList& l) { return &l.xbnd[1]; }, -0.843, 1.846, 0.15193000000000012},
      {"ybnd[0]", [](ParamList& l) { return &l.ybnd[0]; }, 1.575, -0.805, 0.6943999999999999},
      {"ybnd[1]", [](ParamList& l) { return &l.ybnd[1]; }, -1.986, 0.712, -0.98774},
  };
  ParamList A, B;
  // Three different counts show which one the blend goes by. It is A's: two maps are blended, the
  // third map of B is ignored, and dst keeps both its own count of 7 and the 42 in its third map.
  A.count = 2;
  B.count = 3;
  for (int map = 0; map < 2; ++map) {
    for (const Field& f : fields) {
      A.params[map].*f.field = f.a;
      B.params[map].*f.field = f.b;
    }
  }
  for (const Bound& b : bounds) {
    *b.of(A) = b.a;
    *b.of(B) = b.b;
  }
  ParamList dst;
  dst.count = 7;
  dst.params[2].a = 42;  // beyond A's maps: left as it was
  lerpParamList(dst, A, B, 0.37);
  for (int map = 0; map < 2; ++map) {
    for (const Field& f : fields) {
      SCOPED_TRACE("map " + std::to_string(map) + " field " + f.name);
      EXPECT_EQ(dst.params[map].*f.field, f.blended);
    }
  }
  for (const Bound& b : bounds) {
    SCOPED_TRACE(b.name);
    EXPECT_EQ(*b.of(dst), b.blended);
  }
  EXPECT_EQ(dst.params[2].a, 42);
  EXPECT_EQ(dst.count, 7);
}

}  // namespace
