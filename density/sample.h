#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "density/palette.h"
#include "density/settings.h"
#include "ifs/params.h"

// The chaos game of a density picture. Its samples come in batches of a fixed
// size, whatever the number of threads; each batch has its own generator,
// seeded from the picture's seed, the set drawn and the batch's index, so
// batches can be drawn anywhere in any order and still add up to the same
// picture, and two frames that draw the same set are the same picture.

constexpr std::uint64_t batchSize = std::uint64_t{1} << 16;
// Steps a point chain takes before it plots, so that it starts on the
// attractor: 100 halvings of the distance for a map that shrinks by half,
// 1e-7 of it for a map that shrinks by 0.85 (the fern's stem).
constexpr int fuseSteps = 100;
// A batch walks this many point chains side by side: one chain waits on its
// own multiplies and adds. More than two lose more than they gain: each
// chain's points stay near each other (most steps move a point a little),
// and more chains spread the plots over more of the grid and the caches.
constexpr int chains = 2;

// SplitMix64's finaliser: every bit of the input moves about half the bits of the output.
constexpr std::uint64_t splitmix64(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15u;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9u;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBu;
  return x ^ (x >> 31);
}

// xoshiro256** (Blackman and Vigna): a period of 2^256 - 1 and 64-bit draws.
struct Generator {
  std::uint64_t s[4];
};

inline std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

inline std::uint64_t draw(Generator& g) {
  const std::uint64_t result = rotl(g.s[1] * 5, 7) * 9;
  const std::uint64_t t = g.s[1] << 17;
  g.s[2] ^= g.s[0];
  g.s[3] ^= g.s[1];
  g.s[1] ^= g.s[2];
  g.s[0] ^= g.s[3];
  g.s[2] ^= t;
  g.s[3] = rotl(g.s[3], 45);
  return result;
}

// A uniform number in [0, 1) from a draw's top 53 bits.
inline double unit(std::uint64_t bits) { return static_cast<double>(bits >> 11) * 0x1p-53; }

// Every number of a set (its count, each map's, the rectangle), bit for bit,
// through SplitMix64: equal sets have one key, others (almost surely) not.
std::uint64_t setKey(const ParamList& set);

// The generator of one batch: its state from SplitMix64 steps over the mixed
// seed, set key and index, never all zero.
Generator batchGenerator(std::uint64_t seed, std::uint64_t set, std::uint64_t batch);

// What the walk needs of the maps. A map is chosen when a 53-bit draw falls
// in its share of [0, 2^53): map j's share ends at limit[j], so the map is
// the first whose limit is above the draw. Shares are proportional to the
// positive weights p; a map with p <= 0 has none; with no positive weight,
// every map has the same share. guide[i] is the map at the start of the
// i-th 256th of the range, so the search mostly stops where it starts.
struct MapTable {
  struct Map {
    double a, b, c, d, e, f;
    double shift;  // s * c_j: the colour coordinate moves to keep * c + shift
  };
  Map maps[maxMaps];
  std::uint64_t limit[maxMaps];  // limit[count - 1] = 2^53
  std::uint8_t guide[256];
  int count = 0;
  double keep = 0;  // 1 - s
};

MapTable mapTable(const ParamList& set, double colorSpeed);

inline int chooseMap(const MapTable& table, std::uint64_t bits) {
  const std::uint64_t at = bits >> 11;
  int j = table.guide[at >> 45];
  while (at >= table.limit[j]) ++j;
  return j;
}

// Where a point lands on the grid of cells (row 0 at the top): the shown
// rectangle, grown about its centre to the grid's proportions (fit aspect)
// or stretched over it. A point lands when 0 <= column < width and
// 0 <= row < height before truncation, which is false for NaN.
struct Landing {
  double left, top;      // the plane's coordinates of the grid's top-left corner
  double scaleX, scaleY; // cells a unit of the plane
  double width, height;
  std::size_t stride;
};

Landing landing(const ParamList& set, int gridWidth, int gridHeight, DensitySettings::Fit fit);

// Samples a picture takes: quality times its output pixels, at least one.
std::uint64_t sampleCount(double quality, int width, int height);

inline std::uint64_t batchCount(std::uint64_t samples) {
  return (samples + batchSize - 1) / batchSize;
}

// Samples in batch `batch` of `samples`: batchSize but for the last.
inline std::uint64_t batchSamples(std::uint64_t samples, std::uint64_t batch) {
  const std::uint64_t start = batch * batchSize;
  return samples - start < batchSize ? samples - start : batchSize;
}

// Walks one batch of `samples` points and hands plot(cell, colour) every
// point that lands, with its colour coordinate as an integer step
// 0 ... paletteSteps - 1. The chains start at points drawn in the shown
// rectangle and at colour coordinates drawn in [0, 1).
template <class Plot>
void walkBatch(const MapTable& table, const Landing& land, const ParamList& set,
               Generator g, std::uint64_t samples, Plot&& plot) {
  double x[chains], y[chains], c[chains];
  for (int k = 0; k < chains; ++k) {
    x[k] = set.xbnd[0] + unit(draw(g)) * (set.xbnd[1] - set.xbnd[0]);
    y[k] = set.ybnd[0] + unit(draw(g)) * (set.ybnd[1] - set.ybnd[0]);
    c[k] = unit(draw(g));
  }
  // The coordinate is in [0, 1], so adding 0.5 and truncating rounds it.
  const auto colourStep = [](double colour) {
    // NOLINTNEXTLINE(bugprone-incorrect-roundings)
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(colour * (paletteSteps - 1) + 0.5));
  };
#if defined(__SSE2__)
  // x and y side by side in one register: each lane does the scalar
  // arithmetic in the same order, so the points are bit for bit the same.
  __m128d point[chains];
  for (int k = 0; k < chains; ++k) point[k] = _mm_set_pd(y[k], x[k]);
  const auto step = [&](int k) {
    const MapTable::Map& m = table.maps[chooseMap(table, draw(g))];
    const __m128d px = _mm_unpacklo_pd(point[k], point[k]);
    const __m128d py = _mm_unpackhi_pd(point[k], point[k]);
    point[k] = _mm_add_pd(_mm_add_pd(_mm_mul_pd(_mm_loadu_pd(&m.a), px), _mm_mul_pd(_mm_loadu_pd(&m.c), py)),
                          _mm_loadu_pd(&m.e));
    c[k] = table.keep * c[k] + m.shift;
  };
  // The row as (y - top) * -scaleY: the same number as (top - y) * scaleY.
  const __m128d origin = _mm_set_pd(land.top, land.left);
  const __m128d scale = _mm_set_pd(-land.scaleY, land.scaleX);
  const __m128d size = _mm_set_pd(land.height, land.width);
  const auto put = [&](int k) {
    const __m128d at = _mm_mul_pd(_mm_sub_pd(point[k], origin), scale);
    // Both 0 <= at < size (false for NaN), in one test.
    const __m128d inside = _mm_and_pd(_mm_cmpge_pd(at, _mm_setzero_pd()), _mm_cmplt_pd(at, size));
    if (_mm_movemask_pd(inside) == 3) {
      const __m128i cell = _mm_cvttpd_epi32(at);
      const auto column = static_cast<std::size_t>(_mm_cvtsi128_si32(cell));
      const auto row = static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(cell, 1)));
      plot(row * land.stride + column, colourStep(c[k]));
    }
  };
#else
  const auto step = [&](int k) {
    const MapTable::Map& m = table.maps[chooseMap(table, draw(g))];
    const double nx = m.a * x[k] + m.c * y[k] + m.e;
    const double ny = m.b * x[k] + m.d * y[k] + m.f;
    x[k] = nx;
    y[k] = ny;
    c[k] = table.keep * c[k] + m.shift;
  };
  const auto put = [&](int k) {
    const double column = (x[k] - land.left) * land.scaleX;
    const double row = (land.top - y[k]) * land.scaleY;
    if (column >= 0 && column < land.width && row >= 0 && row < land.height) {
      // Through a signed integer: one instruction, and the values fit.
      plot(static_cast<std::size_t>(static_cast<std::int64_t>(row)) * land.stride +
               static_cast<std::size_t>(static_cast<std::int64_t>(column)),
           colourStep(c[k]));
    }
  };
#endif
  for (int i = 0; i < fuseSteps; ++i) {
    for (int k = 0; k < chains; ++k) step(k);
  }
  const std::uint64_t rounds = samples / chains;
  for (std::uint64_t i = 0; i < rounds; ++i) {
    // Unrolled, so that every chain's point stays in registers.
#pragma GCC unroll 2
    for (int k = 0; k < chains; ++k) {
      step(k);
      put(k);
    }
  }
  for (int k = 0; k < static_cast<int>(samples % chains); ++k) {
    step(k);
    put(k);
  }
}
