#include "density/exposure.h"

#include <algorithm>
#include <cmath>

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

}  // namespace

void countHits(HitCounts& counts, const Accumulator& acc, int first, int end) {
  counts.counts.resize(exactHits + logBins);
  first = std::max(first, acc.top);
  end = std::min(end, acc.top + acc.height);
  for (int row = first; row < end; ++row) {
    const Cell* cells = acc.cells.data() + static_cast<std::size_t>(row - acc.top) * acc.width;
    for (int i = 0; i < acc.width; ++i) {
      if (cells[i].hits == 0) continue;
      ++counts.counts[binOf(cells[i].hits)];
      ++counts.lit;
    }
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

double gridExposure(const Accumulator& acc, const DensitySettings& s) {
  HitCounts counts;
  countHits(counts, acc, acc.top, acc.top + acc.height);
  return countedExposure(counts, s);
}
