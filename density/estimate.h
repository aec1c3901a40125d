#pragma once

#include <cstdint>
#include <vector>

#include "density/accumulate.h"
#include "density/settings.h"

// Density estimation: an adaptive blur of the grid before it is toned. A
// cell of n hits spreads its hits and colour sum over a Gaussian of radius
// r = max(min, max / (n + 1)^curve) cells (standard deviation r / 3, cut at
// r), so sparse cells lose their grain and dense ones stay sharp. Light
// that would land past the grid's edge is left out, as the filter leaves
// such cells out.
struct Estimator {
  // A row of a kernel: the weights of columns -half ... half of row dy.
  struct Row {
    int dy, half;
    std::vector<float> weights;
  };
  // The kernels by radius in steps of 1 / radiusSteps cell: radius 0 (or
  // under a cell) keeps the cell as it is.
  std::vector<std::vector<Row>> kernels;
  // The kernel of a cell of n hits, for the n below its size; past it, every
  // cell takes `dense`.
  std::vector<std::uint16_t> byHits;
  int dense = 0;
  double radius = 0, least = 0, curve = 0;  // --estimator, --estimator-min, --estimator-curve
  int reach = 0;  // rows and columns the widest kernel reaches past its cell
};

constexpr int radiusSteps = 16;

// The kernels the settings' --estimator, --estimator-min and
// --estimator-curve give; when the estimator is off, one that keeps each
// cell as it is.
Estimator makeEstimator(const DensitySettings& settings);

// Rows of the grid past a cell's own that the estimator reads or writes:
// makeEstimator(settings).reach, without making the kernels.
int estimatorReach(const DensitySettings& settings);

// Grid rows [first, end) of a grid `gridHeight` rows high, blurred: two
// floats a cell (hits, colour sum) into `out`, resized. `acc` holds every
// row of the grid within estimator.reach of them. The same numbers for any
// jobs: each row is added up by one thread, its sources in row order.
void estimateRows(std::vector<float>& out, const Estimator& estimator, const Accumulator& acc, int gridHeight,
                  int first, int end, int jobs);
