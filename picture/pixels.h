#pragma once

#include <cstdint>
#include <vector>

#include "density/tone.h"
#include "render/pixels.h"

// The picture as the window's buffer holds it (row 0 at the bottom), 8 bits
// a channel over its background (a transparent one composed over black):
// what a video takes and the window shows.
void densityPixels(const DensityImage& image, PixelBuffer& buffer);

// The same at 16 bits a channel, red, green, blue a pixel from the top row
// down: what a 16-bit video takes.
void densityRgb16(const DensityImage& image, std::vector<std::uint16_t>& rgb);
