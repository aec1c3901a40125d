#include "density/accumulate.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <vector>

#include "density/sample.h"
#include "density/walk.h"
#include "fan/fan.h"
#include "fan/pool.h"

namespace {

// The forms of plotting (PlotForm). Grids up to cacheBytes, within a
// core's share of the caches, are drawn into a copy a thread, each plot
// added as soon as the walk hands on its stretch (walkRounds), the copies
// added up on every thread at the end. Grids up to copiesBytes are drawn
// the same way into copies in memory when the picture has samples enough
// to pay for clearing and adding them: at least copiesSamples a cell for
// each thread. One thread always draws so, into the grid itself: a plot
// added at once costs less than one gathered. Other grids are shared, in bands of 2^shift
// cells (at least 128 KB, a quarter of a core's L2 cache). Each thread
// gathers its plots by band, and adds a band's bucket of plots when it
// holds bucketEntries: adding thousands of plots to one band at a time
// turns most cache misses into hits. It takes a band's lock to add, if no
// other thread holds it, else it walks on, and waits only when the bucket
// is twice as full. On grids of more than maxBands bands of 128 KB the bands
// grow, so that the buckets take at most maxBands * 32 KB a thread. The
// crossovers are measured (density_bench, docs/performance.md).
constexpr std::size_t cacheBytes = std::size_t{4} << 20;
// Copies of 2560 x 1440 (29.5 MB) drew 1.3 times as fast as the bands on
// 15 jobs at quality 100, copies of 3840 x 2160 (66 MB) half as fast: past
// the size of the L3 cache the copies' misses go to memory, 15 at a time.
constexpr std::size_t copiesBytes = std::size_t{32} << 20;
constexpr double copiesSamples = 0.5;
constexpr int minShift = 14, maxShift = 24;  // a bucket entry keeps 24 bits of the cell
constexpr std::size_t maxBands = 512;
constexpr std::size_t bucketEntries = 4096;
// Entries a flush looks ahead to fetch their cells: a band's cells come
// from memory, and 16 entries ahead was too short a time for them (4096
// entries and 64 ahead took 6 % less time on 15 jobs at 3840 x 2160).
// A slot past the bucket's count holds whatever an earlier picture left
// there, so its cell is taken no further than the band's last.
constexpr std::size_t flushAhead = 64;
// A band's bucket takes room for twice bucketEntries and flushAhead more,
// which the flush reads ahead into (never outside); the room above also
// keeps the buckets off a power-of-two distance, where every bucket's next
// slot would fall in the same set of the caches and they would evict each
// other.
constexpr std::size_t bucketStride = 2 * bucketEntries + flushAhead;
constexpr std::chrono::milliseconds reportEvery{250};

struct Plan {
  std::size_t cells;
  PlotForm form;
  int shift;
  std::size_t bands;
};

Plan plan(int gridWidth, int gridHeight, int jobs, std::uint64_t samples, PlotForm form) {
  const std::size_t cells = static_cast<std::size_t>(gridWidth) * gridHeight;
  int shift = minShift;
  while (shift < maxShift && (cells >> shift) >= maxBands) ++shift;
  return {cells, form == PlotForm::chosen ? plotForm(gridWidth, gridHeight, jobs, samples) : form, shift,
          ((cells - 1) >> shift) + 1};
}

// A plot as a bucket holds it: the cell's place in its band above the colour step.
static_assert(paletteSteps == 256, "a bucket entry keeps the colour step in its low byte");
constexpr std::uint32_t entry(std::size_t cell, int shift, std::uint32_t colour) {
  return static_cast<std::uint32_t>((cell & ((std::size_t{1} << shift) - 1)) << 8) | colour;
}

// A cell that has taken at most safeHits hits is below the top of both
// words whatever their colours, and so is every cell of a grid or band that
// has taken at most that many: there a plain 64-bit add of both words (the
// hits in the low half) gives what addHit's saturating one gives.
constexpr std::uint64_t safeHits = cellTop / (paletteSteps - 1);

inline void addHitBelowTop(Cell& cell, std::uint32_t colour) {
  std::uint64_t both;
  std::memcpy(&both, &cell, sizeof both);
  both += std::uint64_t{colour} << 32 | 1;
  std::memcpy(static_cast<void*>(&cell), &both, sizeof both);
}

struct Work {
  const ParamList& set;
  MapTable table;
  Landing land;
  std::uint64_t seed, setKey, samples, end;
  const std::atomic<bool>* stop;
  // A strip keeps the cells [first, first + cells) of the whole grid's.
  bool strip;
  std::size_t first, cells;
  std::atomic<std::uint64_t> next{0}, done{0};
};

// Walks batches until none is left: with plot(cell, colour) while the grid
// may still take `plots` without reaching the top of any cell's words, then
// with nearTop(cell, colour). Each batch is walked one way or the other.
// A strip's plots are of its own cells.
template <class Plot, class NearTop>
void drawBatches(Work& work, std::uint64_t plots, Plot&& plot, NearTop&& nearTop) {
  std::uint64_t taken = 0;
  const auto walk = [&work](const Generator& g, std::uint64_t samples, auto& to) {
    if (!work.strip) {
      walkBatch(work.table, work.land, work.set, g, samples, to);
      return;
    }
    // A cell is row * width + column, column < width: it is in the strip's
    // rows exactly when it is in the strip's range of cells.
    const std::size_t first = work.first, cells = work.cells;
    walkBatch(work.table, work.land, work.set, g, samples, [&to, first, cells](std::size_t cell, std::uint32_t colour) {
      const std::size_t at = cell - first;
      if (at < cells) to(at, colour);
    });
  };
  for (;;) {
    if (work.stop && work.stop->load(std::memory_order_relaxed)) return;
    const std::uint64_t batch = work.next.fetch_add(1, std::memory_order_relaxed);
    if (batch >= work.end) return;
    const std::uint64_t samples = batchSamples(work.samples, batch);
    const Generator g = batchGenerator(work.seed, work.setKey, batch);
    taken += samples;
    if (taken <= plots) {
      walk(g, samples, plot);
    } else {
      walk(g, samples, nearTop);
    }
    work.done.fetch_add(samples, std::memory_order_relaxed);
  }
}

// `held`: the most hits a cell of `cells` has already.
void drawDirect(Work& work, Cell* cells, std::uint64_t held) {
  drawBatches(
      work, safeHits - std::min(held, safeHits), [cells](std::size_t cell, std::uint32_t colour) { addHitBelowTop(cells[cell], colour); },
      [cells](std::size_t cell, std::uint32_t colour) { addHit(cells[cell], colour); });
}

// A band of the shared grid: its lock, the plots added to it so far, and
// whether its cells still hold an earlier picture's, to be cleared by the
// first thread that adds to it (all under the lock): the threads clear the
// grid side by side. A cache line each, so that threads adding to
// neighbouring bands do not take each other's lines.
struct alignas(64) Band {
  std::mutex lock;
  std::uint64_t plots = 0;
  bool clear = false;
};

// Gathers plots by band into acc, shared with the other threads, thread
// `thread` of `threads`.
void drawGathered(Work& work, Accumulator& acc, std::vector<Band>& shared, const Plan& p,
                  std::vector<std::uint32_t>& buckets, int thread, int threads) {
  const std::size_t bands = p.bands;
  const int shift = p.shift;
  // The buckets' slots are written before they are read: clearing them
  // would cost as much traffic as the plots they hold.
  if (buckets.size() < bands * bucketStride) buckets.resize(bands * bucketStride);
  // Each band's next free slot, and the slot at which the next try to add
  // its bucket is due: bucketEntries, then every eighth of it more, and at
  // twice bucketEntries the thread waits for the band.
  struct Slots {
    std::uint32_t* next;
    std::uint32_t* due;
  };
  std::vector<Slots> slots(bands);
  const auto start = [&](std::size_t band) { return buckets.data() + band * bucketStride; };
  for (std::size_t band = 0; band < bands; ++band) slots[band] = {start(band), start(band) + bucketEntries};
  const auto flush = [&](std::size_t band, bool wait) {
    std::unique_lock<std::mutex> hold(shared[band].lock, std::try_to_lock);
    if (!hold.owns_lock()) {
      if (!wait) {
        slots[band].due += bucketEntries / 8;
        return;
      }
      hold.lock();
    }
    Cell* cells = acc.cells.data() + (band << shift);
    const std::uint32_t* bucket = start(band);
    const auto count = static_cast<std::size_t>(slots[band].next - bucket);
    const std::size_t last = std::min(std::size_t{1} << shift, p.cells - (band << shift)) - 1;
    // Fetching the cells a little ahead keeps more misses in flight than
    // the core would by itself.
    const auto add = [&](auto&& addTo) {
      for (std::size_t i = 0; i < count; ++i) {
        __builtin_prefetch(&cells[std::min<std::size_t>(bucket[i + flushAhead] >> 8, last)], 1);
        addTo(cells[bucket[i] >> 8], bucket[i] & 0xFF);
      }
    };
    Band& b = shared[band];
    if (b.clear) {
      std::fill_n(cells, last + 1, Cell{});
      b.clear = false;
    }
    b.plots += count;
    if (b.plots <= safeHits) {
      add(addHitBelowTop);
    } else {
      add(addHit);
    }
    slots[band] = {start(band), start(band) + bucketEntries};
  };
  const auto gather = [&](std::size_t cell, std::uint32_t colour) {
    const std::size_t band = cell >> shift;
    Slots& slot = slots[band];
    *slot.next++ = entry(cell, shift, colour);
    if (slot.next == slot.due) flush(band, slot.due == start(band) + 2 * bucketEntries);
  };
  // The bands count their plots themselves.
  drawBatches(work, UINT64_MAX, gather, gather);
  // The threads end at about the same time: each adds its last buckets
  // from a band of its own on, so that they do not queue for the same locks.
  const std::size_t from = bands * static_cast<std::size_t>(thread) / static_cast<std::size_t>(threads);
  for (std::size_t i = 0; i < bands; ++i) flush((from + i) % bands, true);
}

// Vectors of T for the threads, kept from one picture (or strip) to the
// next and taken on the calling thread, with an eighth more room than asked
// so that the next strip's, a little larger, fits too. Made afresh on each
// thread, a thread could be given another heap than the last picture's
// thread had, which then grew by a set too; made afresh on this one, they
// went back to the system at the end (glibc trims the top of its heap) and
// their pages were faulted in again, which cost the buckets 40 % of the
// speed on 15 jobs at 3840 x 2160.
template <class T>
Pool<std::vector<T>>& threadRoom() {
  static Pool<std::vector<T>> pool;
  return pool;
}

template <class T>
struct RoomLease : Lease<std::vector<T>> {
  RoomLease(std::size_t count, std::size_t entries) : Lease<std::vector<T>>(threadRoom<T>(), count) {
    for (std::vector<T>& room : this->all()) {
      if (room.capacity() < entries) room.reserve(entries + entries / 8);
    }
  }
  std::vector<T>& of(int thread) { return (*this)[static_cast<std::size_t>(thread)]; }
};

}  // namespace

void releaseSampleRoom() {
  threadRoom<Cell>().clear();
  threadRoom<std::uint32_t>().clear();
}

void addAccumulator(Accumulator& into, const Accumulator& from) {
  addCells(into.cells.data(), from.cells.data(), into.cells.size());
}

void addCells(Cell* into, const Cell* from, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const Cell& cell = from[i];
    Cell& sum = into[i];
    const std::uint64_t hits = std::uint64_t{sum.hits} + cell.hits;
    const std::uint64_t colour = std::uint64_t{sum.colour} + cell.colour;
    sum.hits = static_cast<std::uint32_t>(std::min<std::uint64_t>(hits, cellTop));
    sum.colour = static_cast<std::uint32_t>(std::min<std::uint64_t>(colour, cellTop));
  }
}

std::size_t saturatedCells(const Accumulator& acc) {
  return static_cast<std::size_t>(std::count_if(acc.cells.begin(), acc.cells.end(), [](Cell cell) {
    return cell.hits == cellTop || cell.colour == cellTop;
  }));
}

PlotForm plotForm(int gridWidth, int rows, int jobs, std::uint64_t samples) {
  const std::size_t cells = static_cast<std::size_t>(gridWidth) * static_cast<std::size_t>(std::max(rows, 0));
  if (cells * sizeof(Cell) <= cacheBytes) return PlotForm::copies;
  if (jobs <= 1) return PlotForm::copies;
  const bool paid = static_cast<double>(samples) >= copiesSamples * static_cast<double>(cells) * jobs;
  return cells * sizeof(Cell) <= copiesBytes && paid ? PlotForm::copies : PlotForm::bands;
}

std::size_t gridBytes(int gridWidth, int rows, int jobs, std::uint64_t samples, PlotForm form) {
  const Plan p = plan(gridWidth, rows, jobs, samples, form);
  const auto threads = static_cast<std::size_t>(std::max(jobs, 1));
  if (p.form != PlotForm::bands) return p.cells * sizeof(Cell) * threads;
  return p.cells * sizeof(Cell) + threads * p.bands * bucketStride * sizeof(std::uint32_t);
}

std::size_t accumulatorBytes(int width, int height, const DensitySettings& settings, int jobs) {
  return gridBytes(width * settings.supersample, height * settings.supersample, jobs,
                   sampleCount(settings.quality, width, height));
}

std::uint64_t samplesIn(std::uint64_t samples, BatchRange range) {
  const std::uint64_t end = std::min(range.end, batchCount(samples));
  return end > range.first ? (end - range.first - 1) * batchSize + batchSamples(samples, end - 1) : 0;
}

bool sampleDensity(Accumulator& acc, const ParamList& set, int width,
                   int height, const DensitySettings& settings, int jobs,
                   const SampleProgress& progress, const std::atomic<bool>* stop,
                   BatchRange range, GridRows rows, PlotForm form) {
  jobs = std::max(jobs, 1);
  const int gridHeight = height * settings.supersample;
  acc.width = width * settings.supersample;
  acc.top = std::clamp(rows.first, 0, gridHeight);
  acc.height = std::clamp(rows.end, acc.top, gridHeight) - acc.top;
  const std::uint64_t samples = sampleCount(settings.quality, width, height);
  const std::uint64_t end = std::min(range.end, batchCount(samples));
  const std::uint64_t total = samplesIn(samples, range);
  // The form by the samples this call draws: with fewer than the whole
  // picture's it takes no more room than gridBytes counted.
  const Plan p = plan(acc.width, acc.height, jobs, total, form);
  const bool banded = p.form == PlotForm::bands;
  // A shared grid that has the room already is cleared band by band by the
  // threads, and one that thread 0 draws into by that thread, beside the
  // others clearing their copies; any other is cleared here.
  const bool drawn = set.count > 0 && p.cells > 0;
  const bool clearInBands = !range.onto && banded && drawn && acc.cells.capacity() >= p.cells;
  const bool clearOnThread0 = !range.onto && !banded && drawn;
  // The most hits a cell holds already: its adds below the top are counted from there.
  const std::uint64_t held = range.onto ? std::min(range.first * batchSize, samples) : 0;
  if (clearInBands || range.onto) {
    acc.cells.resize(p.cells);
  } else if (!clearOnThread0) {
    acc.cells.assign(p.cells, Cell{});
  }

  // Where a point lands is the whole grid's business; the strip takes its rows.
  Work work{set,
            mapTable(set, settings.colorSpeed),
            landing(set, acc.width, gridHeight, settings.fit),
            settings.seed,
            setKey(set),
            samples,
            end,
            stop,
            acc.height < gridHeight,
            static_cast<std::size_t>(acc.top) * static_cast<std::size_t>(acc.width),
            p.cells};
  work.next = range.first;
  const std::function<void()> report = [&] {
    if (progress) progress(work.done.load(std::memory_order_relaxed), total);
  };

  if (!drawn) {
    // No map, or no row: nothing lands.
  } else if (banded) {
    std::vector<Band> shared(p.bands);
    for (Band& band : shared) {
      band.clear = clearInBands;
      band.plots = held;
    }
    threadRoom<Cell>().clear();  // one form's room kept at most: see below
    RoomLease<std::uint32_t> buckets(static_cast<std::size_t>(jobs), p.bands * bucketStride);
    runFanReporting(jobs, jobs, [&](int t) { drawGathered(work, acc, shared, p, buckets.of(t), t, jobs); }, report, reportEvery);
  } else {
    // Thread 0 draws into acc itself, each other into a copy it clears.
    // Then each thread adds every copy's share of the cells into acc's.
    // The buckets kept from pictures drawn in bands are freed: a window that
    // plays in bands and sharpens in copies would otherwise hold both.
    threadRoom<std::uint32_t>().clear();
    RoomLease<Cell> copies(static_cast<std::size_t>(jobs - 1), p.cells);
    runFanReporting(
        jobs, jobs,
        [&](int t) {
          if (t > 0) {
            copies.of(t - 1).assign(p.cells, Cell{});
          } else if (clearOnThread0) {
            acc.cells.assign(p.cells, Cell{});
          }
          drawDirect(work, t == 0 ? acc.cells.data() : copies.of(t - 1).data(), t == 0 ? held : 0);
        },
        report, reportEvery);
    if (jobs > 1) {
      const auto parts = static_cast<std::size_t>(jobs);
      runFan(jobs, jobs, [&](int t) {
        const std::size_t from = p.cells * static_cast<std::size_t>(t) / parts;
        const std::size_t to = p.cells * static_cast<std::size_t>(t + 1) / parts;
        for (int c = 1; c < jobs; ++c) addCells(acc.cells.data() + from, copies.of(c - 1).data() + from, to - from);
      });
    }
  }
  report();
  return !(stop && stop->load());
}
