#pragma once

#include <atomic>
#include <cstdint>

#include "density/accumulate.h"
#include "density/palette.h"
#include "density/settings.h"
#include "density/tone.h"
#include "ifs/params.h"

// A density picture of `set`, width x height, on `jobs`
// threads: the samples into integer accumulators (sampleDensity), then the
// tone map (toneDensity). The same bytes for any jobs. Returns false, with
// `image` untouched, when `stop` became true before it was done. The
// settings are taken as checkDensitySettings passes them.
bool renderDensity(DensityImage& image, const ParamList& set, int width,
                   int height, const DensitySettings& settings, const Palette& palette, int jobs,
                   const SampleProgress& progress = {}, const std::atomic<bool>* stop = nullptr);
