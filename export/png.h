#pragma once

#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "render/pixels.h"

// How the rows are compressed. The pictures are mostly black runs: run-length
// deflate on unfiltered rows is about 7 times as fast as libpng's defaults
// (level 6, adaptive filters) at a file size within 5 % of theirs
// (ifsmorph_export_bench). With Z_RLE the level makes no difference.
struct PngSettings {
  static constexpr int libpngDefault = -1;  // any field: leave libpng's choice
  int level = 1;
  int strategy = Z_RLE;
  int filters = PNG_FILTER_NONE;
};

// Writes the buffer to `file` as an 8-bit RGB PNG (see writePng). Returns
// whether libpng managed.
bool encodePng(std::FILE* file, const PixelBuffer& buffer, const PngSettings& settings = {});

// Writes the buffer as an opaque 8-bit RGB PNG that looks as the window does:
// the buffer's row 0 is the image's bottom row, and a pixel's colour is its
// word's red, green and blue bytes. The file appears whole or not at all: it
// is written under a temporary name beside `path` and renamed when complete
// (PartFile), removed on every other way out, including exceptions,
// and dropped if a signal arrives meanwhile (interrupt.h). Returns why it
// could not be written. Safe to call from several threads at once.
std::optional<std::string> writePng(const std::string& path, const PixelBuffer& buffer,
                                    const PngSettings& settings = {});

struct PngSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The picture size a PNG file's header gives; nothing when the file cannot
// be read or does not begin as a PNG.
std::optional<PngSize> readPngSize(const std::string& path);
