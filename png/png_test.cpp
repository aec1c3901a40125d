#include "png/png.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <csetjmp>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "output/interrupt.h"
#include "testsupport/temp_files.h"

namespace {

// What libpng makes of a file. `opaque` describes the format stored in the file, not the pixels as
// converted to RGB.
struct Decoded {
  int w = 0, h = 0;
  bool opaque = false;
  std::vector<std::uint8_t> rgb;  // top row first
};

// Uses libpng's simplified API, whose two calls depend on each other: the first fills in size and
// format, the second decodes into the format set in between. A failure is reported with libpng's
// own message, but the test goes on.
Decoded readPng(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  EXPECT_TRUE(png_image_begin_read_from_file(&image, path.c_str())) << image.message;
  Decoded d;
  d.w = static_cast<int>(image.width);
  d.h = static_cast<int>(image.height);
  // Must be read before the format is overwritten below: until then it is the file's own,
  // afterwards the one asked for, which has no alpha flag.
  d.opaque = (image.format & PNG_FORMAT_FLAG_ALPHA) == 0;
  image.format = PNG_FORMAT_RGB;
  // The size macro goes by `image.format`, so RGB has to be set first. For 3 x 2 it gives 18
  // bytes.
  d.rgb.resize(PNG_IMAGE_SIZE(image));
  // A row stride of 0 means rows packed without padding, top row first, which is the layout the
  // expected bytes have.
  EXPECT_TRUE(png_image_finish_read(&image, nullptr, d.rgb.data(), 0, nullptr)) << image.message;
  return d;
}

// A file that cannot be opened gives an empty vector, so a missing file shows up as a failed
// comparison or a missing signature.
std::vector<std::uint8_t> fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The top byte is widened before its shift, since 0x80 or more shifted by 24 would not fit a
// signed int. The other three fit as they are.
std::uint32_t bigEndian(const std::uint8_t* at) {
  return static_cast<std::uint32_t>(at[0]) << 24 | at[1] << 16 | at[2] << 8 | at[3];
}

// What strictRows found: the RGB bytes, top row first, and the header's
// bits a sample and colour type.
struct Strict {
  std::vector<std::uint8_t> rgb;
  int depth = 0, colourType = 0;
};

// The file read as strictly as the format allows, without libpng: the
// signature, every chunk's CRC, IHDR first and IEND last with nothing after
// it, a PLTE chunk before the IDATs exactly when the picture is indexed,
// every index within it, and the IDAT chunks one zlib stream that inflates,
// checksum and final block included, to exactly the unfiltered rows.
Strict strictRead(const std::string& path, int w, int h) {
  Strict got;
  const std::vector<std::uint8_t> file = fileBytes(path);
  static const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (file.size() < 8 || std::memcmp(file.data(), signature, 8) != 0) {
    ADD_FAILURE() << "no PNG signature";
    return got;
  }
  std::vector<std::string> kinds;
  std::vector<std::uint8_t> stream, palette;
  std::size_t at = 8;
  while (at + 12 <= file.size() && (kinds.empty() || kinds.back() != "IEND")) {
    const std::uint32_t length = bigEndian(&file[at]);
    if (at + 12 + length > file.size()) break;
    const std::uint8_t* type = &file[at + 4];
    const std::uint8_t* body = type + 4;
    EXPECT_EQ(crc32(crc32(0, nullptr, 0), type, 4 + length), bigEndian(body + length))
        << "CRC of chunk " << kinds.size();
    kinds.emplace_back(type, type + 4);
    if (kinds.back() == "IHDR") {
      EXPECT_EQ(length, 13u);
      EXPECT_EQ(bigEndian(body), static_cast<std::uint32_t>(w));
      EXPECT_EQ(bigEndian(body + 4), static_cast<std::uint32_t>(h));
      got.depth = body[8];
      got.colourType = body[9];
      EXPECT_EQ(std::vector<std::uint8_t>(body + 10, body + 13), (std::vector<std::uint8_t>{0, 0, 0}));  // not interlaced
    }
    if (kinds.back() == "PLTE") {
      EXPECT_TRUE(stream.empty()) << "PLTE after IDAT";
      EXPECT_EQ(length % 3, 0u);
      palette.assign(body, body + length);
    }
    if (kinds.back() == "IDAT") stream.insert(stream.end(), body, body + length);
    at += 12 + length;
  }
  EXPECT_EQ(at, file.size()) << "bytes after IEND, or a chunk cut short";
  EXPECT_GE(kinds.size(), 3u);
  EXPECT_EQ(kinds.front(), "IHDR");
  EXPECT_EQ(kinds.back(), "IEND");
  const bool indexed = got.colourType == 3;
  if (!indexed) {
    EXPECT_EQ(got.depth * 100 + got.colourType, 802) << "neither 8-bit RGB nor indexed";
  }
  EXPECT_EQ(!palette.empty(), indexed);
  const int bits = indexed ? got.depth : 24;
  if (bits < 1) return got;

  const std::size_t stride = 1 + (static_cast<std::size_t>(w) * bits + 7) / 8;
  std::vector<std::uint8_t> raw(stride * static_cast<std::size_t>(h) + 1);  // room for one too many
  z_stream z{};
  EXPECT_EQ(inflateInit(&z), Z_OK);
  z.next_in = stream.data();
  z.avail_in = static_cast<uInt>(stream.size());
  z.next_out = raw.data();
  z.avail_out = static_cast<uInt>(raw.size());
  const int status = inflate(&z, Z_FINISH);
  EXPECT_EQ(status, Z_STREAM_END) << (z.msg ? z.msg : "the stream does not end");
  EXPECT_EQ(z.avail_in, 0u) << "data after the zlib stream";
  raw.resize(z.total_out);
  inflateEnd(&z);
  if (raw.size() != stride * static_cast<std::size_t>(h)) {
    ADD_FAILURE() << "inflated to " << raw.size() << " bytes";
    return got;
  }
  for (std::size_t y = 0; y < static_cast<std::size_t>(h); ++y) {
    EXPECT_EQ(raw[y * stride], 0) << "filter of row " << y;
    const std::uint8_t* row = &raw[y * stride + 1];
    if (!indexed) {
      got.rgb.insert(got.rgb.end(), row, row + stride - 1);
      continue;
    }
    for (std::size_t x = 0; x < static_cast<std::size_t>(w); ++x) {
      const std::size_t bit = x * static_cast<std::size_t>(bits);
      const std::size_t index = row[bit / 8] >> (8 - bits - bit % 8) & ((1u << bits) - 1);
      if (3 * index >= palette.size()) {
        ADD_FAILURE() << "index " << index << " past the palette";
        return got;
      }
      got.rgb.insert(got.rgb.end(), palette.begin() + 3 * index, palette.begin() + 3 * index + 3);
    }
  }
  return got;
}

std::vector<std::uint8_t> strictRows(const std::string& path, int w, int h) { return strictRead(path, w, h).rgb; }

// Checks the two conventions that are easy to get backwards: the buffer's rows run bottom to top,
// and red is the high byte of a word. 0x11223344 must come out as 11 22 33, its low byte dropped,
// and first in the file because it starts the buffer's row 1.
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

// A picture of black runs and lit pixels of any colour, as frames are, and
// its RGB bytes as the image shows them (row 0 at the bottom).
struct Picture {
  PixelBuffer buffer;
  std::vector<std::uint8_t> rgb;
};

// With `colours`, its words take that many colours (black among them) at
// most; with 0, any.
Picture pictureOf(int w, int h, std::uint32_t colours = 0) {
  Picture p;
  p.buffer.dataw = w;
  p.buffer.datah = h;
  p.buffer.data.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  p.rgb.resize(p.buffer.data.size() * 3);
  std::uint32_t state = 1;
  for (std::size_t i = 0; i < p.buffer.data.size(); ++i) {
    state = state * 1103515245u + 12345u;
    // The low byte is not a colour's: it varies freely.
    const std::uint32_t lit = colours > 0 ? ((state >> 8) % colours) * 0x01234500u | (state & 0xFF) : state;
    const std::uint32_t word = (state >> 28) < 5 ? lit : 0;
    p.buffer.data[i] = word;
    const std::size_t width = static_cast<std::size_t>(w);
    const std::size_t x = i % width, y = i / width;
    const std::size_t at = ((static_cast<std::size_t>(h) - 1 - y) * width + x) * 3;
    for (int c = 0; c < 3; ++c) p.rgb[at + c] = static_cast<std::uint8_t>(word >> (24 - 8 * c));
  }
  return p;
}

// One pixel; widths odd and off the conversion's 16-pixel steps; a picture of
// several stripes, the last one short; rows longer than a stripe, one a stripe.
// Each with either deflater is the same file on any number of jobs, read
// strictly and by libpng as the buffer's pixels.
TEST(WritePng, AnySizeOnAnyJobsIsOneFileOfTheBuffersPixels) {
  // With stripes of 256 KiB, 700 x 400 has rows of 2101 bytes, 124 to a stripe, so three full
  // stripes and one of 28 rows. 90000 x 3 has rows of 270001 bytes and gets three stripes of one
  // row. The smaller sizes fit in one stripe, where more jobs add no threads.
  const int sizes[][2] = {{1, 1}, {3, 2}, {5, 1}, {17, 3}, {333, 77}, {700, 400}, {90000, 3}};
  // In a build without ISA-L both entries are zlib, and the sizes are run twice with it.
  for (const Deflater deflater : {Deflater::zlib, fastestDeflater()}) {
    for (const auto& size : sizes) {
      const int w = size[0], h = size[1];
      SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) +
                   (deflater == Deflater::zlib ? " zlib" : " fastest"));
      const Picture picture = pictureOf(w, h);
      const auto dir = freshTempDir();
      std::vector<std::uint8_t> onOneJob;
      // 1 has to come first: its file is the reference the others are compared with. 16 is more
      // than the stripes of any size here, so the thread count is capped by the stripes.
      for (const int jobs : {1, 2, 3, 16}) {
        SCOPED_TRACE(jobs);
        const std::string path = (dir / ("jobs-" + std::to_string(jobs) + ".png")).string();
        ASSERT_FALSE(writePng(path, picture.buffer, {deflater, jobs}));
        if (jobs == 1) {
          onOneJob = fileBytes(path);
          EXPECT_EQ(strictRows(path, w, h), picture.rgb);
          const Decoded d = readPng(path);
          EXPECT_EQ(d.w, w);
          EXPECT_EQ(d.h, h);
          EXPECT_TRUE(d.opaque);
          EXPECT_EQ(d.rgb, picture.rgb);
        } else {
          // Equal bytes carry over what was checked for one job, so the pixels need no second
          // decoding.
          EXPECT_EQ(fileBytes(path), onOneJob);
        }
      }
    }
  }
}

// A picture of 256 colours or fewer is indexed in the fewest bits that hold
// them, on any jobs, and more colours make it RGB: the same pixels either way.
TEST(WritePng, AFewColoursArePaletteIndicesInTheFewestBits) {
  struct Case {
    std::uint32_t colours;
    int w, h, depth, colourType;
  };
  const Case cases[] = {
      {1, 9, 4, 1, 3},    {2, 13, 7, 1, 3},   {3, 5, 9, 2, 3},    {4, 31, 20, 2, 3},  {9, 3, 40, 4, 3},
      {16, 77, 50, 4, 3}, {17, 70, 90, 8, 3}, {256, 999, 300, 8, 3}, {257, 999, 300, 8, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.colours << " colours at most, " << c.w << "x" << c.h);
    const Picture picture = pictureOf(c.w, c.h, c.colours);
    const auto dir = freshTempDir();
    const std::string one = (dir / "one.png").string(), many = (dir / "many.png").string();
    ASSERT_FALSE(writePng(one, picture.buffer));
    ASSERT_FALSE(writePng(many, picture.buffer, {fastestDeflater(), 5}));
    const Strict got = strictRead(one, c.w, c.h);
    EXPECT_EQ(got.depth, c.depth);
    EXPECT_EQ(got.colourType, c.colourType);
    EXPECT_EQ(got.rgb, picture.rgb);
    EXPECT_EQ(readPng(one).rgb, picture.rgb);
    EXPECT_EQ(fileBytes(many), fileBytes(one));
  }
  // No black at all: runs of the first colour met, not the lowest, are not taken for black.
  PixelBuffer runs;
  runs.dataw = 24;
  runs.datah = 2;
  for (int i = 0; i < 48; ++i) runs.data.push_back(i % 24 < 16 ? 0xFFFFFF00u : 0x20406000u);
  const auto dir = freshTempDir();
  const std::string path = (dir / "runs.png").string();
  ASSERT_FALSE(writePng(path, runs));
  const Strict got = strictRead(path, 24, 2);
  EXPECT_EQ(got.depth, 1);
  for (std::size_t i = 0; i < 48; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got.rgb[3 * i], i % 24 < 16 ? 0xFF : 0x20);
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
  // Only the folder made above may remain: a leftover temporary file would add a second name to
  // the list.
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    left.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(left, std::vector<std::string>{"taken.png"});
}

TEST(ReadPngSize, IsTheHeadersWidthAndHeight) {
  const auto dir = freshTempDir();
  PixelBuffer buffer;
  // 70000 is 0x00011170, so a reader that dropped the upper half would give 4464.
  ASSERT_TRUE(resizeBuffer(buffer, 70000, 3));  // wider than 16 bits, so both halves of the word are read
  const std::string png = (dir / "a.png").string();
  ASSERT_EQ(writePng(png, buffer), std::nullopt);
  const auto size = readPngSize(png);
  ASSERT_TRUE(size);
  EXPECT_EQ(size->width, 70000u);
  EXPECT_EQ(size->height, 3u);
  const std::string text = writeFile(dir, "text.png", "not a PNG at all, but long enough");
  // Ends after the IHDR type, at 16 of the 24 bytes the reader needs. The length is given because
  // the literal holds NULs, which would otherwise end the string early.
  const std::string cut = writeFile(dir, "cut.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16));
  // The text file is longer than 24 bytes, so it is turned away for its signature and not for its
  // length. The last two are a file that does not exist and a folder.
  for (const std::string& path : {text, cut, (dir / "gone.png").string(), dir.string()}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(readPngSize(path));
  }
}

// The texts libpng finds before the pixels: keyword, text (a tEXt's in
// Latin-1, as the chunk holds it) and whether it is an uncompressed iTXt
// chunk. A chunk whose CRC does not match is dropped with a warning, as
// libpng does by default.
struct FoundText {
  std::string keyword, text;
  bool itxt = false;
  bool operator==(const FoundText& o) const { return keyword == o.keyword && text == o.text && itxt == o.itxt; }
};

std::vector<FoundText> libpngTexts(const std::string& path) {
  std::vector<FoundText> found;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return found;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr,
                                           [](png_structp, png_const_charp) {});  // warnings kept quiet
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, file);
    png_read_info(png, info);
    png_textp texts = nullptr;
    const int count = png_get_text(png, info, &texts, nullptr);
    for (int i = 0; i < count; ++i) {
      const bool itxt = texts[i].compression == PNG_ITXT_COMPRESSION_NONE;
      found.push_back({texts[i].key, std::string(texts[i].text, itxt ? texts[i].itxt_length : texts[i].text_length),
                       itxt});
    }
  } else {
    ADD_FAILURE() << "libpng refused " << path;
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  return found;
}

// The file with its chunks of the `types` left out.
std::vector<std::uint8_t> withoutChunks(const std::vector<std::uint8_t>& file, const std::vector<std::string>& types) {
  std::vector<std::uint8_t> kept(file.begin(), file.begin() + 8);
  for (std::size_t at = 8; at + 12 <= file.size();) {
    const std::size_t size = std::min<std::size_t>(12 + bigEndian(&file[at]), file.size() - at);
    const std::string type(reinterpret_cast<const char*>(&file[at + 4]), 4);
    if (std::find(types.begin(), types.end(), type) == types.end()) {
      kept.insert(kept.end(), file.begin() + at, file.begin() + at + size);
    }
    at += size;
  }
  return kept;
}

TEST(WritePng, CarriesEachTextInATextChunkAndThePixelsAsBefore) {
  const auto dir = freshTempDir();
  const Picture picture = pictureOf(333, 77);
  struct Case {
    PngText text;
    std::string latin1;  // as a tEXt chunk holds it; empty: in an iTXt chunk
  };
  const Case cases[] = {
      {{"ifsmorph command", "ifsmorph-export $'two\\nlines' 'caf\xc3\xa9.ifs'"},
       "ifsmorph-export $'two\\nlines' 'caf\xe9.ifs'"},
      {{"ifsmorph parameters", "# frame 0\n1 0.5 0 0 0.5 0 0 0.5\n0 0 0 1 1\n"},
       "# frame 0\n1 0.5 0 0 0.5 0 0 0.5\n0 0 0 1 1\n"},
      {{"a return", "a line\r\n"}, ""},  // no control but the line feed in tEXt
      {{"a long one", std::string(3 << 20, 'x') + "\xe2\x82\xac"}, ""},  // past any line or buffer, and no Latin-1
      {{"a C1 control", "\xc2\x85"}, ""},
      {{"Empty", ""}, ""},
  };
  std::vector<PngText> texts;
  std::vector<FoundText> expected;
  for (const Case& c : cases) {
    texts.push_back(c.text);
    const bool itxt = c.latin1.empty() && !c.text.text.empty();
    expected.push_back({c.text.keyword, itxt ? c.text.text : c.latin1, itxt});
  }
  PngImage image = pngImage(picture.buffer);
  image.texts = texts;
  const std::string path = (dir / "texts.png").string();
  const std::string plain = (dir / "plain.png").string();
  ASSERT_EQ(writePng(path, image), std::nullopt);
  ASSERT_EQ(writePng(plain, picture.buffer), std::nullopt);
  EXPECT_EQ(strictRows(path, 333, 77), picture.rgb);
  EXPECT_EQ(libpngTexts(path), expected);
  // Only the chunks are added: every other byte is the file without them.
  EXPECT_EQ(withoutChunks(fileBytes(path), {"tEXt", "iTXt"}), fileBytes(plain));
  for (const PngText& text : texts) {
    SCOPED_TRACE(text.keyword);
    std::string read = "not read";
    EXPECT_EQ(readPngText(path, text.keyword, read), std::nullopt);
    EXPECT_EQ(read, text.text);
  }
}

TEST(WritePng, RefusesAKeywordOrTextThatWouldBreakTheChunk) {
  const auto dir = freshTempDir();
  const Picture picture = pictureOf(3, 2);
  // Each case breaks one rule. The tab is 9, below the first printable code 32, and 0x85 is 133,
  // inside the refused range 127 to 160. The last keyword is fine, but its text holds a NUL.
  const PngText cases[] = {
      {"", "no keyword"},
      {std::string(80, 'k'), "a keyword past 79 characters"},
      {" lead", "a space first"},
      {"trail ", "a space last"},
      {"two  spaces", "two in a row"},
      {"tab\there", "a control character"},
      {"c1\x85", "a code Latin-1 does not print"},
      {"keyword", std::string("a NUL \0 inside", 15)},
  };
  for (const PngText& text : cases) {
    SCOPED_TRACE(text.text);
    PngImage image = pngImage(picture.buffer);
    image.texts = {text};
    // The refusal is no failed write, so errno is still 0 and the message names the encoder
    // instead of a system error. By then the temporary file is open, so the empty folder shows
    // that it was removed.
    EXPECT_EQ(writePng((dir / "bad.png").string(), image), "cannot write: the PNG encoder failed");
    EXPECT_TRUE(std::filesystem::is_empty(dir));
  }
  PngImage image = pngImage(picture.buffer);
  // The accepted side of the same limits: 79 characters is the longest keyword, and 0xE9 is 233,
  // past the refused range.
  image.texts = {{std::string(79, 'k'), "the longest keyword"}, {"Latin-1 \xe9 keyword", "printable"}};
  EXPECT_EQ(writePng((dir / "good.png").string(), image), std::nullopt);
}

// A PNG of a 1 x 1 picture with `chunks` (type and body) between IHDR and
// IDAT, each with its CRC, then IEND.
std::string pngWith(const std::vector<std::pair<std::string, std::string>>& chunks) {
  const auto chunk = [](const std::string& type, const std::string& body) {
    std::string out(4, '\0');
    // The length, high byte first, counts the body alone: the 13 bytes of IHDR give 0, 0, 0, 13.
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(body.size() >> (24 - 8 * i));
    out += type + body;
    const std::string typed = type + body;
    const auto sum = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size())));
    for (int i = 0; i < 4; ++i) out += static_cast<char>(sum >> (24 - 8 * i));
    return out;
  };
  // Lengths are passed for the literals with NULs in them here and below, since a plain C string
  // would stop at the first one.
  std::string file = "\x89PNG\r\n\x1a\n" + chunk("IHDR", std::string("\0\0\0\1\0\0\0\1\x08\x02\0\0\0", 13));
  for (const auto& [type, body] : chunks) file += chunk(type, body);
  return file + chunk("IDAT", std::string("\x78\x01\x01\x04\0\xfb\xff\0\0\0\0\0\x04\0\x01", 15)) + chunk("IEND", "");
}

// `text` deflated by zlib.
std::string deflated(const std::string& text) {
  uLongf size = compressBound(static_cast<uLong>(text.size()));
  std::string out(size, '\0');
  compress(reinterpret_cast<Bytef*>(&out[0]), &size, reinterpret_cast<const Bytef*>(text.data()),
           static_cast<uLong>(text.size()));
  out.resize(size);
  return out;
}

TEST(ReadPngText, ReadsTheTextAsAnyKindOfTextChunkHoldsIt) {
  const auto dir = freshTempDir();
  const std::string utf8 = "caf\xc3\xa9 the text";
  const std::pair<const char*, std::string> cases[] = {
      {"tEXt", std::string("k\0", 2) + "caf\xe9 the text"},
      {"zTXt", std::string("k\0\0", 3) + deflated("caf\xe9 the text")},
      {"iTXt", std::string("k\0\0\0en\0k\0", 9) + utf8},
      {"iTXt", std::string("k\0\1\0\0\0", 6) + deflated(utf8)},
  };
  for (const auto& [type, body] : cases) {
    SCOPED_TRACE(body);
    const std::string path = writeFile(dir, "t.png", pngWith({{"tEXt", std::string("j\0other", 7)}, {type, body}}));
    std::string read;
    EXPECT_EQ(readPngText(path, "k", read), std::nullopt);
    EXPECT_EQ(read, utf8);
  }
}

TEST(ReadPngText, SaysWhyThereIsNone) {
  const auto dir = freshTempDir();
  const std::string itxt = std::string("k\0\0\0\0\0", 6) + "the text";
  const std::string good = pngWith({{"tEXt", std::string("j\0tEXt of another keyword", 26)}, {"iTXt", itxt}});
  std::string flipped = good;
  flipped[good.find("the text")] = 'T';  // its CRC no longer matches
  std::string longChunk = good;
  longChunk[good.find("iTXt") - 4] = '\x80';
  std::string claims = good;  // 2 GB said, a few bytes there: nothing is allocated for it
  claims[good.find("iTXt") - 4] = '\x7f';
  struct Case {
    const char* name;
    std::string bytes;
    const char* keyword;
    std::string why;  // empty: the text is found
  };
  const Case cases[] = {
      {"good.png", good, "k", ""},
      {"other.png", good, "other", "has no 'other' text"},
      {"text.png", "not a PNG, only text", "k", "not a PNG"},
      {"empty.png", "", "k", "not a PNG"},
      {"crc.png", flipped, "k", "damaged: an iTXt chunk's CRC does not match"},
      {"huge.png", longChunk, "k", "damaged: chunk 'iTXt' has a length past the format's limit"},
      {"claims.png", claims, "k", "damaged: it ends before its IEND chunk"},
      {"cut.png", good.substr(0, good.find("the text") + 3), "k", "damaged: it ends before its IEND chunk"},
      {"no-end.png", good.substr(0, good.find("IEND") - 4), "other", "damaged: it ends before its IEND chunk"},
      {"not-zlib.png", pngWith({{"iTXt", std::string("k\0\1\0\0\0", 6) + "xyzzy"}}), "k",
       "damaged: its 'k' text does not inflate"},
      {"cut-zlib.png", pngWith({{"zTXt", std::string("k\0\0", 3) + deflated("the text").substr(0, 5)}}), "k",
       "damaged: its 'k' text is cut short"},
      {"method.png", pngWith({{"zTXt", std::string("k\0\1", 3) + deflated("the text")}}), "k",
       "damaged: its 'k' text is compressed by a method PNG has not"},
      {"bomb.png", pngWith({{"zTXt", std::string("k\0\0", 3) + deflated(std::string(17 << 20, ' '))}}), "k",
       "its 'k' text inflates to more than 16 MB"},
      {"no-text-end.png", pngWith({{"tEXt", std::string("k")}}), "k", "damaged: its 'k' text is cut short"},
      {"no-flags.png", pngWith({{"iTXt", std::string("k\0\0", 3)}}), "k", "damaged: its 'k' text is cut short"},
      {"no-language-end.png", pngWith({{"iTXt", std::string("k\0\0\0en", 6)}}), "k",
       "damaged: its 'k' text is cut short"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = writeFile(dir, c.name, c.bytes);
    std::string read = "left alone";
    const std::optional<std::string> why = readPngText(path, c.keyword, read);
    EXPECT_EQ(why.value_or(""), c.why);
    EXPECT_EQ(read, c.why.empty() ? "the text" : "left alone");
  }
  std::string read;
  EXPECT_EQ(readPngText((dir / "gone.png").string(), "k", read), "cannot read: No such file or directory");
  EXPECT_EQ(readPngText(dir.string(), "k", read), "is a directory");
}

// A frame being written when a signal comes: dropped, as the run is ending.
bool writeAfterASignal(const std::filesystem::path& dir) {
  // Has to come before the raise, as SIGHUP ends a process that does not catch it. raise() returns
  // only after the handler has run, so the signal is already noted when the write starts.
  catchInterrupts();
  std::raise(SIGHUP);
  PixelBuffer buffer;
  resizeBuffer(buffer, 8, 8);
  // The picture is still encoded in full, and the signal is looked at just before the rename. The
  // folder is examined after the write has returned, so it shows whether the temporary file is
  // gone too.
  return writePng((dir / "late.png").string(), buffer) == "interrupted" &&
         std::filesystem::is_empty(dir);
}

// GoogleTest runs suites whose names end in DeathTest before the others, so the child is started
// before the other tests here have run any threads.
TEST(WritePngDeathTest, AFrameWrittenWhenASignalComesIsDropped) {
  const auto dir = freshTempDir();
  // In a child of its own: the noted signal is process state.
  EXPECT_EXIT(std::_Exit(writeAfterASignal(dir) ? 0 : 1), testing::ExitedWithCode(0), "");
}

// A signal while the first rows are made: the encoder asks for no more than
// the stripes already begun (one a thread), dropping the frame, so that a
// large picture stops at once on a busy machine too.
bool stopsBetweenStripes(const std::filesystem::path& dir, int jobs) {
  catchInterrupts();
  PngImage image;
  image.width = 64;
  image.height = 40000;  // 193 bytes a row: about 30 stripes
  std::atomic<int> asked{0};
  std::atomic<bool> raised{false};
  image.row = [&asked, &raised](int, std::uint8_t* out) {
    if (asked++ == 0) {
      std::raise(SIGTERM);
      raised = true;
    }
    // No other stripe may end before the signal is taken: on a busy machine
    // the thread that raises it can be put aside while the others go on.
    while (!raised) std::this_thread::yield();
    std::memset(out, 0, 64 * 3);
  };
  const int stripeRows = static_cast<int>(256 * 1024 / (1 + 64 * 3));
  PngSettings settings;
  settings.jobs = jobs;
  return writePng((dir / "large.png").string(), image, settings) == "interrupted" &&
         asked <= jobs * stripeRows && std::filesystem::is_empty(dir);
}

TEST(WritePngDeathTest, ASignalStopsTheEncodingBetweenStripes) {
  for (const int jobs : {1, 3}) {
    SCOPED_TRACE(jobs);
    const auto dir = freshTempDir();
    EXPECT_EXIT(std::_Exit(stopsBetweenStripes(dir, jobs) ? 0 : 1), testing::ExitedWithCode(0), "");
  }
}

}  // namespace
