#include "density/exposure.h"

#include <algorithm>
#include <cmath>

#include "fan/fan.h"

namespace {

constexpr std::uint32_t exactHits = 1u << 16;
constexpr int binsAnOctave = 256;
// Octaves from exactHits to the top of a cell's word.
constexpr int logBins = 16 * binsAnOctave;

std::size_t binOf(std::uint32_t hits) {
  if (hits < exactHits) return hits;
  const double octaves = std::log2(static_cast<double>(hits) / exactHits);
  return exactHits + std::min(logBins - 1, static_cast<int>(octaves * binsAnOctave));
}

// The fewest hits of a bin: its own count, or the bottom of its span.
double hitsOf(std::size_t bin) {
  if (bin < exactHits) return static_cast<double>(bin);
  return exactHits * std::exp2(static_cast<double>(bin - exactHits) / binsAnOctave);
}

void countRows(HitCounts& counts, const Accumulator& acc, int first, int end) {
  counts.counts.resize(exactHits + logBins);
  for (int row = first; row < end; ++row) {
    const Cell* cells = acc.cells.data() + static_cast<std::size_t>(row - acc.top) * acc.width;
    for (int i = 0; i < acc.width; ++i) {
      if (cells[i].hits == 0) continue;
      ++counts.counts[binOf(cells[i].hits)];
      ++counts.lit;
    }
  }
}

// Rows a thread counts at least: below that, its counts take longer to add up than its rows.
constexpr std::size_t cellsAThread = std::size_t{1} << 18;

}  // namespace

void countHits(HitCounts& counts, const Accumulator& acc, int first, int end, int jobs) {
  first = std::max(first, acc.top);
  end = std::max(first, std::min(end, acc.top + acc.height));
  const std::size_t cells = static_cast<std::size_t>(end - first) * static_cast<std::size_t>(acc.width);
  const int threads = static_cast<int>(std::clamp<std::size_t>(cells / cellsAThread, 1, static_cast<std::size_t>(std::max(jobs, 1))));
  if (threads == 1) {
    countRows(counts, acc, first, end);
    return;
  }
  // Counts are sums: each thread's rows counted apart add up to the same.
  std::vector<HitCounts> parts(static_cast<std::size_t>(threads));
  runFan(threads, threads, [&](int t) {
    const auto rows = static_cast<std::int64_t>(end - first);
    countRows(parts[static_cast<std::size_t>(t)], acc, first + static_cast<int>(rows * t / threads),
              first + static_cast<int>(rows * (t + 1) / threads));
  });
  counts.counts.resize(exactHits + logBins);
  for (const HitCounts& part : parts) {
    for (std::size_t bin = 0; bin < part.counts.size(); ++bin) counts.counts[bin] += part.counts[bin];
    counts.lit += part.lit;
  }
}

double countedExposure(const HitCounts& counts, const DensitySettings& s) {
  if (counts.lit == 0) return 0;
  // The first bin at or past the percentile's rank among the lit cells.
  const auto rank = static_cast<std::uint64_t>(std::ceil(exposurePercentile * static_cast<double>(counts.lit)));
  std::uint64_t below = 0;
  std::size_t bin = 1;
  for (; bin < counts.counts.size(); ++bin) {
    below += counts.counts[bin];
    if (below >= rank) break;
  }
  const double perCell = s.quality / (s.supersample * s.supersample);
  return hitsOf(std::min(bin, counts.counts.size() - 1)) / perCell;
}

double gridExposure(const Accumulator& acc, const DensitySettings& s, int jobs) {
  HitCounts counts;
  countHits(counts, acc, acc.top, acc.top + acc.height, jobs);
  return countedExposure(counts, s);
}
