#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The words renders added to, so that a clear can zero just those: one index
// an iteration (0 where the point landed nowhere: word 0 takes no hit), so a
// word hit twice is listed twice.
struct HitList {
  std::vector<std::uint32_t> words;  // the first `count` are in use
  std::size_t count = 0;
};

// A pixel buffer as the window shows it. Row-major with row 0 at the bottom
// of the window: the word of column x, row y is data[y * dataw + x]. Each
// word is RGBA 8-8-8-8 with red in the high byte; 0 is black.
struct PixelBuffer {
  std::vector<std::uint32_t> data;
  int dataw = 0;
  int datah = 0;
  bool rendered = false;  // data holds a finished render of the current parameter set
  HitList hits;           // what renderIFS(buffer) added since the last clear
};

// Replaces the words by w x h zero ones and clears `rendered`. Returns false,
// and leaves the buffer as it was, when that size cannot be had.
bool resizeBuffer(PixelBuffer& buffer, int w, int h);

// Every word to 0.
void clearBuffer(PixelBuffer& buffer);

// Row `row` of the picture the window shows, counted from the top as the image's rows are
// (the buffer's row datah - 1 - row), as three bytes (red, green, blue) a
// pixel into `out`, which holds dataw * 3 bytes.
void rgbRow(const PixelBuffer& buffer, int row, std::uint8_t* out);

// Every word to 0 as well, for a buffer written only by renderIFS(buffer)
// since it was last cleared or resized: zeroes the words those renders hit,
// or fills the whole buffer where that is quicker.
void clearHits(PixelBuffer& buffer);

// Whether a render into `buffer` can note its hits for clearHits.
bool notesHits(const PixelBuffer& buffer);

// The window's one buffer.
PixelBuffer& pixels();

// resizeBuffer on the window's buffer, and the new size printed on the
// console. Prints nothing and returns false when the size cannot be had.
bool allocData(int w, int h);

void clearData();

// Has the allocator keep freed memory for the next allocation: glibc would
// otherwise map each large block afresh and hand it back on free, or trim
// the heap, and every page would fault in again the next time. Both
// programs allocate and free the same large blocks every frame (the GL
// driver a window-sized one, the PNG writer its rows and compressed
// stripes). Called at the start of main, before any thread starts.
void keepFreedMemory();
