#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "density/accumulate.h"
#include "density/palette.h"
#include "density/settings.h"

// Channels that a resize leaves as they come, for pictures whose every
// pixel is written next: the threads that write the rows then take the
// new pages' faults side by side (a 3840 x 2160 picture's 66 MB cleared on
// one thread took 28 ms, half the tone map's time on every core).
template <class T>
struct UnclearedAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UnclearedAllocator<U>;
  };
  UnclearedAllocator() = default;
  template <class U>
  explicit UnclearedAllocator(const UnclearedAllocator<U>&) noexcept {}
  template <class U>
  void construct(U* at) noexcept {
    ::new (static_cast<void*>(at)) U;
  }
  template <class U, class... Args>
  void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
  }
};

// A toned picture: rows top-down, four 16-bit channels a pixel (red, green,
// blue, alpha; alpha 65535 throughout unless the background is transparent),
// the colour not premultiplied: what a 16-bit RGBA PNG holds.
struct DensityImage {
  int width = 0, height = 0;
  std::vector<std::uint16_t, UnclearedAllocator<std::uint16_t>> rgba;
};

// A 16-bit channel rounded to 8 bits.
inline std::uint8_t eightBits(std::uint32_t channel) {
  return static_cast<std::uint8_t>((channel * 255 + 32767) / 65535);
}

// Tones a K-times supersampled accumulator down to a width x height picture,
// on `jobs` threads. A cell with n hits gets alpha
// B (log(1 + n / m) / log(1 + E))^C, m = Q / K^2 the hits a cell gets on
// average, E the settings' exposure, and its palette colour times that alpha;
// these are filtered down to output pixels, then gamma (linear below the
// threshold), vibrancy, highlight and the background are applied. Since n is
// measured in units of m, brightness does not change with quality, size or
// supersampling. With no exposure in the settings (0), that of the cells
// given (gridExposure): a caller toning strips gives the whole picture's.
// The density estimator, when the settings have it, blurs the cells first.
DensityImage toneDensity(const Accumulator& acc, const DensitySettings& settings,
                         const PaletteTable& palette, int jobs);

// What the tone map works in: the estimator's blurred cells, and for each
// thread the toned grid rows an output row reads and a row of sums. A caller that tones strip after strip
// keeps it, so that its room is taken once.
struct ToneScratch {
  std::vector<float> blurred;
  std::vector<std::vector<float>> cells, sums;
};

// Output rows [first, end) of the picture, `height` rows high, that the
// whole grid gives, toned into `image` (its rows those rows) from `acc`,
// which holds at least the grid rows stripGridRows names: the bytes of
// those rows of toneDensity's picture.
void toneDensityRows(DensityImage& image, const Accumulator& acc, int height, int first, int end,
                     const DensitySettings& settings, const PaletteTable& palette, int jobs, ToneScratch& scratch);

// Rows of the grid past a strip's own that its tone reads, each way: the
// filter's reach and the estimator's.
int toneMargin(const DensitySettings& settings);

// The grid rows that output rows [first, end) of a picture `height` rows
// high are toned from: theirs and the margin, within the grid.
GridRows stripGridRows(int height, int first, int end, const DensitySettings& settings);

// Bytes toneDensityRows takes for `rows` output rows of a picture `width`
// pixels wide, besides the image and the accumulator.
std::size_t toneBytes(int width, int rows, const DensitySettings& settings, int jobs);
