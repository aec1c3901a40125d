/*
 * Checks the quoting of commands and the texts packed into pictures. The first test runs single
 * words through commandText, then one whole command. The second builds a morph of two keyframes,
 * reads a frame's parameter text back, compares it with the blend itself, and looks at what the
 * PNG and EXR packers make of it.
 */
#include "texts/texts.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "testsupport/param_lists.h"

namespace {

TEST(CommandText, QuotesEachWordAsAShellReadsItBack) {
  struct Case {
    std::string word;
    std::string shown;
  };
  // The expected strings are escaped for C++ on top of the shell's quoting: the one for "it's" is
  // nine characters long once compiled.
  const Case cases[] = {
      {"ifsmorph-export", "ifsmorph-export"},
      {"--size=96x72", "--size=96x72"},
      {"a b", "'a b'"},
      {"", "''"},
      {"it's", "'it'\\''s'"},
      {"$HOME*", "'$HOME*'"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8c\xbf", "'caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8c\xbf'"},  // UTF-8 as it is
      {"two\nlines", "$'two\\nlines'"},
      {"tab\tand\rreturn", "$'tab\\tand\\rreturn'"},
      {"it's\n\\", "$'it\\'s\\n\\\\'"},
      {"\x01\x1b[31m\x7f", "$'\\x01\\x1B[31m\\x7F'"},
      {"\xff\xfe", "$'\\xFF\\xFE'"},                      // no UTF-8 at all
      {"\xc3", "$'\\xC3'"},                               // a sequence cut short
      {"\xc3(\xe2\x28\xa1", "$'\\xC3(\\xE2(\\xA1'"},            // leads without their continuations
      {"\xc0\xaf", "$'\\xC0\\xAF'"},                      // an overlong '/'
      {"\xed\xa0\x80", "$'\\xED\\xA0\\x80'"},             // a surrogate
      {"\xc2\x85", "$'\\xC2\\x85'"},                      // a C1 control, U+0085
      {"\xe2\x82\xac\xff", "$'\xe2\x82\xac\\xFF'"},     // the characters kept, the byte escaped
  };
  for (const Case& c : cases) {
    // All rows share one EXPECT_EQ, so the trace tells which of them failed.
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(commandText({c.word}), c.shown);
  }
  // Only the word with a space gets quotes, and single spaces part the words.
  EXPECT_EQ(commandText({"ifsmorph-export", "my keys.txt", "-o", "a.png"}), "ifsmorph-export 'my keys.txt' -o a.png");
}

TEST(PictureText, IsTheProgramTheCommandAndTheFramesSetAsAParameterFile) {
  ParamSequence seq;
  // Both keyframes have the same first map; the second map and the left bound differ, so frame 37
  // lies between two different sets.
  addKeyframe(seq, listOf({{0.5, 0.5, -0.5, 0.5, 0, 0, 0.5}, {-0.5, 0.5, -0.5, -0.5, 1, 0, 0.5}}, -0.5, 1.5, -0.5, 1));
  addKeyframe(seq, listOf({{0.5, 0.5, -0.5, 0.5, 0, 0, 0.5}, {0.5, -0.5, 0.5, 0.5, 0.5, 0.5, 0.5}}, -0.25, 1.5, -0.5, 1));
  const BlendOptions blend;
  const PictureText text{"ifsmorph-export list.txt --frame 37", frameParams(seq, {"dragon.ifs", "curve.ifs"}, 37, blend)};
  ParamList read = newParamList(), blended = newParamList();
  // Ends the test when the text can't be read, as the comparison after it would then mean nothing.
  ASSERT_EQ(parseParamList(read, text.params, "params"), std::nullopt);
  paramsAt(blended, seq.keys, 37, blend);
  // Compared as bits, so a text that lost the last digit of a number fails.
  EXPECT_EQ(bitsOf(read), bitsOf(blended));
  EXPECT_NE(text.params.find("# 0.37 of the way from keyframe 1 of 2, 'dragon.ifs', to keyframe 2, 'curve.ifs'\n"),
            std::string::npos)
      << text.params;
  EXPECT_NE(text.params.find("at --frame 37 --frames-per-key 1 "), std::string::npos) << text.params;
  const std::vector<PngText> png = pngTexts(text);
  // An ASSERT, because the lines after it index up to png[2].
  ASSERT_EQ(png.size(), 3u);
  EXPECT_EQ(png[0].keyword + "=" + png[0].text, std::string("Software=ifsmorph ") + IFSMORPH_VERSION);
  EXPECT_EQ(png[1].keyword + "=" + png[1].text, "ifsmorph command=" + text.command);
  EXPECT_EQ(png[2].keyword + "=" + png[2].text, "ifsmorph parameters=" + text.params);
  const auto exr = exrStrings(text);
  ASSERT_EQ(exr.size(), 2u);
  EXPECT_EQ(exr[0], std::make_pair(std::string("ifsmorphCommand"), text.command));
  EXPECT_EQ(exr[1], std::make_pair(std::string("ifsmorphParameters"), text.params));
  // A set with a number that is not finite has no text.
  seq.keys[0].params[0].a = std::numeric_limits<double>::infinity();
  // The infinity sits in the first keyframe, so frame 0, which shows that one, is asked for.
  EXPECT_EQ(frameParams(seq, {"dragon.ifs", "curve.ifs"}, 0, blend), "");
}

}  // namespace
