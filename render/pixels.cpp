#include "render/pixels.h"

#include <algorithm>
#include <cstdio>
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
