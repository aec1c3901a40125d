// ifsmorph-export: draws frames of a morph, or of one parameter file, as PNG
// files or one video, through the viewer's own keyframe morph and renderer,
// on every core.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "export/frames.h"
#include "export/interrupt.h"
#include "export/options.h"
#include "export/png.h"
#include "ifs/sequence.h"
#include "keyframes/check.h"
#include "keyframes/keyframes.h"
#include "render/pixels.h"
#include "video/video.h"

namespace {

using Clock = std::chrono::steady_clock;

bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}


// Where frames go: one named file, or numbered files in a folder, named with
// one width that fits the range's last frame so that names sort in frame order.
struct Destination {
  std::string file;    // a single frame's file; empty for a folder
  std::string folder;
  int digits = 5;
};

std::string pathOf(const Destination& to, std::int64_t frame) {
  if (!to.file.empty()) return to.file;
  char name[48];
  std::snprintf(name, sizeof name, "frame-%0*lld.png", to.digits, static_cast<long long>(frame));
  return (std::filesystem::path(to.folder) / name).string();
}

// Says in one line why the output cannot be used.
std::optional<std::string> destinationOf(const ExportOptions& options, Destination& to) {
  if (isVideoPath(options.output)) {
    if (options.skipExisting) return "--skip-existing: a video is written whole, from its first frame";
    to.file = options.output;
    return std::nullopt;
  }
  to.digits = std::max<int>(5, static_cast<int>(std::to_string(options.lastFrame).size()));
  std::error_code ec;
  if (options.frameRange) {
    std::filesystem::create_directories(options.output, ec);
    if (ec) return options.output + ": cannot make the folder: " + ec.message();
    to.folder = options.output;
  } else if (std::filesystem::is_directory(options.output, ec)) {
    to.folder = options.output;
  } else if (endsWith(options.output, ".png")) {
    to.file = options.output;
  } else {
    return options.output +
           ": cannot tell what to write: give a name ending in .png, .mp4, .webm, .gif or .mkv, or a folder";
  }
  return std::nullopt;
}

// "120/600 frames  350 fps  1.4 s left", redrawn in place on a terminal.
struct Progress {
  std::uint64_t total = 0;
  Clock::time_point start = Clock::now();
  bool shown = false;

  void show(std::uint64_t done) {
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double fps = seconds > 0 ? done / seconds : 0;
    char left[32] = "";
    if (fps > 0) std::snprintf(left, sizeof left, "  %.1f s left", (total - done) / fps);
    std::fprintf(stderr, "\r%llu/%llu frames  %.0f fps%s\033[K", static_cast<unsigned long long>(done),
                 static_cast<unsigned long long>(total), fps, left);
    shown = true;
  }
  void erase() {
    if (shown) std::fprintf(stderr, "\r\033[K");
  }
};

// Each frame its own PNG, encoded on the worker that drew it; the jobs that
// have no frame of their own (all but one, for a still) help compress.
DrawReport writePngs(const ParamSequence& seq, FrameRange range, const DrawSettings& settings,
                     const Destination& to) {
  PngSettings png;
  png.jobs = static_cast<int>(std::max<std::uint64_t>(1, settings.jobs / frameCount(range)));
  return drawFramesEach(seq, range, settings, [&](std::int64_t frame, const PixelBuffer& pixels) {
    const std::string path = pathOf(to, frame);
    const auto why = writePng(path, pixels, png);
    return why ? std::optional<std::string>(path + ": " + *why) : std::nullopt;
  });
}

// One video: frames drawn on the workers and handed to ffmpeg in frame order.
DrawReport writeVideo(const ParamSequence& seq, FrameRange range, const DrawSettings& settings,
                      const ExportOptions& options) {
  VideoWriter video;
  DrawReport report;
  report.error = openVideo(video, options.output, settings.width, settings.height, options.fps,
                           &interrupted);
  if (report.error) return report;
  report = drawFramesInOrder(seq, range, settings, [&video](std::int64_t, const PixelBuffer& pixels) {
    return writeVideoFrame(video, pixels);
  });
  if (!report.error && !interrupted()) report.error = finishVideo(video);
  abandonVideo(video);  // ffmpeg and its half-written file, after a failure or a signal
  return report;
}

// The program; main adds the one line for memory that runs out on its way.
int run(int argc, char** argv) {
  const ExportOptions options =
      parseExportOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (options.help) {
    std::printf("%s", exportUsage);
    return 0;
  }
  if (!options.error.empty()) {
    std::printf("Error: %s\n", options.error.c_str());
    return 1;
  }
  if (!options.check.empty()) return checkKeyframes(options.check, stdout);

  ParamSequence seq;
  if (!loadInput(options.input, seq)) return 1;
  Destination to;
  if (const auto why = destinationOf(options, to)) {
    std::printf("Error: %s\n", why->c_str());
    return 1;
  }

  catchInterrupts();
  const FrameRange range{options.firstFrame, options.lastFrame, options.every};
  Progress progress;
  progress.total = frameCount(range);
  DrawSettings settings;
  settings.width = options.width;
  settings.height = options.height;
  settings.jobs = options.jobs > 0 ? options.jobs : usableCores();
  if (isatty(STDERR_FILENO)) settings.progress = [&progress](std::uint64_t done) { progress.show(done); };
  if (options.skipExisting) {
    settings.skip = [&to](std::int64_t frame) {
      std::error_code ec;
      return std::filesystem::exists(pathOf(to, frame), ec);
    };
  }
  const DrawReport report = isVideoPath(options.output) ? writeVideo(seq, range, settings, options)
                                                      : writePngs(seq, range, settings, to);
  progress.erase();
  if (interrupted()) dieOfInterrupt();  // every frame not whole is gone already
  if (report.error) {
    std::printf("Error: %s\n", report.error->c_str());
    return 1;
  }
  if (!options.quiet) {
    const double seconds = std::chrono::duration<double>(Clock::now() - progress.start).count();
    std::string line = "wrote " + std::to_string(report.handled) +
                       (report.handled == 1 ? " frame to " : " frames to ") +
                       (to.file.empty() ? to.folder : to.file);
    char time[32];
    std::snprintf(time, sizeof time, " in %.1f s", seconds);
    line += time;
    if (report.skipped > 0) line += ", " + std::to_string(report.skipped) + " already there";
    std::printf("%s\n", line.c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  keepFreedMemory();  // every frame allocates and frees the same rows and stripes
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {  // what the readers and the workers do not say themselves
    std::printf("Error: out of memory\n");
    return 1;
  }
}
