#include "png/png.h"

#if defined(IFSMORPH_ISAL)
#include <isa-l/igzip_lib.h>
#endif

#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <new>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fan/fan.h"
#include "fan/pool.h"
#include "ifs/readfile.h"
#include "ifs/utf8.h"
#include "output/interrupt.h"
#include "output/partfile.h"

namespace {

// The rows are deflated in stripes of about this many bytes, each its own
// deflate stream up to a full flush (byte-aligned, no history from the
// stripe before), so the streams join into one and the stripes can be
// compressed on any number of threads with the same result. Small enough
// that a stripe's rows are still in the cache when they are compressed and
// that a 3840 x 2160 still has a stripe for every core many times over;
// large enough that the flushes cost under 1 % of the file.
constexpr std::size_t stripeBytes = std::size_t{256} * 1024;

// A row longer than this would overflow the deflaters' 32-bit counts or a
// chunk's length.
constexpr std::size_t maxRowBytes = std::size_t{1} << 30;

// One stripe's rows, deflated.
struct Stripe {
  std::vector<std::uint8_t> deflated;
  std::uint32_t adler = 1;  // of the rows before compression
  std::size_t rawSize = 0;
};

// What a thread keeps from one stripe, and one picture, to the next: the
// rows before and after compression, and ISA-L's state (80 KB). Made afresh
// for each picture, zeroing them took a sixth of an export's time.
struct Scratch {
  std::vector<std::uint8_t> raw, deflated;
#if defined(IFSMORPH_ISAL)
  std::unique_ptr<isal_zstream> isal = std::make_unique<isal_zstream>();
#endif
};

// Scratches wait here between pictures, one for each thread that was
// compressing at once.
Pool<std::unique_ptr<Scratch>>& scratches() {
  static Pool<std::unique_ptr<Scratch>> pool;
  return pool;
}

// `raw` deflated into `out`, which is made large enough: a full flush ends
// the stripe's blocks on a byte boundary, or, for the last stripe, the final
// block. Returns the bytes written, or 0 on failure.
std::size_t deflateWithZlib(const std::vector<std::uint8_t>& raw, bool last,
                            std::vector<std::uint8_t>& out, std::uint32_t& adler) {
  z_stream z{};
  if (deflateInit2(&z, 1, Z_DEFLATED, -MAX_WBITS, 8, Z_RLE) != Z_OK) return 0;
  // The bound of a whole stream, and a flush's empty stored block.
  const std::size_t bound = deflateBound(&z, static_cast<uLong>(raw.size())) + 16;
  out.resize(std::max(out.size(), bound));
  z.next_in = const_cast<Bytef*>(raw.data());
  z.avail_in = static_cast<uInt>(raw.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&z, last ? Z_FINISH : Z_FULL_FLUSH);
  const bool whole = z.avail_in == 0 && status == (last ? Z_STREAM_END : Z_OK);
  const std::size_t size = z.total_out;
  deflateEnd(&z);
  if (!whole) return 0;
  adler = static_cast<std::uint32_t>(adler32(1, raw.data(), static_cast<uInt>(raw.size())));
  return size;
}

#if defined(IFSMORPH_ISAL)
// ISA-L's AVX code leaves the upper halves of the vector registers in use.
// Intel processors then make every SSE instruction after it pay for the
// mixed state until they are cleared: the next frame's render ran 4.5 times
// slower on one with AVX-512. (AMD's Zen pays nothing either way.)
void clearUpperHalves() {
#if defined(__x86_64__) || defined(__i386__)
  static const bool avx = __builtin_cpu_supports("avx");
  if (avx) asm volatile("vzeroupper");
#endif
}

std::size_t deflateWithIsal(const std::vector<std::uint8_t>& raw, bool last,
                            std::vector<std::uint8_t>& out, std::uint32_t& adler,
                            isal_zstream& z) {
  isal_deflate_stateless_init(&z);
  // Level 1 (its own Huffman codes for each stripe) gives files 25-35 %
  // smaller, but not the same bytes from one run to the next: of 48 runs of
  // the same frames at once on this machine, 2 to 4 differed, though every
  // file held the same pixels. Level 0 gave the same bytes in every run.
  z.level = 0;
  z.gzip_flag = IGZIP_DEFLATE;
  z.flush = last ? NO_FLUSH : FULL_FLUSH;
  z.end_of_stream = last ? 1 : 0;
  // Stored blocks at worst: the input and a few bytes every 64 KiB.
  out.resize(std::max(out.size(), raw.size() + raw.size() / 1024 + ISAL_DEF_MAX_HDR_SIZE + 64));
  z.next_in = const_cast<std::uint8_t*>(raw.data());
  z.avail_in = static_cast<std::uint32_t>(raw.size());
  z.next_out = out.data();
  z.avail_out = static_cast<std::uint32_t>(out.size());
  const int status = isal_deflate_stateless(&z);
  clearUpperHalves();
  if (status != COMP_OK) return 0;
  adler = isal_adler32(1, raw.data(), raw.size());
  clearUpperHalves();
  return z.total_out;
}
#endif

// The bytes of one row in the file, its filter byte not counted.
std::size_t rowBytes(const PngImage& image) {
  return (static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.channels * image.depth) + 7) / 8;
}

// Rows [first, end) of the image, each after its filter byte (0: none), deflated.
bool deflateStripe(Deflater deflater, const PngImage& image, int first, int end, bool last,
                   Stripe& stripe, Scratch& scratch) {
  const std::size_t stride = 1 + rowBytes(image);
  scratch.raw.resize(stride * static_cast<std::size_t>(end - first));
  for (int y = first; y < end; ++y) {
    std::uint8_t* row = scratch.raw.data() + stride * static_cast<std::size_t>(y - first);
    row[0] = 0;
    image.row(y, row + 1);
  }
  stripe.rawSize = scratch.raw.size();
#if defined(IFSMORPH_ISAL)
  const std::size_t size =
      deflater == Deflater::isal
          ? deflateWithIsal(scratch.raw, last, scratch.deflated, stripe.adler, *scratch.isal)
          : deflateWithZlib(scratch.raw, last, scratch.deflated, stripe.adler);
#else
  static_cast<void>(deflater);  // always zlib
  const std::size_t size = deflateWithZlib(scratch.raw, last, scratch.deflated, stripe.adler);
#endif
  stripe.deflated.assign(scratch.deflated.data(), scratch.deflated.data() + size);
  return size > 0;
}

// Threads that deflate a picture's stripes: at most `settings.jobs`, and no
// more than there are stripes.
std::size_t deflaters(const PngSettings& settings, std::size_t stripes) {
  return std::min(stripes, static_cast<std::size_t>(std::max(1, settings.jobs)));
}

// Stripes a thread may deflate ahead of the first not yet written out.
constexpr std::size_t stripesAhead = 2;

// Every stripe deflated, on up to `settings.jobs` threads (the caller's
// among them), and handed to put() in order as soon as those before it
// were, so that only a few stripes a thread are held at once; a thread that
// cannot be started leaves its share to the others. An exception on any of
// them is rethrown here.
bool deflateStripes(const PngImage& image, const PngSettings& settings, int stripeRows, std::size_t count,
                    const std::function<bool(const Stripe&)>& put) {
  std::vector<Stripe> stripes(count);
  std::vector<bool> done(count);
  std::size_t written = 0;
  const std::size_t threads = deflaters(settings, count);
  std::mutex order;  // over done, written and the writes
  std::condition_variable room;
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  const auto fail = [&] {
    const std::lock_guard<std::mutex> hold(order);
    failed = true;
    room.notify_all();
  };
  const auto work = [&] {
    try {
      Lease<std::unique_ptr<Scratch>> lease(scratches(), 1);
      if (!lease[0]) lease[0] = std::make_unique<Scratch>();
      Scratch& scratch = *lease[0];
      for (std::size_t i; !failed && (i = next++) < count;) {
        {
          std::unique_lock<std::mutex> hold(order);
          room.wait(hold, [&] { return failed || i < written + stripesAhead * threads; });
        }
        const int first = static_cast<int>(i) * stripeRows;
        const int end = std::min(image.height, first + stripeRows);
        // A signal stops a large picture between stripes, not at its end.
        if (failed || interrupted() ||
            !deflateStripe(settings.deflater, image, first, end, i + 1 == count, stripes[i], scratch)) {
          fail();
          return;
        }
        const std::lock_guard<std::mutex> hold(order);
        done[i] = true;
        for (; written < count && done[written] && !failed; ++written) {
          if (!put(stripes[written])) failed = true;
          stripes[written] = Stripe{};
        }
        room.notify_all();
      }
    } catch (...) {  // the others are told before it goes on to the caller
      fail();
      throw;
    }
  };
  runFan(static_cast<int>(threads), static_cast<int>(threads), [&](int) { work(); });
  return !failed;
}

struct Bytes {
  const std::uint8_t* data;
  std::size_t size;
};

void putBigEndian(std::uint32_t value, std::uint8_t* at) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

// A chunk: its length, type and data (the parts one after another), and the
// CRC of type and data.
bool writeChunk(std::FILE* file, const char* type, std::initializer_list<Bytes> parts) {
  std::size_t length = 0;
  for (const Bytes& part : parts) length += part.size;
  if (length > 0x7FFFFFFFu) return false;
  std::uint8_t head[8], crc[4];
  putBigEndian(static_cast<std::uint32_t>(length), head);
  std::memcpy(head + 4, type, 4);
  uLong sum = crc32(0, head + 4, 4);
  bool written = std::fwrite(head, 1, 8, file) == 8;
  for (const Bytes& part : parts) {
    sum = crc32(sum, part.data, static_cast<uInt>(part.size));
    written = written && std::fwrite(part.data, 1, part.size, file) == part.size;
  }
  putBigEndian(static_cast<std::uint32_t>(sum), crc);
  return written && std::fwrite(crc, 1, 4, file) == 4;
}

// A keyword as PNG allows it: 1 to 79 printable Latin-1 characters, no
// space at either end nor two in a row.
bool isKeyword(const std::string& keyword) {
  if (keyword.empty() || keyword.size() > 79 || keyword.front() == ' ' || keyword.back() == ' ') return false;
  for (std::size_t i = 0; i < keyword.size(); ++i) {
    const auto c = static_cast<unsigned char>(keyword[i]);
    if (c < 32 || (c > 126 && c < 161) || (c == ' ' && keyword[i + 1] == ' ')) return false;
  }
  return true;
}

// The text in Latin-1 when each of its characters is one that tEXt holds
// (printable Latin-1 or a line feed), which every reader shows; nothing
// when one is not.
std::optional<std::string> latin1(const std::string& text) {
  std::string bytes;
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Char c = utf8At(text, at);
    if (c.length == 0 || c.code > 0xFF || (c.code < 0x20 && c.code != '\n') || (c.code >= 0x7F && c.code < 0xA0)) {
      return std::nullopt;
    }
    bytes += static_cast<char>(c.code);
    at += c.length;
  }
  return bytes;
}

// A tEXt chunk (the keyword, its NUL, the Latin-1 text) when the text is
// Latin-1, else an uncompressed iTXt chunk: the keyword, its NUL,
// compression flag and method 0, an empty language tag and translated
// keyword (each ended by a NUL), then the UTF-8 text.
bool writeText(std::FILE* file, const PngText& text) {
  if (!isKeyword(text.keyword) || text.text.find('\0') != std::string::npos) return false;
  const Bytes keyword{reinterpret_cast<const std::uint8_t*>(text.keyword.data()), text.keyword.size()};
  static const std::uint8_t fields[5] = {0, 0, 0, 0, 0};
  if (const std::optional<std::string> bytes = latin1(text.text)) {
    return writeChunk(file, "tEXt", {keyword, {fields, 1}, {reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()}});
  }
  return writeChunk(file, "iTXt",
                    {keyword, {fields, 5}, {reinterpret_cast<const std::uint8_t*>(text.text.data()), text.text.size()}});
}

std::uint32_t bigEndian(const std::uint8_t* at) {
  return static_cast<std::uint32_t>(at[0]) << 24 | static_cast<std::uint32_t>(at[1]) << 16 |
         static_cast<std::uint32_t>(at[2]) << 8 | at[3];
}

// What a failed write said, or that the stream failed without a reason
// (a keyword refused, a chunk past the format's length).
std::string writeFailure(int error) {
  return "cannot write: " + (error != 0 ? errorText(error) : std::string("the PNG encoder failed"));
}

// Rows a stripe of the image holds.
int stripeRowsOf(const PngImage& image) {
  const std::size_t stride = 1 + rowBytes(image);
  return static_cast<int>(std::min<std::size_t>(image.height, std::max<std::size_t>(1, stripeBytes / stride)));
}

// The colours of a window picture, when they are 256 or fewer: each colour
// (its word's top three bytes) in an open-addressed table of its number, as
// first met, and each pixel's number: one look-up a pixel, which the rows
// then turn into palette indices by table.
struct Colours {
  static constexpr std::size_t slots = 4096;  // a sixteenth full at most: most colours in their own slot
  std::uint32_t key[slots] = {};              // 0 free, else 1 << 24 | colour
  std::uint8_t number[slots] = {};
  std::uint32_t met[256] = {};       // the colours by number
  std::uint32_t sorted[256] = {};    // the palette: the colours in ascending order
  std::uint8_t index[256] = {};      // a number's place in the palette
  std::size_t count = 0;
  std::vector<std::uint8_t> numbers;  // each pixel's, in the buffer's order
  int blackNumber = -1;               // black's, when the picture has black

  static std::size_t slotOf(std::uint32_t key) { return (key * 0x9E3779B1u) >> 20; }
  // The slot of a colour, or the free one where it would go.
  std::size_t find(std::uint32_t k) const {
    std::size_t at = slotOf(k);
    while (key[at] != 0 && key[at] != k) at = (at + 1) % slots;
    return at;
  }
};

constexpr std::uint32_t colourKey(std::uint32_t word) { return 1u << 24 | word >> 8; }

// Pixels looked at together: a block of black ones (most of a frame) is
// passed over at once.
constexpr std::size_t block = 8;

bool allBlack(const std::uint32_t* words) {
  std::uint32_t any = 0;
  for (std::size_t i = 0; i < block; ++i) any |= words[i];
  return (any & 0xFFFFFF00u) == 0;
}

// Numbers the buffer's colours and its pixels, then ranks the colours in
// ascending order; false past 256.
bool coloursOf(const PixelBuffer& buffer, Colours& colours) {
  const std::uint32_t* words = buffer.data.data();
  const std::size_t count = buffer.data.size();
  colours.numbers.resize(count);
  std::uint8_t* numbers = colours.numbers.data();
  // The colour's number, or -1 for a 257th colour.
  const auto numberOf = [&](std::uint32_t word) {
    const std::uint32_t k = colourKey(word);
    // Mostly a colour met before, in its own slot.
    const std::size_t own = Colours::slotOf(k);
    if (colours.key[own] == k) return int{colours.number[own]};
    const std::size_t at = colours.find(k);
    if (colours.key[at] != 0) return int{colours.number[at]};
    if (colours.count == 256) return -1;
    colours.key[at] = k;
    colours.number[at] = static_cast<std::uint8_t>(colours.count);
    colours.met[colours.count] = k & 0xFFFFFF;
    return static_cast<int>(colours.count++);
  };
  const auto put = [&](std::size_t from, std::size_t to) {
    for (std::size_t j = from; j < to; ++j) {
      const int n = numberOf(words[j]);
      if (n < 0) return false;
      numbers[j] = static_cast<std::uint8_t>(n);
    }
    return true;
  };
  std::size_t i = 0;
  for (; i + block <= count; i += block) {
    if (allBlack(words + i)) {
      const int black = numberOf(0);
      if (black < 0) return false;
      std::memset(numbers + i, black, block);
    } else if (!put(i, i + block)) {
      return false;
    }
  }
  if (!put(i, count) || colours.count == 0) return false;
  std::uint32_t* sorted = colours.sorted;
  std::copy(colours.met, colours.met + colours.count, sorted);
  std::sort(sorted, sorted + colours.count);
  for (std::size_t n = 0; n < colours.count; ++n) {
    colours.index[n] = static_cast<std::uint8_t>(std::lower_bound(sorted, sorted + colours.count, colours.met[n]) - sorted);
  }
  const std::size_t black = colours.find(colourKey(0));
  if (colours.key[black] != 0) colours.blackNumber = colours.number[black];
  return true;
}

// `w` pixels' numbers as palette indices of Depth bits, packed from each
// byte's high bits on. A block of black pixels is index 0 (black is the
// lowest colour).
template <int Depth>
void packIndices(const std::uint8_t* numbers, std::size_t w, const Colours& colours, std::uint8_t* out) {
  constexpr std::size_t perByte = 8 / Depth;
  const auto pack = [&](std::size_t from, std::size_t to) {
    for (std::size_t x = from; x < to; x += perByte) {
      unsigned byte = 0;
      for (std::size_t j = 0; j < perByte; ++j) {
        byte = byte << Depth | (x + j < to ? unsigned{colours.index[numbers[x + j]]} : 0u);
      }
      out[x / perByte] = static_cast<std::uint8_t>(byte);
    }
  };
  static_assert(block == sizeof(std::uint64_t) && block % perByte == 0, "a block is a word of numbers and fills whole bytes");
  // Eight black pixels' numbers as one word.
  const bool black = colours.blackNumber >= 0;
  const std::uint64_t blacks = black ? 0x0101010101010101u * static_cast<std::uint64_t>(colours.blackNumber) : 0;
  std::size_t x = 0;
  for (; x + block <= w; x += block) {
    std::uint64_t eight;
    std::memcpy(&eight, numbers + x, sizeof eight);
    if (black && eight == blacks) {
      std::memset(out + x / perByte, 0, block / perByte);
    } else {
      pack(x, x + block);
    }
  }
  pack(x, w);
}

// Row `row` from the top as palette indices of `depth` bits, packed.
void indexRow(const PixelBuffer& buffer, const Colours& colours, int depth, int row, std::uint8_t* out) {
  const auto w = static_cast<std::size_t>(buffer.dataw);
  const std::uint8_t* numbers = colours.numbers.data() + static_cast<std::size_t>(buffer.datah - 1 - row) * w;
  switch (depth) {
    case 1:
      packIndices<1>(numbers, w, colours, out);
      break;
    case 2:
      packIndices<2>(numbers, w, colours, out);
      break;
    case 4:
      packIndices<4>(numbers, w, colours, out);
      break;
    default:
      packIndices<8>(numbers, w, colours, out);
  }
}

}  // namespace

Deflater fastestDeflater() {
#if defined(IFSMORPH_ISAL)
  return Deflater::isal;
#else
  return Deflater::zlib;
#endif
}

PngImage pngImage(const PixelBuffer& buffer) {
  PngImage image;
  image.width = buffer.dataw;
  image.height = buffer.datah;
  image.srgb = true;  // the window's colours are sRGB's, as the screen shows them
  auto colours = std::make_shared<Colours>();
  if (!coloursOf(buffer, *colours)) {
    image.row = [&buffer](int y, std::uint8_t* out) { rgbRow(buffer, y, out); };
    return image;
  }
  image.channels = 1;
  image.depth = colours->count <= 2 ? 1 : colours->count <= 4 ? 2 : colours->count <= 16 ? 4 : 8;
  for (std::size_t i = 0; i < colours->count; ++i) {
    const std::uint32_t rgb = colours->sorted[i];
    image.palette.insert(image.palette.end(), {static_cast<std::uint8_t>(rgb >> 16),
                                               static_cast<std::uint8_t>(rgb >> 8), static_cast<std::uint8_t>(rgb)});
  }
  image.row = [&buffer, colours, depth = image.depth](int y, std::uint8_t* out) {
    indexRow(buffer, *colours, depth, y, out);
  };
  return image;
}

std::optional<std::string> encodePng(std::FILE* file, const PixelBuffer& buffer, const PngSettings& settings) {
  return encodePng(file, pngImage(buffer), settings);
}

std::size_t pngEncoderBytes(const PngImage& image, const PngSettings& settings) {
  const int rows = stripeRowsOf(image);
  const std::size_t raw = (1 + rowBytes(image)) * static_cast<std::size_t>(rows);
  const std::size_t threads = deflaters(settings, static_cast<std::size_t>((image.height + rows - 1) / rows));
  // Each thread's rows and their deflated form, the stripes deflated ahead
  // (stored blocks at worst are the rows and a little), and ISA-L's state.
  const std::size_t deflated = raw + raw / 512 + 1024;
  return threads * (raw + deflated + stripesAhead * deflated + (std::size_t{128} << 10));
}

std::optional<std::string> encodePng(std::FILE* file, const PngImage& image, const PngSettings& settings) {
  const std::size_t stride = 1 + rowBytes(image);
  if (image.width < 1 || image.height < 1) return std::string("a PNG needs at least one pixel");
  if (stride > maxRowBytes) return std::string("a row of more than 1 GB is past what a PNG holds");
  if (image.channels == 1 && (image.palette.empty() || image.palette.size() % 3 != 0 ||
                              image.palette.size() / 3 > (std::size_t{1} << image.depth))) {
    return std::string("an indexed picture needs 1 to 2^depth palette colours");
  }
  errno = 0;  // a keyword refused sets none
  const int stripeRows = stripeRowsOf(image);

  static const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::uint8_t header[13] = {};
  putBigEndian(static_cast<std::uint32_t>(image.width), header);
  putBigEndian(static_cast<std::uint32_t>(image.height), header + 4);
  header[8] = static_cast<std::uint8_t>(image.depth);  // bits a sample
  // Indexed, RGBA or RGB; then deflate, the one filter method, not interlaced: all 0.
  header[9] = image.channels == 1 ? 3 : image.channels == 4 ? 6 : 2;
  bool written =
      std::fwrite(signature, 1, 8, file) == 8 && writeChunk(file, "IHDR", {{header, 13}});
  if (image.srgb) {
    // Perceptual intent; then the gamma (1/2.2 times 100000) and the
    // primaries and white point (times 100000) that sRGB stands for.
    static const std::uint8_t intent[1] = {0};
    std::uint8_t gamma[4], chromaticities[32];
    putBigEndian(45455, gamma);
    static const std::uint32_t points[8] = {31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000};
    for (std::size_t i = 0; i < 8; ++i) putBigEndian(points[i], chromaticities + 4 * i);
    written = written && writeChunk(file, "sRGB", {{intent, 1}}) && writeChunk(file, "gAMA", {{gamma, 4}}) &&
              writeChunk(file, "cHRM", {{chromaticities, 32}});
  }
  if (image.channels == 1) written = written && writeChunk(file, "PLTE", {{image.palette.data(), image.palette.size()}});
  for (const PngText& text : image.texts) written = written && writeText(file, text);
  if (!written) return writeFailure(errno);

  // Each stripe an IDAT chunk, written as soon as it and those before it
  // are deflated. The zlib stream's header (deflate, 32 KiB window, fastest)
  // opens the first chunk; the Adler-32 of all the rows closes the last.
  static const std::uint8_t zlibHeader[2] = {0x78, 0x01};
  const std::size_t count = (image.height + stripeRows - 1) / stripeRows;
  std::size_t at = 0;
  uLong adler = 1;
  int putError = 0;  // errno is the thread's that wrote: it is taken there
  const auto put = [&](const Stripe& stripe) {
    adler = adler32_combine(adler, stripe.adler, static_cast<z_off_t>(stripe.rawSize));
    std::uint8_t trailer[4];
    putBigEndian(static_cast<std::uint32_t>(adler), trailer);
    ++at;
    errno = 0;
    const bool done = writeChunk(file, "IDAT",
                                 {{zlibHeader, at == 1 ? 2u : 0u},
                                  {stripe.deflated.data(), stripe.deflated.size()},
                                  {trailer, at == count ? 4u : 0u}});
    if (!done) putError = errno;
    return done;
  };
  if (!deflateStripes(image, settings, stripeRows, count, put)) {
    return interrupted() ? std::string("interrupted") : writeFailure(putError);  // it stopped for the signal
  }
  errno = 0;
  if (!writeChunk(file, "IEND", {})) return writeFailure(errno);
  return std::nullopt;
}

std::optional<std::string> writePng(const std::string& path, const PngImage& image,
                                    const PngSettings& settings) {
  if (image.width < 1 || image.height < 1) return "a PNG needs at least one pixel";
  try {
    PartFile file;
    if (auto why = settings.unnamed ? file.openUnnamed(path) : file.open(path)) return why;
    if (auto why = encodePng(file.stream(), image, settings)) return why;
    return file.commit();
  } catch (const std::bad_alloc&) {  // the temporary is gone already
    return "out of memory";
  }
}

std::optional<std::string> writePng(const std::string& path, const PixelBuffer& buffer,
                                    const PngSettings& settings) {
  return writePng(path, pngImage(buffer), settings);
}

std::optional<PngSize> readPngSize(const std::string& path) {
  // The signature, then IHDR, which a PNG has first: length, type, width, height.
  unsigned char head[24];
  ReadFile file(nullptr, &std::fclose);
  if (openRegularFile(file, path)) return std::nullopt;
  const bool read = std::fread(head, 1, sizeof head, file.get()) == sizeof head;
  if (!read || std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) != 0 || std::memcmp(head + 12, "IHDR", 4) != 0) {
    return std::nullopt;
  }
  return PngSize{bigEndian(head + 16), bigEndian(head + 20)};
}

namespace {

// A text of more than this, inflated, is no text of this program's.
constexpr std::size_t maxTextBytes = std::size_t{16} << 20;

// Latin-1 bytes as UTF-8.
std::string fromLatin1(const char* from, const char* to) {
  std::string text;
  for (; from != to; ++from) appendUtf8(text, static_cast<unsigned char>(*from));
  return text;
}

enum class Inflated { whole, cut, broken, tooLong };

// The zlib stream of a zTXt or compressed iTXt chunk, inflated.
Inflated inflateText(const std::uint8_t* data, std::size_t size, std::string& text) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) throw std::bad_alloc();
  stream.next_in = const_cast<Bytef*>(data);
  stream.avail_in = static_cast<uInt>(size);
  text.clear();
  std::vector<char> piece(std::size_t{1} << 16);
  int status = Z_OK;
  while (status == Z_OK && text.size() <= maxTextBytes) {
    stream.next_out = reinterpret_cast<Bytef*>(piece.data());
    stream.avail_out = static_cast<uInt>(piece.size());
    status = inflate(&stream, Z_NO_FLUSH);
    text.append(piece.data(), piece.size() - stream.avail_out);
  }
  inflateEnd(&stream);
  if (text.size() > maxTextBytes) return Inflated::tooLong;
  if (status == Z_STREAM_END) return Inflated::whole;
  if (status == Z_MEM_ERROR) throw std::bad_alloc();
  return status == Z_BUF_ERROR ? Inflated::cut : Inflated::broken;
}

// The text of `keyword`'s tEXt, zTXt or iTXt chunk (`type`) from its body
// (the keyword and its NUL passed over, at `at`), as UTF-8; why not.
std::optional<std::string> chunkText(const std::string& type, const std::string& keyword, const std::uint8_t* body,
                                     std::size_t at, std::size_t length, std::string& text) {
  const auto damaged = [&keyword](const char* what) { return "damaged: its '" + keyword + "' text " + what; };
  const auto* start = reinterpret_cast<const char*>(body);
  if (at > length) return damaged("is cut short");
  if (type == "tEXt") {
    text = fromLatin1(start + at, start + length);
    return std::nullopt;
  }
  bool compressed = type == "zTXt";
  if (type == "iTXt") {
    // The compression flag and method, the language tag and the translated
    // keyword, each ended by a NUL, then the text.
    if (at + 2 > length) return damaged("is cut short");
    compressed = body[at++] != 0;
  }
  if (at >= length) return damaged("is cut short");
  if (compressed && body[at] != 0) return damaged("is compressed by a method PNG has not");
  ++at;
  for (int field = 0; type == "iTXt" && field < 2; ++field) {
    const void* end = at < length ? std::memchr(body + at, 0, length - at) : nullptr;
    if (!end) return damaged("is cut short");
    at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(end) - body) + 1;
  }
  if (!compressed) {
    text.assign(start + at, start + length);
    return std::nullopt;
  }
  std::string inflated;
  switch (inflateText(body + at, length - at, inflated)) {
    case Inflated::whole:
      break;
    case Inflated::cut:
      return damaged("is cut short");
    case Inflated::broken:
      return damaged("does not inflate");
    case Inflated::tooLong:
      return "its '" + keyword + "' text inflates to more than " + std::to_string(maxTextBytes >> 20) + " MB";
  }
  text = type == "zTXt" ? fromLatin1(inflated.data(), inflated.data() + inflated.size()) : inflated;
  return std::nullopt;
}

}  // namespace

std::optional<std::string> readPngText(const std::string& path, const std::string& keyword, std::string& text) {
  ReadFile file(nullptr, &std::fclose);
  if (auto why = openRegularFile(file, path)) return why;
  std::uint8_t head[8];
  const bool whole = std::fread(head, 1, 8, file.get()) == 8;
  if (std::ferror(file.get())) return "cannot read: " + errorText(errno);
  if (!whole || std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) != 0) return std::string("not a PNG");
  struct stat status {};
  if (fstat(fileno(file.get()), &status) != 0) return "cannot read: " + errorText(errno);
  // Chunk by chunk up to IEND: the pixels are passed over, each text read and its CRC checked.
  std::vector<std::uint8_t> body;
  while (std::fread(head, 1, 8, file.get()) == 8) {
    const std::uint32_t length = bigEndian(head);
    const std::string type(reinterpret_cast<const char*>(head + 4), 4);
    if (length > 0x7FFFFFFFu) return "damaged: chunk '" + type + "' has a length past the format's limit";
    if (type == "IEND") return "has no '" + keyword + "' text";
    if (type != "tEXt" && type != "zTXt" && type != "iTXt") {
      if (fseeko(file.get(), static_cast<off_t>(length) + 4, SEEK_CUR) != 0) {
        return "cannot read: " + errorText(errno);
      }
      continue;
    }
    // A length the file has no room for is not taken at its word.
    if (S_ISREG(status.st_mode) && ftello(file.get()) + static_cast<off_t>(length) + 4 > status.st_size) break;
    body.resize(std::size_t{length} + 4);
    if (std::fread(body.data(), 1, body.size(), file.get()) != body.size()) break;
    const uLong sum = crc32(crc32(0, head + 4, 4), body.data(), static_cast<uInt>(length));
    if (sum != bigEndian(body.data() + length)) {
      return std::string("damaged: ") + (type == "iTXt" ? "an " : "a ") + type + " chunk's CRC does not match";
    }
    const auto* start = reinterpret_cast<const char*>(body.data());
    const std::string name(start, strnlen(start, length));
    if (name != keyword) continue;
    return chunkText(type, keyword, body.data(), name.size() + 1, length, text);
  }
  if (std::ferror(file.get())) return "cannot read: " + errorText(errno);
  return std::string("damaged: it ends before its IEND chunk");
}
