/*
 * Checks the pieces a picture is sampled with: the choice of maps, the batch generators, the
 * landing of points on the grid, the batch sizes and the walk itself. The map tests use no random
 * draws: bitsAt builds the bits for a chosen place in the range, so shares can be probed near
 * their edges and counted evenly. The walk test uses maps that bring every point to one known
 * cell.
 */
#include "density/sample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "testsupport/param_lists.h"

namespace {

constexpr std::uint64_t range = std::uint64_t{1} << 53;

// Draw bits whose top 53 bits are `at`.
std::uint64_t bitsAt(std::uint64_t at) { return at << 11; }

// The maps' other numbers stay at their defaults, since only the weights bear on the choice.
ParamList weighted(const std::vector<double>& weights) {
  ParamList set;
  set.count = static_cast<int>(weights.size());
  for (int j = 0; j < set.count; ++j) set.params[j].p = weights[static_cast<std::size_t>(j)];
  return set;
}

TEST(MapChoice, EachMapGetsItsShareOfTheDraws) {
  struct Case {
    std::vector<double> weights;
    std::vector<double> shares;
  };
  const Case cases[] = {
      {{0.5, 0.5}, {0.5, 0.5}},
      {{0.9, 0.1}, {0.9, 0.1}},
      {{0.01, 0.85, 0.07, 0.07}, {0.01, 0.85, 0.07, 0.07}},
      {{0, 1, 3}, {0, 0.25, 0.75}},
      {{2, -1, 0, 2}, {0.5, 0, 0, 0.5}},
      // A negative weight before the positive ones takes nothing from them.
      {{-1, 1, 3}, {0, 0.25, 0.75}},
      {{-0.5, 1}, {0, 1}},
      {{1, -3, 1, 2}, {0.25, 0, 0.25, 0.5}},
      {{1, 1, 0}, {0.5, 0.5, 0}},
      {{0, 0, 0}, {1.0 / 3, 1.0 / 3, 1.0 / 3}},
      {{-1, -2}, {0.5, 0.5}},
      {{1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.weights));
    const MapTable table = mapTable(weighted(c.weights), 0.5);
    // Each map's share is the run of draws that choose it: it starts where
    // the last one ended, and a map with no share is never chosen.
    std::uint64_t start = 0;
    for (std::size_t j = 0; j < c.shares.size(); ++j) {
      // The expected end is rebuilt from the listed shares, with the last forced to 1 as in
      // mapTable.
      const auto end = static_cast<std::uint64_t>(std::ldexp(
          [&] {
            double sum = 0;
            for (std::size_t i = 0; i <= j; ++i) sum += c.shares[i];
            return j + 1 == c.shares.size() ? 1.0 : sum;
          }(),
          53));
      // Next to the ends, not at them: sums of weights round differently.
      const std::uint64_t margin = 1 << 12;
      // A share too small to hold both margins, such as 0, is left to the count below.
      if (end > start + 2 * margin) {
        EXPECT_EQ(chooseMap(table, bitsAt(start + margin)), static_cast<int>(j));
        EXPECT_EQ(chooseMap(table, bitsAt(end - margin)), static_cast<int>(j));
      }
      start = end;
    }
    // And everywhere in between, at many places.
    std::vector<int> counts(c.shares.size(), 0);
    const int draws = 1 << 16;
    for (int i = 0; i < draws; ++i) {
      // The places are 2^53 / 2^16 = 2^37 apart; the offset keeps them off the round numbers where
      // shares may end.
      ++counts[static_cast<std::size_t>(chooseMap(table, bitsAt(range / draws * static_cast<std::uint64_t>(i) + 12345)))];
    }
    for (std::size_t j = 0; j < c.shares.size(); ++j) {
      // Evenly spaced places can miss a share by nearly one place but have no random scatter, so
      // 1.5 places are enough.
      EXPECT_NEAR(static_cast<double>(counts[j]) / draws, c.shares[j], 1.5 / draws) << "map " << j;
    }
  }
}

TEST(MapChoice, ColourCoordinateOfMapJIsJOverNMinus1) {
  const MapTable table = mapTable(weighted({1, 1, 1, 1, 1}), 0.25);
  EXPECT_DOUBLE_EQ(table.keep, 0.75);
  // With five maps the coordinates are 0, 0.25, 0.5, 0.75 and 1, each scaled by the speed 0.25.
  // Map 4 shifts by 0.25, and 0.75 * 1 + 0.25 keeps a coordinate of 1 at 1.
  for (int j = 0; j < 5; ++j) EXPECT_DOUBLE_EQ(table.maps[j].shift, 0.25 * j / 4);
}

TEST(BatchGenerator, SeedFrameAndBatchEachChangeTheStream) {
  struct Key {
    std::uint64_t seed, frame, batch;
  };
  // The keys {1, 1, 0} and {0, 1, 1} would match {0, 0, 0} if the parts were simply XORed
  // together.
  const Key keys[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1},
                      {1, 1, 0}, {0, 1, 1}, {2, 0, 0}, {0, 0, 2}};
  std::set<std::uint64_t> first;
  for (const Key& key : keys) {
    Generator g = batchGenerator(key.seed, key.frame, key.batch);
    first.insert(draw(g));
  }
  // The set drops duplicates, so its size falls short if two keys give the same first draw.
  EXPECT_EQ(first.size(), std::size(keys));
  Generator a = batchGenerator(7, 8, 9), b = batchGenerator(7, 8, 9);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(draw(a), draw(b));
}

TEST(Landing, AspectGrowsTheRectangleAboutItsCentreAndStretchFillsTheGrid) {
  // A square of side 2, so at aspect on 200 by 100 it takes the middle 100 columns, 50 to 150.
  const ParamList set = listOf({}, -1, 1, 2, 4);
  struct Case {
    int width, height;
    DensitySettings::Fit fit;
    double left, right, top, bottom;  // the grid's columns and rows of the rectangle's edges
  };
  const Case cases[] = {
      {200, 100, DensitySettings::Fit::aspect, 50, 150, 0, 100},
      {100, 200, DensitySettings::Fit::aspect, 0, 100, 50, 150},
      {100, 100, DensitySettings::Fit::aspect, 0, 100, 0, 100},
      {200, 100, DensitySettings::Fit::stretch, 0, 200, 0, 100},
      {100, 200, DensitySettings::Fit::stretch, 0, 100, 0, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height);
    const Landing l = landing(set, c.width, c.height, c.fit);
    EXPECT_NEAR((set.xbnd[0] - l.left) * l.scaleX, c.left, 1e-9);
    EXPECT_NEAR((set.xbnd[1] - l.left) * l.scaleX, c.right, 1e-9);
    EXPECT_NEAR((l.top - set.ybnd[1]) * l.scaleY, c.top, 1e-9);
    EXPECT_NEAR((l.top - set.ybnd[0]) * l.scaleY, c.bottom, 1e-9);
  }
}

TEST(Landing, ReversedBoundsMirrorTheirAxisAndFrameTheSameRectangle) {
  // Each axis swapped alone and both: the upright landing, mirrored in the
  // axes swapped, at either fit and either way round of the grid.
  const ParamList upright = listOf({}, -1, 3, 2, 4);
  // Two opposite corners, a point inside and one outside: the mirroring has to hold beyond the
  // rectangle as well.
  const double points[][2] = {{-1, 2}, {3, 4}, {0.5, 3.5}, {-7, 9}};
  for (const DensitySettings::Fit fit : {DensitySettings::Fit::aspect, DensitySettings::Fit::stretch}) {
    // The rectangle is 4 by 2, so at aspect the first grid widens it to 6 and the other two
    // heighten it, to 12 and 4.
    for (const auto& size : {std::pair<int, int>{300, 100}, {100, 300}, {100, 100}}) {
      const auto [width, height] = size;
      const Landing up = landing(upright, width, height, fit);
      for (const auto& swapped : {std::pair<bool, bool>{true, false}, {false, true}, {true, true}}) {
        SCOPED_TRACE(::testing::Message() << width << "x" << height << (fit == DensitySettings::Fit::aspect ? " aspect" : " stretch")
                                          << (swapped.first ? " x swapped" : "") << (swapped.second ? " y swapped" : ""));
        ParamList set = upright;
        if (swapped.first) std::swap(set.xbnd[0], set.xbnd[1]);
        if (swapped.second) std::swap(set.ybnd[0], set.ybnd[1]);
        const Landing l = landing(set, width, height, fit);
        for (const auto& p : points) {
          const double column = (p[0] - up.left) * up.scaleX, row = (up.top - p[1]) * up.scaleY;
          // The swapped frame has the same centre and size, so only the direction of counting
          // changes.
          EXPECT_NEAR((p[0] - l.left) * l.scaleX, swapped.first ? width - column : column, 1e-9);
          EXPECT_NEAR((l.top - p[1]) * l.scaleY, swapped.second ? height - row : row, 1e-9);
        }
      }
    }
  }
}

TEST(Batches, FixedSizeAndTheLastOneShort) {
  const std::uint64_t samples = sampleCount(1.5, 100, 1000);  // 150 000
  EXPECT_EQ(samples, 150000u);
  EXPECT_EQ(batchCount(samples), 3u);
  EXPECT_EQ(batchSamples(samples, 0), batchSize);
  // Two full batches hold 131 072 samples, which leaves 18 928 for the third.
  EXPECT_EQ(batchSamples(samples, 2), samples - 2 * batchSize);
  EXPECT_EQ(sampleCount(0.001, 1, 1), 1u);
}

TEST(Walk, PlotsEverySampleThatLandsAfterTheFuse) {
  // Both maps halve the distance to (0.5, 0.5). The chains start anywhere in
  // the square, so only a fuse of over 21 steps puts the first plot in the
  // middle cell of a grid 2^22 cells wide; every sample lands there.
  ParamList set;
  // Two equal maps, so the point moves the same way whichever is chosen.
  set.count = 2;
  set.params[0] = {0.5, 0, 0, 0.5, 0.25, 0.25, 1};
  set.params[1] = {0.5, 0, 0, 0.5, 0.25, 0.25, 1};
  set.xbnd[1] = set.ybnd[1] = 1;
  const int width = 1 << 22;
  const Landing l = landing(set, width, 1, DensitySettings::Fit::stretch);
  // With two chains, 1 and 7 leave a sample over after the paired rounds, and batchSize leaves
  // none.
  for (std::uint64_t samples : {std::uint64_t{1}, std::uint64_t{7}, batchSize}) {
    std::uint64_t plotted = 0;
    walkBatch(mapTable(set, 0.5), l, set, batchGenerator(0, 0, samples), samples,
              [&](std::size_t cell, std::uint32_t colour) {
                // The middle cell starts at exactly 0.5. After 100 halvings the distance is below
                // 2^-100, too small for a double near 0.5 to hold, so the point is 0.5 itself and
                // its column 2^21.
                ASSERT_EQ(cell, static_cast<std::size_t>(width / 2));
                EXPECT_LT(colour, static_cast<std::uint32_t>(paletteSteps));
                ++plotted;
              });
    EXPECT_EQ(plotted, samples);
  }
}

}  // namespace
