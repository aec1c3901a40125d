#pragma once

#include <cstdint>
#include <optional>
#include <string>

// How a density picture is drawn. Every field is one option of the exporter;
// the defaults are the look of a plain `--quality` run.
struct DensitySettings {
  enum class Fit { aspect, stretch };
  double quality = 100;      // samples per output pixel, 0.001 ... 1e6
  int supersample = 1;       // K: cells per output pixel each way, 1 ... 4
  double filter = 0.5;       // Gaussian radius in output pixels; 0 for a box of K x K cells
  // The density estimator (estimate.h): a cell of n hits is blurred over
  // max(estimatorMin, estimator / (n + 1)^estimatorCurve) cells; 0: off.
  double estimator = 0;
  double estimatorMin = 0;
  double estimatorCurve = 1.5;
  std::uint64_t seed = 0;
  double colorSpeed = 0.5;   // s in c <- (1 - s) c + s c_j, 0 ... 1
  Fit fit = Fit::aspect;
  // The tone: a cell of n hits, m the hits a cell gets on average, has
  // alpha brightness * (log(1 + n/m) / log(1 + exposure))^contrast, so the
  // cells of density `exposure` (in units of m) are at `brightness`.
  double brightness = 1;
  double exposure = 0;       // 0: the picture's own (exposure.h), found before it is toned
  double contrast = 2;       // a power on the normalised log-density: more darkens the sparse parts
  double gamma = 4;
  double gammaThreshold = 0.01;
  double vibrancy = 1;       // 0 ... 1
  double highlight = 1;      // 0: over-bright colours only scaled down; more: towards white sooner
  bool transparent = false;  // true: alpha kept, background ignored
  std::uint8_t background[3] = {0, 0, 0};
  std::string palette = "aurora";  // a built-in name (palette.h) or a .gpl file
  int depth = 16;                  // bits a channel the writer keeps: 8 or 16
};

// The presets' quality, supersampling, filter and estimator; the other
// fields keep their defaults. Names: "preview", "video", "print".
std::optional<DensitySettings> densityPreset(const std::string& name);

// Why the settings cannot draw a picture (a value out of its range, named as
// its option is), or nothing. The palette is checked when it is loaded.
std::optional<std::string> checkDensitySettings(const DensitySettings& settings);
