#pragma once

// One frame of the morph as a density picture, drawn within a budget of
// threads a few batches at a time, so that a caller can show it while it
// sharpens and stop it at any batch. The batches are the exporter's, in its
// order: the first n of a frame's are what --quality gives for n batches.

#include <atomic>
#include <cstdint>
#include <string>

#include "density/accumulate.h"
#include "density/palette.h"
#include "density/settings.h"
#include "density/tone.h"
#include "ifs/params.h"

// What to draw: the set of frame `frame` at width x height, with the
// settings (their quality the most it is drawn to) and the palette.
struct PictureRequest {
  int width = 500, height = 500;
  DensitySettings settings;
  Palette palette;
  ParamList set;
  std::uint64_t frame = 0;
};

struct PictureBudget {
  int jobs = 1;
};

// A frame's cells as they sharpen: its first `batches` batches, the next
// ones added into the same grid. With no batches the cells are only the
// room for the next frame's.
struct Sharpening {
  Accumulator cells;
  std::uint64_t batches = 0;
};

// Another frame from its first batch, in the room the last one took.
inline void restart(Sharpening& sharp) { sharp.batches = 0; }

// The request's batches at its settings' quality.
std::uint64_t pictureBatches(const PictureRequest& request);

// Adds batches [sharp.batches, end) (at most the request's) to the cells;
// an empty sharpening starts them. Returns false when `stop` became true
// meanwhile: the cells then hold the whole batches drawn before it, and
// sharp.batches counts them.
bool addBatches(Sharpening& sharp, const PictureRequest& request, const PictureBudget& budget, std::uint64_t end,
                const std::atomic<bool>* stop);

// Samples the cells hold.
std::uint64_t heldSamples(const Sharpening& sharp, const PictureRequest& request);

// The quality whose sampleCount is exactly `samples` for a width x height
// picture, at the fewest significant digits that keep it so: what the cells
// are toned with, and what --quality draws them again from.
double heldQuality(std::uint64_t samples, int width, int height);

// `value` as printf's %.Ng gives it with `digits` digits.
std::string numberText(double value, int digits);

// The cells toned as a picture of the samples they hold, so that a picture
// drawn in part is as bright as the whole. Returns the exposure it took:
// the request's, or the cells' own when the request leaves it to them.
double tonePicture(DensityImage& image, const Sharpening& sharp, const PictureRequest& request,
                 const PictureBudget& budget);
