// Density samples a second on one core at 500 x 500, 1920 x 1080 and
// 3840 x 2160, against a naive loop drawing the same walk; the walk alone in
// each variant; each form of plotting at each size; the tone map; one
// 3840 x 2160 still on 1 job up to every core, and a 1920 x 1080 one on
// every core; and the 1920 x 1080 quality-1000 still, toned and encoded,
// beside the naive loop's samples on every core.
// scripts/density-bench-report.py prints the ratios.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

#include "density/accumulate.h"
#include "density/palette.h"
#include "density/sample.h"
#include "density/tone.h"
#include "density/walk.h"
#include "fan/fan.h"
#include "png/density.h"
#include "png/png.h"

namespace {

const ParamList& fern() {
  static const ParamList set = [] {
    ParamList list;
    if (readParamList(list, IFSMORPH_SAMPLES "/fern.ifs")) std::abort();
    return list;
  }();
  return set;
}

// Samples per output pixel: enough that clearing the grid is a small part.
double qualityAt(int width) { return width > 1000 ? 4 : 80; }

using NaiveGrid = std::vector<std::array<std::uint64_t, 4>>;

// The reference: one point chain, the same generator and map choice, and
// for every hit direct adds into four 64-bit words (hits and 16-bit red,
// green and blue of the palette's colour). `chain` seeds the chain.
void naiveWalk(const ParamList& set, int width, int height, std::uint64_t samples, NaiveGrid& acc,
               std::uint64_t chain = 0) {
  const MapTable table = mapTable(set, 0.5);
  const Landing land = landing(set, width, height, DensitySettings::Fit::aspect);
  const PaletteTable palette = paletteTable(*builtinPalette("aurora"));
  std::array<std::array<std::uint64_t, 3>, paletteSteps> colours{};
  for (int i = 0; i < paletteSteps; ++i) {
    for (int c = 0; c < 3; ++c) colours[i][c] = static_cast<std::uint64_t>(palette[i][c] * 65535);
  }
  Generator g = batchGenerator(0, 0, chain);
  double x = set.xbnd[0] + unit(draw(g)) * (set.xbnd[1] - set.xbnd[0]);
  double y = set.ybnd[0] + unit(draw(g)) * (set.ybnd[1] - set.ybnd[0]);
  double colour = 0.5;
  for (std::uint64_t i = 0; i < samples + fuseSteps; ++i) {
    const MapTable::Map& m = table.maps[chooseMap(table, draw(g))];
    const double nx = m.a * x + m.c * y + m.e;
    y = m.b * x + m.d * y + m.f;
    x = nx;
    colour = table.keep * colour + m.shift;
    if (i < fuseSteps) continue;
    const double column = (x - land.left) * land.scaleX;
    const double row = (land.top - y) * land.scaleY;
    if (column >= 0 && column < land.width && row >= 0 && row < land.height) {
      auto& cell = acc[static_cast<std::size_t>(row) * land.stride + static_cast<std::size_t>(column)];
      const auto& rgb = colours[static_cast<std::size_t>(colour * (paletteSteps - 1) + 0.5)];
      cell[0] += 1;
      cell[1] += rgb[0];
      cell[2] += rgb[1];
      cell[3] += rgb[2];
    }
  }
}

void BM_Naive(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
  const std::uint64_t samples = sampleCount(qualityAt(width), width, height);
  NaiveGrid acc(static_cast<std::size_t>(width) * height);
  for (auto _ : state) {
    naiveWalk(fern(), width, height, samples, acc);
    benchmark::DoNotOptimize(acc.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * samples));
}

int cores() { return static_cast<int>(std::thread::hardware_concurrency()); }

constexpr int stillWidth = 1920, stillHeight = 1080;
constexpr double stillQuality = 1000;

// The naive loop's own run of the still's samples on every core: a chain
// and a cleared grid a thread, the grids then added up on every thread.
void BM_NaiveEveryCore(benchmark::State& state) {
  const int threads = cores();
  const std::uint64_t samples = sampleCount(stillQuality, stillWidth, stillHeight);
  const std::size_t cells = static_cast<std::size_t>(stillWidth) * stillHeight;
  std::vector<NaiveGrid> grids(static_cast<std::size_t>(threads));
  for (auto _ : state) {
    runFan(threads, threads, [&](int t) {
      NaiveGrid& grid = grids[static_cast<std::size_t>(t)];
      grid.assign(cells, {});
      const auto share = static_cast<std::uint64_t>(t + 1) * samples / static_cast<std::uint64_t>(threads) -
                         static_cast<std::uint64_t>(t) * samples / static_cast<std::uint64_t>(threads);
      naiveWalk(fern(), stillWidth, stillHeight, share, grid, static_cast<std::uint64_t>(t));
    });
    runFan(threads, threads, [&](int t) {
      const std::size_t from = cells * static_cast<std::size_t>(t) / static_cast<std::size_t>(threads);
      const std::size_t to = cells * static_cast<std::size_t>(t + 1) / static_cast<std::size_t>(threads);
      for (std::size_t g = 1; g < grids.size(); ++g) {
        for (std::size_t i = from; i < to; ++i) {
          for (std::size_t w = 0; w < 4; ++w) grids[0][i][w] += grids[g][i][w];
        }
      }
    });
    benchmark::DoNotOptimize(grids[0].data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * samples));
}

// The same samples drawn, toned and encoded as the exporter's still is, on
// every core (the PNG into /dev/null).
void BM_Still(benchmark::State& state) {
  DensitySettings settings;
  settings.quality = stillQuality;
  const PaletteTable palette = paletteTable(*builtinPalette(settings.palette));
  PngSettings png;
  png.jobs = cores();
  Accumulator acc;
  std::FILE* sink = std::fopen("/dev/null", "wb");
  if (!sink) {
    state.SkipWithError("cannot open /dev/null");
    return;
  }
  for (auto _ : state) {
    sampleDensity(acc, fern(), stillWidth, stillHeight, settings, cores());
    const DensityImage image = toneDensity(acc, settings, palette, cores());
    if (encodePng(sink, pngImage(image, 8, false), png)) state.SkipWithError("the PNG was not written");
  }
  std::fclose(sink);
  state.SetItemsProcessed(
      static_cast<std::int64_t>(state.iterations() * sampleCount(stillQuality, stillWidth, stillHeight)));
}

// The fern's samples at `quality` into one grid, drawn again and again.
void drawFern(benchmark::State& state, int width, int height, int jobs, double quality,
              PlotForm form = PlotForm::chosen) {
  DensitySettings settings;
  settings.quality = quality;
  Accumulator acc;
  for (auto _ : state) {
    sampleDensity(acc, fern(), width, height, settings, jobs, {}, nullptr, {}, {}, form);
    benchmark::DoNotOptimize(acc.cells.data());
  }
  state.SetItemsProcessed(
      static_cast<std::int64_t>(state.iterations() * sampleCount(settings.quality, width, height)));
}

int jobsOf(std::int64_t arg) { return arg > 0 ? static_cast<int>(arg) : cores(); }

void BM_Density(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  drawFern(state, width, static_cast<int>(state.range(1)), static_cast<int>(state.range(2)), qualityAt(width));
}

// The walk alone, each variant this processor has, its plots only xored
// together: what the plots cost on top of it is the rest.
void BM_Walk(benchmark::State& state) {
  const auto& variants = walkVariants();
  const auto at = static_cast<std::size_t>(state.range(0));
  if (at >= variants.size()) {
    state.SkipWithError("not on this processor");
    return;
  }
  const WalkVariant& variant = variants[at];
  state.SetLabel(variant.name);
  const ParamList& set = fern();
  const MapTable table = mapTable(set, 0.5);
  const Landing land = landing(set, 1920, 1080, DensitySettings::Fit::aspect);
  std::uint64_t sum = 0, batch = 0;
  for (auto _ : state) {
    walkBatch(table, land, set, batchGenerator(0, 0, batch++), batchSize,
              [&sum](std::size_t cell, std::uint32_t colour) { sum ^= cell + colour; }, variant);
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * batchSize));
}

// Each form of plotting at each size, on one job and on every core: where
// the chosen form changes is where these cross.
void BM_Form(benchmark::State& state) {
  drawFern(state, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), jobsOf(state.range(3)),
           static_cast<double>(state.range(4)), static_cast<PlotForm>(state.range(2)));
}

void forms(benchmark::internal::Benchmark* b) {
  const int sizes[][2] = {{500, 500}, {1024, 1024}, {1280, 720}, {1920, 1080}, {2560, 1440}, {3840, 2160}};
  for (const auto& size : sizes) {
    for (const PlotForm form : {PlotForm::copies, PlotForm::bands}) {
      // The bench's quality on one job and on every core; 100 (the
      // exporter's default) on every core, where the copies' cost tells.
      const int quality = static_cast<int>(qualityAt(size[0]));
      b->Args({size[0], size[1], static_cast<int>(form), 1, quality});
      b->Args({size[0], size[1], static_cast<int>(form), 0, quality});
      b->Args({size[0], size[1], static_cast<int>(form), 0, 100});
    }
  }
}

// The tone map of a 3840 x 2160 still (fern, quality 4) on one job and on every core.
void BM_Tone(benchmark::State& state) {
  const int jobs = jobsOf(state.range(0));
  DensitySettings settings;
  settings.quality = qualityAt(3840);
  static const Accumulator acc = [&settings] {
    Accumulator drawn;
    sampleDensity(drawn, fern(), 3840, 2160, settings, cores());
    return drawn;
  }();
  const PaletteTable palette = paletteTable(*builtinPalette(settings.palette));
  for (auto _ : state) {
    const DensityImage image = toneDensity(acc, settings, palette, jobs);
    benchmark::DoNotOptimize(image.rgba.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 3840 * 2160);
}

// One job and every core at the exporter's default quality, where
// clearing the grid and adding up the copies are a small part: what a
// still on every core gains over one job.
void BM_Scaling(benchmark::State& state) {
  drawFern(state, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), jobsOf(state.range(2)),
           DensitySettings{}.quality);
}

void scaling(benchmark::internal::Benchmark* b) {
  for (int jobs = 2; jobs < cores(); jobs *= 2) b->Args({3840, 2160, jobs});
  b->Args({3840, 2160, cores()});
  b->Args({1920, 1080, cores()});
}

}  // namespace

BENCHMARK(BM_Naive)->Args({500, 500})->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Walk)->DenseRange(0, 3);
BENCHMARK(BM_Tone)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Form)->Apply(forms)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Density)
    ->Args({500, 500, 1})
    ->Args({1920, 1080, 1})
    ->Args({3840, 2160, 1})
    ->Apply(scaling)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Scaling)
    ->Args({1920, 1080, 1})
    ->Args({1920, 1080, 0})
    ->Args({3840, 2160, 1})
    ->Args({3840, 2160, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_NaiveEveryCore)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Still)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
