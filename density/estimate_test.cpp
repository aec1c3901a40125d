#include "density/estimate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "density/density.h"

namespace {

// A width x height grid with one cell of `hits` hits at (x, y), of colour
// step 100 each.
Accumulator oneCell(int width, int height, int x, int y, std::uint32_t hits) {
  Accumulator acc{width, height, std::vector<Cell>(static_cast<std::size_t>(width) * height)};
  acc.cells[static_cast<std::size_t>(y) * width + x] = {hits, 100 * hits};
  return acc;
}

std::vector<float> blurred(const Accumulator& acc, const DensitySettings& s, int jobs = 2) {
  std::vector<float> out;
  estimateRows(out, makeEstimator(s), acc, acc.height, 0, acc.height, jobs);
  return out;
}

TEST(Estimator, SpreadsACellOverTheRadiusItsHitsGive) {
  // radius = max(min, max / (n + 1)^curve) cells.
  struct Case {
    std::uint32_t hits;
    double max, min, curve;
    double radius;
  };
  const Case cases[] = {
      {1, 9, 0, 0.4, 6.82},     // 9 / 2^0.4
      {30, 9, 0, 0.4, 2.28},    // 9 / 31^0.4
      {1000, 9, 0, 0.4, 0},     // under a cell: kept as it is
      {1000, 9, 2, 0.4, 2},     // the least radius
      {1, 3, 0, 1.5, 1.06},     // 3 / 2^1.5
      {7, 4, 0, 1.5, 0},        // 4 / 8^1.5 = 0.18
      {50000, 5, 0, 0, 5},      // no curve: the same for any hits
      {200000, 20, 0, 1, 0},    // past the table of hits
  };
  constexpr int size = 51, centre = 25;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.hits << " hits, max " << c.max << " min " << c.min << " curve "
                                      << c.curve);
    DensitySettings s;
    s.estimator = c.max;
    s.estimatorMin = c.min;
    s.estimatorCurve = c.curve;
    const std::vector<float> out = blurred(oneCell(size, size, centre, centre, c.hits), s);
    double hits = 0;
    const auto at = [&](int x, int y) { return out[2 * (static_cast<std::size_t>(y) * size + x)]; };
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) {
        const int dx = x - centre, dy = y - centre;
        const float h = at(x, y);
        hits += h;
        ASSERT_EQ(h > 0, dx * dx + dy * dy <= c.radius * c.radius) << dx << "," << dy;
        if (h > 0) {
          // The colour goes with the hits, and the kernel is round and falls off.
          EXPECT_NEAR(out[2 * (static_cast<std::size_t>(y) * size + x) + 1] / h, 100, 1e-3);
          EXPECT_EQ(h, at(centre - dx, y));
          EXPECT_EQ(h, at(centre + dy, centre + dx));
          if (dx > 0) {
            EXPECT_GT(at(x - 1, y), h);
          }
        }
      }
    }
    EXPECT_NEAR(hits, c.hits, 1e-5 * c.hits);
  }
  DensitySettings off;
  EXPECT_EQ(blurred(oneCell(5, 5, 2, 2, 3), off)[2 * 12], 3.0f);
  EXPECT_EQ(makeEstimator(off).reach, 0);
}

TEST(Estimator, ReachesAsFarAsItsWidestKernelAndLosesLightPastTheEdge) {
  DensitySettings s;
  s.estimator = 9;
  s.estimatorCurve = 0.4;
  EXPECT_EQ(makeEstimator(s).reach, 6);
  EXPECT_EQ(estimatorReach(s), 6);
  s.estimatorMin = 7.5;
  EXPECT_EQ(estimatorReach(s), 7);
  EXPECT_EQ(makeEstimator(s).reach, 7);
  // A cell in the corner keeps a quarter of its disc and the half-axes.
  s.estimatorMin = 0;
  const std::vector<float> out = blurred(oneCell(20, 20, 0, 0, 1), s);
  double hits = 0;
  for (std::size_t i = 0; i < out.size(); i += 2) hits += out[i];
  EXPECT_GT(hits, 0.25);
  EXPECT_LT(hits, 0.5);
}

// A grid of uneven hits: many cells empty, some of one hit, a few dense.
Accumulator speckled(int width, int height) {
  Accumulator acc{width, height, std::vector<Cell>(static_cast<std::size_t>(width) * height)};
  std::uint32_t x = 12345;
  for (Cell& cell : acc.cells) {
    x = x * 1103515245u + 12345u;
    const std::uint32_t r = x >> 16;
    cell.hits = r % 3 == 0 ? 0 : r % 7 == 0 ? 400 + r % 1000 : r % 5;
    cell.colour = cell.hits * (r % 256);
  }
  return acc;
}

TEST(Estimator, TheSameNumbersForAnyJobsAndAnySplitOfTheRows) {
  DensitySettings s;
  s.estimator = 6;
  s.estimatorCurve = 0.6;
  const Accumulator acc = speckled(97, 90);
  const Estimator e = makeEstimator(s);
  std::vector<float> one;
  estimateRows(one, e, acc, acc.height, 0, acc.height, 1);
  for (int jobs : {2, 5, 16}) {
    std::vector<float> out;
    estimateRows(out, e, acc, acc.height, 0, acc.height, jobs);
    EXPECT_EQ(out, one) << jobs << " jobs";
  }
  // Rows [0, 37) and [37, 90) each, and a strip of rows [20, 70) holding
  // the rows 13 ... 76 that they read.
  std::vector<float> top, bottom;
  estimateRows(top, e, acc, acc.height, 0, 37, 3);
  estimateRows(bottom, e, acc, acc.height, 37, 90, 4);
  top.insert(top.end(), bottom.begin(), bottom.end());
  EXPECT_EQ(top, one);
  Accumulator strip{acc.width, 64,
                    std::vector<Cell>(acc.cells.begin() + 14 * acc.width, acc.cells.begin() + 78 * acc.width), 14};
  std::vector<float> middle;
  estimateRows(middle, e, strip, acc.height, 20, 70, 3);
  EXPECT_TRUE(std::equal(middle.begin(), middle.end(), one.begin() + 2 * 20 * acc.width));
}

// The root mean square difference of the colour channels, 0 ... 1.
double error(const DensityImage& a, const DensityImage& b) {
  double sum = 0;
  std::size_t n = 0;
  for (std::size_t i = 0; i < a.rgba.size(); ++i) {
    if (i % 4 == 3) continue;
    const double d = (a.rgba[i] - b.rgba[i]) / 65535.0;
    sum += d * d;
    ++n;
  }
  return std::sqrt(sum / static_cast<double>(n));
}

TEST(Estimator, BringsALowQualityPictureCloserToAHighQualityOne) {
  // The maple leaf, a set of overlapping copies whose low-quality pictures
  // are mostly grain, with the print preset's estimator. docs/print.md has
  // the measurement over all the samples that chose the defaults: a radius
  // of 4 and a curve of 1.5 were the closest to the reference at K 3; the
  // flame renderers' 9 and 0.4 came out 2.5 to 9 times further from it
  // than no estimator at all.
  const ParamList leaf = [] {
    ParamList set;
    const auto error = readParamList(set, "samples/leaf.ifs");
    EXPECT_FALSE(error) << error->reason;
    return set;
  }();
  struct Case {
    const char* what;
    int k;
    double filter, quality;
    double most;  // of the error without the estimator
  };
  const Case cases[] = {
      {"a quick look", 1, 0.5, 2, 0.8},
      {"the print preset's settings at low quality", 3, 0.75, 20, 0.97},
  };
  const Palette palette = *builtinPalette("aurora");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DensitySettings s = *densityPreset("print");
    ASSERT_GT(s.estimator, 0);
    s.supersample = c.k;
    s.filter = c.filter;
    const double radius = s.estimator;
    s.exposure = 20;  // one tone for all three: only the grain differs
    s.contrast = 1;
    DensityImage reference, plain, estimated;
    s.estimator = 0;
    s.quality = 4000;
    ASSERT_TRUE(renderDensity(reference, leaf, 128, 128, s, palette, 4));
    s.quality = c.quality;
    ASSERT_TRUE(renderDensity(plain, leaf, 128, 128, s, palette, 4));
    s.estimator = radius;
    ASSERT_TRUE(renderDensity(estimated, leaf, 128, 128, s, palette, 4));
    const double without = error(plain, reference), with = error(estimated, reference);
    EXPECT_LT(with, c.most * without) << "with " << with << ", without " << without;
  }
}

}  // namespace
