#pragma once

// Density pictures as OpenEXR files. The PNG's colour is sRGB-encoded and
// not premultiplied; the EXR holds the same colour decoded to linear light
// (sRGB's own curve, the straight line near black included) and multiplied
// by the alpha, as compositors take it, with the alpha as it is. So a
// compositor, which mixes in linear light, shows the EXR as the PNG's
// colours and alpha composited the way the PNG format asks.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "density/tone.h"
#include "exr/exr.h"

// A 16-bit sRGB-encoded channel in linear light, 0 ... 1.
float linearLight(std::uint16_t channel);

// The picture as the EXR writer takes it, with `strings` in its header. The
// image refers to `image`, which must outlive it.
ExrImage exrImage(const DensityImage& image, ExrType type,
                  std::vector<std::pair<std::string, std::string>> strings);

// The picture as an EXR file, compressed on `jobs` threads. Returns why
// not, as the text of an "Error: " line.
std::optional<std::string> writeDensityExr(const std::string& path, const DensityImage& image, ExrType type,
                                           std::vector<std::pair<std::string, std::string>> strings, int jobs);
