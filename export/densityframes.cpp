#include "export/densityframes.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "density/accumulate.h"
#include "density/exposure.h"
#include "density/sample.h"
#include "density/tone.h"
#include "export/frames.h"
#include "export/progress.h"
#include "fan/fan.h"
#include "output/interrupt.h"
#include "ifs/shownname.h"
#include "png/density.h"
#include "ifs/suffix.h"
#include "render/memory.h"

namespace {

// "1.2/2.1 G samples  950 M/s  1.0 s left".
void showSamples(ProgressLine& line, std::uint64_t done, std::uint64_t total) {
  const double seconds = elapsed(line);
  const double rate = seconds > 0 ? done / seconds : 0;
  char text[64];
  std::snprintf(text, sizeof text, "%.2f/%.2f G samples  %.0f M/s", done / 1e9, total / 1e9, rate / 1e6);
  showProgress(line, text, rate, static_cast<double>(total - done));
}

// What the encoder's threads are told when the drawing stopped without the row they wait for.
struct Abandoned {};

// Toned rows passed from the thread that draws a picture, a strip at a
// time, to the PNG encoder's threads, which take each row once, in about
// row order (png.h). The next strip is drawn when every row of this one was
// taken: the encoder's threads that reach it wait meanwhile.
class RowHandoff {
 public:
  // Hands over rows [first, first + strip.height) and waits until each was
  // taken; false when the encoder ended first or a signal came meanwhile
  // (whatever the encoder's threads do, a signal ends the wait).
  bool give(int first, const DensityImage& strip) {
    std::unique_lock<std::mutex> hold(mutex_);
    strip_ = &strip;
    first_ = first;
    left_ = strip.height;
    changed_.notify_all();
    while (!changed_.wait_for(hold, std::chrono::milliseconds(50), [this] { return left_ == 0 || ended_; }) &&
           !interrupted()) {
    }
    strip_ = nullptr;
    return left_ == 0;
  }

  // Waits for row y and hands it to `use`; throws Abandoned when the
  // drawing stopped without it.
  template <class Use>
  void take(int y, Use&& use) {
    std::unique_lock<std::mutex> hold(mutex_);
    changed_.wait(hold, [&] { return abandoned_ || (strip_ && y >= first_ && y < first_ + strip_->height); });
    if (abandoned_) throw Abandoned{};
    const std::uint16_t* row = strip_->rgba.data() + 4 * static_cast<std::size_t>(y - first_) * strip_->width;
    hold.unlock();
    use(row);
    hold.lock();
    if (--left_ == 0) changed_.notify_all();
  }

  void abandon() {
    const std::lock_guard<std::mutex> hold(mutex_);
    abandoned_ = true;
    changed_.notify_all();
  }

  void encoderEnded() {
    const std::lock_guard<std::mutex> hold(mutex_);
    ended_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  const DensityImage* strip_ = nullptr;
  int first_ = 0, left_ = 0;
  bool abandoned_ = false, ended_ = false;
};

// Samples in batches [range.first, range.end) of `samples`.
std::uint64_t samplesIn(std::uint64_t samples, const BatchRange& range) {
  return range.end > range.first
             ? (range.end - range.first - 1) * batchSize + batchSamples(samples, range.end - 1)
             : 0;
}

// The cells of the largest of the job's strips of `rows` rows. The buffers
// take its room from the start: one that grew would leave its smaller block
// to the process (keepFreedMemory).
std::size_t largestStripCells(const DensityJob& job, int rows) {
  std::size_t cells = 0;
  for (int first = 0; first < job.height; first += rows) {
    const GridRows grid = stripGridRows(job.height, first, std::min(job.height, first + rows), job.settings);
    cells = std::max(cells, static_cast<std::size_t>(grid.end - grid.first) * job.width * job.settings.supersample);
  }
  return cells;
}

// Frame `frame` drawn whole, from strips of `rows` rows.
std::optional<std::string> drawWhole(DensityImage& image, const ParamSequence& seq, std::int64_t frame,
                                     const DensityJob& job, int rows) {
  image.width = job.width;
  image.height = job.height;
  if (rows < job.height) image.rgba.resize(4 * static_cast<std::size_t>(job.width) * job.height);
  return drawDensityStrips(seq, frame, job, rows, [&](int first, DensityImage& strip) {
    if (strip.height == job.height) {
      std::swap(image, strip);  // one pass: the strip is the picture
    } else {
      std::copy(strip.rgba.begin(), strip.rgba.end(),
                image.rgba.begin() + 4 * static_cast<std::ptrdiff_t>(first) * job.width);
    }
    return std::optional<std::string>();
  });
}

// Frame `frame` streamed into the PNG that `handle` writes: the encoder on
// a thread of its own takes the rows of each strip as it is toned. When the
// system gives no thread, the picture is drawn whole first.
std::optional<std::string> streamDensityPng(const ParamSequence& seq, std::int64_t frame, const DensityJob& job,
                                            int rows, const DensityPngHandler& handle) {
  RowHandoff handoff;
  const DensitySettings& s = job.settings;
  PngImage image = pngFormat(job.width, job.height, s.depth, s.transparent);
  image.row = [&handoff, width = job.width, depth = s.depth, alpha = s.transparent](int y, std::uint8_t* out) {
    handoff.take(y, [&](const std::uint16_t* from) { pngRow(from, width, depth, alpha, out); });
  };
  std::optional<std::string> written;
  std::exception_ptr failure;
  std::optional<std::string> drawn;
  {
    Fan encoder;
    // However the drawing ends, the encoder is told before it is waited for.
    struct Abandon {
      RowHandoff& handoff;
      ~Abandon() { handoff.abandon(); }
    };
    const Abandon abandon{handoff};
    const int started = startFan(encoder, 1, [&] {
      try {
        written = handle(frame, image);
      } catch (const Abandoned&) {  // the drawing says why
      } catch (...) {
        failure = std::current_exception();
      }
      handoff.encoderEnded();
    });
    if (started == 0) {
      DensityImage whole;
      if (auto why = drawWhole(whole, seq, frame, job, rows)) return why;
      return handle(frame, pngImage(whole, s.depth, s.transparent));
    }
    drawn = drawDensityStrips(seq, frame, job, rows, [&](int first, DensityImage& strip) {
      if (handoff.give(first, strip)) return std::optional<std::string>();
      return std::optional<std::string>(interrupted() ? "interrupted" : job.name + ": the PNG encoder stopped");
    });
  }
  if (failure) std::rethrow_exception(failure);
  return written ? written : drawn;
}

// Each frame of the range handed to `draw` in order, with `skip` and
// `progress` as DrawSettings has them.
DrawReport eachFrame(FrameRange range, const DrawSettings& settings,
                     const std::function<std::optional<std::string>(std::int64_t frame)>& draw) {
  DrawReport report;
  for (std::int64_t frame = range.first; frame <= range.last && !interrupted(); frame += range.step) {
    if (settings.skip && settings.skip(frame)) {
      ++report.skipped;
    } else {
      if ((report.error = draw(frame))) break;
      ++report.handled;
    }
    if (settings.progress) settings.progress(report.handled, report.skipped);
    if (range.last - frame < range.step) break;  // the next would overflow
  }
  return report;
}

// What a thread takes that an address space limit counts: its stack, and
// the arena of heap that glibc's malloc reserves for it.
constexpr std::uint64_t threadBytes = std::uint64_t{72} << 20;

// "a 4000 x 3000 density picture at --supersample 2".
std::string pictureSize(const DensityJob& job) {
  return "a " + std::to_string(job.width) + " x " + std::to_string(job.height) + " density picture at --supersample " +
         std::to_string(job.settings.supersample);
}

// "the 2.0 GB --memory allows".
std::string limitText(const DensityPlan& plan, const DensityJob& job) {
  return "the " + byteText(plan.limit) + (job.memory > 0 ? " --memory allows" : " this machine has free for it");
}

// Why cells read from archives (--merge) cannot be toned in strips: the
// archives hold whole pictures.
std::string wholeCellsFault(const DensityPlan& plan, const DensityJob& job) {
  return job.name + ": " + pictureSize(job) + " needs " + byteText(plan.onePass) + " in one pass, more than " +
         limitText(plan, job) + ", and the cells of --part, --merge and .npz archives are whole, never in strips: " +
         "a smaller --size or --supersample needs less" + (job.memory > 0 ? ", or give a larger --memory" : "");
}

// The job (densityJob's), planned, with its notice said; a still's
// progress counts samples on `line` instead of frames.
std::optional<std::string> prepareJob(const ParamSequence& seq, DensityJob& job, DensityPlan& plan, DrawSettings& each,
                                      ProgressLine& line, FrameRange range) {
  if (auto why = loadDensityPalette(job.palette, job.settings.palette)) return why;
  if (auto why = planDensity(plan, job)) return job.name + ": " + *why;
  if (job.cells && plan.strips > 1) return wholeCellsFault(plan, job);
  if (auto why = resolveExposure(job, seq, plan.rows,
                                 frameCount(range) == 1 ? std::optional<std::int64_t>(range.first) : std::nullopt)) {
    return why;
  }
  if (const auto notice = stripsNotice(plan, job)) std::fprintf(stderr, "%s\n", notice->c_str());
  if (frameCount(range) == 1) {
    each.progress = nullptr;
    job.progress = [&line](std::uint64_t done, std::uint64_t total) { showSamples(line, done, total); };
  }
  return std::nullopt;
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

std::optional<std::string> loadDensityPalette(Palette& palette, const std::string& name) {
  if (endsWithIgnoringCase(name, ".gpl")) {
    const std::optional<FileError> error = readGplPalette(palette, name);
    if (!error) return std::nullopt;
    return error->path + (error->line > 0 ? ":" + std::to_string(error->line) : std::string()) + ": " +
           error->reason;
  }
  const std::optional<Palette> builtin = builtinPalette(name);
  if (!builtin) {
    return "--palette " + shownText(name) + ": not a built-in palette (" + paletteNames() + ") nor a FILE.gpl";
  }
  palette = *builtin;
  return std::nullopt;
}

std::uint64_t densityBytes(const DensityJob& job, int rows) {
  const DensitySettings& s = job.settings;
  const int k = s.supersample;
  // A strip in the middle of the picture has the margin on both sides.
  const auto gridRows = static_cast<int>(
      std::min<std::int64_t>(std::int64_t{k} * rows + 2 * std::int64_t{toneMargin(s)}, std::int64_t{k} * job.height));
  const auto gridWidth = static_cast<std::uint64_t>(job.width) * k;
  const std::uint64_t row = static_cast<std::uint64_t>(job.width) * 4 * sizeof(std::uint16_t);
  std::uint64_t bytes = gridBytes(static_cast<int>(gridWidth), gridRows, job.jobs);
  // Motion blur adds a share's cells into the sum of those before it.
  if (job.motionBlur > 1) bytes += gridWidth * static_cast<std::uint64_t>(gridRows) * sizeof(Cell);
  bytes += toneBytes(job.width, rows, s, job.jobs) + row * static_cast<std::uint64_t>(rows);
  // A whole picture made of strips is held beside the strip being toned.
  if (!job.streamed && rows < job.height) bytes += row * static_cast<std::uint64_t>(job.height);
  return bytes + job.outputBytes;
}

std::optional<std::string> planDensity(DensityPlan& plan, const DensityJob& job) {
  return planDensity(plan, job, job.memory > 0 ? residentMemory() : 0);
}

std::optional<std::string> planDensity(DensityPlan& plan, const DensityJob& job, std::uint64_t held) {
  // Of what is free, the threads' stacks and malloc arenas are kept back
  // (an address space limit counts them), up to a quarter. The drawing's
  // threads and the encoder's are there at once.
  const std::uint64_t threads = 2 * static_cast<std::uint64_t>(std::max(job.jobs, 1)) + 1;
  const std::uint64_t free = usableMemory();
  const std::uint64_t kept = std::min(free / 4, threads * threadBytes);
  plan.limit = job.memory > 0 ? job.memory : free - kept;
  const auto bytes = [&](int rows) { return densityBytes(job, rows) + held; };
  plan.onePass = bytes(job.height);
  plan.rows = job.height;
  plan.strips = 1;
  plan.bytes = plan.onePass;
  if (plan.onePass <= plan.limit) return std::nullopt;
  // The most rows that fit. Not a bisection: the cells of a small strip
  // are copied for each job, of a large one shared, so more rows can take less.
  int most = job.height - 1;
  while (most > 0 && bytes(most) > plan.limit) --most;
  if (most == 0) {
    return pictureSize(job) + " needs " + byteText(bytes(1)) + " for a strip of one row, more than " +
           limitText(plan, job) + ": its strips would be less than a row; a smaller --size, --supersample or " +
           "--estimator needs less" + (job.memory > 0 ? ", or give a larger --memory" : "");
  }
  // As many strips, of rows as even as may be.
  plan.strips = (job.height + most - 1) / most;
  plan.rows = (job.height + plan.strips - 1) / plan.strips;
  if (bytes(plan.rows) > plan.limit) plan.rows = most;
  plan.bytes = bytes(plan.rows);
  return std::nullopt;
}

std::optional<std::string> stripsNotice(const DensityPlan& plan, const DensityJob& job) {
  if (plan.strips < 2) return std::nullopt;
  return job.name + ": " + pictureSize(job) + " needs " + byteText(plan.onePass) + " in one pass, more than " +
         limitText(plan, job) + ": drawn in " + std::to_string(plan.strips) + " strips of " +
         std::to_string(plan.rows) + " rows, each taking every sample (about " + std::to_string(plan.strips) +
         " times as long)";
}

double exposureQuality(double quality, std::size_t keys) {
  return std::min({quality, 50.0, 2 * quality / static_cast<double>(std::max<std::size_t>(keys, 1))});
}

std::optional<std::string> keyExposure(double& exposure, const ParamSequence& seq, const DensityJob& job, int rows) {
  DensitySettings probe = job.settings;
  probe.quality = exposureQuality(probe.quality, seq.keys.size());
  const int k = probe.supersample;
  std::atomic<bool> stop{false};
  const SampleProgress poll = [&stop](std::uint64_t, std::uint64_t) {
    if (interrupted()) stop = true;
  };
  double logs = 0;
  int lit = 0;
  // The strips and their room are the picture's, so that the picture
  // reuses what these took.
  Accumulator acc;
  acc.cells.reserve(largestStripCells(job, rows));
  for (std::size_t key = 0; key < seq.keys.size(); ++key) {
    ParamList set;
    blendAt(set, seq.keys, BlendPoint{key, 0}, job.blend);
    // Each strip's own rows counted once: the counts of the whole grid.
    HitCounts counts;
    for (int first = 0; first < job.height; first += rows) {
      const int end = std::min(job.height, first + rows);
      if (!sampleDensity(acc, set, job.width, job.height, probe, job.jobs, poll, &stop, {},
                         stripGridRows(job.height, first, end, job.settings)) ||
          interrupted()) {
        return std::string("interrupted");
      }
      countHits(counts, acc, first * k, end * k);
    }
    const double own = countedExposure(counts, probe);
    if (own > 0) {
      logs += std::log(own);
      ++lit;
    }
  }
  exposure = lit > 0 ? std::exp(logs / lit) : 1;
  return std::nullopt;
}

std::optional<std::string> resolveExposure(DensityJob& job, const ParamSequence& seq, int rows,
                                           std::optional<std::int64_t> still) {
  if (job.settings.exposure > 0 || job.cells) return std::nullopt;
  // A still of its one keyframe, in one pass at the exposure's quality, has
  // the very cells the exposure would be counted from: they are counted as
  // it is toned (toneDensityRows) instead of drawn twice.
  if (still && seq.keys.size() == 1 && job.motionBlur == 1 && rows >= job.height &&
      job.settings.quality == exposureQuality(job.settings.quality, 1)) {
    ParamList key;
    blendAt(key, seq.keys, BlendPoint{0, 0}, job.blend);
    if (setKey(shareSets(seq, *still, job)[0]) == setKey(key)) return std::nullopt;
  }
  return keyExposure(job.settings.exposure, seq, job, rows);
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
  DensityPlan plan;
  if (auto why = planDensity(plan, job)) return job.name + ": " + *why;
  if (plan.strips > 1) return wholeCellsFault(plan, job);
  if (job.cells) return job.cells(sum, frame);
  const std::uint64_t samples = sampleCount(job.settings.quality, job.width, job.height);
  const std::uint64_t batches = batchCount(samples);
  const BatchRange part = partBatches(batches, job.part, job.parts);
  // The library polls a flag of its own; the signal's is checked with each report.
  std::atomic<bool> stop{false};
  std::uint64_t before = 0;  // samples of the shares done
  const SampleProgress progress = [&](std::uint64_t done, std::uint64_t) {
    if (interrupted()) stop = true;
    if (job.progress) job.progress(before + done, samplesIn(samples, part));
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
    if (!sampleDensity(i == 0 ? sum : share, sets[i], job.width, job.height,
                       job.settings, job.jobs, progress, &stop, range) ||
        interrupted()) {
      return "interrupted";
    }
    if (i > 0) addAccumulator(sum, share);
    before += samplesIn(samples, range);
  }
  return std::nullopt;
}

std::optional<std::string> drawDensityStrips(const ParamSequence& seq, std::int64_t frame, const DensityJob& job,
                                             int rows, const StripHandler& take) {
  const DensitySettings& s = job.settings;
  const std::uint64_t samples = sampleCount(s.quality, job.width, job.height);
  const std::uint64_t batches = batchCount(samples);
  // Share i takes batches [i B / K, (i + 1) B / K) at its own time in the
  // frame's span, whatever the jobs and the strips: one share is the whole frame.
  const auto shares = static_cast<std::uint64_t>(job.motionBlur);
  const std::vector<ParamList> sets = job.cells ? std::vector<ParamList>() : shareSets(seq, frame, job);
  const std::uint64_t strips = static_cast<std::uint64_t>((job.height + rows - 1) / rows);
  // The library polls a flag of its own; the signal's is checked with each report.
  std::atomic<bool> stop{false};
  std::uint64_t before = 0;  // samples of the strips and shares done
  const SampleProgress progress = [&](std::uint64_t done, std::uint64_t) {
    if (interrupted()) stop = true;
    if (job.progress) job.progress(before + done, samples * strips);
  };
  const PaletteTable palette = paletteTable(job.palette);
  const std::size_t cells = largestStripCells(job, rows);
  Accumulator sum, share;
  sum.cells.reserve(cells);
  if (shares > 1) share.cells.reserve(cells);
  DensityImage strip;
  strip.rgba.reserve(4 * static_cast<std::size_t>(rows) * job.width);
  ToneScratch scratch;
  for (int first = 0; first < job.height; first += rows) {
    const int end = std::min(job.height, first + rows);
    const GridRows grid = stripGridRows(job.height, first, end, s);
    if (job.cells) {
      if (auto why = job.cells(sum, frame)) return why;
    }
    for (std::uint64_t i = 0; i < (job.cells ? 0 : shares); ++i) {
      const BatchRange range{batches * i / shares, batches * (i + 1) / shares};
      if (!sampleDensity(i == 0 ? sum : share, sets[i], job.width, job.height, s,
                         job.jobs, progress, &stop, range, grid) ||
          interrupted()) {
        return "interrupted";
      }
      if (i > 0) addAccumulator(sum, share);
      before += samplesIn(samples, range);
    }
    toneDensityRows(strip, sum, job.height, first, end, s, palette, job.jobs, scratch);
    if (auto why = take(first, strip)) return why;
  }
  return std::nullopt;
}

std::optional<std::string> writeDensityPng(const std::string& path, const PngImage& image, int jobs) {
  PngSettings png;
  png.jobs = jobs;
  const auto why = writePng(path, image, png);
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

namespace {

// The frames of the range, each drawn by draw(frame, rows) in strips of the
// rows the job's plan gives, its strips said first.
DrawReport drawEachPlanned(const ParamSequence& seq, DensityJob& job, FrameRange range, const DrawSettings& settings,
                           const std::function<std::optional<std::string>(std::int64_t frame, int rows)>& draw) {
  DensityPlan plan;
  DrawSettings each = settings;
  ProgressLine line;
  DrawReport report;
  if ((report.error = prepareJob(seq, job, plan, each, line, range))) return report;
  report = eachFrame(range, each, [&](std::int64_t frame) { return draw(frame, plan.rows); });
  eraseProgress(line);
  return report;
}

}  // namespace

DrawReport exportDensity(const ParamSequence& seq, const ExportOptions& options, FrameRange range,
                         const DrawSettings& settings, const DensityHandler& handle, const CellSource& cells) {
  DensityJob job = densityJob(options, settings.jobs, nullptr);
  job.cells = cells;
  // A video's writer converts each picture to its own pixels.
  job.outputBytes = static_cast<std::uint64_t>(options.width) * options.height * 3 * sizeof(std::uint16_t);
  DensityImage image;
  return drawEachPlanned(seq, job, range, settings, [&](std::int64_t frame, int rows) {
    auto why = drawWhole(image, seq, frame, job, rows);
    return why ? why : handle(frame, image);
  });
}

DrawReport exportDensityPngs(const ParamSequence& seq, const ExportOptions& options, FrameRange range,
                             const DrawSettings& settings, const DensityPngHandler& handle, const CellSource& cells) {
  DensityJob job = densityJob(options, settings.jobs, nullptr);
  job.cells = cells;
  job.streamed = true;
  PngSettings png;
  png.jobs = settings.jobs;
  job.outputBytes = pngEncoderBytes(pngFormat(options.width, options.height, options.densitySettings.depth,
                                              options.densitySettings.transparent),
                                    png);
  return drawEachPlanned(seq, job, range, settings, [&](std::int64_t frame, int rows) {
    return streamDensityPng(seq, frame, job, rows, handle);
  });
}
