#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "density/palette.h"
#include "density/sample.h"
#include "ifs/params.h"

// The walk of a batch: `chains` point chains side by side, so that no chain
// waits on its own multiplies and adds, each with a generator of its own
// (xoshiro256**, seeded from the batch's). In each step a chain takes its
// generator's next draw, picks its map, moves, and is plotted if it lands.
// The chains go in groups of four: a stretch of rounds is walked by chains
// 0 to 3, round by round, then by chains 4 to 7. Every variant (plain code,
// SSE2, AVX2, AVX-512) does each chain's arithmetic in the plain code's order and
// plots in that order, so all give the same plots bit for bit.
constexpr int chains = 8;
constexpr int groupChains = 4;

// The chains' points, colour coordinates and generators (word w of chain
// k's state is s[w][k]), side by side for the vector variants.
struct Chains {
  double x[chains], y[chains], c[chains];
  std::uint64_t s[4][chains];
};

// Chain k's generator's next draw, as draw() does it.
inline std::uint64_t drawChain(Chains& all, int k) {
  std::uint64_t(&s)[4][chains] = all.s;
  const std::uint64_t result = rotl(s[1][k] * 5, 7) * 9;
  const std::uint64_t t = s[1][k] << 17;
  s[2][k] ^= s[0][k];
  s[3][k] ^= s[1][k];
  s[1][k] ^= s[2][k];
  s[0][k] ^= s[3][k];
  s[2][k] ^= t;
  s[3][k] = rotl(s[3][k], 45);
  return result;
}

// A plot as the walk hands it on: the cell above the colour step.
inline std::size_t plotCell(std::uint64_t plot) { return static_cast<std::size_t>(plot >> 8); }
inline std::uint32_t plotColour(std::uint64_t plot) { return static_cast<std::uint32_t>(plot & 0xFF); }
static_assert(paletteSteps == 256, "a plot keeps the colour step in its low byte");

// One variant of the walk. fuse takes `rounds` rounds without plotting;
// walk takes `rounds` rounds and writes the plots of the points that land
// into `plots` (room for rounds * chains), returning how many.
struct WalkVariant {
  const char* name;
  void (*fuse)(Chains& chains, const MapTable& table, std::size_t rounds);
  std::size_t (*walk)(Chains& chains, const MapTable& table, const Landing& land, std::size_t rounds,
                      std::uint64_t* plots);
};

// The variants this processor runs, plain code first and the fastest last.
const std::vector<WalkVariant>& walkVariants();

inline const WalkVariant& fastestWalk() { return walkVariants().back(); }

// Chains whose generators are seeded from g's draws, each at a point drawn
// in the shown rectangle and at a colour coordinate drawn in [0, 1) by its
// own generator.
Chains startChains(const ParamList& set, Generator g);

// One step of chain k, as every variant does it.
inline void stepChain(Chains& s, const MapTable& table, int k) {
  const MapTable::Map& m = table.maps[chooseMap(table, drawChain(s, k))];
  const double nx = m.a * s.x[k] + m.c * s.y[k] + m.e;
  const double ny = m.b * s.x[k] + m.d * s.y[k] + m.f;
  s.x[k] = nx;
  s.y[k] = ny;
  s.c[k] = table.keep * s.c[k] + m.shift;
}

// The colour coordinate (in [0, 1]) as a step: adding 0.5 and truncating rounds it.
inline std::uint32_t colourStep(double colour) {
  // NOLINTNEXTLINE(bugprone-incorrect-roundings)
  return static_cast<std::uint32_t>(static_cast<std::int32_t>(colour * (paletteSteps - 1) + 0.5));
}

// Chain k's plot into *plot, and whether its point lands: 0 <= column < width
// and 0 <= row < height before truncation, which is false for NaN. The row is
// (y - top) * -scaleY, the same number as (top - y) * scaleY, as the vector
// variants have it.
inline bool landChain(const Chains& s, const Landing& land, int k, std::uint64_t* plot) {
  const double column = (s.x[k] - land.left) * land.scaleX;
  const double row = (s.y[k] - land.top) * -land.scaleY;
  if (!(column >= 0 && column < land.width && row >= 0 && row < land.height)) return false;
  // Through a signed integer: one instruction, and the values fit.
  const std::uint64_t cell = static_cast<std::uint64_t>(static_cast<std::int64_t>(row)) * land.stride +
                             static_cast<std::uint64_t>(static_cast<std::int64_t>(column));
  *plot = cell << 8 | colourStep(s.c[k]);
  return true;
}

// The AVX2 variant (walk_avx2.cpp): use it only where the processor has AVX2.
WalkVariant avx2Walk();
// AVX-512's instructions on AVX2's registers: only where the processor has
// AVX-512 F, VL and DQ.
WalkVariant avx512Walk();

// Rounds walked before their plots are handed on: the walk and the adds
// each run in a tight loop of their own, and the core overlaps the adds'
// misses with each other and with the next stretch's walk. (Fetching each
// cell as its plot was made, to add it a stretch later, was slower.)
constexpr std::size_t walkRounds = 32;

// Walks one batch of `samples` points from generator g and hands
// plot(cell, colour) every point that lands, with its colour coordinate as
// an integer step 0 ... paletteSteps - 1, by `variant`, walkRounds rounds
// at a time.
template <class Plot>
void walkBatch(const MapTable& table, const Landing& land, const ParamList& set, Generator g,
               std::uint64_t samples, Plot&& plot, const WalkVariant& variant = fastestWalk()) {
  Chains s = startChains(set, g);
  variant.fuse(s, table, fuseSteps);
  std::uint64_t plots[walkRounds * chains];
  for (std::uint64_t rounds = samples / chains; rounds > 0;) {
    const std::size_t now = rounds < walkRounds ? static_cast<std::size_t>(rounds) : walkRounds;
    const std::size_t count = variant.walk(s, table, land, now, plots);
    for (std::size_t i = 0; i < count; ++i) plot(plotCell(plots[i]), plotColour(plots[i]));
    rounds -= now;
  }
  for (int k = 0; k < static_cast<int>(samples % chains); ++k) {
    stepChain(s, table, k);
    std::uint64_t last;
    if (landChain(s, land, k, &last)) plot(plotCell(last), plotColour(last));
  }
}
