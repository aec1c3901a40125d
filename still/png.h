#pragma once

#include <optional>
#include <string>

#include "render/pixels.h"

// Writes the buffer as an opaque 8-bit RGB PNG that looks as the window does:
// the buffer's row 0 is the image's bottom row, and a pixel's colour is its
// word's red, green and blue bytes. The file appears whole or not at all.
// Returns why it could not be written.
std::optional<std::string> writePng(const std::string& path, const PixelBuffer& buffer);
