// The renderer against the floor of the chaos game on this machine: a loop
// with the same loop-carried chain (draw, pick a map, move the point) and
// nothing else. `make bench` reports the ratio of the two.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "ifs/params.h"
#include "render/pixels.h"
#include "render/random.h"
#include "render/render.h"

namespace {

ParamList heighwayDragon() {
  ParamList list;
  list.params[0] = Param{.5, .5, -.5, .5, 0, 0, .5};
  list.params[1] = Param{-.5, .5, -.5, -.5, 1, 0, .5};
  list.count = 2;
  list.xbnd[0] = -0.5;
  list.xbnd[1] = 1.5;
  list.ybnd[0] = -0.5;
  list.ybnd[1] = 1.0;
  return list;
}

void BM_RenderIFS(benchmark::State& state) {
  const ParamList dragon = heighwayDragon();
  std::vector<std::uint32_t> buf(500 * 500);
  setCurrent(dragon);
  for (auto _ : state) {
    renderIFS(buf.data(), 500, 500);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * iterations);
}
BENCHMARK(BM_RenderIFS);

void BM_ChainFloor(benchmark::State& state) {
  const ParamList dragon = heighwayDragon();
  const Param maps[2] = {dragon.params[0], dragon.params[1]};
  std::uint32_t s = randomState();
  double x = 0.25, y = 0.25;
  for (auto _ : state) {
    for (int i = 0; i < iterations; ++i) {
      s = advanceRandom(s);
      const Param& m = maps[(s >> 30) & 1];
      const double nx = m.a * x + m.c * y + m.e;
      const double ny = m.b * x + m.d * y + m.f;
      x = nx;
      y = ny;
    }
    benchmark::DoNotOptimize(x);
    benchmark::DoNotOptimize(y);
  }
  state.SetItemsProcessed(state.iterations() * iterations);
}
BENCHMARK(BM_ChainFloor);

void BM_ClearData(benchmark::State& state) {
  for (auto _ : state) {
    clearData();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ClearData);

// The window's clear of one render's hits against a fill, at the window's
// first size and at 1920 x 1080: the render runs untimed before each, and
// costs ten times the clear, so a short minimum time keeps the run short.
void clearAfterRender(benchmark::State& state, void (*clear)(PixelBuffer&)) {
  const ParamList dragon = heighwayDragon();
  PixelBuffer buffer;
  resizeBuffer(buffer, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  setCurrent(dragon);
  for (auto _ : state) {
    state.PauseTiming();
    renderIFS(buffer);
    state.ResumeTiming();
    clear(buffer);
    benchmark::ClobberMemory();
  }
}

void BM_ClearHits(benchmark::State& state) { clearAfterRender(state, clearHits); }
BENCHMARK(BM_ClearHits)->Args({500, 500})->Args({1920, 1080})->MinTime(0.05);

void BM_ClearFill(benchmark::State& state) { clearAfterRender(state, clearBuffer); }
BENCHMARK(BM_ClearFill)->Args({500, 500})->Args({1920, 1080})->MinTime(0.05);

}  // namespace

int main(int argc, char** argv) {
  allocData(500, 500);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
