#include "export/densityframes.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "density/accumulate.h"
#include "density/tone.h"
#include "export/frames.h"
#include "export/progress.h"
#include "fan/fan.h"
#include "ifs/params.h"
#include "ifs/shownname.h"
#include "output/interrupt.h"
#include "picture/frame.h"
#include "picture/plan.h"
#include "png/density.h"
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

// The picture library's reports: each looks for a signal, which stops the
// drawing through `stop` (the library's threads poll it), and shows the
// samples done on the job's progress, when it has one.
SampleProgress watched(const DensityJob& job, std::atomic<bool>& stop) {
  return [&job, &stop](std::uint64_t done, std::uint64_t total) {
    if (interrupted()) stop = true;
    if (job.progress) job.progress(done, total);
  };
}

// The job aimed at frame `frame`: its shares' sets, unless its cells come from elsewhere.
void aimAt(DensityJob& job, const ParamSequence& seq, std::int64_t frame) {
  if (!job.request.cells) job.request.sets = shareSets(seq, frame, job.request);
}

// Frame `frame` drawn whole, from strips of `rows` rows.
std::optional<std::string> drawDensityWhole(DensityImage& image, const DensityJob& job, int rows) {
  std::atomic<bool> stop{false};
  return drawWhole(image, job.request, job.budget, rows, watched(job, stop), &stop);
}

// The frame the job is aimed at streamed into the PNG that `handle` writes
// as frame `frame`: the encoder on a thread of its own takes the rows of
// each strip as it is toned. When the system gives no thread, the picture
// is drawn whole first.
std::optional<std::string> streamDensityPng(std::int64_t frame, const DensityJob& job, int rows,
                                            const DensityPngHandler& handle) {
  RowHandoff handoff;
  const DensitySettings& s = job.request.settings;
  const int width = job.request.width;
  PngImage image = pngFormat(width, job.request.height, s.depth, s.transparent);
  image.row = [&handoff, width, depth = s.depth, alpha = s.transparent](int y, std::uint8_t* out) {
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
      if (auto why = drawDensityWhole(whole, job, rows)) return why;
      return handle(frame, pngImage(whole, s.depth, s.transparent));
    }
    std::atomic<bool> stop{false};
    drawn = drawStrips(
        job.request, job.budget, rows,
        [&](int first, DensityImage& strip) {
          if (handoff.give(first, strip)) return std::optional<std::string>();
          return std::optional<std::string>(interrupted() ? "interrupted" : job.name + ": the PNG encoder stopped");
        },
        watched(job, stop), &stop);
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

// "a 4000 x 3000 density picture at --supersample 2".
std::string pictureSize(const DensityJob& job) {
  return "a " + std::to_string(job.request.width) + " x " + std::to_string(job.request.height) +
         " density picture at --supersample " + std::to_string(job.request.settings.supersample);
}

// "the 2.0 GB --memory allows".
std::string limitText(const DensityPlan& plan, const DensityJob& job) {
  return "the " + byteText(plan.limit) + (job.budget.memory > 0 ? " --memory allows" : " this machine has free for it");
}

// Why cells read from archives (--merge) cannot be toned in strips: the
// archives hold whole pictures.
std::string wholeCellsFault(const DensityPlan& plan, const DensityJob& job) {
  return job.name + ": " + pictureSize(job) + " needs " + byteText(plan.onePass) + " in one pass, more than " +
         limitText(plan, job) + ", and the cells of --part, --merge and .npz archives are whole, never in strips: " +
         "a smaller --size or --supersample needs less" + (job.budget.memory > 0 ? ", or give a larger --memory" : "");
}

// The job (densityJob's), planned, with its notice said; a still's
// progress counts samples on `line` instead of frames.
std::optional<std::string> prepareJob(const ParamSequence& seq, DensityJob& job, DensityPlan& plan, DrawSettings& each,
                                      ProgressLine& line, FrameRange range) {
  if (auto why = loadDensityPalette(job.request.palette, job.request.settings.palette)) return why;
  if (auto why = planDensity(plan, job)) return job.name + ": " + *why;
  job.budget.form = plan.form;
  if (job.request.cells && plan.strips > 1) return wholeCellsFault(plan, job);
  if (auto why = resolveDensityExposure(
          job, seq, plan.rows, frameCount(range) == 1 ? std::optional<std::int64_t>(range.first) : std::nullopt)) {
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
  const std::optional<FileError> error = loadPalette(palette, name);
  if (!error) return std::nullopt;
  if (error->path.empty()) return "--palette " + shownText(name) + ": " + error->reason;
  return error->path + (error->line > 0 ? ":" + std::to_string(error->line) : std::string()) + ": " + error->reason;
}

std::optional<std::string> planDensity(DensityPlan& plan, const DensityJob& job) {
  return planDensity(plan, job, job.budget.memory > 0 ? residentMemory() : 0);
}

std::optional<std::string> planDensity(DensityPlan& plan, const DensityJob& job, std::uint64_t held) {
  planPicture(plan, job.request, job.budget, held);
  if (plan.rows > 0) return std::nullopt;
  return pictureSize(job) + " needs " + byteText(plan.bytes) + " for a strip of one row, more than " +
         limitText(plan, job) + ": its strips would be less than a row; a smaller --size, --supersample or " +
         "--estimator needs less" + (job.budget.memory > 0 ? ", or give a larger --memory" : "");
}

std::optional<std::string> stripsNotice(const DensityPlan& plan, const DensityJob& job) {
  if (plan.strips < 2) return std::nullopt;
  return job.name + ": " + pictureSize(job) + " needs " + byteText(plan.onePass) + " in one pass, more than " +
         limitText(plan, job) + ": drawn in " + std::to_string(plan.strips) + " strips of " +
         std::to_string(plan.rows) + " rows, each taking every sample (about " + std::to_string(plan.strips) +
         " times as long)";
}

std::optional<std::string> resolveDensityExposure(DensityJob& job, const ParamSequence& seq, int rows,
                                                  std::optional<std::int64_t> still) {
  std::atomic<bool> stop{false};
  const SampleProgress poll = [&stop](std::uint64_t, std::uint64_t) {
    if (interrupted()) stop = true;
  };
  return resolveExposure(job.request, seq, job.budget, rows, still, poll, &stop);
}

std::optional<std::string> densityCells(Accumulator& acc, const ParamSequence& seq, std::int64_t frame,
                                        DensityJob& job) {
  DensityPlan plan;
  if (auto why = planDensity(plan, job)) return job.name + ": " + *why;
  if (plan.strips > 1) return wholeCellsFault(plan, job);
  job.budget.form = plan.form;
  aimAt(job, seq, frame);
  std::atomic<bool> stop{false};
  return frameCells(acc, job.request, job.budget, watched(job, stop), &stop);
}

std::optional<std::string> writeDensityPng(const std::string& path, const PngImage& image, int jobs) {
  PngSettings png;
  png.jobs = jobs;
  const auto why = writePng(path, image, png);
  return why ? std::optional<std::string>(path + ": " + *why) : std::nullopt;
}

DensityJob densityJob(const ExportOptions& options, int jobs, ProgressLine* line) {
  DensityJob job;
  PictureRequest& request = job.request;
  request.width = options.width;
  request.height = options.height;
  request.settings = options.densitySettings;
  request.blend = options.blend;
  request.motionBlur = options.motionBlur;
  request.part = options.part;
  request.parts = options.parts;
  job.budget.jobs = jobs;
  job.budget.memory = options.memory;
  job.name = options.output;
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
  report = eachFrame(range, each, [&](std::int64_t frame) {
    aimAt(job, seq, frame);
    return draw(frame, plan.rows);
  });
  eraseProgress(line);
  return report;
}

}  // namespace

DrawReport exportDensity(const ParamSequence& seq, const ExportOptions& options, FrameRange range,
                         const DrawSettings& settings, const DensityHandler& handle, const CellSource& cells) {
  DensityJob job = densityJob(options, settings.jobs, nullptr);
  job.request.cells = cells;
  // A video's writer converts each picture to its own pixels.
  job.budget.outputBytes = static_cast<std::uint64_t>(options.width) * options.height * 3 * sizeof(std::uint16_t);
  DensityImage image;
  return drawEachPlanned(seq, job, range, settings, [&](std::int64_t frame, int rows) {
    auto why = drawDensityWhole(image, job, rows);
    return why ? why : handle(frame, image);
  });
}

DrawReport exportDensityPngs(const ParamSequence& seq, const ExportOptions& options, FrameRange range,
                             const DrawSettings& settings, const DensityPngHandler& handle, const CellSource& cells) {
  DensityJob job = densityJob(options, settings.jobs, nullptr);
  job.request.cells = cells;
  job.budget.streamed = true;
  PngSettings png;
  png.jobs = settings.jobs;
  job.budget.outputBytes = pngEncoderBytes(pngFormat(options.width, options.height, options.densitySettings.depth,
                                              options.densitySettings.transparent),
                                    png);
  return drawEachPlanned(seq, job, range, settings, [&](std::int64_t frame, int rows) {
    return streamDensityPng(frame, job, rows, handle);
  });
}
