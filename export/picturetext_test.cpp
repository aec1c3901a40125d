#include "export/picturetext.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exr/exr.h"
#include "png/png.h"
#include "testsupport/param_lists.h"
#include "testsupport/temp_files.h"

namespace {

TEST(CommandText, QuotesEachWordAsAShellReadsItBack) {
  struct Case {
    std::string word;
    std::string shown;
  };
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
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(commandText({c.word}), c.shown);
  }
  EXPECT_EQ(commandText({"ifsmorph-export", "my keys.txt", "-o", "a.png"}), "ifsmorph-export 'my keys.txt' -o a.png");
}

TEST(PictureText, IsTheCommandAndTheFramesSetAsAParameterFile) {
  ParamSequence seq;
  addKeyframe(seq, listOf({{0.5, 0.5, -0.5, 0.5, 0, 0, 0.5}, {-0.5, 0.5, -0.5, -0.5, 1, 0, 0.5}}, -0.5, 1.5, -0.5, 1));
  addKeyframe(seq, listOf({{0.5, 0.5, -0.5, 0.5, 0, 0, 0.5}, {0.5, -0.5, 0.5, 0.5, 0.5, 0.5, 0.5}}, -0.25, 1.5, -0.5, 1));
  PictureSource source;
  source.command = "ifsmorph-export list.txt --frame 37 -o a.png";
  source.keyNames = {"dragon.ifs", "curve.ifs"};
  const PictureText text = pictureText(source, seq, 37);
  EXPECT_EQ(text.command, source.command);
  ParamList read = newParamList(), blended = newParamList();
  ASSERT_EQ(parseParamList(read, text.params, "params"), std::nullopt);
  paramsAt(blended, seq.keys, 37, source.blend);
  EXPECT_EQ(bitsOf(read), bitsOf(blended));
  EXPECT_NE(text.params.find("# 0.37 of the way from keyframe 1 of 2, 'dragon.ifs', to keyframe 2, 'curve.ifs'\n"),
            std::string::npos)
      << text.params;
  EXPECT_NE(text.params.find("at --frame 37 --frames-per-key 1 "), std::string::npos) << text.params;
  const std::vector<PngText> png = pngTexts(text);
  ASSERT_EQ(png.size(), 2u);
  EXPECT_EQ(png[0].keyword + "=" + png[0].text, "ifsmorph command=" + text.command);
  EXPECT_EQ(png[1].keyword + "=" + png[1].text, "ifsmorph parameters=" + text.params);
  const auto exr = exrStrings(text);
  ASSERT_EQ(exr.size(), 2u);
  EXPECT_EQ(exr[0], std::make_pair(std::string("ifsmorphCommand"), text.command));
  EXPECT_EQ(exr[1], std::make_pair(std::string("ifsmorphParameters"), text.params));
}

TEST(ReadPictureParams, IsTheSetAPictureCarriesOrWhyItHasNone) {
  const auto dir = freshTempDir();
  const PictureText text{"ifsmorph-export a.ifs -o x", "# frame 0\n1 0.5 0 0 0.5 0 0 1\n0 0 0 1 1\n"};
  PixelBuffer buffer;
  resizeBuffer(buffer, 2, 2);
  PngImage png = pngImage(buffer);
  png.texts = pngTexts(text);
  const std::string withPng = (dir / "with.png").string();
  ASSERT_EQ(writePng(withPng, png), std::nullopt);
  png.texts = {{"ifsmorph command", text.command}};  // the command without the set
  const std::string withoutPng = (dir / "without.png").string();
  ASSERT_EQ(writePng(withoutPng, png), std::nullopt);
  ExrImage exr;
  exr.width = exr.height = 2;
  exr.row = [](int, float* out) { std::fill(out, out + 8, 0.5f); };
  exr.strings = exrStrings(text);
  const std::string withExr = (dir / "with.exr").string();
  ASSERT_EQ(writeExr(withExr, exr, 1), std::nullopt);
  exr.strings.pop_back();
  const std::string withoutExr = (dir / "without.exr").string();
  ASSERT_EQ(writeExr(withoutExr, exr, 1), std::nullopt);
  const std::string notes = writeFile(dir, "notes.png", "# a parameter file named .png\n");
  const std::string missing = (dir / "missing.exr").string();
  struct Case {
    std::string path;
    std::string why;  // empty: the set is read
  };
  const Case cases[] = {
      {withPng, ""},
      {withExr, ""},
      {withoutPng, withoutPng + ": has no 'ifsmorph parameters' text"},
      {withoutExr, withoutExr + ": has no 'ifsmorphParameters' attribute"},
      {notes, notes + ": not a PNG or OpenEXR picture"},
      {missing, missing + ": cannot read: No such file or directory"},
      {dir.string(), dir.string() + ": is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string params = "left alone";
    EXPECT_EQ(readPictureParams(c.path, params).value_or(""), c.why);
    EXPECT_EQ(params, c.why.empty() ? text.params : "left alone");
  }
}

}  // namespace
