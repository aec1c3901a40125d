#include "render/pixels.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>

namespace {

// Zeroing one listed word, a store to a line of its own, costs about as much
// as filling this many words in a row (make bench, 500 x 500 and 1920 x 1080).
constexpr std::size_t wordsPerHit = 12;

}  // namespace

PixelBuffer& pixels() {
  static PixelBuffer buffer;
  return buffer;
}

bool resizeBuffer(PixelBuffer& buffer, int w, int h) {
  if (w < 0 || h < 0) return false;
  std::vector<std::uint32_t> fresh;
  try {
    // Made all zero, so the new buffer starts cleared.
    fresh.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
  } catch (const std::exception&) {  // too large for a vector, or for memory
    return false;
  }
  buffer.data = std::move(fresh);  // the old words are released here
  buffer.dataw = w;
  buffer.datah = h;
  buffer.rendered = false;
  buffer.hits.count = 0;
  return true;
}

void rgbRow(const PixelBuffer& buffer, int row, std::uint8_t* out) {
  const std::size_t w = static_cast<std::size_t>(buffer.dataw);
  const std::uint32_t* words =
      buffer.data.data() + static_cast<std::size_t>(buffer.datah - 1 - row) * w;
  std::size_t x = 0;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  // Four pixels as three 32-bit stores: byte-swapped, a word is R G B A in
  // memory order, and each store takes the next four of the twelve bytes.
  // About 1.6 times as fast as what the compiler makes of the loop below.
  for (; x + 4 <= w; x += 4, out += 12) {
    const std::uint32_t a = __builtin_bswap32(words[x]), b = __builtin_bswap32(words[x + 1]);
    const std::uint32_t c = __builtin_bswap32(words[x + 2]), d = __builtin_bswap32(words[x + 3]);
    const std::uint32_t twelve[3] = {(a & 0xFFFFFFu) | (b << 24), ((b >> 8) & 0xFFFFu) | (c << 16),
                                     ((c >> 16) & 0xFFu) | (d << 8)};
    std::memcpy(out, twelve, sizeof twelve);
  }
#endif
  for (; x < w; ++x, out += 3) {
    const std::uint32_t word = words[x];
    out[0] = static_cast<std::uint8_t>(word >> 24);
    out[1] = static_cast<std::uint8_t>(word >> 16);
    out[2] = static_cast<std::uint8_t>(word >> 8);
  }
}

void clearBuffer(PixelBuffer& buffer) {
  std::fill(buffer.data.begin(), buffer.data.end(), 0u);
  buffer.hits.count = 0;
}

bool notesHits(const PixelBuffer& buffer) { return buffer.data.size() <= UINT32_MAX; }

void clearHits(PixelBuffer& buffer) {
  HitList& hits = buffer.hits;
  if (!notesHits(buffer) || hits.count * wordsPerHit >= buffer.data.size()) {
    clearBuffer(buffer);
    return;
  }
  std::uint32_t* data = buffer.data.data();
  for (std::size_t i = 0; i < hits.count; ++i) data[hits.words[i]] = 0;
  hits.count = 0;
}

bool allocData(int w, int h) {
  if (!resizeBuffer(pixels(), w, h)) return false;
  std::printf("dataw = %d\n", w);
  std::printf("datah = %d\n", h);
  return true;
}

void clearData() { clearBuffer(pixels()); }
