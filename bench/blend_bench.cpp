// The exporter's blend at a real position, per call: motion blur asks for it
// once a share, so K shares a frame cost K of these.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "blend/blend.h"
#include "ifs/params.h"

namespace {

// The bundled morph's six keyframes.
std::vector<ParamList> bundledKeys() {
  std::vector<ParamList> keys;
  for (const char* name : {"heighway", "twindragon", "levy", "spiral", "tame", "golden"}) {
    ParamList key = newParamList();
    if (readParamList(key, std::string(IFSMORPH_SAMPLES) + "/" + name + ".ifs")) return {};
    keys.push_back(key);
  }
  return keys;
}

void BM_ParamsAt(benchmark::State& state) {
  const std::vector<ParamList> keys = bundledKeys();
  if (keys.empty()) {
    state.SkipWithError("cannot read the samples");
    return;
  }
  BlendOptions options;
  options.kind = state.range(0) ? BlendOptions::Kind::polar : BlendOptions::Kind::linear;
  options.curve = state.range(1) ? BlendOptions::Curve::smooth : BlendOptions::Curve::linear;
  ParamList out = newParamList();
  double position = 0.375;
  for (auto _ : state) {
    paramsAt(out, keys, position, options);
    benchmark::DoNotOptimize(out);
    position += 1.25;  // never a keyframe's own frame
  }
}
BENCHMARK(BM_ParamsAt)->ArgNames({"polar", "smooth"})->ArgsProduct({{0, 1}, {0, 1}});

}  // namespace

BENCHMARK_MAIN();
