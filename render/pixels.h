#pragma once

#include <cstdint>
#include <vector>

// The one pixel buffer the window shows. Row-major with row 0 at the bottom
// of the window: the word of column x, row y is data[y * dataw + x]. Each
// word is RGBA 8-8-8-8 with red in the high byte; 0 is black.
struct PixelBuffer {
  std::vector<std::uint32_t> data;
  int dataw = 0;
  int datah = 0;
  bool rendered = false;  // data holds a finished render of the current parameter set
};

PixelBuffer& pixels();

// Replaces the buffer by an all-zero one of w x h and clears `rendered`. A
// size that cannot be allocated stops the program with one "Error: " line.
void resizeData(int w, int h);

// resizeData, and the new size printed on the console.
void allocData(int w, int h);

void clearData();
