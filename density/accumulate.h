#pragma once

#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "density/settings.h"
#include "ifs/params.h"

// Per cell of the supersampled grid, two 32-bit words: the hits, and the sum
// of the colour coordinate's steps (0 ... paletteSteps - 1) over them; the
// palette is looked up with their mean when the picture is toned. 8 bytes a
// cell, 8 K^2 bytes an output pixel: half of a count with three colour sums,
// and faster to fill (the sampling is bound by random memory access).
// Adds saturate at the words' top, so they stay exact and order-free up to
// 2^32 / paletteSteps = 16.7 million hits a cell, and a cell past that
// keeps its top value instead of wrapping round to dark.
struct Cell {
  std::uint32_t hits = 0;
  std::uint32_t colour = 0;
};

constexpr std::uint32_t cellTop = 0xFFFFFFFFu;

inline void addHit(Cell& cell, std::uint32_t colour) {
  // Both words in one 64-bit add, the hits below: exact unless the hits are
  // at the top (their carry would reach the colour) or the colour carries
  // out; only then the saturating adds.
  static_assert(sizeof(Cell) == 8 && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
                "a cell is one 64-bit word with the hits in its low half");
  std::uint64_t both;
  std::memcpy(&both, &cell, sizeof both);
  std::uint64_t sum;
  if (__builtin_expect(!__builtin_add_overflow(both, std::uint64_t{colour} << 32 | 1, &sum) &&
                           static_cast<std::uint32_t>(both) != cellTop,
                       1)) {
    std::memcpy(static_cast<void*>(&cell), &sum, sizeof sum);
    return;
  }
  cell.hits += cell.hits != cellTop;
  const std::uint64_t total = std::uint64_t{cell.colour} + colour;
  cell.colour = total < cellTop ? static_cast<std::uint32_t>(total) : cellTop;
}

// The supersampled grid, row 0 at the top, or the band of its rows
// [top, top + height) that a strip of the picture holds.
struct Accumulator {
  int width = 0, height = 0;
  std::vector<Cell> cells;
  int top = 0;
};

// Adds `from` into `into` cell by cell (the same size), saturating: a picture
// drawn in parts adds up to the one drawn whole.
void addAccumulator(Accumulator& into, const Accumulator& from);

// The same for `count` cells from `from` on.
void addCells(Cell* into, const Cell* from, std::size_t count);

// Cells whose hits or colour sum reached the top: their colour is not exact.
std::size_t saturatedCells(const Accumulator& acc);

// How the threads' plots reach the grid: each thread adds its own at once
// into a copy of the grid of its own, the copies then added up (copies); or
// all threads gather them by band of a shared grid and add a band's at a
// time (bands). `chosen` picks as plotForm does.
enum class PlotForm { chosen, copies, bands };

// The form sampleDensity takes for a grid `gridWidth` cells wide and `rows`
// rows high, on `jobs` threads drawing `samples` samples: by the grid's size,
// and by whether the samples pay for a copy a thread.
PlotForm plotForm(int gridWidth, int rows, int jobs, std::uint64_t samples);

// Bytes sampleDensity allocates for a width x height picture with `jobs`
// threads, the accumulator it returns included: known before anything is
// allocated.
std::size_t accumulatorBytes(int width, int height, const DensitySettings& settings, int jobs);

// The same for `rows` rows of a grid `gridWidth` cells wide, `samples`
// drawn into it, in `form`.
std::size_t gridBytes(int gridWidth, int rows, int jobs, std::uint64_t samples, PlotForm form = PlotForm::chosen);

// Gives back the grids and buckets sampleDensity keeps for its threads from
// one picture to the next: for a caller that holds on to one picture and
// draws no more for a while.
void releaseSampleRoom();

// Called on the calling thread a few times a second while samples are drawn.
using SampleProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// Batches [first, end) of a picture's; the default is all of them. With
// `onto`, the grid holds the picture's batches before `first` already and
// these are added to them.
struct BatchRange {
  std::uint64_t first = 0;
  std::uint64_t end = UINT64_MAX;
  bool onto = false;
};

// Samples in batches `range` of a picture's `samples`.
std::uint64_t samplesIn(std::uint64_t samples, BatchRange range);

// Rows [first, end) of the grid (clipped to it); the default is all of them.
struct GridRows {
  int first = 0;
  int end = INT_MAX;
};

// Draws the samples of `set` into `acc` (made K width x
// K height, cleared), on `jobs` threads. The cells are the same for any
// number of jobs. With `rows`, acc holds only those rows of the grid (its
// top the first), each cell as the whole grid has it: every sample is
// drawn, and those that land elsewhere are left out. Returns false when
// `stop` became true meanwhile: `acc` then holds the whole batches from
// `range.first` that progress's last call counts, and no part of another.
// `form` is for
// measuring the forms against each other: the cells are the same in any.
bool sampleDensity(Accumulator& acc, const ParamList& set, int width,
                   int height, const DensitySettings& settings, int jobs,
                   const SampleProgress& progress = {}, const std::atomic<bool>* stop = nullptr,
                   BatchRange range = {}, GridRows rows = {}, PlotForm form = PlotForm::chosen);
