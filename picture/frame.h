#pragma once

// One frame of the morph drawn as a density picture: its batches seeded
// from the settings' seed, the set drawn and the batch, shared among its
// motion blur shares and its parts, drawn whole or in strips (plan.h) and
// toned. The same bytes for any jobs and strips.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "density/accumulate.h"
#include "density/settings.h"
#include "density/tone.h"
#include "ifs/params.h"
#include "ifs/sequence.h"
#include "picture/request.h"

// The batches of part `part` of `parts` (1 <= part <= parts) of a frame's
// `batches`: [(part - 1) B / parts, part B / parts). The parts of any count
// take every batch once; motion blur's share i of K takes those of
// [i B / K, (i + 1) B / K) among them, so the parts' cells add up to the
// frame's whatever K.
BatchRange partBatches(std::uint64_t batches, std::uint64_t part, std::uint64_t parts);

// The set each motion blur share of frame `frame` of `seq` shows, in share
// order, as the request blends them: the frame's own set without motion blur.
std::vector<ParamList> shareSets(const ParamSequence& seq, std::int64_t frame, const PictureRequest& request);

// The samples and batches of the request's picture at its settings' quality.
std::uint64_t pictureSamples(const PictureRequest& request);
std::uint64_t pictureBatches(const PictureRequest& request);

// Adds the samples of batches `range` of the frame to `sum`, grid rows
// `rows` of it: share i of K, drawn from request.sets[i], takes those of
// [i B / K, (i + 1) B / K), each drawn onto the sum, but with `clear` the
// first clears it, even when it has none of the range. `progress` gets the
// samples done of the range's. Returns false when `stop` became true
// meanwhile: the sum then holds the whole batches from the range's first
// that progress's last call counts.
bool addShares(Accumulator& sum, const PictureRequest& request, const PictureBudget& budget,
               BatchRange range, GridRows rows, bool clear, const SampleProgress& progress,
               const std::atomic<bool>* stop);

// The settings cells holding `samples` samples are toned with: the
// request's, the quality the one whose samples they hold (heldQuality)
// unless they hold all of the request's, so that a picture drawn in part
// is as bright as the whole.
DensitySettings heldSettings(const PictureRequest& request, std::uint64_t samples);

// The quality whose sampleCount is exactly `samples` for a width x height
// picture, at the fewest significant digits that keep it so: what the cells
// are toned with, and the quality that draws them again.
double heldQuality(std::uint64_t samples, int width, int height);

// `value` as printf's %.Ng gives it with `digits` digits.
std::string numberText(double value, int digits);

// The whole grid's cells of the frame, as a picture of them is toned: the
// request's cell source's, or the samples of its part of the frame, drawn in
// budget.form. Returns why not: the source's reason, or "interrupted" when
// `stop` became true.
std::optional<std::string> frameCells(Accumulator& acc, const PictureRequest& request, const PictureBudget& budget,
                                      const SampleProgress& progress, const std::atomic<bool>* stop);

// Takes a frame's toned rows strip by strip, top down: `strip` holds rows
// [first, first + strip.height) of the picture. It may keep the strip's
// buffer (swap it out). Returns why it could not; drawing then stops.
using StripHandler = std::function<std::optional<std::string>(int first, DensityImage& strip)>;

// Draws the frame in strips of `rows` output rows (planPicture), each on
// budget.jobs threads, and hands each toned strip to `take`; `progress`
// gets the samples done of every strip's. Returns why not: the cell
// source's or `take`'s reason, or "interrupted" when `stop` became true.
std::optional<std::string> drawStrips(const PictureRequest& request, const PictureBudget& budget, int rows,
                                      const StripHandler& take, const SampleProgress& progress,
                                      const std::atomic<bool>* stop);

// The frame drawn whole into `image`, from strips of `rows` rows.
std::optional<std::string> drawWhole(DensityImage& image, const PictureRequest& request, const PictureBudget& budget,
                                     int rows, const SampleProgress& progress, const std::atomic<bool>* stop);

// Sets the request's exposure to the run's when it has none and draws from
// the keyframes (cells read back come with their run's): the geometric mean
// of the keyframes' own (exposure.h), each keyframe drawn at the request's
// size and settings but at a lower quality, counted in strips of `rows`
// output rows. One exposure for every frame of a run, whatever its range:
// nothing pumps from frame to frame, and chunks of a range are one run's
// frames. `progress` only polls: its counts are the keyframes'. For `still`, the one
// frame of a run, it may leave it to the tone to count from the frame's own
// cells when those are the ones keyExposure would draw.
std::optional<std::string> resolveExposure(PictureRequest& request, const ParamSequence& seq,
                                           const PictureBudget& budget, int rows, std::optional<std::int64_t> still,
                                           const SampleProgress& progress, const std::atomic<bool>* stop);
