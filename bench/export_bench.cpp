// What one exported frame costs, stage by stage, at 500 x 500 and 1920 x 1080;
// the row conversion against its earlier forms; PNG encoders and their
// settings, with the files they give; a 3840 x 2160 still on 1 job and on
// every core; and frames per second of whole exports of the bundled morph at
// 1 job up to every core, against the same frames drawn with no output and
// against a run that does what the exporter did first (one thread, libpng's
// defaults). scripts/export-bench-report.py prints the figures side by side.
#include <benchmark/benchmark.h>
#include <png.h>
#include <spng.h>
#include <unistd.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "export/frames.h"
#include "export/picturetext.h"
#include "texts/printparams.h"
#include "png/png.h"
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
    drawFrame(seq, seq.current, frame, buffer);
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
    drawFrame(seq, seq.current, frame++ % 600, buffer);  // clears, then renders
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

using RowConversion = void (*)(const PixelBuffer& buffer, int row, std::uint8_t* out);

// The conversion as it was: four pixels as three 32-bit stores into a local
// array and a 12-byte copy out of it.
void rgbRowThreeWords(const PixelBuffer& buffer, int row, std::uint8_t* out) {
  const std::size_t w = static_cast<std::size_t>(buffer.dataw);
  const std::uint32_t* words =
      buffer.data.data() + static_cast<std::size_t>(buffer.datah - 1 - row) * w;
  std::size_t x = 0;
  for (; x + 4 <= w; x += 4, out += 12) {
    const std::uint32_t a = __builtin_bswap32(words[x]), b = __builtin_bswap32(words[x + 1]);
    const std::uint32_t c = __builtin_bswap32(words[x + 2]), d = __builtin_bswap32(words[x + 3]);
    const std::uint32_t twelve[3] = {(a & 0xFFFFFFu) | (b << 24), ((b >> 8) & 0xFFFFu) | (c << 16),
                                     ((c >> 16) & 0xFFu) | (d << 8)};
    std::memcpy(out, twelve, sizeof twelve);
  }
  for (; x < w; ++x, out += 3) {
    const std::uint32_t word = words[x];
    out[0] = static_cast<std::uint8_t>(word >> 24);
    out[1] = static_cast<std::uint8_t>(word >> 16);
    out[2] = static_cast<std::uint8_t>(word >> 8);
  }
}

// A plain loop of byte stores, as the compiler makes of it.
void rgbRowBytes(const PixelBuffer& buffer, int row, std::uint8_t* out) {
  const std::size_t w = static_cast<std::size_t>(buffer.dataw);
  const std::uint32_t* words =
      buffer.data.data() + static_cast<std::size_t>(buffer.datah - 1 - row) * w;
  for (std::size_t x = 0; x < w; ++x, out += 3) {
    out[0] = static_cast<std::uint8_t>(words[x] >> 24);
    out[1] = static_cast<std::uint8_t>(words[x] >> 16);
    out[2] = static_cast<std::uint8_t>(words[x] >> 8);
  }
}

void stageRows(benchmark::State& state, int w, int h, RowConversion convert) {
  const Sample& s = sample(w, h);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(w) * 3);
  std::size_t i = 0;
  for (auto _ : state) {
    const PixelBuffer& frame = s.frames[i++ % s.frames.size()];
    for (int y = 0; y < h; ++y) convert(frame, y, row.data());
    benchmark::DoNotOptimize(row.data());
  }
}

// The whole writer: rows, encoding, a temporary file, the rename; to a
// name not taken, as in an export (see wholeExport). With `texts`, as the
// exporter writes a frame: with the command that draws it and the frame's
// set as a parameter file, made for each frame.
void stageWrite(benchmark::State& state, int w, int h, bool texts) {
  const Sample& s = sample(w, h);
  PictureSource source;
  source.options.input = "samples/list.txt";
  if (keyframeNames(source.keyNames, morph(), IFSMORPH_SAMPLES "/list.txt")) state.SkipWithError("no list");
  const std::string path = (scratch() / "frame.png").string();
  std::size_t i = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove(path);
    state.ResumeTiming();
    const std::size_t at = i++ % s.frames.size();
    PngImage image = pngImage(s.frames[at]);
    if (texts) image.texts = pngTexts(pictureText(source, morph(), static_cast<std::int64_t>(60 * at), false));
    if (writePng(path, image)) state.SkipWithError("cannot write");
  }
}

// Rows and encoding, into memory: ten frames' average size is the "bytes" counter.
using Encoder = std::function<std::vector<std::uint8_t>(const PixelBuffer& frame)>;

std::vector<std::uint8_t> withOurs(const PixelBuffer& frame, const PngSettings& settings) {
  char* data = nullptr;
  std::size_t size = 0;
  std::FILE* memory = open_memstream(&data, &size);
  const bool encoded = !encodePng(memory, frame, settings);
  std::fclose(memory);
  std::vector<std::uint8_t> bytes;
  if (encoded) bytes.assign(data, data + size);
  std::free(data);
  return bytes;
}

// libpng's and libspng's settings; any field libpngDefault leaves the library's choice.
struct LibpngSettings {
  static constexpr int libpngDefault = -1;
  int level = libpngDefault;
  int strategy = libpngDefault;
  int filters = libpngDefault;
};

void appendToVector(png_structp png, png_bytep data, png_size_t size) {
  auto* bytes = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  bytes->insert(bytes->end(), data, data + size);
}

// libpng reports errors by longjmp: nothing in this frame owns memory.
bool libpngRows(const PixelBuffer& frame, const LibpngSettings& settings, std::uint8_t* row,
                std::vector<std::uint8_t>& bytes) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &bytes, appendToVector, nullptr);
  if (settings.level != LibpngSettings::libpngDefault) {
    png_set_compression_level(png, settings.level);
  }
  if (settings.strategy != LibpngSettings::libpngDefault) {
    png_set_compression_strategy(png, settings.strategy);
  }
  if (settings.filters != LibpngSettings::libpngDefault) {
    png_set_filter(png, PNG_FILTER_TYPE_BASE, settings.filters);
  }
  png_set_IHDR(png, info, static_cast<png_uint_32>(frame.dataw),
               static_cast<png_uint_32>(frame.datah), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < frame.datah; ++y) {
    rgbRow(frame, y, row);
    png_write_row(png, row);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

std::vector<std::uint8_t> withLibpng(const PixelBuffer& frame, const LibpngSettings& settings) {
  std::vector<std::uint8_t> row(static_cast<std::size_t>(frame.dataw) * 3), bytes;
  if (!libpngRows(frame, settings, row.data(), bytes)) bytes.clear();
  return bytes;
}

// Fed row by row as libpng is, from the same conversion.
std::vector<std::uint8_t> withLibspng(const PixelBuffer& frame, const LibpngSettings& settings) {
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  if (settings.level != LibpngSettings::libpngDefault) {
    spng_set_option(ctx, SPNG_IMG_COMPRESSION_LEVEL, settings.level);
  }
  if (settings.strategy != LibpngSettings::libpngDefault) {
    spng_set_option(ctx, SPNG_IMG_COMPRESSION_STRATEGY, settings.strategy);
  }
  if (settings.filters != LibpngSettings::libpngDefault) {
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

void stageEncode(benchmark::State& state, int w, int h, const Encoder& encode) {
  const Sample& s = sample(w, h);
  double bytes = 0;
  for (const PixelBuffer& frame : s.frames) {
    const auto png = encode(frame);
    if (png.empty()) state.SkipWithError("the encoder failed");
    bytes += static_cast<double>(png.size());
  }
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(encode(s.frames[i++ % s.frames.size()]));
  state.counters["bytes"] = bytes / static_cast<double>(s.frames.size());
}

// One 3840 x 2160 still, rows and encoding into memory, its stripes on `jobs` threads.
void still(benchmark::State& state, int jobs) {
  static const PixelBuffer frame = [] {
    PixelBuffer buffer;
    resizeBuffer(buffer, 3840, 2160);
    ParamSequence seq = morph();
    drawFrame(seq, seq.current, 250, buffer);
    return buffer;
  }();
  PngSettings settings;
  settings.jobs = jobs;
  for (auto _ : state) benchmark::DoNotOptimize(withOurs(frame, settings));
}

using FrameWriter = std::function<std::optional<std::string>(const std::string& path,
                                                             const PixelBuffer& pixels)>;

// 600 frames of the bundled morph at 500 x 500, each handed to `write`
// (nothing at all for the drawing alone), into an empty folder as an export
// is: replacing a file costs ext4 a flush of the new one and the freeing of
// the old, several times what writing it does.
void wholeExport(benchmark::State& state, int jobs, const FrameWriter& write) {
  const auto dir = scratch() / ("export-" + std::to_string(jobs));
  DrawSettings draw;
  draw.jobs = jobs;
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    state.ResumeTiming();
    const DrawReport report =
        drawFramesEach(morph(), {0, 599}, draw, [&](std::int64_t frame, const PixelBuffer& pixels) {
          return write ? write((dir / ("frame-" + std::to_string(frame) + ".png")).string(), pixels)
                       : std::nullopt;
        });
    if (report.error) state.SkipWithError(report.error->c_str());
  }
  state.counters["fps"] = benchmark::Counter(600.0 * static_cast<double>(state.iterations()),
                                             benchmark::Counter::kIsRate);
}

const LibpngSettings libpngDefaults;

// The exporter's first writer: libpng's defaults, no temporary name.
std::optional<std::string> earlyWriter(const std::string& path, const PixelBuffer& pixels) {
  const auto bytes = withLibpng(pixels, libpngDefaults);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return "cannot write";
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  const bool closed = std::fclose(file) == 0;
  return closed && written ? std::nullopt : std::optional<std::string>("cannot write");
}

// The exporter's writer of a range's frames.
FrameWriter pngWriter(Deflater deflater) {
  PngSettings settings;
  settings.deflater = deflater;
  settings.unnamed = true;
  return [settings](const std::string& path, const PixelBuffer& pixels) {
    return writePng(path, pixels, settings);
  };
}

void registerAll() {
  const int sizes[][2] = {{500, 500}, {1920, 1080}};
  const auto libpng = [](LibpngSettings settings) {
    return [settings](const PixelBuffer& frame) { return withLibpng(frame, settings); };
  };
  const auto libspng = [](LibpngSettings settings) {
    return [settings](const PixelBuffer& frame) { return withLibspng(frame, settings); };
  };
  const auto ours = [](Deflater deflater) {
    PngSettings settings;
    settings.deflater = deflater;
    return [settings](const PixelBuffer& frame) { return withOurs(frame, settings); };
  };
  const int keep = LibpngSettings::libpngDefault;
  std::vector<std::pair<const char*, Encoder>> variants = {
      {"libpng-defaults", libpng(libpngDefaults)},
      {"libpng-level1", libpng({1, keep, keep})},
      {"libpng-level1-none", libpng({1, Z_DEFAULT_STRATEGY, PNG_FILTER_NONE})},
      {"libpng-level1-up", libpng({1, Z_DEFAULT_STRATEGY, PNG_FILTER_UP})},
      {"libpng-huffman-none", libpng({1, Z_HUFFMAN_ONLY, PNG_FILTER_NONE})},
      {"libpng-rle-none", libpng({1, Z_RLE, PNG_FILTER_NONE})},
      {"libpng-rle-sub", libpng({1, Z_RLE, PNG_FILTER_SUB})},
      {"libpng-rle-up", libpng({1, Z_RLE, PNG_FILTER_UP})},
      {"libpng-rle9-none", libpng({9, Z_RLE, PNG_FILTER_NONE})},
      {"libspng-defaults", libspng(libpngDefaults)},
      {"libspng-rle-none", libspng({1, Z_RLE, SPNG_FILTER_CHOICE_NONE})},
      {"libspng-rle-up", libspng({1, Z_RLE, SPNG_FILTER_CHOICE_UP})},
      {"stripes-zlib-rle", ours(Deflater::zlib)},
  };
  if (fastestDeflater() == Deflater::isal) {
    variants.emplace_back("stripes-isal", ours(Deflater::isal));
  }
  for (const auto& size : sizes) {
    const int w = size[0], h = size[1];
    const std::string at = "/" + std::to_string(w) + "x" + std::to_string(h);
    benchmark::RegisterBenchmark(("stage/render" + at).c_str(), stageRender, w, h);
    benchmark::RegisterBenchmark(("stage/clear" + at).c_str(), stageClear, w, h);
    benchmark::RegisterBenchmark(("stage/rows" + at).c_str(), stageRows, w, h, rgbRow);
    benchmark::RegisterBenchmark(("rows/three-words" + at).c_str(), stageRows, w, h,
                                 rgbRowThreeWords);
    benchmark::RegisterBenchmark(("rows/bytes" + at).c_str(), stageRows, w, h, rgbRowBytes);
    benchmark::RegisterBenchmark(("stage/encode" + at).c_str(), stageEncode, w, h,
                                 ours(fastestDeflater()));
    benchmark::RegisterBenchmark(("stage/write" + at).c_str(), stageWrite, w, h, false);
    benchmark::RegisterBenchmark(("stage/write-texts" + at).c_str(), stageWrite, w, h, true);
    for (const auto& [name, encode] : variants) {
      benchmark::RegisterBenchmark(("encoder/" + std::string(name) + at).c_str(), stageEncode, w,
                                   h, encode);
    }
  }
  const int cores = usableCores();
  for (const int jobs : {1, cores}) {
    benchmark::RegisterBenchmark(("still/3840x2160/" + std::to_string(jobs)).c_str(), still, jobs)
        ->UseRealTime()->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("export/before/1", wholeExport, 1, earlyWriter)
      ->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
  for (int jobs = 1; jobs <= cores; jobs = jobs < cores && jobs * 2 > cores ? cores : jobs * 2) {
    benchmark::RegisterBenchmark(("export/now/" + std::to_string(jobs)).c_str(), wholeExport, jobs,
                                 pngWriter(fastestDeflater()))
        ->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
  }
  // Side by side on every core: the files with each deflater, and the drawing alone.
  benchmark::RegisterBenchmark(("export/zlib/" + std::to_string(cores)).c_str(), wholeExport,
                               cores, pngWriter(Deflater::zlib))
      ->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark(("export/draw-only/" + std::to_string(cores)).c_str(), wholeExport,
                               cores, FrameWriter())
      ->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
  keepFreedMemory();  // as the exporter does
  registerAll();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(scratch());
  return 0;
}
