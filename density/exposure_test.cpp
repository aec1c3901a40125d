#include "density/exposure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "density/density.h"

namespace {

ParamList sampleSet(const std::string& name) {
  ParamList set;
  const auto error = readParamList(set, "samples/" + name);
  EXPECT_FALSE(error) << error->reason;
  return set;
}

TEST(Exposure, CountedStripByStripIsTheWholeGrids) {
  DensitySettings s;
  s.quality = 40;
  s.supersample = 2;
  const ParamList fern = sampleSet("fern.ifs");
  Accumulator whole, strip;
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
    ASSERT_TRUE(renderDensity(image, sampleSet(name), 160, 160, s, *builtinPalette("aurora"), 4));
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
  const ParamList fern = sampleSet("fern.ifs");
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
