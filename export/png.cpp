#include "export/png.h"

#include "export/interrupt.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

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

}  // namespace

std::vector<std::uint8_t> rgbRowsTopDown(const PixelBuffer& buffer) {
  const std::size_t w = static_cast<std::size_t>(buffer.dataw);
  std::vector<std::uint8_t> rgb(w * static_cast<std::size_t>(buffer.datah) * 3);
  std::uint8_t* out = rgb.data();
  for (int row = buffer.datah - 1; row >= 0; --row) {
    const std::uint32_t* word = buffer.data.data() + static_cast<std::size_t>(row) * w;
    for (std::size_t x = 0; x < w; ++x, ++word) {
      *out++ = static_cast<std::uint8_t>(*word >> 24);
      *out++ = static_cast<std::uint8_t>(*word >> 16);
      *out++ = static_cast<std::uint8_t>(*word >> 8);
    }
  }
  return rgb;
}

// libpng reports errors by longjmp, so nothing here owns memory of its own.
bool encodePng(std::FILE* file, const std::uint8_t* rgb, int w, int h,
               const PngSettings& settings) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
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
  png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < h; ++y) png_write_row(png, rgb + static_cast<std::size_t>(y) * w * 3);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

std::optional<std::string> writePng(const std::string& path, const PixelBuffer& buffer) {
  if (buffer.dataw < 1 || buffer.datah < 1) return "a PNG needs at least one pixel";
  const std::vector<std::uint8_t> rgb = rgbRowsTopDown(buffer);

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
  const bool encoded = encodePng(file, rgb.data(), buffer.dataw, buffer.datah);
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
