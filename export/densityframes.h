#pragma once

// The exporter's density pictures: the frame's blended set, drawn by the
// density library on every job and written as a PNG. A picture is a pure
// function of the keyframes, the frame, the size and the density settings
// (its seed among them), so the jobs only change how soon it is done.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "blend/blend.h"
#include "density/accumulate.h"
#include "density/palette.h"
#include "density/settings.h"
#include "density/tone.h"
#include "export/frames.h"
#include "export/options.h"
#include "export/progress.h"
#include "ifs/sequence.h"
#include "png/density.h"
#include "png/png.h"
#include "render/pixels.h"

// "1.5 GB", "512 MB", "900 KB", "12 bytes".
std::string byteText(std::uint64_t bytes);

// The gradient `name` gives: a built-in one, or a GIMP palette file (a name
// ending in .gpl). Returns why not, as the text of an "Error: " line.
std::optional<std::string> loadDensityPalette(Palette& palette, const std::string& name);

// Where a frame's cells come from instead of its samples (--merge): fills
// `acc` as the samples of frame `frame` would; returns why not, as the text
// of an "Error: " line.
using CellSource = std::function<std::optional<std::string>(Accumulator& acc, std::int64_t frame)>;

struct DensityJob {
  int width = 500, height = 500;
  DensitySettings settings;
  Palette palette;
  int jobs = 1;
  std::uint64_t memory = 0;  // the most it may take (planDensity); 0: what usableMemory says
  // What the picture's writer holds besides the toned rows, and whether it
  // takes them strip by strip (the PNG encoder) rather than whole.
  std::uint64_t outputBytes = 0;
  bool streamed = false;
  std::string name;          // what the output is called in messages
  BlendOptions blend;        // how frame numbers become sets
  int motionBlur = 1;        // shares, each drawn from its own time in the frame's span
  std::uint64_t part = 1, parts = 1;  // --part I/N: only the batches partBatches gives (frameCells)
  CellSource cells;                   // empty: the cells are drawn from the keyframes
  // Called on the calling thread a few times a second with the samples
  // done and their total; none when empty.
  std::function<void(std::uint64_t done, std::uint64_t total)> progress;
};

// How a job's pictures are drawn in the memory they may take: in strips of
// `rows` output rows, each strip running every sample and keeping the cells
// of its rows and of the margin its tone reads (the filter's and the
// estimator's reach), toning its own rows only. One strip is one pass.
struct DensityPlan {
  int rows = 0;
  int strips = 1;
  // The most the process takes at once (under --memory, what it holds
  // already too), what one pass would take, and what it may take.
  std::uint64_t bytes = 0;
  std::uint64_t onePass = 0;
  std::uint64_t limit = 0;
};

// Bytes a job's picture takes, drawn in strips of `rows` output rows: a
// strip's cells (and a motion blur's share), the tone's, the toned rows
// (and the whole picture, when the writer takes it whole) and the
// writer's.
std::uint64_t densityBytes(const DensityJob& job, int rows);

// Plans the strips of the job's pictures within job.memory (the process
// whole: its peak resident memory stays under it) or what usableMemory
// leaves for them; returns why not even a strip of one row fits, as the
// text of an "Error: " line.
std::optional<std::string> planDensity(DensityPlan& plan, const DensityJob& job);

// The same with `held` bytes held by the process already, counted with the
// picture's (under --memory what it holds now; else none: what is free
// leaves it out already).
std::optional<std::string> planDensity(DensityPlan& plan, const DensityJob& job, std::uint64_t held);

// What to tell about a plan of more than one strip (their count and what
// they cost), or nothing for one pass.
std::optional<std::string> stripsNotice(const DensityPlan& plan, const DensityJob& job);

// Takes a frame's toned rows strip by strip, top down: `strip` holds rows
// [first, first + strip.height) of the picture. It may keep the strip's
// buffer (swap it out). Returns why it could not; drawing then stops.
using StripHandler = std::function<std::optional<std::string>(int first, DensityImage& strip)>;

// The batches of part `part` of `parts` (1 <= part <= parts) of a frame's
// `batches`: [(part - 1) B / parts, part B / parts). The parts of any count
// take every batch once; motion blur's share i of K takes those of
// [i B / K, (i + 1) B / K) among them, so the parts' cells add up to the
// frame's whatever K.
BatchRange partBatches(std::uint64_t batches, std::uint64_t part, std::uint64_t parts);

// The set each motion blur share of frame `frame` of `seq` shows, in share
// order: the frame's own set without motion blur.
std::vector<ParamList> shareSets(const ParamSequence& seq, std::int64_t frame, const DensityJob& job);

// The quality the exposure's cells of each of `keys` keyframes are drawn at
// for pictures of quality Q: Q up to 50, enough for the percentile of the
// dense cells to hold still and a small share of a print's time, and at
// most 2 Q / keys, so that the keyframes of a quick look at a long list
// take no more than two of its pictures (at a third of the quality, the
// bundled list's exposure moves by 8 %, its picture by 3 %).
double exposureQuality(double quality, std::size_t keys);

// The exposure of a run (exposure.h): the geometric mean of the keyframes'
// own, each keyframe drawn at the job's size and settings but at
// exposureQuality, counted strip by strip in strips of `rows` output rows. One exposure for every frame of a run, whatever its range: nothing
// pumps from frame to frame, and chunks of a range are one run's frames.
std::optional<std::string> keyExposure(double& exposure, const ParamSequence& seq, const DensityJob& job, int rows);

// Sets the job's exposure to the keyframes' when it has none and draws from
// them (a merge's comes with its cells' archive). For `still`, the one frame
// of a run, it may leave it to the tone to count from the frame's own cells
// when those are the ones keyExposure would draw.
std::optional<std::string> resolveExposure(DensityJob& job, const ParamSequence& seq, int rows,
                                           std::optional<std::int64_t> still = std::nullopt);

// The whole grid's cells of frame `frame`, as a picture of them is toned:
// `job.cells`'s, or the samples of the job's part of the frame. Cells are
// never in strips: a job whose one pass does not fit is refused.
std::optional<std::string> frameCells(Accumulator& acc, const ParamSequence& seq, std::int64_t frame,
                                      const DensityJob& job);

// Draws frame `frame` of the keyframes of `seq` (as `job.blend` blends them:
// by default the window's set of that frame) as a density picture in strips
// of `rows` output rows (planDensity), each on every job, its batches seeded
// from the settings' seed, the set drawn and the batch; the same bytes for any
// rows and jobs. A signal (interrupt.h) stops the samples. Returns why not,
// as the text of an "Error: " line.
std::optional<std::string> drawDensityStrips(const ParamSequence& seq, std::int64_t frame, const DensityJob& job,
                                             int rows, const StripHandler& take);

// Takes one density frame; returns why it could not.
using DensityHandler = std::function<std::optional<std::string>(std::int64_t frame, const DensityImage& image)>;

// The density pictures `options` ask for (--frame or --frames, --size, the
// density options, --jobs or every core, --memory), each handed whole to
// `handle`, with the progress line on standard error: samples for a
// still, frames (settings.progress) for a range. A picture
// drawn in strips is said on standard error first.
DrawReport exportDensity(const ParamSequence& seq, const ExportOptions& options, FrameRange range,
                         const DrawSettings& settings, const DensityHandler& handle, const CellSource& cells);

// Takes one density frame as the PNG encoder takes it, its rows arriving
// strip by strip while they are drawn: it must write `image` (writePng)
// before it returns.
using DensityPngHandler = std::function<std::optional<std::string>(std::int64_t frame, const PngImage& image)>;

// The same as PNG images whose rows go to the encoder as each strip is
// toned, so that a picture in strips never lies whole in memory.
DrawReport exportDensityPngs(const ParamSequence& seq, const ExportOptions& options, FrameRange range,
                             const DrawSettings& settings, const DensityPngHandler& handle, const CellSource& cells);

// The job `options` ask for (--size, the density options, --memory, the
// morph's, --part) on `jobs` threads, its samples counted on `line` when
// there is one.
DensityJob densityJob(const ExportOptions& options, int jobs, ProgressLine* line);

// The image as a PNG, compressed on `jobs` threads.
std::optional<std::string> writeDensityPng(const std::string& path, const PngImage& image, int jobs);
