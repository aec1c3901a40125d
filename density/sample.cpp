/*
 * Prepares what walkBatch needs: a batch's generator, the table that maps are chosen from, and the
 * fit of the set's rectangle to the grid. It also hashes a set to a key and works out how many
 * samples to draw. The functions keep no state, so equal arguments give equal results.
 */
#include "density/sample.h"

#include <cmath>
#include <cstring>

std::uint64_t setKey(const ParamList& set) {
  std::uint64_t h = splitmix64(static_cast<std::uint64_t>(set.count));
  const auto mix = [&h](double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    h = splitmix64(h ^ bits);
  };
  // Goes over the whole of set.params, not just the first count, so unused entries change the key
  // too.
  for (const Param& m : set.params) {
    for (const double v : {m.a, m.b, m.c, m.d, m.e, m.f, m.p}) mix(v);
  }
  for (const double v : {set.xbnd[0], set.xbnd[1], set.ybnd[0], set.ybnd[1]}) mix(v);
  return h;
}

Generator batchGenerator(std::uint64_t seed, std::uint64_t set, std::uint64_t batch) {
  std::uint64_t x = splitmix64(seed ^ splitmix64(set ^ splitmix64(batch)));
  Generator g{};
  for (std::uint64_t& word : g.s) {
    // splitmix64 is one-to-one and the four inputs differ, so at most one word is 0; xoshiro would
    // stay stuck on an all-zero state.
    word = splitmix64(x);
    x += 0x9E3779B97F4A7C15u;
  }
  return g;
}

MapTable mapTable(const ParamList& set, double colorSpeed) {
  MapTable table{};
  table.count = set.count;
  table.keep = 1 - colorSpeed;
  double total = 0;
  for (int j = 0; j < set.count; ++j) total += set.params[j].p > 0 ? set.params[j].p : 0;
  double sum = 0;
  for (int j = 0; j < set.count; ++j) {
    const Param& p = set.params[j];
    const double colour = set.count > 1 ? static_cast<double>(j) / (set.count - 1) : 0;
    table.maps[j] = {p.a, p.b, p.c, p.d, p.e, p.f, colorSpeed * colour};
    sum += total > 0 ? (p.p > 0 ? p.p : 0) : 1;
    // The last share is exactly 1 so that chooseMap, which checks no bound, stops there. Weights
    // 0, 1, 3 give shares 0, 0.25 and 1.
    const double share = j == set.count - 1 ? 1 : sum / (total > 0 ? total : set.count);
    table.limit[j] = static_cast<std::uint64_t>(std::ldexp(share < 1 ? share : 1, 53));
  }
  int j = 0;
  // The starts only rise, so j never has to go back.
  for (int i = 0; i < 256; ++i) {
    while (j < set.count - 1 && (std::uint64_t{static_cast<unsigned>(i)} << 45) >= table.limit[j]) ++j;
    table.guide[i] = static_cast<std::uint8_t>(j);
  }
  return table;
}

Landing landing(const ParamList& set, int gridWidth, int gridHeight, DensitySettings::Fit fit) {
  double spanX = set.xbnd[1] - set.xbnd[0];
  double spanY = set.ybnd[1] - set.ybnd[0];
  const double centreX = (set.xbnd[0] + set.xbnd[1]) / 2;
  const double centreY = (set.ybnd[0] + set.ybnd[1]) / 2;
  if (fit == DensitySettings::Fit::aspect) {
    // Grow the narrow way, so the whole rectangle shows undistorted. Sizes
    // are compared, signs kept: a reversed span mirrors its axis.
    const double aspect = static_cast<double>(gridWidth) / gridHeight;
    // A 2 by 2 rectangle on a 200 by 100 grid: 2 < 4, so spanX becomes 4.
    if (std::fabs(spanX) < std::fabs(spanY) * aspect) {
      spanX = std::copysign(std::fabs(spanY) * aspect, spanX);
    } else {
      spanY = std::copysign(std::fabs(spanX) / aspect, spanY);
    }
  }
  return {centreX - spanX / 2, centreY + spanY / 2, gridWidth / spanX, gridHeight / spanY,
          static_cast<double>(gridWidth), static_cast<double>(gridHeight),
          static_cast<std::size_t>(gridWidth)};
}

std::uint64_t sampleCount(double quality, int width, int height) {
  // Multiplied from the left in double, so width * height cannot overflow an int.
  const double samples = std::ceil(quality * width * height);
  return samples < 1 ? 1 : static_cast<std::uint64_t>(samples);
}
