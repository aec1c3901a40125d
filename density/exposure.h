#pragma once

#include <cstdint>
#include <vector>

#include "density/accumulate.h"
#include "density/settings.h"

// The picture's own exposure: the density, in units of the hits a cell gets
// on average (m = Q / K^2), that the tone map puts at full brightness. It is
// a high percentile of the lit cells' hits, so that the densest few per cent
// of them are near full brightness whatever the set, rather than most of a
// dense one: the same --brightness then looks alike on any set.

// Which of the lit cells' hits is the exposure: the densest 3 % are at the
// top (measured with scripts/tone-bench.py: this keeps at most 10 % of lit
// pixels at a channel's top at every preset on the dense samples).
constexpr double exposurePercentile = 0.97;

// The lit cells' hits, counted exactly up to exactHits and on a log scale of
// 1/256 octave above: the cells of a picture can be counted strip by strip,
// in any order, and give one percentile.
struct HitCounts {
  std::vector<std::uint64_t> counts;
  std::uint64_t lit = 0;
};

// Adds the cells of rows [first, end) of `acc`'s grid (within those it
// holds) to `counts`, on up to `jobs` threads.
void countHits(HitCounts& counts, const Accumulator& acc, int first, int end, int jobs = 1);

// The exposure the counts give for cells of quality Q at supersampling K:
// the percentile's hits over Q / K^2; 0 when no cell is lit.
double countedExposure(const HitCounts& counts, const DensitySettings& settings);

// The same of one grid, every row of it.
double gridExposure(const Accumulator& acc, const DensitySettings& settings, int jobs = 1);
