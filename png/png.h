#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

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
  // The temporary unnamed until the file is whole (PartFile::openUnnamed):
  // for many small files written at once, such as a range's frames.
  bool unnamed = false;
};

// A text the file carries beside its pixels: a tEXt chunk when each of
// its characters is printable Latin-1 or a line feed (ImageMagick 6 shows
// no other kind), else an uncompressed iTXt chunk, so that UTF-8 is what it
// says it is; either way any tool shows it as written. The keyword is 1 to
// 79 printable Latin-1 characters, no space at either end nor two in a row;
// the text is UTF-8 with no NUL (the caller's to keep).
struct PngText {
  std::string keyword;
  std::string text;
};

// A picture as the encoder takes it: its size and format, and its rows as
// the file holds them, one at a time.
struct PngImage {
  int width = 0, height = 0;
  // 1: indexed (a palette index a pixel, `palette` their colours), 3: RGB,
  // 4: RGBA (not premultiplied).
  int channels = 3;
  int depth = 8;  // bits a channel, 8 or 16; indexed 1, 2, 4 or 8
  std::vector<std::uint8_t> palette;  // red, green and blue of each index, 1 to 256 of them
  bool srgb = false;  // an sRGB chunk, with gAMA and cHRM for readers that lack it
  std::vector<PngText> texts;  // before the pixels, so that a reader finds them without inflating any
  // Writes row y (0 the top) into `out`, width * channels * depth / 8 bytes
  // rounded up, 16-bit channels big-endian, indices below 8 bits packed
  // from each byte's high bits on. Called on several threads at once, once for
  // each row, in about row order: each thread takes the next stripe of rows
  // and asks for them top down, a few stripes a thread ahead of the rows
  // written out at most.
  std::function<void(int y, std::uint8_t* out)> row;
};

// The buffer as the window shows it: opaque, its row 0 the image's bottom
// row, a pixel's colour its word's red, green and blue bytes. Indexed when
// it has 256 colours or fewer (a third of the bytes to deflate, or less),
// in the fewest bits a pixel that hold them, the colours in ascending order;
// 8-bit RGB otherwise. The image refers to the buffer, which must outlive it.
PngImage pngImage(const PixelBuffer& buffer);

// Writes the image to `file` as a PNG (see writePng). Returns why it could
// not: an image of no pixels, a keyword that is not one, or a failed write
// ("cannot write: " and what the write said, on whichever thread it was).
std::optional<std::string> encodePng(std::FILE* file, const PngImage& image, const PngSettings& settings = {});
std::optional<std::string> encodePng(std::FILE* file, const PixelBuffer& buffer, const PngSettings& settings = {});

// Bytes the encoder holds at most at once while it writes the image, its
// rows besides: the stripes being deflated and those waiting their turn to
// be written.
std::size_t pngEncoderBytes(const PngImage& image, const PngSettings& settings = {});

// Writes the image as a PNG file that appears whole or not at all: it is
// written under a temporary name beside `path` and renamed when complete
// (PartFile), removed on every other way out, including exceptions, and
// dropped if a signal arrives meanwhile (interrupt.h). Returns why it could
// not be written. Safe to call from several threads at once.
std::optional<std::string> writePng(const std::string& path, const PngImage& image,
                                    const PngSettings& settings = {});
// The buffer as pngImage(buffer) shows it.
std::optional<std::string> writePng(const std::string& path, const PixelBuffer& buffer,
                                    const PngSettings& settings = {});

struct PngSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The picture size a PNG file's header gives; nothing when the file cannot
// be read or does not begin as a PNG.
std::optional<PngSize> readPngSize(const std::string& path);

// The text of the first tEXt, zTXt or iTXt chunk of `keyword` in the PNG
// file at `path` into `text`, as UTF-8 (a compressed one inflated, up to
// 16 MB), as other programs may save it again. Returns why there is none, as
// the end of a message about the file: it cannot be read, it is not a PNG,
// the chunk is not there, or the file is damaged (a chunk past its end, a
// CRC that does not match, a text that does not inflate) before the chunk
// is whole.
std::optional<std::string> readPngText(const std::string& path, const std::string& keyword, std::string& text);
