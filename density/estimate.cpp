#include "density/estimate.h"

#include <algorithm>
#include <cmath>

#include "fan/fan.h"

namespace {

// The kernels of cells of fewer hits than this are looked up; past it the
// radius is worked out for each cell.
constexpr std::uint32_t tabledHits = 1u << 16;

// The kernel of a cell of n hits: its radius in steps.
int kernelStep(double widest, double least, double curve, double hits) {
  const double radius = std::max(least, widest / std::pow(hits + 1, curve));
  return static_cast<int>(std::lround(radius * radiusSteps));
}

int kernelStep(const DensitySettings& s, double hits) {
  return kernelStep(s.estimator, s.estimatorMin, s.estimatorCurve, hits);
}

// The cells within r = `step` / radiusSteps of the centre, weighted
// exp(-4.5 d^2 / r^2) (a standard deviation of r / 3), summing to 1. A
// standard deviation of r / 2 blurred more and came out further from the
// reference pictures (estimate_test.cpp).
std::vector<Estimator::Row> kernel(int step) {
  const double r = static_cast<double>(step) / radiusSteps;
  const int reach = step / radiusSteps;
  std::vector<Estimator::Row> rows;
  double sum = 0;
  std::vector<std::vector<double>> weights;
  for (int dy = -reach; dy <= reach; ++dy) {
    int half = 0;
    while ((half + 1) * (half + 1) + dy * dy <= r * r) ++half;
    std::vector<double> row;
    for (int dx = -half; dx <= half; ++dx) {
      row.push_back(r > 0 ? std::exp(-4.5 * (dx * dx + dy * dy) / (r * r)) : 1);
      sum += row.back();
    }
    rows.push_back({dy, half, {}});
    weights.push_back(row);
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    for (const double w : weights[i]) rows[i].weights.push_back(static_cast<float>(w / sum));
  }
  return rows;
}

}  // namespace

Estimator makeEstimator(const DensitySettings& s) {
  Estimator e;
  // Off, every cell keeps its own kernel of radius 0. A cell of one hit
  // takes the widest kernel: n = 0 spreads nothing.
  const int widest = s.estimator > 0 ? kernelStep(s, 1) : 0;
  for (int step = 0; step <= widest; ++step) e.kernels.push_back(kernel(step));
  e.reach = widest / radiusSteps;
  e.byHits.push_back(0);
  const int densest = s.estimator > 0 ? static_cast<int>(std::lround(s.estimatorMin * radiusSteps)) : 0;
  for (std::uint32_t n = 1; n < tabledHits; ++n) {
    e.byHits.push_back(static_cast<std::uint16_t>(std::min(kernelStep(s, n), widest)));
    if (e.byHits.back() <= densest) break;
  }
  e.dense = e.byHits.back();
  e.radius = s.estimator;
  e.least = s.estimatorMin;
  e.curve = s.estimatorCurve;
  return e;
}

int estimatorReach(const DensitySettings& s) { return s.estimator > 0 ? kernelStep(s, 1) / radiusSteps : 0; }

void estimateRows(std::vector<float>& out, const Estimator& e, const Accumulator& acc, int gridHeight,
                  int first, int end, int jobs) {
  const int width = acc.width;
  const int rows = std::max(end - first, 0);
  out.assign(2 * static_cast<std::size_t>(width) * static_cast<std::size_t>(rows), 0.0f);
  if (rows == 0) return;
  // A table that ends before tabledHits ends at the narrowest kernel.
  const bool worked = e.byHits.size() == tabledHits;
  const auto kernelOf = [&e, worked](std::uint32_t hits) -> const std::vector<Estimator::Row>& {
    if (hits < e.byHits.size()) return e.kernels[e.byHits[hits]];
    if (!worked) return e.kernels[static_cast<std::size_t>(e.dense)];
    return e.kernels[static_cast<std::size_t>(
        std::min(kernelStep(e.radius, e.least, e.curve, hits), static_cast<int>(e.kernels.size()) - 1))];
  };
  // Each thread takes bands of target rows and walks every source row that
  // reaches one, top down: a target cell adds its sources in the same order
  // whatever band it falls in.
  const int threads = std::max(1, jobs);
  const int band = std::max(2 * e.reach + 1, (rows + 4 * threads - 1) / (4 * threads));
  const int bands = (rows + band - 1) / band;
  runFan(bands, threads, [&](int b) {
    const int low = first + b * band, high = std::min(end, low + band);
    const int from = std::max({low - e.reach, 0, acc.top});
    const int to = std::min({high + e.reach, gridHeight, acc.top + acc.height});
    for (int s = from; s < to; ++s) {
      const Cell* cells = acc.cells.data() + static_cast<std::size_t>(s - acc.top) * width;
      for (int x = 0; x < width; ++x) {
        const Cell cell = cells[x];
        if (cell.hits == 0) continue;
        const auto hits = static_cast<float>(cell.hits);
        const auto colour = static_cast<float>(cell.colour);
        for (const Estimator::Row& row : kernelOf(cell.hits)) {
          const int t = s + row.dy;
          if (t < low || t >= high) continue;
          float* target = out.data() + 2 * static_cast<std::size_t>(t - first) * width;
          const int x0 = std::max(0, x - row.half), x1 = std::min(width - 1, x + row.half);
          const float* w = row.weights.data() + (x0 - (x - row.half));
          float* sum = target + 2 * static_cast<std::size_t>(x0);
          for (int c = x0; c <= x1; ++c, ++w, sum += 2) {
            sum[0] += *w * hits;
            sum[1] += *w * colour;
          }
        }
      }
    }
  });
}
