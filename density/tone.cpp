#include "density/tone.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace {

// flam3's scale of brightness.
constexpr double brightnessScale = 268.0 / 256.0;

struct Tap {
  int cell;
  float weight;
};

// For each output pixel along one axis, the cells that feed it and their
// weights, summing to 1. A box of the pixel's K cells for radius 0, else a
// Gaussian of standard deviation R/2 output pixels about the pixel's centre,
// cut at 1.5 R; cells past the grid's edge are left out.
std::vector<std::vector<Tap>> taps(int pixels, int k, double radius) {
  const int reach = radius > 0 ? static_cast<int>(std::ceil(1.5 * radius * k)) : 0;
  const double sigma = radius / 2;
  std::vector<std::vector<Tap>> all(static_cast<std::size_t>(pixels));
  for (int p = 0; p < pixels; ++p) {
    double sum = 0;
    std::vector<Tap>& list = all[static_cast<std::size_t>(p)];
    for (int o = -reach; o < k + reach; ++o) {
      const int cell = p * k + o;
      if (cell < 0 || cell >= pixels * k) continue;
      const double d = (o + 0.5) / k - 0.5;  // output pixels from the pixel's centre
      const double w = radius > 0 ? std::exp(-d * d / (2 * sigma * sigma)) : 1;
      if (radius > 0 && std::abs(d) > 1.5 * radius + 0.5 / k) continue;
      list.push_back({cell, static_cast<float>(w)});
      sum += w;
    }
    for (Tap& tap : list) tap.weight = static_cast<float>(tap.weight / sum);
  }
  return all;
}

// The gamma curve, a straight line from 0 to its value at the threshold.
struct Gamma {
  double inverse, threshold, slope;
  double operator()(double v) const {
    return v >= threshold ? std::pow(v, inverse) : v * slope;
  }
};

Gamma gammaCurve(double gamma, double threshold) {
  const double inverse = 1 / gamma;
  return {inverse, threshold, threshold > 0 ? std::pow(threshold, inverse) / threshold : 0};
}

std::uint16_t channel(double v) {
  return static_cast<std::uint16_t>(std::lround(std::clamp(v, 0.0, 1.0) * 65535));
}

struct Toner {
  const Accumulator& acc;
  const DensitySettings& s;
  const PaletteTable& palette;
  std::vector<std::vector<Tap>> across, down;
  double k1, k2;
  Gamma gamma;
  double background[3];
  DensityImage& image;

  // Alpha and colour times alpha of each cell of grid row `row`.
  void cellRow(int row, std::vector<float>& out) const {
    const Cell* cells = acc.cells.data() + static_cast<std::size_t>(row) * acc.width;
    for (int i = 0; i < acc.width; ++i) {
      float* v = &out[4 * static_cast<std::size_t>(i)];
      const Cell cell = cells[i];
      if (cell.hits == 0) {
        v[0] = v[1] = v[2] = v[3] = 0;
        continue;
      }
      const double alpha = k1 * std::log1p(cell.hits * k2);
      // The mean colour step, between two entries of the table.
      const double at = static_cast<double>(cell.colour) / cell.hits;
      const int low = std::min(static_cast<int>(at), paletteSteps - 1);
      const int high = std::min(low + 1, paletteSteps - 1);
      const double t = at - low;
      for (int c = 0; c < 3; ++c) {
        v[c] = static_cast<float>(alpha * (palette[low][c] * (1 - t) + palette[high][c] * t));
      }
      v[3] = static_cast<float>(alpha);
    }
  }

  void pixel(const float* v, std::uint16_t* out) const {
    const double alpha = v[3];
    const double g = gamma(alpha);
    const double ratio = alpha > 0 ? g / alpha : 0;
    double colour[3];
    double top = 0;
    for (int c = 0; c < 3; ++c) {
      colour[c] = s.vibrancy * ratio * v[c] + (1 - s.vibrancy) * gamma(v[c]);
      top = std::max(top, colour[c]);
    }
    if (top > 1) {
      // Too bright: scale down to keep the hue, and go towards white the
      // more, the brighter it was.
      const double white = 1 - std::exp(-s.highlight * (top - 1));
      for (double& c : colour) c = c / top * (1 - white) + white;
    }
    const double a = std::min(g, 1.0);
    for (int c = 0; c < 3; ++c) {
      out[c] = channel(s.transparent ? (a > 0 ? colour[c] / a : 0)
                                     : colour[c] + (1 - a) * background[c]);
    }
    out[3] = s.transparent ? channel(a) : 65535;
  }

  void outputRow(int y, std::vector<float>& cells, std::vector<float>& sum) const {
    std::fill(sum.begin(), sum.end(), 0.0f);
    for (const Tap& vertical : down[static_cast<std::size_t>(y)]) {
      cellRow(vertical.cell, cells);
      for (int x = 0; x < image.width; ++x) {
        float* to = &sum[4 * static_cast<std::size_t>(x)];
        for (const Tap& horizontal : across[static_cast<std::size_t>(x)]) {
          const float w = vertical.weight * horizontal.weight;
          const float* from = &cells[4 * static_cast<std::size_t>(horizontal.cell)];
          for (int c = 0; c < 4; ++c) to[c] += w * from[c];
        }
      }
    }
    std::uint16_t* out = image.rgba.data() + 4 * static_cast<std::size_t>(y) * image.width;
    for (int x = 0; x < image.width; ++x) pixel(&sum[4 * static_cast<std::size_t>(x)], out + 4 * static_cast<std::size_t>(x));
  }
};

}  // namespace

DensityImage toneDensity(const Accumulator& acc, const DensitySettings& s,
                         const PaletteTable& palette, int jobs) {
  const int k = s.supersample;
  DensityImage image;
  image.width = acc.width / k;
  image.height = acc.height / k;
  image.rgba.assign(4 * static_cast<std::size_t>(image.width) * image.height, 0);
  const double perCell = s.quality / (k * k);
  Toner toner{acc,
              s,
              palette,
              taps(image.width, k, s.filter),
              taps(image.height, k, s.filter),
              s.brightness * brightnessScale,
              1 / perCell,
              gammaCurve(s.gamma, s.gammaThreshold),
              {s.background[0] / 255.0, s.background[1] / 255.0, s.background[2] / 255.0},
              image};
  const int threads = std::max(1, std::min(jobs, image.height));
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&toner, &image, &acc, t, threads] {
      std::vector<float> cells(4 * static_cast<std::size_t>(acc.width));
      std::vector<float> sum(4 * static_cast<std::size_t>(image.width));
      for (int y = t; y < image.height; y += threads) toner.outputRow(y, cells, sum);
    });
  }
  for (std::thread& worker : workers) worker.join();
  return image;
}
