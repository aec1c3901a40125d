#include "picture/picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <string>

#include "density/sample.h"
#include "ifs/number.h"
#include "picture/frame.h"
#include "picture/request.h"

namespace {

PictureRequest fern(int width, int height) {
  PictureRequest request;
  request.width = width;
  request.height = height;
  ParamList set;
  const auto error = readParamList(set, "samples/fern.ifs");
  EXPECT_FALSE(error) << error->reason;
  request.sets = {set};
  request.palette = *builtinPalette(request.settings.palette);
  return request;
}

double meanChannel(const DensityImage& image) {
  return std::accumulate(image.rgba.begin(), image.rgba.end(), 0.0) / static_cast<double>(image.rgba.size());
}

}  // namespace

TEST(HeldQuality, DrawsExactlyTheSamplesHeld) {
  const struct {
    std::uint64_t samples;
    int width, height;
  } cases[] = {{batchSize, 500, 500},       {7 * batchSize, 500, 500}, {123 * batchSize, 1920, 1080},
               {31 * batchSize, 333, 777},  {1, 1, 1},                 {batchSize + 12345, 640, 480},
               {500 * batchSize, 3, 5}};
  for (const auto& c : cases) {
    const double quality = heldQuality(c.samples, c.width, c.height);
    EXPECT_EQ(sampleCount(quality, c.width, c.height), c.samples) << c.samples << " " << c.width << "x" << c.height;
    // What a command line carries reads back as the same number.
    EXPECT_EQ(std::stod(shortestText(quality)), quality);
  }
}

// Cells of every sample are toned at the quality asked, those of fewer at
// the quality of what they hold, whatever the shortest text of either.
TEST(HeldSettings, TheWholeAtTheQualityAskedAPartAtWhatItHolds) {
  const struct {
    double quality;
    int width, height;
  } cases[] = {{2000, 64, 48}, {0.3, 7, 3}, {123.456, 1, 1}, {1.0 / 3, 333, 777}};
  for (const auto& c : cases) {
    PictureRequest request;
    request.width = c.width;
    request.height = c.height;
    request.settings.quality = c.quality;
    const std::uint64_t samples = pictureSamples(request);
    EXPECT_EQ(heldSettings(request, samples).quality, c.quality) << c.quality;
    if (samples > 1) {
      const double part = heldSettings(request, samples - 1).quality;
      EXPECT_EQ(part, heldQuality(samples - 1, c.width, c.height)) << c.quality;
      EXPECT_EQ(sampleCount(part, c.width, c.height), samples - 1) << c.quality;
    }
  }
}

// A set that sends every point to one cell, in the colour of the palette's
// end: its cell's colour sum reaches the top of its word after 16.8
// million hits.
ParamList pointSet() {
  ParamList set = newParamList();
  const auto error = parseParamList(set, "1 0 0 0 0 0.5 0.5 0\n2 0 0 0 0 0.5 0.5 1\n0 0 0 1 1\n", "point");
  EXPECT_FALSE(error) << error->reason;
  return set;
}

PictureRequest point(int width, int height, double quality) {
  PictureRequest request = fern(width, height);
  request.settings.quality = quality;
  request.settings.colorSpeed = 1;
  request.sets = {pointSet()};
  return request;
}

// Batches added round by round into the one grid hold the cells the
// exporter draws for the quality they reach, each share of motion blur from
// its own set, and tone to its picture: in a copy a thread and in shared
// bands, and past the top of a cell's words.
TEST(Sharpening, RoundsAddUpToTheExportersPictureOfTheSamplesHeld) {
  PictureRequest fernRequest = fern(64, 48);
  fernRequest.settings.quality = 2000;  // more batches than the rounds take
  PictureRequest blurred = fern(64, 48);
  blurred.settings.quality = 300;
  blurred.motionBlur = 2;
  blurred.sets.push_back(pointSet());
  const struct Case {
    const char* name;
    PictureRequest request;
    int jobs;
    std::uint64_t round;  // batches a round
    std::uint64_t end;
    std::size_t saturated;  // cells at the top of a word
  } cases[] = {
      {"fern", fernRequest, 3, 2, 9, 0},
      {"two shares of motion blur", blurred, 3, 3, pictureBatches(blurred), 0},
      {"a point past the top", point(10, 10, 2e5), 3, 100, 306, 1},
      // 1024 x 768 cells, more than a thread's copy in the caches: the shared bands.
      {"a point past the top in bands", point(1024, 768, 26), 2, 10, 305, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PictureRequest& request = c.request;
    const PictureBudget budget{c.jobs};
    Sharpening sharp;
    ASSERT_TRUE(addBatches(sharp, request, budget, 1, nullptr));
    for (std::uint64_t end = 1 + c.round; sharp.batches < c.end; end += c.round) {
      ASSERT_TRUE(addBatches(sharp, request, budget, std::min(end, c.end), nullptr));
    }
    ASSERT_EQ(sharp.batches, c.end);
    // Each share drawn alone into a grid of its own, and the grids added.
    const std::uint64_t batches = pictureBatches(request), shares = request.sets.size();
    Accumulator drawn, share;
    for (std::uint64_t i = 0; i < shares; ++i) {
      const BatchRange own{std::min(c.end, batches * i / shares), std::min(c.end, batches * (i + 1) / shares)};
      ASSERT_TRUE(sampleDensity(i == 0 ? drawn : share, request.sets[i], request.width, request.height,
                                request.settings, 2, {}, nullptr, own));
      if (i > 0) addAccumulator(drawn, share);
    }
    ASSERT_EQ(drawn.cells.size(), sharp.cells.cells.size());
    for (std::size_t i = 0; i < drawn.cells.size(); ++i) {
      ASSERT_EQ(drawn.cells[i].hits, sharp.cells.cells[i].hits) << i;
      ASSERT_EQ(drawn.cells[i].colour, sharp.cells.cells[i].colour) << i;
    }
    EXPECT_EQ(saturatedCells(sharp.cells), c.saturated);
    DensityImage toned;
    const DensitySettings whole = tonePicture(toned, sharp, request, budget);
    EXPECT_EQ(toned.rgba, toneDensity(drawn, whole, paletteTable(request.palette), 2).rgba);
  }
  // The bands case is what it says: its rounds are drawn in shared bands.
  EXPECT_EQ(plotForm(1024, 768, 2, 10 * batchSize), PlotForm::bands);
  EXPECT_EQ(plotForm(10, 10, 3, 100 * batchSize), PlotForm::copies);
}

TEST(Sharpening, APreviewIsAsBrightAsTheWhole) {
  PictureRequest request = fern(80, 80);
  request.settings.quality = 2000;
  const PictureBudget budget{2};
  Sharpening sharp;
  DensityImage preview, whole;
  ASSERT_TRUE(addBatches(sharp, request, budget, 2, nullptr));
  tonePicture(preview, sharp, request, budget);
  ASSERT_TRUE(addBatches(sharp, request, budget, pictureBatches(request), nullptr));
  tonePicture(whole, sharp, request, budget);
  EXPECT_NEAR(meanChannel(preview) / meanChannel(whole), 1, 0.15);
}

TEST(Sharpening, AStopLeavesTheCellsAsTheyWere) {
  PictureRequest request = fern(40, 40);
  Sharpening sharp;
  ASSERT_TRUE(addBatches(sharp, request, {1}, 1, nullptr));
  const std::vector<Cell> before = sharp.cells.cells;
  const std::atomic<bool> stop{true};
  EXPECT_FALSE(addBatches(sharp, request, {1}, 3, &stop));
  EXPECT_EQ(sharp.batches, 1u);
  ASSERT_EQ(sharp.cells.cells.size(), before.size());
  for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(sharp.cells.cells[i].hits, before[i].hits);
}
