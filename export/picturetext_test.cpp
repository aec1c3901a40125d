#include "export/picturetext.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exr/exr.h"
#include "png/png.h"
#include "testsupport/temp_files.h"

namespace {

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
      {dir.string(), dir.string() + ": cannot read: Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string params = "left alone";
    EXPECT_EQ(readPictureParams(c.path, params).value_or(""), c.why);
    EXPECT_EQ(params, c.why.empty() ? text.params : "left alone");
  }
}

}  // namespace
