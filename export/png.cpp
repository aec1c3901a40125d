#include "export/png.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "export/interrupt.h"

namespace {

// Permissions of a new file as the user's umask would give them. Read once:
// umask can only be read by setting it, which must not race between workers.
mode_t newFileMode() {
  static const mode_t mode = [] {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
  }();
  return mode;
}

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
  if (!info || setjmp(png_jmpbuf(png))) {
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

  // Written under a temporary name beside the target and renamed when whole.
  std::string temporary = path + ".XXXXXX";
  const int fd = mkstemp(temporary.data());
  if (fd < 0) return std::string("cannot write: ") + std::strerror(errno);
  std::FILE* file = fdopen(fd, "wb");
  if (!file) {
    close(fd);
    unlink(temporary.c_str());
    return "cannot write";
  }
  const bool encoded = encodePng(file, buffer, settings);
  const bool flushed = std::fflush(file) == 0 && fchmod(fd, newFileMode()) == 0;
  const bool closed = std::fclose(file) == 0;
  // A signal during the encoding: the frame is dropped, never left half-named.
  if (interrupted()) {
    unlink(temporary.c_str());
    return "interrupted";
  }
  if (!encoded || !flushed || !closed || std::rename(temporary.c_str(), path.c_str()) != 0) {
    const std::string reason = std::strerror(errno);
    unlink(temporary.c_str());
    return "cannot write: " + reason;
  }
  return std::nullopt;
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
