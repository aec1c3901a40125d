#include "export/png.h"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "export/interrupt.h"
#include "output/partfile.h"

namespace {

// libpng's messages: the caller says why a write failed, in one Error: line,
// and libpng prints nothing itself. An error must not return to libpng.
[[noreturn]] void quietError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void quietWarning(png_structp, png_const_charp) {}

// libpng reports errors by longjmp, so nothing in this frame owns memory: the
// row lives in the caller's.
bool encodeRows(std::FILE* file, const PixelBuffer& buffer, std::uint8_t* row,
                const PngSettings& settings) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, quietError, quietWarning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  // setjmp only as a whole condition: anywhere else in an expression it is undefined.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  if (settings.level != PngSettings::libpngDefault) png_set_compression_level(png, settings.level);
  if (settings.strategy != PngSettings::libpngDefault) {
    png_set_compression_strategy(png, settings.strategy);
  }
  if (settings.filters != PngSettings::libpngDefault) {
    png_set_filter(png, PNG_FILTER_TYPE_BASE, settings.filters);
  }
  png_set_IHDR(png, info, static_cast<png_uint_32>(buffer.dataw),
               static_cast<png_uint_32>(buffer.datah), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < buffer.datah; ++y) {
    rgbRow(buffer, y, row);
    png_write_row(png, row);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool encodePng(std::FILE* file, const PixelBuffer& buffer, const PngSettings& settings) {
  // One row at a time through a small buffer that stays in the cache.
  std::vector<std::uint8_t> row(static_cast<std::size_t>(buffer.dataw) * 3);
  return encodeRows(file, buffer, row.data(), settings);
}

std::optional<std::string> writePng(const std::string& path, const PixelBuffer& buffer,
                                    const PngSettings& settings) {
  if (buffer.dataw < 1 || buffer.datah < 1) return "a PNG needs at least one pixel";
  try {
    PartFile file;
    if (auto why = file.open(path)) return why;
    errno = 0;
    if (!encodePng(file.stream(), buffer, settings)) {
      const int error = errno;  // what the failed write said, if it was a write
      return "cannot write: " + (error != 0 ? errorText(error) : std::string("the PNG encoder failed"));
    }
    // A signal during the encoding: the frame is dropped, never left half-named.
    if (interrupted()) return "interrupted";
    return file.commit();
  } catch (const std::bad_alloc&) {  // the temporary is gone already
    return "out of memory";
  }
}

std::optional<PngSize> readPngSize(const std::string& path) {
  // The signature, then IHDR, which a PNG has first: length, type, width, height.
  unsigned char head[24];
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return std::nullopt;
  const bool read = std::fread(head, 1, sizeof head, file) == sizeof head;
  std::fclose(file);
  if (!read || std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) != 0 || std::memcmp(head + 12, "IHDR", 4) != 0) {
    return std::nullopt;
  }
  auto word = [&head](int at) {
    return static_cast<std::uint32_t>(head[at]) << 24 | static_cast<std::uint32_t>(head[at + 1]) << 16 |
           static_cast<std::uint32_t>(head[at + 2]) << 8 | head[at + 3];
  };
  return PngSize{word(16), word(20)};
}
