#include "export/densityframes.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "density/accumulate.h"
#include "density/sample.h"
#include "density/tone.h"
#include "export/frames.h"
#include "export/progress.h"
#include "output/interrupt.h"
#include "render/memory.h"
#include "ifs/suffix.h"

namespace {

// "1.2/2.1 G samples  950 M/s  1.0 s left".
void showSamples(ProgressLine& line, std::uint64_t done, std::uint64_t total) {
  const double seconds = elapsed(line);
  const double rate = seconds > 0 ? done / seconds : 0;
  char text[64];
  std::snprintf(text, sizeof text, "%.2f/%.2f G samples  %.0f M/s", done / 1e9, total / 1e9, rate / 1e6);
  showProgress(line, text, rate, static_cast<double>(total - done));
}

}  // namespace

std::string byteText(std::uint64_t bytes) {
  static const char* const units[] = {"KB", "MB", "GB", "TB"};
  if (bytes < 1024) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
  double value = static_cast<double>(bytes) / 1024;
  int unit = 0;
  while (value >= 1024 && unit < 3) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, value < 10 ? "%.1f %s" : "%.0f %s", value, units[unit]);
  return text;
}

std::optional<std::string> densityMemoryFault(int width, int height, const DensitySettings& settings,
                                              int jobs, std::uint64_t limit) {
  const std::uint64_t free = limit > 0 ? limit : usableMemory();
  const std::uint64_t needed = accumulatorBytes(width, height, settings, jobs);
  if (needed <= free) return std::nullopt;
  return "a " + std::to_string(width) + " x " + std::to_string(height) + " density picture at --supersample " +
         std::to_string(settings.supersample) + " needs " + byteText(needed) + " for its cells, more than the " +
         byteText(free) + (limit > 0 ? " --memory allows" : " this machine has free") +
         ": a smaller --size or --supersample needs less" +
         (limit > 0 ? ", or give a larger --memory" : "");
}

std::optional<std::string> loadDensityPalette(Palette& palette, const std::string& name) {
  if (endsWithIgnoringCase(name, ".gpl")) {
    const std::optional<FileError> error = readGplPalette(palette, name);
    if (!error) return std::nullopt;
    return error->path + (error->line > 0 ? ":" + std::to_string(error->line) : std::string()) + ": " +
           error->reason;
  }
  const std::optional<Palette> builtin = builtinPalette(name);
  if (!builtin) return "--palette " + name + ": not a built-in palette (" + paletteNames() + ") nor a FILE.gpl";
  palette = *builtin;
  return std::nullopt;
}

BatchRange partBatches(std::uint64_t batches, std::uint64_t part, std::uint64_t parts) {
  return {batches * (part - 1) / parts, batches * part / parts};
}

std::vector<ParamList> shareSets(const ParamSequence& seq, std::int64_t frame, const DensityJob& job) {
  std::vector<ParamList> sets(static_cast<std::size_t>(job.motionBlur));
  for (int i = 0; i < job.motionBlur; ++i) {
    const double position = job.motionBlur == 1 ? static_cast<double>(frame)
                                                : motionBlurPosition(frame, i, job.motionBlur);
    paramsAt(sets[static_cast<std::size_t>(i)], seq.keys, position, job.blend);
  }
  return sets;
}

std::optional<std::string> frameCells(Accumulator& sum, const ParamSequence& seq, std::int64_t frame,
                                      const DensityJob& job) {
  // Motion blur adds a share's cells into the sum of those before it; cells
  // read from files are added into one sum.
  const int extra = job.motionBlur > 1 ? 1 : 0;
  if (auto why = densityMemoryFault(job.width, job.height, job.settings, job.cells ? 1 : job.jobs + extra,
                                    job.memory)) {
    return job.name + ": " + *why;
  }
  if (job.cells) return job.cells(sum, frame);
  const std::uint64_t samples = sampleCount(job.settings.quality, job.width, job.height);
  const std::uint64_t batches = batchCount(samples);
  const BatchRange part = partBatches(batches, job.part, job.parts);
  const auto samplesIn = [samples](BatchRange range) {
    return range.end > range.first ? (range.end - range.first - 1) * batchSize + batchSamples(samples, range.end - 1)
                                   : 0;
  };
  // The library polls a flag of its own; the signal's is checked with each report.
  std::atomic<bool> stop{false};
  std::uint64_t before = 0;  // samples of the shares done
  const SampleProgress progress = [&](std::uint64_t done, std::uint64_t) {
    if (interrupted()) stop = true;
    if (job.progress) job.progress(before + done, samplesIn(part));
  };
  // Share i takes batches [i B / K, (i + 1) B / K) of the part's, whatever
  // the jobs: one share is the whole part. The first share clears the sum
  // even when it has none of the part's batches.
  Accumulator share;
  const std::vector<ParamList> sets = shareSets(seq, frame, job);
  const auto shares = static_cast<std::uint64_t>(job.motionBlur);
  for (std::uint64_t i = 0; i < shares; ++i) {
    const BatchRange range{std::max(part.first, batches * i / shares),
                           std::min(part.end, batches * (i + 1) / shares)};
    if (i > 0 && range.first >= range.end) continue;
    if (!sampleDensity(i == 0 ? sum : share, sets[i], static_cast<std::uint64_t>(frame), job.width, job.height,
                       job.settings, job.jobs, progress, &stop, range) ||
        interrupted()) {
      return "interrupted";
    }
    if (i > 0) addAccumulator(sum, share);
    before += samplesIn(range);
  }
  return std::nullopt;
}

std::optional<std::string> drawDensityFrame(DensityImage& image, const ParamSequence& seq, std::int64_t frame,
                                            const DensityJob& job) {
  Accumulator sum;
  if (auto why = frameCells(sum, seq, frame, job)) return why;
  image = toneDensity(sum, job.settings, paletteTable(job.palette), job.jobs);
  return std::nullopt;
}

void densityPixels(const DensityImage& image, PixelBuffer& buffer) {
  resizeBuffer(buffer, image.width, image.height);
  for (int y = 0; y < image.height; ++y) {
    const std::uint16_t* from = image.rgba.data() + 4 * static_cast<std::size_t>(y) * image.width;
    std::uint32_t* to = buffer.data.data() + static_cast<std::size_t>(image.height - 1 - y) * image.width;
    for (int x = 0; x < image.width; ++x, from += 4) {
      std::uint32_t word = 0;
      for (int c = 0; c < 3; ++c) word = word << 8 | eightBits(from[c]);
      to[x] = word << 8 | 0xFF;
    }
  }
}

void densityRgb16(const DensityImage& image, std::vector<std::uint16_t>& rgb) {
  const std::size_t pixels = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
  rgb.resize(3 * pixels);
  for (std::size_t i = 0; i < pixels; ++i) {
    for (std::size_t c = 0; c < 3; ++c) rgb[3 * i + c] = image.rgba[4 * i + c];
  }
}

DrawReport drawDensityFrames(const ParamSequence& seq, FrameRange range, const DensityJob& job,
                             const DrawSettings& settings, const DensityHandler& handle) {
  DrawReport report;
  DensityImage image;
  for (std::int64_t frame = range.first; frame <= range.last && !interrupted(); frame += range.step) {
    if (settings.skip && settings.skip(frame)) {
      ++report.skipped;
    } else {
      report.error = drawDensityFrame(image, seq, frame, job);
      if (!report.error) report.error = handle(frame, image);
      if (report.error) break;
      ++report.handled;
    }
    if (settings.progress) settings.progress(report.handled, report.skipped);
    if (range.last - frame < range.step) break;  // the next would overflow
  }
  return report;
}

PngImage pngImage(const DensityImage& density, int depth, bool alpha) {
  PngImage image;
  image.width = density.width;
  image.height = density.height;
  image.channels = alpha ? 4 : 3;
  image.depth = depth;
  image.srgb = true;
  image.row = [&density, depth, alpha](int y, std::uint8_t* out) {
    const std::uint16_t* from = density.rgba.data() + 4 * static_cast<std::size_t>(y) * density.width;
    const int channels = alpha ? 4 : 3;
    for (int x = 0; x < density.width; ++x, from += 4) {
      for (int c = 0; c < channels; ++c) {
        const std::uint32_t v = from[c];
        if (depth == 16) {
          *out++ = static_cast<std::uint8_t>(v >> 8);
          *out++ = static_cast<std::uint8_t>(v);
        } else {
          *out++ = eightBits(v);
        }
      }
    }
  };
  return image;
}

std::optional<std::string> writeDensityPng(const std::string& path, const DensityImage& image,
                                           const DensitySettings& settings, int jobs, std::vector<PngText> texts) {
  PngSettings png;
  png.jobs = jobs;
  PngImage picture = pngImage(image, settings.depth, settings.transparent);
  picture.texts = std::move(texts);
  const auto why = writePng(path, picture, png);
  return why ? std::optional<std::string>(path + ": " + *why) : std::nullopt;
}

DensityJob densityJob(const ExportOptions& options, int jobs, ProgressLine* line) {
  DensityJob job;
  job.width = options.width;
  job.height = options.height;
  job.settings = options.densitySettings;
  job.jobs = jobs;
  job.memory = options.memory;
  job.name = options.output;
  job.blend = options.blend;
  job.motionBlur = options.motionBlur;
  job.part = options.part;
  job.parts = options.parts;
  if (line) job.progress = [line](std::uint64_t done, std::uint64_t total) { showSamples(*line, done, total); };
  return job;
}

DrawReport exportDensity(const ParamSequence& seq, const ExportOptions& options, FrameRange range,
                         const DrawSettings& settings, const DensityHandler& handle, bool terminal,
                         const CellSource& cells) {
  ProgressLine line;
  // A still counts its samples instead of its frames.
  const bool still = frameCount(range) == 1;
  DensityJob job = densityJob(options, settings.jobs, still && terminal ? &line : nullptr);
  job.cells = cells;
  DrawReport report;
  if ((report.error = loadDensityPalette(job.palette, job.settings.palette))) return report;
  DrawSettings each = settings;
  if (still) each.progress = nullptr;
  report = drawDensityFrames(seq, range, job, each, handle);
  eraseProgress(line);
  return report;
}
