#pragma once

// The exporter's density pictures: the frame's blended set, drawn by the
// density library on every job and written as a PNG. A picture is a pure
// function of the keyframes, the frame, the size and the density settings
// (its seed among them), so the jobs only change how soon it is done.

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
#include "png/png.h"
#include "render/pixels.h"

// "1.5 GB", "512 MB", "900 KB", "12 bytes".
std::string byteText(std::uint64_t bytes);

// Why the samples' cells of a width x height picture on `jobs` threads do
// not fit in `limit` bytes (0: in what usableMemory says), as the text of an
// "Error: " line, or nothing.
std::optional<std::string> densityMemoryFault(int width, int height, const DensitySettings& settings,
                                              int jobs, std::uint64_t limit);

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
  std::uint64_t memory = 0;  // the limit densityMemoryFault takes
  std::string name;          // what the output is called in messages
  BlendOptions blend;        // how frame numbers become sets
  int motionBlur = 1;        // shares, each drawn from its own time in the frame's span
  std::uint64_t part = 1, parts = 1;  // --part I/N: only the batches partBatches gives
  CellSource cells;                   // empty: the cells are drawn from the keyframes
  // Called on the calling thread a few times a second with the samples
  // done and their total; none when empty.
  std::function<void(std::uint64_t done, std::uint64_t total)> progress;
};

// The batches of part `part` of `parts` (1 <= part <= parts) of a frame's
// `batches`: [(part - 1) B / parts, part B / parts). The parts of any count
// take every batch once; motion blur's share i of K takes those of
// [i B / K, (i + 1) B / K) among them, so the parts' cells add up to the
// frame's whatever K.
BatchRange partBatches(std::uint64_t batches, std::uint64_t part, std::uint64_t parts);

// The set each motion blur share of frame `frame` of `seq` shows, in share
// order: the frame's own set without motion blur.
std::vector<ParamList> shareSets(const ParamSequence& seq, std::int64_t frame, const DensityJob& job);

// The cells of frame `frame` as drawDensityFrame tones them: `job.cells`'s,
// or the samples of the job's part of the frame. The memory is checked first.
std::optional<std::string> frameCells(Accumulator& acc, const ParamSequence& seq, std::int64_t frame,
                                      const DensityJob& job);

// Draws frame `frame` of the keyframes of `seq` (as `job.blend` blends them:
// by default the window's set of that frame) as a
// density picture on every job, its batches seeded from the settings' seed,
// the frame and the batch. The memory is checked before anything is
// allocated; a signal (interrupt.h) stops the samples. Returns why not, as
// the text of an "Error: " line.
std::optional<std::string> drawDensityFrame(DensityImage& image, const ParamSequence& seq, std::int64_t frame,
                                            const DensityJob& job);

// The picture as the window's buffer holds it (row 0 at the bottom), 8 bits
// a channel over its background: what a video takes.
void densityPixels(const DensityImage& image, PixelBuffer& buffer);

// The same at 16 bits a channel, red, green, blue a pixel from the top row
// down: what a 16-bit video takes.
void densityRgb16(const DensityImage& image, std::vector<std::uint16_t>& rgb);

// Takes one density frame; returns why it could not.
using DensityHandler = std::function<std::optional<std::string>(std::int64_t frame, const DensityImage& image)>;

// Every frame of the range, one after another, each on every job (a
// 500 x 500 frame at quality 100 keeps 15 cores busy: see the README), handed
// to `handle` in frame order. `skip` and `progress` as DrawSettings has them,
// `progress` also counting samples of a still. The same bytes for any jobs.
DrawReport drawDensityFrames(const ParamSequence& seq, FrameRange range, const DensityJob& job,
                             const DrawSettings& settings, const DensityHandler& handle);

// The job `options` ask for (--size, the density options, --memory, the
// morph's, --part) on `jobs` threads, its samples counted on `line` when
// there is one.
DensityJob densityJob(const ExportOptions& options, int jobs, ProgressLine* line);

// The density pictures `options` ask for (--frame or --frames, --size, the
// density options, --jobs or every core, --memory), each handed to `handle`,
// with the progress line on standard error when `terminal`: samples for a
// still, frames (settings.progress) for a range. The cells come from `cells`
// when it is not empty.
DrawReport exportDensity(const ParamSequence& seq, const ExportOptions& options, FrameRange range,
                         const DrawSettings& settings, const DensityHandler& handle, bool terminal,
                         const CellSource& cells);

// A 16-bit channel rounded to 8 bits.
inline std::uint8_t eightBits(std::uint32_t channel) {
  return static_cast<std::uint8_t>((channel * 255 + 32767) / 65535);
}

// A density picture with `depth` bits a channel (8 or 16) and an sRGB chunk:
// RGBA when `alpha`, else RGB (its alpha, opaque throughout, left out). The
// image refers to `image`, which must outlive it.
PngImage pngImage(const DensityImage& image, int depth, bool alpha);

// The image as a PNG of `settings.depth` bits a channel, RGBA when the
// background is transparent, with `texts`, compressed on `jobs` threads.
std::optional<std::string> writeDensityPng(const std::string& path, const DensityImage& image,
                                           const DensitySettings& settings, int jobs, std::vector<PngText> texts);
