#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "render/pixels.h"

// What compresses the rows. The pictures are mostly black runs: unfiltered
// rows, deflated fast. ISA-L's igzip at level 0 is about 4 times as fast as
// zlib's run-length deflate, at a file 30 % larger at 500 x 500 and 75 % at
// 1920 x 1080 (ifsmorph_export_bench; png.cpp says why not level 1); zlib
// serves builds without ISA-L.
enum class Deflater { zlib, isal };

// ISA-L when the build has it, else zlib.
Deflater fastestDeflater();

struct PngSettings {
  Deflater deflater = fastestDeflater();  // isal in a build without it means zlib
  // Threads that compress one picture, 1 or more. The rows are compressed
  // in stripes of a fixed size, so the file is the same for any number.
  int jobs = 1;
};

// Writes the buffer to `file` as an 8-bit RGB PNG (see writePng). Returns
// false for a buffer of no pixels or a failed write; errno is then the
// failed write's, or 0 when no write failed.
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
