/*
 * Turns a toned picture's 16-bit channels into premultiplied linear floats, row by row:
 * writeDensityExr passes writeExr the row callback built by exrImage, which decodes colours
 * through linearLight.
 */
#include "export/densityexr.h"

#include <cmath>

#include "ifs/shownname.h"

float linearLight(std::uint16_t channel) {
  // Decoded once for every value: the curve's pow would cost more than the compression.
  static const std::vector<float> table = [] {
    // One entry for each 16-bit value, so the lookup needs no bounds check.
    std::vector<float> values(65536);
    for (std::size_t i = 0; i < values.size(); ++i) {
      const double v = static_cast<double>(i) / 65535;
      values[i] = static_cast<float>(v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
    }
    return values;
  }();
  return table[channel];
}

ExrImage exrImage(const DensityImage& image, ExrType type,
                  std::vector<std::pair<std::string, std::string>> strings) {
  ExrImage exr;
  exr.width = image.width;
  exr.height = image.height;
  exr.type = type;
  exr.strings = std::move(strings);
  // Only reads the picture and writes 4 * width floats to `out`, so different rows can be filled
  // concurrently.
  exr.row = [&image](int y, float* out) {
    const std::uint16_t* from = image.rgba.data() + 4 * static_cast<std::size_t>(y) * image.width;
    for (int x = 0; x < image.width; ++x, from += 4, out += 4) {
      const float alpha = static_cast<float>(from[3]) / 65535;
      // Decode before multiplying, as the curve is not linear: colour 13107 at alpha 13107 gives
      // 0.0331 * 0.2 = 0.0066.
      for (int c = 0; c < 3; ++c) out[c] = linearLight(from[c]) * alpha;
      out[3] = alpha;
    }
  };
  return exr;
}

std::optional<std::string> writeDensityExr(const std::string& path, const DensityImage& image, ExrType type,
                                           std::vector<std::pair<std::string, std::string>> strings, int jobs) {
  const auto why = writeExr(path, exrImage(image, type, std::move(strings)), jobs);
  return why ? std::optional<std::string>(shownName(path) + ": " + *why) : std::nullopt;
}
