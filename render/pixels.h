#pragma once

#include <cstdint>
#include <vector>

// A pixel buffer as the window shows it. Row-major with row 0 at the bottom
// of the window: the word of column x, row y is data[y * dataw + x]. Each
// word is RGBA 8-8-8-8 with red in the high byte; 0 is black.
struct PixelBuffer {
  std::vector<std::uint32_t> data;
  int dataw = 0;
  int datah = 0;
  bool rendered = false;  // data holds a finished render of the current parameter set
};

// Replaces the words by w x h zero ones and clears `rendered`. Returns false,
// and leaves the buffer as it was, when that size cannot be had.
bool resizeBuffer(PixelBuffer& buffer, int w, int h);

void clearBuffer(PixelBuffer& buffer);

// Row `row` of the picture the window shows, counted from the top as the image's rows are
// (the buffer's row datah - 1 - row), as three bytes (red, green, blue) a
// pixel into `out`, which holds dataw * 3 bytes.
void rgbRow(const PixelBuffer& buffer, int row, std::uint8_t* out);

// The window's one buffer.
PixelBuffer& pixels();

// resizeBuffer on the window's buffer, and the new size printed on the
// console. Prints nothing and returns false when the size cannot be had.
bool allocData(int w, int h);

void clearData();
