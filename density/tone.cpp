#include "density/tone.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "density/estimate.h"
#include "density/exposure.h"
#include "fan/fan.h"

namespace {

// Cells past a pixel's own that its filter reaches, each way.
int filterReach(int k, double radius) { return radius > 0 ? static_cast<int>(std::ceil(1.5 * radius * k)) : 0; }

struct Tap {
  int cell;
  float weight;
};

// For each output pixel along one axis, the cells that feed it and their
// weights, summing to 1. A box of the pixel's K cells for radius 0, else a
// Gaussian of standard deviation R/2 output pixels about the pixel's centre,
// cut at 1.5 R; cells past the grid's edge are left out.
std::vector<std::vector<Tap>> taps(int pixels, int k, double radius) {
  const int reach = filterReach(k, radius);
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

// The estimator's blurred cells of grid rows from `top` on: hits and colour
// sum, two floats a cell.
struct Blurred {
  const std::vector<float>& values;
  int top;
};

struct Toner {
  const DensitySettings& s;
  const PaletteTable& palette;
  std::vector<std::vector<Tap>> across, down;
  double k1, k2, contrast;  // 1 / log(1 + exposure), 1 / m, the power
  Gamma gamma;
  double background[3];
  int width, gridWidth;
  std::uint16_t empty[4] = {};  // a pixel of no light

  // Alpha and colour times alpha of a cell of `hits` (more than 0) and colour sum `colour`.
  void cell(double hits, double colour, float* v) const {
    const double level = std::log1p(hits * k2) * k1;
    const double alpha = s.brightness * (contrast == 1 ? level : std::pow(level, contrast));
    // The mean colour step, between two entries of the table.
    const double at = colour / hits;
    const int low = std::min(static_cast<int>(at), paletteSteps - 1);
    const int high = std::min(low + 1, paletteSteps - 1);
    const double t = at - low;
    for (int c = 0; c < 3; ++c) {
      v[c] = static_cast<float>(alpha * (palette[low][c] * (1 - t) + palette[high][c] * t));
    }
    v[3] = static_cast<float>(alpha);
  }

  // Each cell of grid row `row` as cell() gives it.
  void cellRow(const Accumulator& acc, int row, std::vector<float>& out) const {
    const Cell* cells = acc.cells.data() + static_cast<std::size_t>(row - acc.top) * acc.width;
    for (int i = 0; i < gridWidth; ++i) {
      float* v = &out[4 * static_cast<std::size_t>(i)];
      if (cells[i].hits == 0) {
        v[0] = v[1] = v[2] = v[3] = 0;
      } else {
        cell(cells[i].hits, cells[i].colour, v);
      }
    }
  }

  void cellRow(const Blurred& blurred, int row, std::vector<float>& out) const {
    const float* cells = blurred.values.data() + 2 * static_cast<std::size_t>(row - blurred.top) * gridWidth;
    for (int i = 0; i < gridWidth; ++i) {
      float* v = &out[4 * static_cast<std::size_t>(i)];
      const float* from = cells + 2 * static_cast<std::size_t>(i);
      if (!(from[0] > 0)) {
        v[0] = v[1] = v[2] = v[3] = 0;
      } else {
        cell(from[0], from[1], v);
      }
    }
  }

  // A pixel of no light (most pixels of most pictures) is the one
  // pixelOfSums gave it once.
  void pixel(const float* v, std::uint16_t* out) const {
    if (v[0] == 0 && v[1] == 0 && v[2] == 0 && v[3] == 0) {
      std::copy(empty, empty + 4, out);
      return;
    }
    pixelOfSums(v, out);
  }

  void pixelOfSums(const float* v, std::uint16_t* out) const {
    const double alpha = v[3];
    const double g = gamma(alpha);
    const double ratio = alpha > 0 ? g / alpha : 0;
    double colour[3];
    double top = 0;
    // At full vibrancy the second term is 0 (v[c] is finite), so its power is not taken.
    const double dull = 1 - s.vibrancy;
    for (int c = 0; c < 3; ++c) {
      colour[c] = s.vibrancy * ratio * v[c] + (dull != 0 ? dull * gamma(v[c]) : 0.0);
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

  // Grid rows toned by cellRow, a few kept in `slots` for the next output
  // rows, which read most of them again: each is toned once a run of rows.
  struct RowCache {
    std::vector<float>* slots;
    std::vector<int> held;  // the grid row in each slot, -1 for none
  };

  // Grid row `row` toned, from the cache or into the slot of its lowest
  // row: an output row reads its rows top down, so that one is no longer
  // needed, and the rows of the next output rows are further down.
  template <class Source>
  const float* tonedRow(const Source& source, int row, RowCache& cache) const {
    std::size_t lowest = 0;
    for (std::size_t i = 0; i < cache.held.size(); ++i) {
      if (cache.held[i] == row) return cache.slots[i].data();
      if (cache.held[i] < cache.held[lowest]) lowest = i;
    }
    cellRow(source, row, cache.slots[lowest]);
    cache.held[lowest] = row;
    return cache.slots[lowest].data();
  }

  // Output row y of the whole picture from the grid rows its taps read.
  template <class Source>
  void outputRow(const Source& source, int y, RowCache& cache, std::vector<float>& sum, std::uint16_t* out) const {
    std::fill(sum.begin(), sum.end(), 0.0f);
    for (const Tap& vertical : down[static_cast<std::size_t>(y)]) {
      const float* cells = tonedRow(source, vertical.cell, cache);
      for (int x = 0; x < width; ++x) {
        float* to = &sum[4 * static_cast<std::size_t>(x)];
        for (const Tap& horizontal : across[static_cast<std::size_t>(x)]) {
          const float w = vertical.weight * horizontal.weight;
          const float* from = &cells[4 * static_cast<std::size_t>(horizontal.cell)];
          for (int c = 0; c < 4; ++c) to[c] += w * from[c];
        }
      }
    }
    for (int x = 0; x < width; ++x) pixel(&sum[4 * static_cast<std::size_t>(x)], out + 4 * static_cast<std::size_t>(x));
  }

  // Output rows [first, end) into `image`, whose row 0 is row `top`, on
  // `jobs` threads, their toned grid rows and sums in `scratch`. The threads
  // take runs of rows in turn; a row's bytes are the same whichever takes it.
  template <class Source>
  void outputRows(const Source& source, int first, int end, int top, DensityImage& image, int jobs,
                  ToneScratch& scratch) const {
    const int threads = std::max(1, std::min(jobs, end - first));
    const auto rows = static_cast<std::size_t>(threads);
    const std::size_t slots = cachedRows();
    scratch.cells.resize(std::max(scratch.cells.size(), rows * slots));
    scratch.sums.resize(std::max(scratch.sums.size(), rows));
    for (std::size_t t = 0; t < rows; ++t) {
      for (std::size_t i = 0; i < slots; ++i) scratch.cells[t * slots + i].resize(4 * static_cast<std::size_t>(gridWidth));
      scratch.sums[t].resize(4 * static_cast<std::size_t>(width));
    }
    // Runs of rows: a few for each thread, so that they end together.
    const int run = std::max(1, (end - first + 4 * threads - 1) / (4 * threads));
    std::atomic<int> next{first};
    runFan(threads, threads, [&](int t) {
      const auto own = static_cast<std::size_t>(t);
      RowCache cache{&scratch.cells[own * slots], std::vector<int>(slots, -1)};
      for (int from; (from = next.fetch_add(run)) < end;) {
        for (int y = from; y < std::min(end, from + run); ++y) {
          outputRow(source, y, cache, scratch.sums[own], image.rgba.data() + 4 * static_cast<std::size_t>(y - top) * width);
        }
      }
    });
  }

  // Grid rows the widest output row reads.
  std::size_t cachedRows() const {
    std::size_t most = 1;
    for (const std::vector<Tap>& taps : down) most = std::max(most, taps.size());
    return most;
  }
};

// Output rows the estimator blurs at a time: about estimatorCells cells.
constexpr std::size_t estimatorCells = std::size_t{1} << 23;

int chunkRows(int gridWidth, int k) {
  return static_cast<int>(std::max<std::size_t>(1, estimatorCells / (static_cast<std::size_t>(gridWidth) * k)));
}

}  // namespace

void toneDensityRows(DensityImage& image, const Accumulator& acc, int height, int first, int end,
                     const DensitySettings& s, const PaletteTable& palette, int jobs, ToneScratch& scratch) {
  const int k = s.supersample;
  image.width = acc.width / k;
  image.height = end - first;
  // Every pixel is written below, on the threads that tone its row.
  image.rgba.resize(4 * static_cast<std::size_t>(image.width) * image.height);
  const double perCell = s.quality / (k * k);
  // With no exposure given, the cells at hand are the picture's.
  const double exposure = s.exposure > 0 ? s.exposure : gridExposure(acc, s, jobs);
  Toner toner{s,
              palette,
              taps(image.width, k, s.filter),
              taps(height, k, s.filter),
              exposure > 0 ? 1 / std::log1p(exposure) : 1,
              1 / perCell,
              s.contrast,
              gammaCurve(s.gamma, s.gammaThreshold),
              {s.background[0] / 255.0, s.background[1] / 255.0, s.background[2] / 255.0},
              image.width,
              acc.width};
  const float none[4] = {};
  toner.pixelOfSums(none, toner.empty);
  if (s.estimator <= 0) {
    toner.outputRows(acc, first, end, first, image, jobs, scratch);
    return;
  }
  // The blurred cells that a run of output rows' taps read, a run at a time.
  const Estimator estimator = makeEstimator(s);
  Blurred blurred{scratch.blurred, 0};
  const int run = chunkRows(acc.width, k);
  // The room of a run with the filter's reach on both sides, whatever rows
  // this call tones: a caller's later strips then fit in it.
  const std::size_t most = std::min(static_cast<std::size_t>(run) * k + 2 * static_cast<std::size_t>(filterReach(k, s.filter)),
                                    static_cast<std::size_t>(height) * k);
  scratch.blurred.reserve(2 * most * static_cast<std::size_t>(acc.width));
  for (int from = first; from < end; from += run) {
    const int to = std::min(end, from + run);
    blurred.top = toner.down[static_cast<std::size_t>(from)].front().cell;
    const int bottom = toner.down[static_cast<std::size_t>(to - 1)].back().cell + 1;
    estimateRows(scratch.blurred, estimator, acc, height * k, blurred.top, bottom, jobs);
    toner.outputRows(blurred, from, to, first, image, jobs, scratch);
  }
}

DensityImage toneDensity(const Accumulator& acc, const DensitySettings& s, const PaletteTable& palette, int jobs) {
  DensityImage image;
  ToneScratch scratch;
  const int height = acc.height / s.supersample;
  toneDensityRows(image, acc, height, 0, height, s, palette, jobs, scratch);
  return image;
}

int toneMargin(const DensitySettings& s) { return filterReach(s.supersample, s.filter) + estimatorReach(s); }

GridRows stripGridRows(int height, int first, int end, const DensitySettings& s) {
  const int k = s.supersample;
  const int margin = toneMargin(s);
  return {std::max(0, first * k - margin), std::min(height * k, end * k + margin)};
}

std::size_t toneBytes(int width, int rows, const DensitySettings& s, int jobs) {
  const int k = s.supersample;
  const std::size_t gridWidth = static_cast<std::size_t>(width) * k;
  // A thread's toned grid rows: those the widest output row's taps read.
  const std::size_t cached = static_cast<std::size_t>(k) + 2 * static_cast<std::size_t>(filterReach(k, s.filter));
  const std::size_t scratch = 4 * sizeof(float) * (cached * gridWidth + static_cast<std::size_t>(width));
  std::size_t bytes = scratch * static_cast<std::size_t>(std::max(jobs, 1));
  if (s.estimator > 0) {
    const std::size_t blurredRows =
        static_cast<std::size_t>(std::min(rows, chunkRows(static_cast<int>(gridWidth), k))) * k +
        2 * static_cast<std::size_t>(filterReach(k, s.filter));
    bytes += blurredRows * gridWidth * 2 * sizeof(float);
  }
  return bytes;
}
