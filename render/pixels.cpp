#include "render/pixels.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>

PixelBuffer& pixels() {
  static PixelBuffer buffer;
  return buffer;
}

void resizeData(int w, int h) {
  std::vector<std::uint32_t> fresh;
  try {
    if (w < 0 || h < 0) throw std::length_error("negative size");
    // Made all zero, so the new buffer starts cleared.
    fresh.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
  } catch (const std::exception&) {
    std::printf("Error: cannot allocate a pixel buffer of %d x %d\n", w, h);
    std::fflush(stdout);
    std::exit(1);
  }
  PixelBuffer& buffer = pixels();
  buffer.data = std::move(fresh);  // the old buffer is released here
  buffer.dataw = w;
  buffer.datah = h;
  buffer.rendered = false;
}

void allocData(int w, int h) {
  resizeData(w, h);
  std::printf("dataw = %d\n", w);
  std::fflush(stdout);
  std::printf("datah = %d\n", h);
  std::fflush(stdout);
}

void clearData() {
  PixelBuffer& buffer = pixels();
  std::fill(buffer.data.begin(), buffer.data.end(), 0u);
}
