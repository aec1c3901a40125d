#include "density/walk.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

namespace {

TEST(Walk, PlotsEverySampleThatLandsAfterTheFuse) {
  // Both maps halve the distance to (0.5, 0.5). The chains start anywhere in
  // the square, so only a fuse of over 21 steps puts the first plot in the
  // middle cell of a grid 2^22 cells wide; every sample lands there.
  ParamList set;
  set.count = 2;
  set.params[0] = {0.5, 0, 0, 0.5, 0.25, 0.25, 1};
  set.params[1] = {0.5, 0, 0, 0.5, 0.25, 0.25, 1};
  set.xbnd[1] = set.ybnd[1] = 1;
  const int width = 1 << 22;
  const Landing l = landing(set, width, 1, DensitySettings::Fit::stretch);
  for (const WalkVariant& variant : walkVariants()) {
    for (std::uint64_t samples : {std::uint64_t{1}, std::uint64_t{7}, std::uint64_t{8 * walkRounds + 3}, batchSize}) {
      SCOPED_TRACE(::testing::Message() << variant.name << ", " << samples << " samples");
      std::uint64_t plotted = 0;
      walkBatch(
          mapTable(set, 0.5), l, set, batchGenerator(0, 0, samples), samples,
          [&](std::size_t cell, std::uint32_t colour) {
            ASSERT_EQ(cell, static_cast<std::size_t>(width / 2));
            EXPECT_LT(colour, static_cast<std::uint32_t>(paletteSteps));
            ++plotted;
          },
          variant);
      EXPECT_EQ(plotted, samples);
    }
  }
}

ParamList sample(const std::string& name) {
  ParamList set;
  const auto error = readParamList(set, "samples/" + name);
  EXPECT_FALSE(error) << error->reason;
  return set;
}

// Ten maps of all sizes and turns, some weighted 0 or below, one that
// throws points far off (to infinity and NaN in time).
ParamList tenMaps() {
  ParamList set;
  set.count = maxMaps;
  for (int j = 0; j < maxMaps; ++j) {
    const double turn = 0.7 * j, size = 0.2 + 0.07 * j;
    set.params[j] = {size * std::cos(turn), size * std::sin(turn), -size * std::sin(turn) * 0.9,
                     size * std::cos(turn) * 1.1, 0.1 * (j % 4) - 0.15, 0.13 * (j % 3) - 0.1,
                     j == 3 ? 0.0 : (j == 6 ? -1.0 : 1.0 + j)};
  }
  set.params[9] = {3, 1, -1, 2.5, 0.5, 0.2, 0.02};
  set.xbnd[0] = set.ybnd[0] = -1;
  set.xbnd[1] = set.ybnd[1] = 1;
  return set;
}

// The fern's middle only: its tip and stem fall off the grid.
ParamList fernMiddle() {
  ParamList set = sample("fern.ifs");
  const double quarter = (set.ybnd[1] - set.ybnd[0]) / 4;
  set.ybnd[0] += quarter;
  set.ybnd[1] -= quarter;
  return set;
}

// A rare map that throws points far off, beside one that brings them back
// from anywhere finite (in some 500 steps, off the grid): twice in a row it
// takes a chain to infinity, and on to NaN (0 times infinity) for good.
ParamList escaping() {
  ParamList set;
  set.count = 2;
  set.params[0] = {1e150, 0, 0, 1e150, 0, 0, 0.005};
  set.params[1] = {0.5, 0, 0, 0.5, 0.25, 0.25, 0.995};
  set.xbnd[1] = set.ybnd[1] = 1;
  return set;
}

TEST(Walk, EveryVariantGivesTheSamePlots) {
  struct Case {
    std::string name;
    ParamList set;
    int width, height;
    std::uint64_t samples;
    bool allLand;
  };
  const Case cases[] = {
      {"fern", fernMiddle(), 640, 480, batchSize, false},
      {"ten maps", tenMaps(), 333, 517, batchSize, false},
      {"ten maps, short", tenMaps(), 64, 64, 8 * walkRounds * 3 + 5, true},
      {"sierpinski, one cell", sample("sierpinski.ifs"), 1, 1, 1001, true},
      {"to infinity", escaping(), 100, 100, batchSize, false},
  };
  const std::vector<WalkVariant>& variants = walkVariants();
  std::cout << variants.size() << " variants of the walk on this processor:";
  for (const WalkVariant& v : variants) std::cout << " " << v.name;
  std::cout << "\n";
  for (const Case& c : cases) {
    const MapTable table = mapTable(c.set, 0.4);
    const Landing land = landing(c.set, c.width, c.height, DensitySettings::Fit::aspect);
    for (std::uint64_t batch = 0; batch < 3; ++batch) {
      std::vector<std::pair<std::size_t, std::uint32_t>> first;
      for (const WalkVariant& variant : variants) {
        SCOPED_TRACE(::testing::Message() << c.name << ", batch " << batch << ", " << variant.name);
        std::vector<std::pair<std::size_t, std::uint32_t>> plots;
        walkBatch(
            table, land, c.set, batchGenerator(7, 3, batch), c.samples,
            [&plots](std::size_t cell, std::uint32_t colour) { plots.emplace_back(cell, colour); }, variant);
        // Some samples land; not all where the grid leaves points out.
        EXPECT_GT(plots.size(), c.samples / 100);
        if (c.allLand) {
          EXPECT_EQ(plots.size(), c.samples);
        } else {
          EXPECT_LT(plots.size(), c.samples);
        }
        if (&variant == &variants.front()) {
          first = plots;
        } else {
          EXPECT_TRUE(plots == first) << plots.size() << " plots against " << first.size();
        }
      }
    }
  }
}

}  // namespace
