#pragma once

#include <cstdint>
#include <vector>

#include "density/accumulate.h"
#include "density/palette.h"
#include "density/settings.h"

// A toned picture: rows top-down, four 16-bit channels a pixel (red, green,
// blue, alpha; alpha 65535 throughout unless the background is transparent),
// the colour not premultiplied: what a 16-bit RGBA PNG holds.
struct DensityImage {
  int width = 0, height = 0;
  std::vector<std::uint16_t> rgba;
};

// Tones a K-times supersampled accumulator down to a width x height picture,
// on `jobs` threads. A cell with n hits gets alpha k1 log(1 + n / m), m = Q / K^2
// the hits a cell gets on average, and its palette colour times that alpha;
// these are filtered down to output pixels, then gamma (linear below the
// threshold), vibrancy, highlight and the background are applied. Since n is
// measured in units of m, brightness does not change with quality, size or
// supersampling.
DensityImage toneDensity(const Accumulator& acc, const DensitySettings& settings,
                         const PaletteTable& palette, int jobs);
