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

// The form every round of a sharpening on `jobs` threads draws in: the
// shared bands of the one grid, whose cells and toned image are then all a
// paused window holds; grid copies a job would take it past the exporter's
// one pass of the picture (which counts the copies, but not the window's
// second picture), and a first round of a few samples, taking bands by
// itself, would leave their buckets beside later rounds' copies. One job
// draws straight into the grid.
PlotForm sharpeningForm(int jobs);
