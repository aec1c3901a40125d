#include "density/density.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "density/exposure.h"
#include "density/sample.h"

namespace {

ParamList sample(const std::string& name) {
  ParamList set;
  const auto error = readParamList(set, "samples/" + name);
  EXPECT_FALSE(error) << error->reason;
  return set;
}

// Two maps that shrink [0, 1] x [0, 1] into [0, 0.4] x [0, 1] (map 0) and
// [0.6, 1] x [0, 1] (map 1): disjoint images, left and right of x = 0.5.
// The attractor is a Cantor set along the line y = 0.5.
ParamList leftAndRight(double p0, double p1) {
  ParamList set;
  set.count = 2;
  set.params[0] = {0.4, 0, 0, 0.9, 0, 0.05, p0};
  set.params[1] = {0.4, 0, 0, 0.9, 0.6, 0.05, p1};
  set.xbnd[1] = set.ybnd[1] = 1;
  return set;
}

// Four maps that halve the square into its quarters: the attractor fills it,
// evenly unless the weights say otherwise.
ParamList filledSquare(const double (&weights)[4] = {1, 1, 1, 1}) {
  ParamList set;
  set.count = 4;
  for (int j = 0; j < 4; ++j) {
    set.params[j] = {0.5, 0, 0, 0.5, 0.5 * (j % 2), 0.5 * (j / 2), weights[j]};
  }
  set.xbnd[1] = set.ybnd[1] = 1;
  return set;
}

DensityImage render(const ParamList& set, int width, int height, const DensitySettings& s,
                    int jobs = 4, const Palette& palette = *builtinPalette("aurora")) {
  DensityImage image;
  EXPECT_TRUE(renderDensity(image, set, width, height, s, palette, jobs));
  return image;
}

const std::uint16_t* at(const DensityImage& image, int x, int y) {
  return &image.rgba[4 * (static_cast<std::size_t>(y) * image.width + x)];
}

// The picture's mean over every channel but alpha, 0 ... 1.
double meanBrightness(const DensityImage& image) {
  double sum = 0;
  for (std::size_t i = 0; i < image.rgba.size(); ++i) {
    if (i % 4 != 3) sum += image.rgba[i];
  }
  return sum / (image.rgba.size() / 4 * 3) / 65535;
}

// Hits in the columns [from, to) of the grid.
std::uint64_t hitsIn(const Accumulator& acc, int from, int to) {
  std::uint64_t hits = 0;
  for (int y = 0; y < acc.height; ++y) {
    for (int x = from; x < to; ++x) hits += acc.cells[static_cast<std::size_t>(y) * acc.width + x].hits;
  }
  return hits;
}

TEST(Density, SameBytesForAnyJobsAndEveryRunAndAnotherSeedDiffers) {
  // 300 x 300 is drawn into a copy a thread, 1200 x 1000 into shared bands.
  struct Case {
    int width, height;
    double quality;
  };
  for (const Case& c : {Case{300, 300, 20}, Case{1200, 1000, 2}}) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height);
    DensitySettings s;
    s.quality = c.quality;
    const ParamList fern = sample("fern.ifs");
    const DensityImage one = render(fern, c.width, c.height, s, 1);
    EXPECT_EQ(render(fern, c.width, c.height, s, 15).rgba, one.rgba);
    EXPECT_EQ(render(fern, c.width, c.height, s, 4).rgba, one.rgba);
    EXPECT_EQ(render(fern, c.width, c.height, s, 4).rgba, one.rgba);
    s.seed = 1;
    EXPECT_NE(render(fern, c.width, c.height, s, 4).rgba, one.rgba);
  }
}

// The picture drawn in strips of `rows` output rows, each of them the
// samples into the grid rows stripGridRows names and its own rows toned.
DensityImage inStrips(const ParamList& set, int width, int height, const DensitySettings& s, int rows, int jobs) {
  const PaletteTable palette = paletteTable(*builtinPalette("aurora"));
  DensityImage whole{width, height, {}};
  Accumulator acc;
  DensityImage strip;
  ToneScratch scratch;
  for (int first = 0; first < height; first += rows) {
    const int end = std::min(height, first + rows);
    EXPECT_GT(s.exposure, 0) << "a strip's cells are not the picture's: its exposure is given";
    EXPECT_TRUE(sampleDensity(acc, set, width, height, s, jobs, {}, nullptr, {}, stripGridRows(height, first, end, s)));
    toneDensityRows(strip, acc, height, first, end, s, palette, jobs, scratch);
    EXPECT_EQ(strip.height, end - first);
    whole.rgba.insert(whole.rgba.end(), strip.rgba.begin(), strip.rgba.end());
  }
  return whole;
}

TEST(Strips, GiveTheBytesOfOnePass) {
  // Strips of one row up to most of the picture, with the filter's and the
  // estimator's reach past a strip's edge; 700 x 500 at K 2 is drawn into
  // shared bands, the others into copies.
  struct Case {
    int width, height, k;
    double filter, estimator;
    std::vector<int> rows;
  };
  const Case cases[] = {
      {60, 45, 1, 0, 0, {1, 7, 44}},
      {60, 45, 2, 0.5, 0, {1, 4, 23}},
      {60, 45, 3, 2, 0, {1, 2, 10}},
      {60, 45, 1, 0.5, 6, {1, 5, 30}},
      {60, 45, 3, 0.75, 4, {1, 3, 16}},
      {700, 500, 2, 0.75, 3, {67, 250}},
  };
  const ParamList fern = sample("fern.ifs");
  for (const Case& c : cases) {
    DensitySettings s;
    s.quality = 30;
    s.supersample = c.k;
    s.filter = c.filter;
    s.estimator = c.estimator;
    s.exposure = 6;
    const DensityImage one = render(fern, c.width, c.height, s, 3);
    for (int rows : c.rows) {
      SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " K " << c.k << " filter " << c.filter
                                        << " estimator " << c.estimator << ", strips of " << rows << " rows");
      EXPECT_EQ(inStrips(fern, c.width, c.height, s, rows, 3).rgba, one.rgba);
    }
  }
}

TEST(Strips, KeepOnlyTheirRowsOfTheWholeGrid) {
  DensitySettings s;
  s.quality = 20;
  s.supersample = 2;
  const ParamList fern = sample("fern.ifs");
  Accumulator whole, strip;
  ASSERT_TRUE(sampleDensity(whole, fern, 80, 60, s, 2));
  ASSERT_TRUE(sampleDensity(strip, fern, 80, 60, s, 2, {}, nullptr, {}, GridRows{37, 81}));
  EXPECT_EQ(strip.top, 37);
  EXPECT_EQ(strip.height, 44);
  EXPECT_EQ(strip.width, whole.width);
  const auto first = whole.cells.begin() + 37 * whole.width;
  EXPECT_TRUE(std::equal(strip.cells.begin(), strip.cells.end(), first, first + 44 * whole.width,
                         [](Cell a, Cell b) { return a.hits == b.hits && a.colour == b.colour; }));
  EXPECT_GT(hitsIn(strip, 0, strip.width), 0u);
  // Past the grid's end, a strip stops at its last row.
  ASSERT_TRUE(sampleDensity(strip, fern, 80, 60, s, 2, {}, nullptr, {}, GridRows{100, 500}));
  EXPECT_EQ(strip.height, 20);
}

TEST(Density, TheSameSetGivesTheSameCellsAndAnotherSetOtherGrain) {
  DensitySettings s;
  s.quality = 5;
  const ParamList fern = sample("fern.ifs");
  ParamList moved = fern;
  moved.params[3].p = std::nextafter(moved.params[3].p, 1.0);  // no visible change: only the grain
  Accumulator a, again, other;
  ASSERT_TRUE(sampleDensity(a, fern, 100, 100, s, 2));
  ASSERT_TRUE(sampleDensity(again, fern, 100, 100, s, 3));
  ASSERT_TRUE(sampleDensity(other, moved, 100, 100, s, 2));
  EXPECT_TRUE(std::equal(a.cells.begin(), a.cells.end(), again.cells.begin(),
                         [](Cell x, Cell y) { return x.hits == y.hits && x.colour == y.colour; }));
  EXPECT_NE(hitsIn(a, 0, 50), hitsIn(other, 0, 50));
}

TEST(Density, BrightnessDoesNotDependOnQualitySizeOrSupersampling) {
  // The mean of the whole picture of a square filled unevenly (weights 0.4
  // to 0.1). Measured: quality 100 to 800 moves it by 0.5 %, supersampling
  // by under 2 %, the size 250 to 500 by 2.2 %. Grain moves a mean over
  // 60 000 pixels by far less; what is left is the log curve of counts
  // that spread out: the mean of log(1 + n/m) lies below the log of the mean
  // by about var(n/m) / 2, and halving the cells' size widens the spread of
  // this uneven density, as fewer hits a cell widen the grain's. So 3 %,
  // where a brightness measured against the brightest pixel, or in hits an
  // output pixel rather than a cell, moves it by tens of percent.
  struct Case {
    const char* what;
    int width0, quality0, k0;
    int width1, quality1, k1;
  };
  const Case cases[] = {
      {"quality 100 and 800", 250, 100, 1, 250, 800, 1},
      {"size 250 and 500", 250, 100, 1, 500, 100, 1},
      {"supersample 1 and 2", 250, 100, 1, 250, 100, 2},
      {"supersample 1 and 2", 250, 800, 1, 250, 800, 2},
      {"all", 250, 100, 1, 500, 800, 2},
  };
  const ParamList set = filledSquare({0.4, 0.3, 0.2, 0.1});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DensitySettings s;
    s.filter = 0;
    // The tone's own scale, on a straight log curve: the picture's own
    // exposure moves with its size, and a contrast bends the spread of counts.
    s.exposure = 10;
    s.contrast = 1;
    s.quality = c.quality0;
    s.supersample = c.k0;
    const double first = meanBrightness(render(set, c.width0, c.width0, s));
    s.quality = c.quality1;
    s.supersample = c.k1;
    const double second = meanBrightness(render(set, c.width1, c.width1, s));
    EXPECT_GT(first, 0.05);
    EXPECT_NEAR(second / first, 1, 0.03) << first << " " << second;
  }
}

TEST(Density, MapsAreChosenInProportionToTheirWeights) {
  DensitySettings s;
  s.quality = 20;
  Accumulator acc;
  ASSERT_TRUE(sampleDensity(acc, leftAndRight(0.9, 0.1), 200, 200, s, 4));
  const double left = static_cast<double>(hitsIn(acc, 0, 100));
  const double right = static_cast<double>(hitsIn(acc, 100, 200));
  const double n = left + right;
  EXPECT_GT(n, 0.99 * sampleCount(s.quality, 200, 200));
  // Each sample is in map 0's image with odds 0.9: within 5 standard deviations.
  EXPECT_NEAR(left / n, 0.9, 5 * std::sqrt(0.9 * 0.1 / n));
}

TEST(Density, AMapOfWeightZeroLeavesItsImageBlack) {
  DensitySettings s;
  s.quality = 20;
  for (double weight : {0.0, -1.0}) {
    SCOPED_TRACE(weight);
    const DensityImage image = render(leftAndRight(1, weight), 200, 200, s);
    std::uint64_t leftSum = 0, rightSum = 0;
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 200; ++x) (x < 100 ? leftSum : rightSum) += at(image, x, y)[0] + at(image, x, y)[1];
    }
    EXPECT_GT(leftSum, 0u);
    EXPECT_EQ(rightSum, 0u);
  }
}

TEST(Density, SierpinskiLightsItsThreeCornersAndNotItsMiddle) {
  DensitySettings s;
  s.quality = 20;
  const ParamList set = sample("sierpinski.ifs");
  Accumulator acc;
  ASSERT_TRUE(sampleDensity(acc, set, 200, 200, s, 4));
  const Landing land = landing(set, acc.width, acc.height, s.fit);
  const auto hitsNear = [&](double x, double y) {
    const auto column = static_cast<int>((x - land.left) * land.scaleX);
    const auto row = static_cast<int>((land.top - y) * land.scaleY);
    std::uint64_t hits = 0;
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        hits += acc.cells[static_cast<std::size_t>(row + dy) * acc.width + column + dx].hits;
      }
    }
    return hits;
  };
  EXPECT_GT(hitsNear(0.01, 0.006), 0u);
  EXPECT_GT(hitsNear(0.99, 0.006), 0u);
  EXPECT_GT(hitsNear(0.5, 0.85), 0u);
  EXPECT_EQ(hitsNear(0.5, 0.2), 0u);  // the middle of the hole
}

TEST(Density, DisjointMapsTakeTheirOwnColoursOfThePalette) {
  // n maps side by side, each shrinking the square into a strip of its own
  // (the attractor is a Cantor set along y = 0.5);
  // with colour speed 1 each point takes its last map's colour j / (n - 1):
  // the two ends of a red-blue palette, and red, green, blue of a
  // three-colour one.
  DensitySettings s;
  s.quality = 20;
  s.colorSpeed = 1;
  s.highlight = 0;
  s.filter = 0;  // no light spills over a strip's edge
  for (int n : {2, 3}) {
    SCOPED_TRACE(n);
    ParamList set;
    set.count = n;
    for (int j = 0; j < n; ++j) set.params[j] = {0.8 / n, 0, 0, 0.9, static_cast<double>(j) / n, 0.05, 1};
    set.xbnd[1] = set.ybnd[1] = 1;
    const Palette palette = n == 2 ? Palette{{{1, 0, 0}, {0, 0, 1}}}
                                   : Palette{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    const DensityImage image = render(set, 300, 300, s, 4, palette);
    std::vector<int> lit(static_cast<std::size_t>(n), 0);
    for (int y = 0; y < 300; ++y) {
      for (int x = 0; x < 300; ++x) {
        const std::uint16_t* p = at(image, x, y);
        if (p[0] + p[1] + p[2] == 0) continue;
        const int j = x * n / 300;
        // Its own colour: red, blue for n = 2; red, green, blue for n = 3.
        const int own = n == 2 ? 2 * j : j;
        for (int c = 0; c < 3; ++c) {
          if (c != own) {
            ASSERT_LE(p[c], p[own] / 50) << x << "," << y << " channel " << c;
          }
        }
        ++lit[static_cast<std::size_t>(j)];
      }
    }
    for (int count : lit) EXPECT_GT(count, 30);
  }
}

TEST(Density, EachHitTakesTheNearestStepOfItsColourCoordinate) {
  // Disjoint maps as above, colour speed 1: every hit in map j's strip has
  // the coordinate j / (n - 1) exactly, so each cell's sum is its hits
  // times the palette step nearest to it (j / 7 * 255 = 72.86 is step 73).
  DensitySettings s;
  s.quality = 5;
  s.colorSpeed = 1;
  s.fit = DensitySettings::Fit::stretch;
  const int n = 8;
  ParamList set;
  set.count = n;
  for (int j = 0; j < n; ++j) set.params[j] = {0.8 / n, 0, 0, 0.9, static_cast<double>(j) / n, 0.05, 1};
  set.xbnd[1] = set.ybnd[1] = 1;
  Accumulator acc;
  ASSERT_TRUE(sampleDensity(acc, set, 400, 100, s, 2));
  std::vector<std::uint64_t> hits(n, 0);
  for (int y = 0; y < acc.height; ++y) {
    for (int x = 0; x < acc.width; ++x) {
      const Cell& cell = acc.cells[static_cast<std::size_t>(y) * acc.width + x];
      const int j = x * n / acc.width;
      const auto step = static_cast<std::uint64_t>(std::lround(static_cast<double>(j) / (n - 1) * (paletteSteps - 1)));
      ASSERT_EQ(cell.colour, cell.hits * step) << "map " << j << " at " << x << "," << y;
      hits[static_cast<std::size_t>(j)] += cell.hits;
    }
  }
  for (std::uint64_t count : hits) EXPECT_GT(count, 1000u);
}

TEST(Density, ACellsMeanStepMixesThePaletteEntriesAroundIt) {
  // A palette of 256 entries, blue at the odd steps and red at the even:
  // a cell's mean step between two entries takes each by its nearness,
  // neither rounded to one of them.
  Palette stripes;
  for (int step = 0; step < paletteSteps; ++step) stripes.stops.push_back(step % 2 ? Rgb{0, 0, 1} : Rgb{1, 0, 0});
  DensitySettings s;
  s.filter = 0;
  s.highlight = 0;
  struct Case {
    std::uint32_t colour;  // of 4 hits
    double blue;           // blue's share of red and blue
  };
  const Case cases[] = {{12, 1}, {13, 0.75}, {14, 0.5}, {15, 0.25}, {16, 0}};
  Accumulator acc;
  acc.width = static_cast<int>(std::size(cases));
  acc.height = 1;
  for (const Case& c : cases) acc.cells.push_back({4, c.colour});
  const DensityImage image = toneDensity(acc, s, paletteTable(stripes), 1);
  for (int x = 0; x < acc.width; ++x) {
    SCOPED_TRACE(::testing::Message() << "mean step " << cases[x].colour / 4.0);
    const std::uint16_t* p = at(image, x, 0);
    ASSERT_GT(p[0] + p[2], 1000);
    EXPECT_NEAR(p[2] / static_cast<double>(p[0] + p[2]), cases[x].blue, 0.005);
  }
}

TEST(Density, BackgroundColourOrTransparent) {
  // The square fills the middle half of a 200 x 100 picture.
  DensitySettings s;
  s.quality = 20;
  s.background[0] = 0x10;
  s.background[1] = 0x20;
  s.background[2] = 0xFF;
  const DensityImage opaque = render(filledSquare(), 200, 100, s);
  const std::uint16_t* outside = at(opaque, 20, 50);
  EXPECT_EQ(outside[0], 0x1010);
  EXPECT_EQ(outside[1], 0x2020);
  EXPECT_EQ(outside[2], 0xFFFF);
  for (std::size_t i = 3; i < opaque.rgba.size(); i += 4) ASSERT_EQ(opaque.rgba[i], 65535);

  s.transparent = true;
  const DensityImage clear = render(filledSquare(), 200, 100, s);
  EXPECT_EQ(at(clear, 20, 50)[3], 0);
  EXPECT_EQ(at(clear, 20, 50)[0], 0);
  EXPECT_GT(at(clear, 100, 50)[3], 0);
}

TEST(Density, TransparentOverABackgroundIsThePictureDrawnOnIt) {
  // A sparse fern has every alpha from 0 to 1: its colour, not
  // premultiplied, composed over each background gives the opaque picture
  // drawn over it, to the rounding of the two.
  DensitySettings s;
  s.quality = 3;
  s.gammaThreshold = 0.2;  // more faint pixels on the straight line
  const ParamList fern = sample("fern.ifs");
  s.transparent = true;
  const DensityImage clear = render(fern, 120, 90, s);
  int faint = 0;
  for (std::size_t i = 3; i < clear.rgba.size(); i += 4) faint += clear.rgba[i] > 0 && clear.rgba[i] < 30000;
  EXPECT_GT(faint, 200);
  const std::uint8_t backgrounds[][3] = {{0, 0, 0}, {255, 255, 255}, {0x10, 0x80, 0xFF}};
  for (const auto& background : backgrounds) {
    SCOPED_TRACE(::testing::Message() << int{background[0]} << "," << int{background[1]} << "," << int{background[2]});
    s.transparent = false;
    std::copy(std::begin(background), std::end(background), s.background);
    const DensityImage opaque = render(fern, 120, 90, s);
    for (std::size_t i = 0; i < clear.rgba.size(); i += 4) {
      const double alpha = clear.rgba[i + 3] / 65535.0;
      for (std::size_t c = 0; c < 3; ++c) {
        const double over = clear.rgba[i + c] * alpha + background[c] * 257.0 * (1 - alpha);
        ASSERT_NEAR(over, opaque.rgba[i + c], 2) << "pixel " << i / 4 << " channel " << c;
      }
    }
  }
}

TEST(Density, AspectKeepsTheSquareSquareAndStretchFillsThePicture) {
  DensitySettings s;
  s.quality = 10;
  s.filter = 0;
  const auto lit = [](const DensityImage& image, int x) {
    int count = 0;
    for (int y = 0; y < image.height; ++y) count += at(image, x, y)[0] + at(image, x, y)[1] + at(image, x, y)[2] > 0;
    return count;
  };
  const DensityImage fit = render(filledSquare(), 200, 100, s);
  EXPECT_EQ(lit(fit, 49), 0);
  EXPECT_EQ(lit(fit, 150), 0);
  EXPECT_GT(lit(fit, 51), 90);
  EXPECT_GT(lit(fit, 148), 90);
  s.fit = DensitySettings::Fit::stretch;
  const DensityImage stretch = render(filledSquare(), 200, 100, s);
  EXPECT_GT(lit(stretch, 1), 90);
  EXPECT_GT(lit(stretch, 198), 90);
}

TEST(Density, ASetWithNoMapsDrawsNothing) {
  ParamList none = filledSquare();
  none.count = 0;
  Accumulator acc;
  EXPECT_TRUE(sampleDensity(acc, none, 50, 50, DensitySettings{}, 2));
  EXPECT_EQ(hitsIn(acc, 0, 50), 0u);
}

TEST(Density, StopsWhenAsked) {
  DensitySettings s;
  const std::atomic<bool> stop{true};
  Accumulator acc;
  EXPECT_FALSE(sampleDensity(acc, filledSquare(), 100, 100, s, 2, {}, &stop));
  EXPECT_EQ(hitsIn(acc, 0, 100), 0u) << "no batch starts after the stop";
  DensityImage image;
  EXPECT_FALSE(renderDensity(image, filledSquare(), 100, 100, s, *builtinPalette("aurora"), 2,
                             {}, &stop));
  EXPECT_TRUE(image.rgba.empty());
}

TEST(Accumulator, AddsSaturateInsteadOfWrapping) {
  Cell cell{cellTop - 1, cellTop - 300};
  addHit(cell, 255);
  EXPECT_EQ(cell.hits, cellTop);
  EXPECT_EQ(cell.colour, cellTop - 45);
  addHit(cell, 255);
  EXPECT_EQ(cell.hits, cellTop);
  EXPECT_EQ(cell.colour, cellTop);

  Accumulator a{2, 1, {{cellTop - 5, 10}, {1, 2}}};
  const Accumulator b{2, 1, {{10, 20}, {3, cellTop}}};
  addAccumulator(a, b);
  EXPECT_EQ(a.cells[0].hits, cellTop);
  EXPECT_EQ(a.cells[0].colour, 30u);
  EXPECT_EQ(a.cells[1].hits, 4u);
  EXPECT_EQ(a.cells[1].colour, cellTop);
  EXPECT_EQ(saturatedCells(a), 2u);
}

TEST(Accumulator, ACellPastTheTopSaturatesInACopyAndInSharedBands) {
  // Both maps halve the distance to (0.5, 0.5) and move the colour to 1
  // (map 1 only is chosen): every sample lands in one cell with colour
  // step 255, and past 2^32 / 255 hits its colour sum stays at the top. The
  // plain adds taken while no cell can reach the top must end in time.
  ParamList set;
  set.count = 2;
  for (int j = 0; j < 2; ++j) set.params[j] = {0.5, 0, 0, 0.5, 0.25, 0.25, static_cast<double>(j)};
  set.xbnd[1] = set.ybnd[1] = 1;
  DensitySettings s;
  s.colorSpeed = 1;
  // 1 x 1 is drawn into a copy a thread, 1024 x 1024 into shared bands.
  for (int size : {1, 1024}) {
    for (int jobs : {1, 3}) {
      SCOPED_TRACE(::testing::Message() << size << "x" << size << ", " << jobs << " jobs");
      const std::uint64_t samples = 17500000;
      s.quality = static_cast<double>(samples) / (size * size);
      Accumulator acc;
      ASSERT_TRUE(sampleDensity(acc, set, size, size, s, jobs));
      const Cell& cell = acc.cells[static_cast<std::size_t>(size / 2) * size + size / 2];
      EXPECT_EQ(cell.hits, sampleCount(s.quality, size, size));
      EXPECT_EQ(cell.colour, cellTop);
      EXPECT_EQ(saturatedCells(acc), 1u);
    }
  }
}

TEST(Accumulator, AGridDrawnAgainHoldsOnlyTheNewPicture) {
  // 300 x 300 is drawn into a copy a thread, 1200 x 1000 into shared bands
  // (cleared by the threads when the grid is the right size already).
  DensitySettings s;
  s.quality = 1;
  for (int width : {300, 1200}) {
    SCOPED_TRACE(width);
    Accumulator again, fresh;
    ASSERT_TRUE(sampleDensity(again, filledSquare(), width, 1000, s, 3));
    ASSERT_TRUE(sampleDensity(again, sample("fern.ifs"), width, 1000, s, 3));
    ASSERT_TRUE(sampleDensity(fresh, sample("fern.ifs"), width, 1000, s, 3));
    EXPECT_TRUE(std::equal(again.cells.begin(), again.cells.end(), fresh.cells.begin(),
                           fresh.cells.end(), [](Cell a, Cell b) {
                             return a.hits == b.hits && a.colour == b.colour;
                           }));
  }
}

TEST(Accumulator, ItsSizeIsKnownBeforehand) {
  DensitySettings s;
  s.quality = 0.01;
  for (int k : {1, 2}) {
    for (int jobs : {1, 3}) {
      for (int width : {100, 1100}) {
        SCOPED_TRACE(::testing::Message() << "K " << k << " jobs " << jobs << " width " << width);
        s.supersample = k;
        Accumulator acc;
        ASSERT_TRUE(sampleDensity(acc, filledSquare(), width, 1000, s, jobs));
        EXPECT_EQ(acc.width, width * k);
        EXPECT_EQ(acc.height, 1000 * k);
        EXPECT_GE(accumulatorBytes(width, 1000, s, jobs), acc.cells.size() * sizeof(Cell));
        // A copy of the grid a thread at most, and at most 16 MB of buckets a thread.
        EXPECT_LE(accumulatorBytes(width, 1000, s, jobs),
                  acc.cells.size() * sizeof(Cell) * jobs + jobs * (std::size_t{16} << 20));
      }
    }
  }
}

TEST(DensitySettings, PresetsAndRanges) {
  for (const char* name : {"preview", "video", "print"}) {
    const auto preset = densityPreset(name);
    ASSERT_TRUE(preset) << name;
    EXPECT_FALSE(checkDensitySettings(*preset)) << name;
  }
  EXPECT_LT(densityPreset("preview")->quality, densityPreset("video")->quality);
  EXPECT_LT(densityPreset("video")->quality, densityPreset("print")->quality);
  EXPECT_FALSE(densityPreset("poster"));

  struct Case {
    void (*set)(DensitySettings&);
    const char* option;
  };
  const Case cases[] = {
      {[](DensitySettings& s) { s.quality = 0; }, "--quality"},
      {[](DensitySettings& s) { s.quality = -1; }, "--quality"},
      {[](DensitySettings& s) { s.quality = NAN; }, "--quality"},
      {[](DensitySettings& s) { s.quality = 1.5e6; }, "--quality"},
      {[](DensitySettings& s) { s.supersample = 5; }, "--supersample"},
      {[](DensitySettings& s) { s.supersample = 0; }, "--supersample"},
      {[](DensitySettings& s) { s.gamma = 0; }, "--gamma"},
      {[](DensitySettings& s) { s.colorSpeed = 1.5; }, "--color-speed"},
      {[](DensitySettings& s) { s.vibrancy = -0.1; }, "--vibrancy"},
      {[](DensitySettings& s) { s.filter = -1; }, "--filter"},
      {[](DensitySettings& s) { s.depth = 12; }, "--depth"},
  };
  for (const Case& c : cases) {
    DensitySettings s;
    c.set(s);
    const auto why = checkDensitySettings(s);
    ASSERT_TRUE(why) << c.option;
    EXPECT_EQ(why->rfind(c.option, 0), 0u) << *why;
  }
  DensitySettings edge;
  edge.quality = 0.001;
  EXPECT_FALSE(checkDensitySettings(edge));
  edge.quality = 1e6;
  EXPECT_FALSE(checkDensitySettings(edge));
}

TEST(Exposure, CountedStripByStripIsTheWholeGrids) {
  Accumulator whole, strip;
  const ParamList fern = sample("fern.ifs");
  DensitySettings s;
  s.supersample = 2;
  ASSERT_TRUE(sampleDensity(whole, fern, 90, 70, s, 3));
  const double exposure = gridExposure(whole, s);
  EXPECT_GT(exposure, 1);  // the fern's densest cells are far denser than the mean
  for (const int rows : {1, 9, 69}) {
    SCOPED_TRACE(rows);
    HitCounts counts;
    for (int first = 0; first < 70; first += rows) {
      const GridRows grid{2 * first, 2 * std::min(70, first + rows)};
      ASSERT_TRUE(sampleDensity(strip, fern, 90, 70, s, 3, {}, nullptr, {}, grid));
      countHits(counts, strip, grid.first, grid.end);
    }
    EXPECT_EQ(countedExposure(counts, s), exposure);
  }
}

// Shares of the lit pixels (any channel above 0): at the top, and at least
// four fifths of the way there.
struct Lit {
  double top = 0, bright = 0;
};

Lit litShares(const DensityImage& image) {
  std::size_t lit = 0, top = 0, bright = 0;
  for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
    const std::uint16_t most = std::max({image.rgba[i], image.rgba[i + 1], image.rgba[i + 2]});
    lit += most > 0;
    top += most >= 65535 - 128;  // 255 at 8 bits
    bright += most >= 0.8 * 65535;
  }
  return {static_cast<double>(top) / lit, static_cast<double>(bright) / lit};
}

TEST(Exposure, PutsOnlyTheDensestFewPerCentOfAnySetNearTheTop) {
  // Each set's densest cells near full brightness and no more than a tenth
  // of its lit pixels at the top, for sets whose densities differ by tens
  // of times: the exposure is each picture's own.
  for (const char* name : {"fern.ifs", "sierpinski.ifs", "leaf.ifs", "heighway.ifs", "spiral3.ifs"}) {
    SCOPED_TRACE(name);
    DensitySettings s;
    s.quality = 50;
    DensityImage image;
    ASSERT_TRUE(renderDensity(image, sample(name), 160, 160, s, *builtinPalette("aurora"), 4));
    const Lit shares = litShares(image);
    EXPECT_LE(shares.top, 0.1);
    EXPECT_GE(shares.bright, 0.01);
  }
}

TEST(Exposure, BrightnessScalesTheExposuresDensityAndContrastTheRest) {
  // A given exposure is the tone's scale: at brightness 1, cells of that
  // density get alpha 1, and the contrast bends only what lies below it.
  DensitySettings s;
  s.quality = 50;
  s.gamma = 1;
  s.gammaThreshold = 0;
  s.transparent = true;
  const ParamList fern = sample("fern.ifs");
  Accumulator acc;
  ASSERT_TRUE(sampleDensity(acc, fern, 80, 80, s, 2));
  s.exposure = gridExposure(acc, s);
  const PaletteTable palette = paletteTable(*builtinPalette("grey"));
  const auto alphaOf = [&](double contrast, double brightness) {
    s.contrast = contrast;
    s.brightness = brightness;
    s.filter = 0;
    const DensityImage image = toneDensity(acc, s, palette, 2);
    std::vector<double> alphas;
    for (std::size_t i = 3; i < image.rgba.size(); i += 4) alphas.push_back(image.rgba[i] / 65535.0);
    return alphas;
  };
  const std::vector<double> flat = alphaOf(1, 1), steep = alphaOf(3, 1), dim = alphaOf(1, 0.5);
  std::vector<double> lit;
  for (std::size_t i = 0; i < flat.size(); ++i) {
    if (flat[i] <= 0) continue;
    lit.push_back(flat[i]);
    if (flat[i] >= 1) continue;  // clipped: the alpha stops at 1
    EXPECT_NEAR(steep[i], flat[i] * flat[i] * flat[i], 1e-4) << i;
    EXPECT_NEAR(dim[i], flat[i] / 2, 1e-4) << i;
  }
  std::sort(lit.begin(), lit.end());
  // The percentile's cell at 1; those below it below, those above clipped there.
  const auto at = static_cast<std::size_t>(exposurePercentile * static_cast<double>(lit.size()));
  EXPECT_EQ(lit[at], 1);
  EXPECT_LT(lit[at * 9 / 10], 0.95);
}

}  // namespace
