#pragma once

// The exporter's density pictures: its options as a request and a budget
// of the picture library, which draws each frame's blended set on every
// job; the pictures handed to the writers, the PNG encoder's row by row,
// and what is said about them.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "density/accumulate.h"
#include "density/palette.h"
#include "density/tone.h"
#include "export/frames.h"
#include "export/options.h"
#include "export/progress.h"
#include "ifs/sequence.h"
#include "picture/plan.h"
#include "picture/request.h"
#include "png/png.h"

// "1.5 GB", "512 MB", "900 KB", "12 bytes".
std::string byteText(std::uint64_t bytes);

// The gradient --palette `name` gives (loadPalette). Returns why not, as the
// text of an "Error: " line.
std::optional<std::string> loadDensityPalette(Palette& palette, const std::string& name);

// What the options ask of the picture library, and what the exporter says
// about it.
struct DensityJob {
  PictureRequest request;
  PictureBudget budget;
  std::string name;  // what the output is called in messages
  // Called on the calling thread a few times a second with the samples
  // done and their total; none when empty.
  SampleProgress progress;
};

// Plans the strips of the job's pictures (planPicture); returns why not
// even a strip of one row fits, as the text of an "Error: " line.
std::optional<std::string> planDensity(DensityPlan& plan, const DensityJob& job);

// The same with `held` bytes held by the process already, counted with the
// picture's (under --memory what it holds now; else none: what is free
// leaves it out already).
std::optional<std::string> planDensity(DensityPlan& plan, const DensityJob& job, std::uint64_t held);

// What to tell about a plan of more than one strip (their count and what
// they cost), or nothing for one pass.
std::optional<std::string> stripsNotice(const DensityPlan& plan, const DensityJob& job);

// Sets the job's exposure to its keyframes' (resolveExposure); a signal
// (interrupt.h) stops it.
std::optional<std::string> resolveDensityExposure(DensityJob& job, const ParamSequence& seq, int rows,
                                                  std::optional<std::int64_t> still = std::nullopt);

// The whole grid's cells of frame `frame` (frameCells), with the progress
// line's samples; a job whose one pass does not fit is refused, since cells
// are never in strips.
std::optional<std::string> densityCells(Accumulator& acc, const ParamSequence& seq, std::int64_t frame,
                                        DensityJob& job);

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
// morph's, --part) on `jobs` threads, its palette not yet loaded, its
// samples counted on `line` when there is one.
DensityJob densityJob(const ExportOptions& options, int jobs, ProgressLine* line);

// The image as a PNG, compressed on `jobs` threads.
std::optional<std::string> writeDensityPng(const std::string& path, const PngImage& image, int jobs);
