// ifsmorph-export: draws frames of a morph, or of one parameter file, as PNG
// or OpenEXR files or one video, through the viewer's own keyframe morph and
// renderer, on every core.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "export/densityexr.h"
#include "export/densityframes.h"
#include "picture/pixels.h"
#include "export/framename.h"
#include "export/frames.h"
#include "output/interrupt.h"
#include "export/options.h"
#include "export/parts.h"
#include "export/picturetext.h"
#include "export/randomsets.h"
#include "texts/printparams.h"
#include "exr/exr.h"
#include "export/progress.h"
#include "png/png.h"
#include "render/memory.h"
#include "ifs/sequence.h"
#include "ifs/shownname.h"
#include "ifs/suffix.h"
#include "keyframes/check.h"
#include "keyframes/keyframes.h"
#include "output/partfile.h"
#include "render/pixels.h"
#include "video/video.h"

namespace {

// The line a failure ends in (and ffmpeg's own lines after it, when it
// failed): a NUL or an escape from a file is shown, not obeyed.
void sayError(const std::string& why) {
  std::string shown;
  for (std::size_t at = 0, end; at <= why.size(); at = end + 1) {
    end = std::min(why.find('\n', at), why.size());
    shown += (at > 0 ? "\n" : "") + shownText(why.substr(at, end - at));
  }
  std::fprintf(stderr, "Error: %s\n", shown.c_str());
}

// Where frames go: one named file, or files in a folder named by --name.
struct Destination {
  std::string file;  // a single frame's file; empty for a folder
  std::string folder;
  std::string name;  // the pattern of a frame's name in the folder
};

std::string pathOf(const Destination& to, std::int64_t frame) {
  if (!to.file.empty()) return to.file;
  return (std::filesystem::path(to.folder) / frameName(to.name, frame)).string();
}

// A single picture's file, by its name.
bool isPictureFile(const std::string& path) {
  return endsWithIgnoringCase(path, ".png") || endsWithIgnoringCase(path, ".exr") || isArchivePath(path);
}

// A video's format as `options` ask for it: `depth` bits a channel where
// the format keeps them, else 8.
VideoSettings videoFormat(const ExportOptions& options, int depth) {
  VideoSettings format;
  format.width = options.width;
  format.height = options.height;
  format.fps = options.fps;
  format.crf = options.crf;
  format.depth = depth;
  if (options.output == "-") format.format = outputKind(options).substr(1);
  if (depth != 8 && videoFault(options.output, format)) format.depth = 8;
  return format;
}

// What the options ask that no file can make right: a usage error.
std::optional<std::string> usageFault(const ExportOptions& options) {
  const BlendOptions window;
  if (!options.density && (options.blend.kind != window.kind || options.blend.curve != window.curve ||
                           options.blend.timing.hold != window.timing.hold)) {
    return "--blend, --curve and --hold are the density picture's: give --quality too";
  }
  if (!options.density && options.motionBlur > 1) {
    return "--motion-blur: the window's picture is one instant; give --quality too";
  }
  const std::string kind = outputKind(options);
  if (options.output == "-" && options.skipExisting) return "--skip-existing: standard output holds no frames";
  if (isVideoPath(kind) && options.skipExisting) {
    return "--skip-existing: a video is written whole, from its first frame";
  }
  std::error_code ec;
  const bool folder = options.output != "-" && std::filesystem::is_directory(options.output, ec);
  if (!isVideoPath(kind) && !options.frameRange && !isPictureFile(kind) && !folder) {
    return shownName(options.output) +
           ": cannot tell what to write: give a name ending in .png, .exr, .npz, .mp4, .webm, .gif, .webp, .mkv, .nut or .y4m, or a folder";
  }
  // A size, rate or crf the format cannot take; a folder in the way is the writer's to say.
  if (isVideoPath(kind) && !folder && options.merge.empty()) return videoFault(options.output, videoFormat(options, 8));
  return std::nullopt;
}

// Where the frames go (usageFault passed); says in one line why not.
std::optional<std::string> destinationOf(const ExportOptions& options, Destination& to) {
  // A picture's bytes would only garble the screen, as gzip says too.
  if (options.output == "-" && isatty(STDOUT_FILENO)) {
    return std::string("-: standard output is a terminal: send it to a file or a pipe (> f.png, | ffplay -)");
  }
  if (isVideoPath(outputKind(options))) {
    to.file = options.output;
    return std::nullopt;
  }
  to.name = options.name;
  std::error_code ec;
  if (options.frameRange) {
    std::filesystem::create_directories(options.output, ec);
    if (ec) return shownName(options.output) + ": cannot make the folder: " + ec.message();
    to.folder = options.output;
  } else if (std::filesystem::is_directory(options.output, ec)) {
    // An archive or an EXR is one file by its name, as a video is.
    if (isArchivePath(options.output) || endsWithIgnoringCase(options.output, ".exr")) {
      return shownName(options.output) + ": is a folder";
    }
    to.folder = options.output;
  } else {
    to.file = options.output;
  }
  return std::nullopt;
}

// --skip-existing: a frame is there when a regular file of its name is a PNG
// (an EXR, by its name) of the size asked for. One of another size is drawn
// again (and counted) rather than left as a stale frame; anything else of that name (no PNG, a
// folder) is drawn again too, and the write says what stands in its way.
struct Existing {
  Destination to;
  PngSize size;
  std::atomic<std::uint64_t> redrawn{0};
};

bool isThere(Existing& existing, std::int64_t frame) {
  const std::string path = pathOf(existing.to, frame);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  std::optional<PngSize> size;
  if (!endsWithIgnoringCase(path, ".exr")) {
    size = readPngSize(path);
  } else if (const std::optional<ExrSize> exr = readExrSize(path)) {
    size = PngSize{static_cast<std::uint32_t>(exr->width), static_cast<std::uint32_t>(exr->height)};
  }
  if (!size) return false;
  if (size->width != existing.size.width || size->height != existing.size.height) {
    ++existing.redrawn;
    return false;
  }
  return true;
}

// Why not even one frame can be drawn.
std::string memoryShortage(const ExportOptions& options) {
  constexpr std::uint64_t mib = std::uint64_t{1} << 20;
  return "a frame of " + std::to_string(options.width) + " x " + std::to_string(options.height) + " needs " +
         std::to_string(frameMemory(options.width, options.height) / mib) + " MiB, and this process may use " +
         std::to_string(usableMemory() / mib) + " MiB";
}

// --save-config: the options in use, for --config to repeat the run. Whole
// or not at all, and a file of that name is left as it was on a failure.
std::optional<std::string> saveConfig(const std::string& path, const std::string& text) {
  if (auto why = writeWholeFile(path, text)) return shownName(path) + ": " + *why;
  return std::nullopt;
}

// "120/600 frames  350 fps  1.4 s left". The rate is of frames drawn in
// this run: those already there cost next to nothing, and counting them
// would promise a resumed run too soon an end.
void showFrames(ProgressLine& line, std::uint64_t total, std::uint64_t drawn, std::uint64_t skipped) {
  const double seconds = elapsed(line);
  const double fps = seconds > 0 ? drawn / seconds : 0;
  const std::uint64_t done = drawn + skipped;
  char text[64];
  std::snprintf(text, sizeof text, "%llu/%llu frames  %.0f fps", static_cast<unsigned long long>(done),
                static_cast<unsigned long long>(total), fps);
  showProgress(line, text, fps, static_cast<double>(total - done));
}

// Each frame its own PNG, encoded on the worker that drew it; the jobs that
// have no frame of their own (all but one, for a still) help compress.
DrawReport writePngs(const ParamSequence& seq, FrameRange range, const DrawSettings& settings,
                     const Destination& to, const PictureSource& source) {
  PngSettings png;
  png.jobs = static_cast<int>(std::max<std::uint64_t>(1, settings.jobs / frameCount(range)));
  // A frame is written at once, and naming a temporary cost most of a small one's time.
  png.unnamed = true;
  return drawFramesEach(seq, range, settings, [&](std::int64_t frame, const PixelBuffer& pixels) {
    const std::string path = pathOf(to, frame);
    PngImage image = pngImage(pixels);
    image.texts = pngTexts(pictureText(source, seq, frame, false));
    const auto why = writePng(path, image, png);
    return why ? std::optional<std::string>(shownName(path) + ": " + *why) : std::nullopt;
  });
}

// One video of frames of `depth` bits a channel, or 8 where its format keeps
// no more: `draw` hands the writer the frames in frame order, the whole range
// once for each of the format's passes.
DrawReport writeVideo(const ExportOptions& options, int depth, const PictureText& text,
                      const std::function<DrawReport(VideoWriter&)>& draw) {
  VideoWriter video;
  DrawReport report;
  VideoSettings format = videoFormat(options, depth);
  format.tags = videoTags(text);
  report.error = openVideo(video, options.output, format, &interrupted);
  for (int pass = 0; !report.error && !interrupted() && pass < videoPasses(video); ++pass) {
    if (pass > 0) report.error = nextVideoPass(video);
    if (report.error) break;
    report = draw(video);
  }
  if (!report.error) report.error = interrupted() ? std::optional<std::string>("interrupted") : finishVideo(video);
  abandonVideo(video);  // ffmpeg and its half-written file, after a failure or a signal
  return report;
}

// The window's frames, or density pictures with --quality, as PNG (or EXR)
// files or one video, each file carrying the texts `source` gives; or a
// density frame's cells, drawn or merged, as an archive.
DrawReport writeFrames(ParamSequence& seq, FrameRange range, const DrawSettings& settings,
                       const ExportOptions& options, const Destination& to, bool video,
                       const PictureSource& source, const MergePlan& plan) {
  const std::string kind = to.file.empty() ? pathOf(to, range.first) : outputKind(options);
  if (isArchivePath(kind)) {
    return exportCells(seq, options, settings, plan, pictureText(source, seq, options.firstFrame, false).params);
  }
  const CellSource cells = mergedCells(plan, options);
  const ExportOptions drawn = mergedOptions(plan, options);
  if (options.density && video) {
    return writeVideo(options, options.densitySettings.depth, pictureText(source, seq, range.first, false),
                      [&](VideoWriter& writer) {
      PixelBuffer pixels;
      std::vector<std::uint16_t> rgb;
      return exportDensity(
          seq, drawn, range, settings,
          [&](std::int64_t, const DensityImage& image) {
            if (writer.settings.depth == 16) {
              densityRgb16(image, rgb);
              return writeVideoFrame16(writer, rgb.data());
            }
            densityPixels(image, pixels);
            return writeVideoFrame(writer, pixels);
          },
          cells);
    });
  }
  // An EXR takes its picture whole; a PNG's rows go to the encoder as each
  // strip is toned.
  if (options.density && endsWithIgnoringCase(kind, ".exr")) {
    return exportDensity(
        seq, drawn, range, settings,
        [&](std::int64_t frame, const DensityImage& image) {
          return writeDensityExr(pathOf(to, frame), image, options.exrType,
                                 exrStrings(pictureText(source, seq, frame, true)), settings.jobs);
        },
        cells);
  }
  if (options.density) {
    return exportDensityPngs(
        seq, drawn, range, settings,
        [&](std::int64_t frame, const PngImage& image) {
          PngImage picture = image;
          picture.texts = pngTexts(pictureText(source, seq, frame, false));
          return writeDensityPng(pathOf(to, frame), picture, settings.jobs);
        },
        cells);
  }
  if (video) {
    return writeVideo(options, 8, pictureText(source, seq, range.first, false), [&](VideoWriter& writer) {
      return drawFramesInOrder(seq, range, settings, [&writer](std::int64_t, const PixelBuffer& pixels) {
        return writeVideoFrame(writer, pixels);
      });
    });
  }
  return writePngs(seq, range, settings, to, source);
}

// A status that also tells a lost write to standard output (a full disk, a
// closed pipe), with a line on standard error, as coreutils do. `error` is
// errno as the writes left it, set to 0 before them.
int withOutputChecked(int status, int error) {
  if (std::fflush(stdout) != 0) error = errno;
  if (!std::ferror(stdout)) return status;
  std::fprintf(stderr, "Error: standard output: cannot write: %s\n",
               error != 0 ? errorText(error).c_str() : "write error");
  return 1;
}

// The last frame of the cycle `frame` is in.
std::int64_t cycleEnd(std::int64_t frame, std::int64_t cycle) {
  const std::int64_t rest = cycle - 1 - frame % cycle;
  return rest > std::numeric_limits<std::int64_t>::max() - frame ? std::numeric_limits<std::int64_t>::max()
                                                                 : frame + rest;
}

// Frames of the range found in the folder, looked up one by one up to this many.
constexpr std::uint64_t framesLookedUp = 1000000;

// After a signal, the one line that says what is kept and how to go on.
void sayHowToFinish(const std::vector<std::string>& argv, const DrawReport& report, FrameRange range,
                    Existing& existing) {
  const std::uint64_t total = frameCount(range);
  std::string there;
  if (total <= framesLookedUp) {
    std::uint64_t found = 0;
    for (std::uint64_t at = 0; at < total; ++at) {
      found += isThere(existing, range.first + static_cast<std::int64_t>(at) * range.step);
    }
    there = std::to_string(found) + " of the " + std::to_string(total) + " frames asked for are";
  } else {
    there = "at least " + std::to_string(report.handled + report.skipped) + " of the " + std::to_string(total) +
            " frames asked for are";
  }
  std::string command = commandText(argv);
  if (std::find(argv.begin(), argv.end(), "--skip-existing") == argv.end()) command += " --skip-existing";
  std::fprintf(stderr, "interrupted: this run wrote %llu %s; %s in %s; to finish: %s\n",
               static_cast<unsigned long long>(report.handled), report.handled == 1 ? "frame" : "frames",
               there.c_str(), shownName(existing.to.folder).c_str(), command.c_str());
}

// The program; main adds the one line for memory that runs out on its way.
int run(int argc, char** argv) {
  const CommandLine line = parseExportOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!line.error.empty()) {
    sayError(line.error);
    return line.status;
  }
  if (!line.text.empty()) {
    errno = 0;
    std::printf("%s", line.text.c_str());
    return withOutputChecked(0, errno);
  }
  ExportOptions options = line.options;
  if (!options.check.empty()) {
    errno = 0;
    const int status = checkKeyframes(options.check, stdout, stderr);
    return withOutputChecked(status, errno);
  }
  if (!options.paramsOf.empty()) {
    std::string text;
    if (auto why = readPictureParams(options.paramsOf, text)) {
      sayError(*why);
      return 1;
    }
    errno = 0;
    std::printf("%s", text.c_str());
    return withOutputChecked(0, errno);
  }

  if (options.random) {
    errno = 0;
    const int status = writeRandomSets(options, stdout, stderr);
    return withOutputChecked(status, errno);
  }

  // --merge: the frame, size and settings are the parts'.
  MergePlan plan;
  std::optional<std::string> fault = partsFault(options);
  if (!fault && !options.printParams) fault = usageFault(options);
  if (fault) {
    sayError(*fault);
    return usageStatus;
  }
  if (!options.merge.empty()) fault = planMerge(plan, options);
  if (fault) {
    sayError(*fault);
    return 1;
  }
  ParamSequence seq;
  if (options.merge.empty() && !loadInput(options.input, options.inputIsList, seq, stderr)) return 1;
  seq.framesPerKey = options.blend.timing.framesPerKey;  // the window's blend at any pace
  if (options.printParams) {
    std::string text;
    if (auto why = frameParamFile(text, seq, options.input, options.firstFrame, options.blend)) {
      sayError(*why);
      return 1;
    }
    errno = 0;
    std::printf("%s", text.c_str());
    return withOutputChecked(0, errno);
  }
  // Workers past what memory holds would only be killed, with no line.
  const int jobs = jobsThatFit(options.jobs > 0 ? options.jobs : usableCores(),
                               frameMemory(options.width, options.height), usableMemory());
  Destination to;
  std::optional<std::string> why;
  if (jobs == 0) why = memoryShortage(options);
  if (!why) why = destinationOf(options, to);
  PictureSource source;
  source.options = options;
  if (!options.merge.empty()) {
    source.options.input = plan.input;
    source.options.inputIsList = plan.inputIsList;
  }
  source.params = plan.params;
  if (!why) why = keyframeNames(source.keyNames, seq, options.input);
  if (!why && !line.saveConfig.empty()) why = saveConfig(line.saveConfig, line.config);
  if (why) {
    sayError(*why);
    return 1;
  }

  // Said before drawing: an all-black picture then comes with its reason.
  if (options.warnings && options.merge.empty()) {
    printWarnings(options.input, options.inputIsList, options.density ? Renderer::density : Renderer::window,
                  stderr);
  }

  catchInterrupts();
  const bool video = isVideoPath(outputKind(options));
  FrameRange range{options.firstFrame, options.lastFrame, options.every};
  if (video && !options.frameRange && !options.frameGiven) range = {0, cycleLength(seq.keys.size(), options.blend.timing) - 1, 1};  // one whole cycle
  if (options.toCycleEnd) range.last = cycleEnd(range.first, cycleLength(seq.keys.size(), options.blend.timing));
  ProgressLine progress;
  const std::uint64_t total = frameCount(range);
  DrawSettings settings;
  settings.width = options.width;
  settings.height = options.height;
  settings.jobs = jobs;
  settings.progress = [&progress, total](std::uint64_t drawn, std::uint64_t skipped) {
    showFrames(progress, total, drawn, skipped);
  };
  Existing existing;
  existing.to = to;
  existing.size = {static_cast<std::uint32_t>(options.width), static_cast<std::uint32_t>(options.height)};
  if (options.skipExisting) settings.skip = [&existing](std::int64_t frame) { return isThere(existing, frame); };
  const DrawReport report = writeFrames(seq, range, settings, options, to, video, source, plan);
  eraseProgress(progress);
  // A signal after the last file was renamed into place cut nothing short.
  const bool whole = !report.error && report.handled + report.skipped == total;
  if (interrupted() && !whole) {  // every frame not whole is gone already
    if (!to.folder.empty()) sayHowToFinish(std::vector<std::string>(argv, argv + argc), report, range, existing);
    dieOfInterrupt();
  }
  if (report.error) {
    sayError(*report.error);
    return 1;
  }
  if (!options.quiet && options.output != "-") {  // standard output has the picture alone
    const double seconds = elapsed(progress);
    std::string summary = "wrote " + std::to_string(report.handled) +
                          (report.handled == 1 ? " frame to " : " frames to ") +
                          (to.file.empty() ? to.folder : to.file);
    char time[32];
    std::snprintf(time, sizeof time, " in %.1f s", seconds);
    summary += time;
    if (report.skipped > 0) summary += ", " + std::to_string(report.skipped) + " already there";
    if (existing.redrawn > 0) summary += ", " + std::to_string(existing.redrawn) + " redrawn at another size";
    errno = 0;
    std::printf("%s\n", summary.c_str());
    return withOutputChecked(0, errno);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  // A reader gone from standard output (head, a closed pipe) is a failed
  // write, said in one line, rather than a death by signal with no word.
  std::signal(SIGPIPE, SIG_IGN);
  keepFreedMemory();  // every frame allocates and frees the same rows and stripes
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {  // what the readers and the workers do not say themselves
    std::fprintf(stderr, "Error: out of memory\n");
    return 1;
  }
}
