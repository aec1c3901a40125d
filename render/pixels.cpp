#include "render/pixels.h"

#include <algorithm>
#include <cstdio>
#include <exception>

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
  return true;
}

void clearBuffer(PixelBuffer& buffer) { std::fill(buffer.data.begin(), buffer.data.end(), 0u); }

bool allocData(int w, int h) {
  if (!resizeBuffer(pixels(), w, h)) return false;
  std::printf("dataw = %d\n", w);
  std::printf("datah = %d\n", h);
  return true;
}

void clearData() { clearBuffer(pixels()); }
