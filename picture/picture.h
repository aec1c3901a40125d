#pragma once

// One frame of the morph as a density picture, drawn within a budget of
// threads a few batches at a time, so that a caller can show it while it
// sharpens and stop it at any batch. The batches are the exporter's, in its
// order: a frame's first n batches are its picture at the quality of n.

#include <atomic>
#include <cstdint>

#include "density/accumulate.h"
#include "density/settings.h"
#include "density/tone.h"
#include "picture/frame.h"
#include "picture/request.h"

// A frame's cells as they sharpen: its first `batches` batches, the next
// ones added into the same grid. With no batches the cells are only the
// room for the next frame's. The tone's room is kept with them: toned
// again and again, the picture takes it once.
struct Sharpening {
  Accumulator cells;
  std::uint64_t batches = 0;
  ToneScratch tone;
};

// Another frame from its first batch, in the room the last one took.
inline void restart(Sharpening& sharp) { sharp.batches = 0; }

// Adds batches [sharp.batches, end) (at most the request's) of the
// request's sets to the cells; an empty sharpening starts them. Returns
// false when `stop` became true meanwhile: the cells then hold the whole
// batches drawn before it, and sharp.batches counts them.
bool addBatches(Sharpening& sharp, const PictureRequest& request, const PictureBudget& budget, std::uint64_t end,
                const std::atomic<bool>* stop);

// Samples the cells hold.
std::uint64_t heldSamples(const Sharpening& sharp, const PictureRequest& request);

// The cells toned as a picture of the samples they hold (heldSettings), so
// that a picture drawn in part is as bright as the whole, into the room
// `image` has. Returns the settings it took: their quality the samples
// held, their exposure the request's, or the cells' own when the request
// leaves it to them.
DensitySettings tonePicture(DensityImage& image, Sharpening& sharp, const PictureRequest& request,
                            const PictureBudget& budget);

// The form every round of a sharpening to the request's quality draws in:
// the one the exporter draws the whole picture in (planPicture), its bands
// when even those would not fit in one pass. A first round of a few
// samples would take bands by itself, and leave their buckets beside the
// copies the later rounds take.
PlotForm sharpeningForm(const PictureRequest& request, const PictureBudget& budget);
