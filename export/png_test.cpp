#include "export/png.h"

#include <gtest/gtest.h>
#include <png.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "export/interrupt.h"
#include "testsupport/temp_files.h"

namespace {

struct Decoded {
  int w = 0, h = 0;
  bool opaque = false;
  std::vector<std::uint8_t> rgb;  // top row first
};

Decoded readPng(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  EXPECT_TRUE(png_image_begin_read_from_file(&image, path.c_str())) << image.message;
  Decoded d;
  d.w = static_cast<int>(image.width);
  d.h = static_cast<int>(image.height);
  d.opaque = (image.format & PNG_FORMAT_FLAG_ALPHA) == 0;
  image.format = PNG_FORMAT_RGB;
  d.rgb.resize(PNG_IMAGE_SIZE(image));
  EXPECT_TRUE(png_image_finish_read(&image, nullptr, d.rgb.data(), 0, nullptr)) << image.message;
  return d;
}

TEST(WritePng, ShowsTheBufferAsTheWindowDoes) {
  PixelBuffer buffer;
  buffer.dataw = 3;
  buffer.datah = 2;
  // row 0 (bottom), then row 1 (top); words are RGBA with red high
  buffer.data = {0xFFEF0001, 0x00000000, 0x010FFFEF, 0x11223344, 0x55667788, 0xFFFFFFFF};
  const std::string path = (freshTempDir() / "two-rows.png").string();
  ASSERT_FALSE(writePng(path, buffer));

  const Decoded d = readPng(path);
  EXPECT_EQ(d.w, 3);
  EXPECT_EQ(d.h, 2);
  EXPECT_TRUE(d.opaque);
  const std::vector<std::uint8_t> expected = {
      0x11, 0x22, 0x33, 0x55, 0x66, 0x77, 0xFF, 0xFF, 0xFF,  // top: the buffer's row 1
      0xFF, 0xEF, 0x00, 0x00, 0x00, 0x00, 0x01, 0x0F, 0xFF,  // bottom: row 0
  };
  EXPECT_EQ(d.rgb, expected);
}

TEST(WritePng, EveryPixelOfAWideRowKeepsItsBytes) {
  // Widths across the four-pixel steps of the row conversion and their tail.
  for (const int w : {4, 5, 8, 9, 11}) {
    SCOPED_TRACE(w);
    PixelBuffer buffer;
    buffer.dataw = w;
    buffer.datah = 2;
    std::vector<std::uint8_t> expected(static_cast<std::size_t>(w) * 2 * 3);
    for (int row = 0; row < 2; ++row) {
      for (int x = 0; x < w; ++x) {
        // Every byte of the picture different: red, green, blue, then alpha.
        const std::uint8_t r = static_cast<std::uint8_t>(100 * row + 4 * x + 1);
        const std::uint8_t rgba[4] = {r, static_cast<std::uint8_t>(r + 1),
                                      static_cast<std::uint8_t>(r + 2),
                                      static_cast<std::uint8_t>(r + 3)};
        buffer.data.push_back(static_cast<std::uint32_t>(rgba[0]) << 24 | rgba[1] << 16 |
                              rgba[2] << 8 | rgba[3]);
        const std::size_t at = (static_cast<std::size_t>(1 - row) * w + x) * 3;  // row 0 at the bottom
        for (int i = 0; i < 3; ++i) expected[at + i] = rgba[i];
      }
    }
    const std::string path = (freshTempDir() / "wide.png").string();
    ASSERT_FALSE(writePng(path, buffer));
    EXPECT_EQ(readPng(path).rgb, expected);
  }
}

TEST(WritePng, LeavesNothingBehindWhenItCannotWrite) {
  const auto dir = freshTempDir();
  PixelBuffer buffer;
  buffer.dataw = buffer.datah = 1;
  buffer.data = {0};
  const auto missingFolder = writePng((dir / "no" / "such.png").string(), buffer);
  ASSERT_TRUE(missingFolder);
  EXPECT_EQ(*missingFolder, "cannot write: No such file or directory");

  std::filesystem::create_directory(dir / "taken.png");  // rename onto a folder fails
  const auto onAFolder = writePng((dir / "taken.png").string(), buffer);
  ASSERT_TRUE(onAFolder);
  EXPECT_EQ(*onAFolder, "cannot write: Is a directory");
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    left.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(left, std::vector<std::string>{"taken.png"});
}

TEST(ReadPngSize, IsTheHeadersWidthAndHeight) {
  const auto dir = freshTempDir();
  PixelBuffer buffer;
  ASSERT_TRUE(resizeBuffer(buffer, 70000, 3));  // wider than 16 bits, so both halves of the word are read
  const std::string png = (dir / "a.png").string();
  ASSERT_EQ(writePng(png, buffer), std::nullopt);
  const auto size = readPngSize(png);
  ASSERT_TRUE(size);
  EXPECT_EQ(size->width, 70000u);
  EXPECT_EQ(size->height, 3u);
  const std::string text = writeFile(dir, "text.png", "not a PNG at all, but long enough");
  const std::string cut = writeFile(dir, "cut.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16));
  for (const std::string& path : {text, cut, (dir / "gone.png").string(), dir.string()}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(readPngSize(path));
  }
}

// A frame being written when a signal comes: dropped, as the run is ending.
bool writeAfterASignal(const std::filesystem::path& dir) {
  catchInterrupts();
  std::raise(SIGHUP);
  PixelBuffer buffer;
  resizeBuffer(buffer, 8, 8);
  return writePng((dir / "late.png").string(), buffer) == "interrupted" &&
         std::filesystem::is_empty(dir);
}

TEST(WritePngDeathTest, AFrameWrittenWhenASignalComesIsDropped) {
  const auto dir = freshTempDir();
  // In a child of its own: the noted signal is process state.
  EXPECT_EXIT(std::_Exit(writeAfterASignal(dir) ? 0 : 1), testing::ExitedWithCode(0), "");
}

}  // namespace
