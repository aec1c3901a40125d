#include "picture/picture.h"

#include <gtest/gtest.h>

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

// Batches added round by round hold the cells the exporter draws for the
// quality they reach, and tone to its picture.
TEST(Sharpening, RoundsAddUpToTheExportersPictureOfTheSamplesHeld) {
  PictureRequest request = fern(64, 48);
  request.settings.quality = 2000;  // more batches than the rounds take
  const PictureBudget budget{3};
  Sharpening sharp;
  for (const std::uint64_t end : {1, 2, 5, 9}) ASSERT_TRUE(addBatches(sharp, request, budget, end, nullptr));
  ASSERT_EQ(sharp.batches, 9u);
  DensitySettings whole = request.settings;
  whole.quality = heldQuality(heldSamples(sharp, request), request.width, request.height);
  Accumulator drawn;
  ASSERT_TRUE(sampleDensity(drawn, request.sets[0], request.width, request.height, whole, 2));
  ASSERT_EQ(drawn.cells.size(), sharp.cells.cells.size());
  for (std::size_t i = 0; i < drawn.cells.size(); ++i) {
    ASSERT_EQ(drawn.cells[i].hits, sharp.cells.cells[i].hits) << i;
    ASSERT_EQ(drawn.cells[i].colour, sharp.cells.cells[i].colour) << i;
  }
  DensityImage toned;
  tonePicture(toned, sharp, request, budget);
  EXPECT_EQ(toned.rgba, toneDensity(drawn, whole, paletteTable(request.palette), 2).rgba);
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
