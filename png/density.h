#pragma once

#include <cstdint>

#include "density/tone.h"
#include "png/png.h"

// A picture's size and format as the PNG holds it, with no rows yet: `depth`
// bits a channel (8 or 16) and an sRGB chunk, RGBA when `alpha`, else RGB.
PngImage pngFormat(int width, int height, int depth, bool alpha);

// One row of 16-bit RGBA pixels as the PNG holds it.
void pngRow(const std::uint16_t* from, int width, int depth, bool alpha, std::uint8_t* out);

// A density picture as pngFormat gives it (its alpha, opaque throughout,
// left out unless `alpha`). The image refers to `image`, which must outlive it.
PngImage pngImage(const DensityImage& image, int depth, bool alpha);
