#pragma once

// OpenEXR files of RGBA pictures in linear light, for print and compositing:
// half or 32-bit float channels, alpha premultiplied into the colour as the
// format wants it, ZIP-compressed (lossless, and read by every program that
// reads EXR), with string attributes beside the pixels.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

enum class ExrType { half, float32 };

struct ExrImage {
  int width = 0, height = 0;
  ExrType type = ExrType::half;
  // Extra string attributes of the header: name and text, any bytes.
  std::vector<std::pair<std::string, std::string>> strings;
  // Writes row y (0 the top) into `out`: red, green, blue and alpha a
  // pixel, linear light with sRGB's primaries, the colour premultiplied.
  // Called on the writing thread, one row after another.
  std::function<void(int y, float* out)> row;
};

// Writes the image as an EXR file that appears whole or not at all (written
// under a temporary name and renamed, as writePng does), compressed on
// `jobs` threads. Returns why it could not be written.
std::optional<std::string> writeExr(const std::string& path, const ExrImage& image, int jobs);

// Whether the file's first bytes are an EXR's magic number.
bool isExrStart(const std::uint8_t (&head)[4]);

// The string attribute `name` of the EXR file at `path` into `text`.
// Returns why there is none, as the end of a message about the file.
std::optional<std::string> readExrString(const std::string& path, const std::string& name, std::string& text);

struct ExrSize {
  int width = 0;
  int height = 0;
};

// The picture size an EXR file's header gives; nothing when it cannot be
// read as one.
std::optional<ExrSize> readExrSize(const std::string& path);
