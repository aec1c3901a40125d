#include "density/accumulate.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "density/sample.h"

namespace {

// Grids up to privateBytes are drawn into a copy a thread, added up at the
// end, with each plot added at once: they stay in the caches, and the
// threads never wait for each other. Larger grids are shared, in bands of
// 2^shift cells (at least 128 KB, a quarter of a core's L2 cache). Each
// thread gathers its plots by band, and adds a band's bucket of plots when
// it holds bucketEntries: adding thousands of plots to one band at a time
// turns most cache misses into hits. It takes a band's lock to add, if no
// other thread holds it, else it walks on, and waits only when the bucket
// is twice as full. On grids of more than maxBands bands of 128 KB the bands
// grow, so that the buckets take at most maxBands * 32 KB a thread.
// Measured single-threaded on the fern: at 500 x 500 direct adds draw about
// 1.5 times as fast as gathering, at 3840 x 2160 gathering twice as fast as
// direct adds.
constexpr std::size_t privateBytes = std::size_t{4} << 20;
constexpr int minShift = 14, maxShift = 24;  // a bucket entry keeps 24 bits of the cell
constexpr std::size_t maxBands = 512;
constexpr std::size_t bucketEntries = 4096;
// A band's bucket takes room for twice bucketEntries and one cache line
// more: at a power-of-two distance every bucket's next slot would fall in
// the same set of the caches, and the buckets would evict each other.
constexpr std::size_t bucketStride = 2 * bucketEntries + 64 / sizeof(std::uint32_t);
// Entries a flush looks ahead to fetch their cells; the slots past a full
// bucket's end are the cache line of room above, so never read outside.
constexpr std::size_t flushAhead = 16;

struct Plan {
  std::size_t cells;
  bool shared;
  int shift;
  std::size_t bands;
};

Plan plan(int gridWidth, int gridHeight) {
  const std::size_t cells = static_cast<std::size_t>(gridWidth) * gridHeight;
  int shift = minShift;
  while (shift < maxShift && (cells >> shift) >= maxBands) ++shift;
  return {cells, cells * sizeof(Cell) > privateBytes, shift, ((cells - 1) >> shift) + 1};
}

// A plot as a bucket holds it: the cell's place in its band above the colour step.
static_assert(paletteSteps == 256, "a bucket entry keeps the colour step in its low byte");
constexpr std::uint32_t entry(std::size_t cell, int shift, std::uint32_t colour) {
  return static_cast<std::uint32_t>((cell & ((std::size_t{1} << shift) - 1)) << 8) | colour;
}

struct Work {
  const ParamList& set;
  MapTable table;
  Landing land;
  std::uint64_t seed, frame, samples, end;
  const std::atomic<bool>* stop;
  std::atomic<std::uint64_t> next{0}, done{0};
};

template <class Plot>
void drawBatches(Work& work, Plot&& plot) {
  for (;;) {
    if (work.stop && work.stop->load(std::memory_order_relaxed)) return;
    const std::uint64_t batch = work.next.fetch_add(1, std::memory_order_relaxed);
    if (batch >= work.end) return;
    const std::uint64_t samples = batchSamples(work.samples, batch);
    walkBatch(work.table, work.land, work.set, batchGenerator(work.seed, work.frame, batch), samples,
              plot);
    work.done.fetch_add(samples, std::memory_order_relaxed);
  }
}

void drawDirect(Work& work, Accumulator& acc) {
  Cell* cells = acc.cells.data();
  drawBatches(work, [cells](std::size_t cell, std::uint32_t colour) { addHit(cells[cell], colour); });
}

// Gathers plots by band into acc, shared with the other threads.
void drawGathered(Work& work, Accumulator& acc, std::vector<std::mutex>& locks, const Plan& p) {
  const std::size_t bands = p.bands;
  const int shift = p.shift;
  std::vector<std::uint32_t> buckets(bands * bucketStride);
  std::vector<std::size_t> filled(bands, 0);
  const auto flush = [&](std::size_t band, bool wait) {
    std::unique_lock<std::mutex> hold(locks[band], std::try_to_lock);
    if (!hold.owns_lock()) {
      if (!wait) return;
      hold.lock();
    }
    Cell* cells = acc.cells.data() + (band << shift);
    const std::uint32_t* bucket = buckets.data() + band * bucketStride;
    const std::size_t count = filled[band];
    // Fetching the cells a little ahead keeps more misses in flight than
    // the core would by itself.
    for (std::size_t i = 0; i < count; ++i) {
      __builtin_prefetch(&cells[bucket[i + flushAhead] >> 8], 1);
      addHit(cells[bucket[i] >> 8], bucket[i] & 0xFF);
    }
    filled[band] = 0;
  };
  drawBatches(work, [&](std::size_t cell, std::uint32_t colour) {
    const std::size_t band = cell >> shift;
    buckets[band * bucketStride + filled[band]] = entry(cell, shift, colour);
    const std::size_t now = ++filled[band];
    if (now >= bucketEntries && (now & (bucketEntries / 8 - 1)) == 0) flush(band, now == 2 * bucketEntries);
  });
  for (std::size_t band = 0; band < bands; ++band) flush(band, true);
}

// Runs job(t) for t = 0 ... jobs - 1 on threads of their own, and reports
// progress from this one until they are done.
template <class Job>
void runJobs(int jobs, Job&& job, const std::function<void()>& report) {
  std::mutex mutex;
  std::condition_variable finished;
  int running = jobs;
  std::vector<std::thread> threads;
  for (int t = 0; t < jobs; ++t) {
    threads.emplace_back([&, t] {
      job(t);
      const std::lock_guard<std::mutex> hold(mutex);
      if (--running == 0) finished.notify_one();
    });
  }
  {
    std::unique_lock<std::mutex> hold(mutex);
    while (!finished.wait_for(hold, std::chrono::milliseconds(250), [&] { return running == 0; })) {
      if (report) report();
    }
  }
  for (std::thread& thread : threads) thread.join();
}

}  // namespace

void addAccumulator(Accumulator& into, const Accumulator& from) {
  for (std::size_t i = 0; i < into.cells.size(); ++i) {
    const Cell& cell = from.cells[i];
    Cell& sum = into.cells[i];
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

std::size_t accumulatorBytes(int width, int height, const DensitySettings& settings, int jobs) {
  const Plan p = plan(width * settings.supersample, height * settings.supersample);
  const auto threads = static_cast<std::size_t>(std::max(jobs, 1));
  if (!p.shared) return p.cells * sizeof(Cell) * threads;
  return p.cells * sizeof(Cell) + threads * p.bands * bucketStride * sizeof(std::uint32_t);
}

bool sampleDensity(Accumulator& acc, const ParamList& set, std::uint64_t frame, int width,
                   int height, const DensitySettings& settings, int jobs,
                   const SampleProgress& progress, const std::atomic<bool>* stop,
                   BatchRange range) {
  jobs = std::max(jobs, 1);
  acc.width = width * settings.supersample;
  acc.height = height * settings.supersample;
  const Plan p = plan(acc.width, acc.height);
  acc.cells.assign(p.cells, Cell{});

  const std::uint64_t samples = sampleCount(settings.quality, width, height);
  Work work{set,
            mapTable(set, settings.colorSpeed),
            landing(set, acc.width, acc.height, settings.fit),
            settings.seed,
            frame,
            samples,
            std::min(range.end, batchCount(samples)),
            stop};
  work.next = range.first;
  const std::uint64_t total =
      work.end > range.first
          ? (work.end - range.first - 1) * batchSize + batchSamples(samples, work.end - 1)
          : 0;
  const std::function<void()> report = [&] {
    if (progress) progress(work.done.load(std::memory_order_relaxed), total);
  };

  if (set.count < 1) {
    // No map: nothing lands.
  } else if (p.shared) {
    std::vector<std::mutex> locks(p.bands);
    runJobs(jobs, [&](int) { drawGathered(work, acc, locks, p); }, report);
  } else {
    // Thread 0 draws into acc itself.
    std::vector<Accumulator> copies(static_cast<std::size_t>(jobs - 1), acc);
    runJobs(
        jobs, [&](int t) { drawDirect(work, t == 0 ? acc : copies[static_cast<std::size_t>(t - 1)]); },
        report);
    for (const Accumulator& copy : copies) addAccumulator(acc, copy);
  }
  report();
  return !(stop && stop->load());
}
