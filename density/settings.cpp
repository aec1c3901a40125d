#include "density/settings.h"

#include <cmath>
#include <cstdio>

namespace {

struct Preset {
  const char* name;
  double quality;
  int supersample;
  double filter;
  double estimator;
};

// preview: a quick look, grain and all; video: clean at playing speed, where
// grain moves from frame to frame; print: smooth at any viewing distance,
// its faintest cells' grain smoothed by the estimator (estimate_test.cpp
// says how its radius was measured).
constexpr Preset presets[] = {
    {"preview", 20, 1, 0, 0},
    {"video", 200, 2, 0.5, 0},
    {"print", 2000, 3, 0.75, 4},
};

std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// The estimator's widest radius in cells: its kernels stay small, and the
// strips' margins too.
constexpr double maxEstimator = 20;

bool within(double value, double low, double high) {
  return std::isfinite(value) && value >= low && value <= high;
}

}  // namespace

std::optional<DensitySettings> densityPreset(const std::string& name) {
  for (const Preset& preset : presets) {
    if (name == preset.name) {
      DensitySettings settings;
      settings.quality = preset.quality;
      settings.supersample = preset.supersample;
      settings.filter = preset.filter;
      settings.estimator = preset.estimator;
      return settings;
    }
  }
  return std::nullopt;
}

std::optional<std::string> checkDensitySettings(const DensitySettings& s) {
  struct Range {
    const char* option;
    double value, low, high;
  };
  const Range ranges[] = {
      {"--quality", s.quality, 0.001, 1e6},
      {"--supersample", static_cast<double>(s.supersample), 1, 4},
      {"--filter", s.filter, 0, 10},
      {"--color-speed", s.colorSpeed, 0, 1},
      {"--brightness", s.brightness, 0, 1e6},
      {"--exposure", s.exposure, 0, 1e12},
      {"--contrast", s.contrast, 0.1, 10},
      {"--gamma", s.gamma, 0.01, 100},
      {"--gamma-threshold", s.gammaThreshold, 0, 1},
      {"--vibrancy", s.vibrancy, 0, 1},
      {"--highlight", s.highlight, 0, 100},
      {"--estimator", s.estimator, 0, maxEstimator},
      {"--estimator-min", s.estimatorMin, 0, maxEstimator},
      {"--estimator-curve", s.estimatorCurve, 0, 4},
  };
  for (const Range& r : ranges) {
    if (!within(r.value, r.low, r.high)) {
      return std::string(r.option) + " wants a number from " + number(r.low) + " to " + number(r.high);
    }
  }
  if (s.depth != 8 && s.depth != 16) return "--depth wants 8 or 16";
  return std::nullopt;
}
