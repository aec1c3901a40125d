/*
 * Writes 2 x 2 PNG and EXR pictures to a temporary folder, with the parameter set present, missing
 * or spoilt, and runs readPictureParams over them in one table. Each case pairs a path with the
 * whole message expected, its beginning, or nothing when the set must come back byte for byte.
 */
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
  const PictureText text{"ifsmorph-export a.ifs", "# frame 0\n1 0.5 0 0 0.5 0 0 1\n2 0.5 0 0 0.5 1 0 1\n0 0 0 1 1\n"};
  PixelBuffer buffer;
  resizeBuffer(buffer, 2, 2);
  PngImage png = pngImage(buffer);
  png.texts = pngTexts(text);
  const std::string withPng = (dir / "with.png").string();
  ASSERT_EQ(writePng(withPng, png), std::nullopt);
  // The picture stays readable and still has a text, so the lookup by keyword is what fails.
  png.texts = {{"ifsmorph command", text.command}};  // the command without the set
  const std::string withoutPng = (dir / "without.png").string();
  ASSERT_EQ(writePng(withoutPng, png), std::nullopt);
  ExrImage exr;
  exr.width = exr.height = 2;
  // Eight floats fill a row: four for each of its two pixels.
  exr.row = [](int, float* out) { std::fill(out, out + 8, 0.5f); };
  exr.strings = exrStrings(text);
  const std::string withExr = (dir / "with.exr").string();
  ASSERT_EQ(writeExr(withExr, exr, 1), std::nullopt);
  // Relies on exrStrings putting the set last; were the command last, the set would stay and the
  // case below would fail.
  exr.strings.pop_back();
  const std::string withoutExr = (dir / "without.exr").string();
  ASSERT_EQ(writeExr(withoutExr, exr, 1), std::nullopt);
  const std::string notes = writeFile(dir, "notes.png", "# a parameter file named .png\n");
  // Texts that are no parameter file to print.
  const auto withText = [&](const std::string& name, const std::string& params) {
    PngImage odd = pngImage(buffer);
    odd.texts = {{"ifsmorph parameters", params}};
    const std::string path = (dir / name).string();
    // EXPECT, as ASSERT returns without a value and cannot be used in a lambda that returns the
    // path.
    EXPECT_EQ(writePng(path, odd), std::nullopt);
    return path;
  };
  const std::string empty = withText("empty.png", "");
  // The escape follows "# ", hence byte 2 in the message expected below.
  const std::string escape = withText("escape.png", "# \x1b]0;title\x07\n" + text.params);
  // U+009B as its two UTF-8 bytes, which some terminals take as ESC [. The literal is split
  // because 2 is a hex digit and would otherwise join the \x9b escape.
  const std::string csi = withText("csi.png", text.params + "# \xc2\x9b" "2J\n");
  const std::string words = withText("words.png", "a note, not a set\n");
  exr.strings = {{"ifsmorphParameters", "1 2 3"}};
  const std::string shortExr = (dir / "short.exr").string();
  ASSERT_EQ(writeExr(shortExr, exr, 1), std::nullopt);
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
      {empty, empty + ": its 'ifsmorph parameters' text is empty"},
      {escape, escape + ": its 'ifsmorph parameters' text holds the control character U+001B at byte 2, which no "
                        "parameter file has"},
      {csi, csi + ": its 'ifsmorph parameters' text holds the control character U+009B at byte " +
                std::to_string(text.params.size() + 2) + ", which no parameter file has"},
      {words, words + ": its 'ifsmorph parameters' text is no parameter file: line 1: "},
      {shortExr, shortExr + ": its 'ifsmorphParameters' attribute is no parameter file: line 1: "},
      {missing, missing + ": cannot read: No such file or directory"},
      {dir.string(), dir.string() + ": is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // A mark that shows whether a failed read wrote to the string: it must still be there for each
    // case with a reason.
    std::string params = "left alone";
    const std::string why = readPictureParams(c.path, params).value_or("");
    // The reader's own words follow "line N: ".
    EXPECT_EQ(!c.why.empty() && c.why.back() == ' ' ? why.substr(0, c.why.size()) : why, c.why);
    EXPECT_EQ(params, c.why.empty() ? text.params : "left alone");
  }
}

}  // namespace
