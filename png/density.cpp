/*
 * Turns 16-bit RGBA pictures into the rows the PNG encoder pulls one at a time, converting each
 * only when asked.
 */
#include "png/density.h"

#include <cstddef>

PngImage pngFormat(int width, int height, int depth, bool alpha) {
  PngImage image;
  image.width = width;
  image.height = height;
  image.channels = alpha ? 4 : 3;
  image.depth = depth;
  image.srgb = true;
  return image;
}

// One row of 16-bit RGBA pixels as the PNG holds it.
void pngRow(const std::uint16_t* from, int width, int depth, bool alpha, std::uint8_t* out) {
  const int channels = alpha ? 4 : 3;
  // The source steps four samples a pixel even when alpha is not written.
  for (int x = 0; x < width; ++x, from += 4) {
    for (int c = 0; c < channels; ++c) {
      const std::uint32_t v = from[c];
      // PNG stores the high byte first: 0x1234 goes out as 0x12, 0x34.
      if (depth == 16) {
        *out++ = static_cast<std::uint8_t>(v >> 8);
        *out++ = static_cast<std::uint8_t>(v);
      } else {
        *out++ = eightBits(v);
      }
    }
  }
}

PngImage pngImage(const DensityImage& density, int depth, bool alpha) {
  PngImage image = pngFormat(density.width, density.height, depth, alpha);
  // The encoder's threads call this at once, in no fixed row order, so it only reads shared state.
  image.row = [&density, depth, alpha](int y, std::uint8_t* out) {
    pngRow(density.rgba.data() + 4 * static_cast<std::size_t>(y) * density.width, density.width, depth, alpha, out);
  };
  return image;
}

