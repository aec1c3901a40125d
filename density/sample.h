#pragma once

#include <cstddef>
#include <cstdint>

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
// the first whose limit is above the draw (the number of limits at or below
// it). Shares are proportional to the positive weights p; a map with p <= 0
// has none; with no positive weight, every map has the same share. guide[i]
// is the map at the start of the i-th 256th of the range, so the search
// mostly stops where it starts. column holds the maps' numbers again, one
// array a number (a, b, c, d, e, f, shift), for walks that pick a number of
// several maps at once; past count it is 0.
struct MapTable {
  struct Map {
    double a, b, c, d, e, f;
    double shift;  // s * c_j: the colour coordinate moves to keep * c + shift
  };
  Map maps[maxMaps];
  std::uint64_t limit[maxMaps];  // limit[count - 1] = 2^53
  std::uint8_t guide[256];
  double column[7][12];
  int count = 0;
  double keep = 0;  // 1 - s
};
static_assert(maxMaps <= 12, "a column holds three registers of four maps");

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
