#include "picture/pixels.h"

#include <cstddef>

namespace {

// Channel c of a pixel composed over black, as a video holds it: no format
// it is written in keeps alpha, and the colour is not premultiplied.
std::uint16_t overBlack(const std::uint16_t* pixel, std::size_t c) {
  return static_cast<std::uint16_t>((std::uint32_t{pixel[c]} * pixel[3] + 32767) / 65535);
}

}  // namespace

void densityPixels(const DensityImage& image, PixelBuffer& buffer) {
  // Every pixel is written: a buffer of the size already is reused, not
  // made again beside itself.
  if (buffer.dataw != image.width || buffer.datah != image.height) resizeBuffer(buffer, image.width, image.height);
  for (int y = 0; y < image.height; ++y) {
    const std::uint16_t* from = image.rgba.data() + 4 * static_cast<std::size_t>(y) * image.width;
    std::uint32_t* to = buffer.data.data() + static_cast<std::size_t>(image.height - 1 - y) * image.width;
    for (int x = 0; x < image.width; ++x, from += 4) {
      std::uint32_t word = 0;
      for (std::size_t c = 0; c < 3; ++c) word = word << 8 | eightBits(overBlack(from, c));
      to[x] = word << 8 | 0xFF;
    }
  }
}

void densityRgb16(const DensityImage& image, std::vector<std::uint16_t>& rgb) {
  const std::size_t pixels = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
  rgb.resize(3 * pixels);
  for (std::size_t i = 0; i < pixels; ++i) {
    for (std::size_t c = 0; c < 3; ++c) rgb[3 * i + c] = overBlack(&image.rgba[4 * i], c);
  }
}

