// What one exported frame costs, stage by stage, at 500 x 500 and 1920 x 1080;
// PNG encoders and their settings, with the files they give; and frames per
// second of whole exports of the bundled morph at 1 job up to every core,
// against a run that does what the exporter did before (one thread, libpng's
// defaults). scripts/export-bench-report.py prints the figures side by side.
#include <benchmark/benchmark.h>
#include <spng.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "export/frames.h"
#include "export/png.h"
#include "keyframes/keyframes.h"
#include "render/pixels.h"

namespace {

ParamSequence bundledMorph() {
  ParamSequence seq;
  if (!loadKeyframes(IFSMORPH_SAMPLES, "list.txt", seq)) std::exit(1);
  return seq;
}

const ParamSequence& morph() {
  static const ParamSequence seq = bundledMorph();
  return seq;
}

std::filesystem::path scratch() {
  static const std::filesystem::path dir = [] {
    auto path = std::filesystem::temp_directory_path() /
                ("ifsmorph-export-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(path);
    return path;
  }();
  return dir;
}

// Ten frames spread over the morph, so that every keyframe's look is in the figures.
struct Sample {
  std::vector<PixelBuffer> frames;
};

const Sample& sample(int w, int h) {
  static std::vector<std::pair<std::pair<int, int>, Sample>> made;
  for (const auto& [size, s] : made) {
    if (size == std::make_pair(w, h)) return s;
  }
  Sample s;
  ParamSequence seq = morph();
  for (int frame = 0; frame < 600; frame += 60) {
    PixelBuffer buffer;
    resizeBuffer(buffer, w, h);
    drawFrame(seq, frame, buffer);
    s.frames.push_back(std::move(buffer));
  }
  made.emplace_back(std::make_pair(w, h), std::move(s));
  return made.back().second;
}

void stageRender(benchmark::State& state, int w, int h) {
  ParamSequence seq = morph();
  PixelBuffer buffer;
  resizeBuffer(buffer, w, h);
  std::int64_t frame = 0;
  for (auto _ : state) {
    drawFrame(seq, frame++ % 600, buffer);  // clears, then renders
    benchmark::ClobberMemory();
  }
}

void stageClear(benchmark::State& state, int w, int h) {
  PixelBuffer buffer;
  resizeBuffer(buffer, w, h);
  for (auto _ : state) {
    clearBuffer(buffer);
    benchmark::ClobberMemory();
  }
}

void stageRows(benchmark::State& state, int w, int h) {
  const Sample& s = sample(w, h);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(w) * 3);
  std::size_t i = 0;
  for (auto _ : state) {
    const PixelBuffer& frame = s.frames[i++ % s.frames.size()];
    for (int y = 0; y < h; ++y) rgbRow(frame, y, row.data());
    benchmark::DoNotOptimize(row.data());
  }
}

// The whole writer: rows, encoding, a temporary file, the rename.
void stageWrite(benchmark::State& state, int w, int h) {
  const Sample& s = sample(w, h);
  const std::string path = (scratch() / "frame.png").string();
  std::size_t i = 0;
  for (auto _ : state) {
    if (writePng(path, s.frames[i++ % s.frames.size()])) state.SkipWithError("cannot write");
  }
}

// Rows and encoding, into memory: ten frames' average size is the "bytes" counter.
using Encoder = std::vector<std::uint8_t> (*)(const PixelBuffer& frame, const PngSettings& settings);

std::vector<std::uint8_t> withLibpng(const PixelBuffer& frame, const PngSettings& settings) {
  char* data = nullptr;
  std::size_t size = 0;
  std::FILE* memory = open_memstream(&data, &size);
  encodePng(memory, frame, settings);
  std::fclose(memory);
  std::vector<std::uint8_t> bytes(data, data + size);
  std::free(data);
  return bytes;
}

// Fed row by row as libpng is, from the same conversion.
std::vector<std::uint8_t> withLibspng(const PixelBuffer& frame, const PngSettings& settings) {
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  if (settings.level != PngSettings::libpngDefault) {
    spng_set_option(ctx, SPNG_IMG_COMPRESSION_LEVEL, settings.level);
  }
  if (settings.strategy != PngSettings::libpngDefault) {
    spng_set_option(ctx, SPNG_IMG_COMPRESSION_STRATEGY, settings.strategy);
  }
  if (settings.filters != PngSettings::libpngDefault) {
    // libpng's PNG_FILTER_NONE ... PAETH are spng's SPNG_FILTER_CHOICE_ bits
    spng_set_option(ctx, SPNG_FILTER_CHOICE, settings.filters);
  }
  spng_ihdr ihdr{};
  ihdr.width = static_cast<std::uint32_t>(frame.dataw);
  ihdr.height = static_cast<std::uint32_t>(frame.datah);
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
  spng_set_ihdr(ctx, &ihdr);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(frame.dataw) * 3), bytes;
  int status = spng_encode_image(ctx, nullptr, 0, SPNG_FMT_PNG,
                                 SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE);
  for (int y = 0; y < frame.datah && status == 0; ++y) {
    rgbRow(frame, y, row.data());
    status = spng_encode_row(ctx, row.data(), row.size());
  }
  if (status == SPNG_EOI) {
    std::size_t size = 0;
    int error = 0;
    auto* data = static_cast<std::uint8_t*>(spng_get_png_buffer(ctx, &size, &error));
    bytes.assign(data, data + size);
    std::free(data);
  }
  spng_ctx_free(ctx);
  return bytes;
}

void stageEncode(benchmark::State& state, int w, int h, Encoder encode, PngSettings settings) {
  const Sample& s = sample(w, h);
  double bytes = 0;
  for (const PixelBuffer& frame : s.frames) {
    const auto png = encode(frame, settings);
    if (png.empty()) state.SkipWithError("the encoder failed");
    bytes += static_cast<double>(png.size());
  }
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(encode(s.frames[i++ % s.frames.size()], settings));
  state.counters["bytes"] = bytes / static_cast<double>(s.frames.size());
}

// 600 frames of the bundled morph at 500 x 500, as files.
void wholeExport(benchmark::State& state, int jobs, PngSettings settings) {
  const auto dir = scratch() / ("export-" + std::to_string(jobs));
  std::filesystem::create_directories(dir);
  DrawSettings draw;
  draw.jobs = jobs;
  for (auto _ : state) {
    const DrawReport report =
        drawFramesEach(morph(), {0, 599}, draw, [&](std::int64_t frame, const PixelBuffer& pixels) {
          return writePng((dir / ("frame-" + std::to_string(frame) + ".png")).string(), pixels,
                          settings);
        });
    if (report.error) state.SkipWithError(report.error->c_str());
  }
  state.counters["fps"] = benchmark::Counter(600.0 * static_cast<double>(state.iterations()),
                                             benchmark::Counter::kIsRate);
}

const PngSettings libpngDefaults{PngSettings::libpngDefault, PngSettings::libpngDefault,
                                 PngSettings::libpngDefault};

void registerAll() {
  const int sizes[][2] = {{500, 500}, {1920, 1080}};
  struct Variant {
    const char* name;
    Encoder encode;
    PngSettings settings;
  };
  const Variant variants[] = {
      {"libpng-defaults", withLibpng, libpngDefaults},
      {"libpng-level1", withLibpng, {1, PngSettings::libpngDefault, PngSettings::libpngDefault}},
      {"libpng-level1-none", withLibpng, {1, Z_DEFAULT_STRATEGY, PNG_FILTER_NONE}},
      {"libpng-level1-up", withLibpng, {1, Z_DEFAULT_STRATEGY, PNG_FILTER_UP}},
      {"libpng-huffman-none", withLibpng, {1, Z_HUFFMAN_ONLY, PNG_FILTER_NONE}},
      {"libpng-rle-none", withLibpng, {1, Z_RLE, PNG_FILTER_NONE}},
      {"libpng-rle-sub", withLibpng, {1, Z_RLE, PNG_FILTER_SUB}},
      {"libpng-rle-up", withLibpng, {1, Z_RLE, PNG_FILTER_UP}},
      {"libpng-rle9-none", withLibpng, {9, Z_RLE, PNG_FILTER_NONE}},
      {"libspng-defaults", withLibspng, libpngDefaults},
      {"libspng-rle-none", withLibspng, {1, Z_RLE, SPNG_FILTER_CHOICE_NONE}},
      {"libspng-rle-up", withLibspng, {1, Z_RLE, SPNG_FILTER_CHOICE_UP}},
  };
  for (const auto& size : sizes) {
    const int w = size[0], h = size[1];
    const std::string at = "/" + std::to_string(w) + "x" + std::to_string(h);
    benchmark::RegisterBenchmark(("stage/render" + at).c_str(), stageRender, w, h);
    benchmark::RegisterBenchmark(("stage/clear" + at).c_str(), stageClear, w, h);
    benchmark::RegisterBenchmark(("stage/rows" + at).c_str(), stageRows, w, h);
    benchmark::RegisterBenchmark(("stage/encode" + at).c_str(), stageEncode, w, h, withLibpng,
                                 PngSettings{});
    benchmark::RegisterBenchmark(("stage/write" + at).c_str(), stageWrite, w, h);
    for (const Variant& v : variants) {
      benchmark::RegisterBenchmark(("encoder/" + std::string(v.name) + at).c_str(), stageEncode, w,
                                   h, v.encode, v.settings);
    }
  }
  benchmark::RegisterBenchmark("export/before/1", wholeExport, 1, libpngDefaults)
      ->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
  const int cores = usableCores();
  for (int jobs = 1; jobs <= cores; jobs = jobs < cores && jobs * 2 > cores ? cores : jobs * 2) {
    benchmark::RegisterBenchmark(("export/now/" + std::to_string(jobs)).c_str(), wholeExport, jobs,
                                 PngSettings{})
        ->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);
  }
}

}  // namespace

int main(int argc, char** argv) {
  registerAll();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(scratch());
  return 0;
}
