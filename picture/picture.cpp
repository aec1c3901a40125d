#include "picture/picture.h"

#include <algorithm>

#include "density/exposure.h"
#include "density/palette.h"
#include "density/sample.h"
#include "picture/plan.h"

bool addBatches(Sharpening& sharp, const PictureRequest& request, const PictureBudget& budget, std::uint64_t end,
                const std::atomic<bool>* stop) {
  end = std::min(end, pictureBatches(request));
  const bool first = sharp.batches == 0;
  // The shares take the range in order and each batch a thread takes is
  // drawn whole, so those drawn before a stop are the first of the range,
  // as many as their samples fill.
  std::uint64_t drawn = 0;
  const SampleProgress counted = [&drawn](std::uint64_t done, std::uint64_t) { drawn = done; };
  const bool whole = addShares(sharp.cells, request, budget, {sharp.batches, end}, {}, first, counted, stop);
  sharp.batches = whole ? std::max(sharp.batches, end) : sharp.batches + batchCount(drawn);
  return whole;
}

std::uint64_t heldSamples(const Sharpening& sharp, const PictureRequest& request) {
  return samplesIn(pictureSamples(request), {0, sharp.batches});
}

DensitySettings tonePicture(DensityImage& image, Sharpening& sharp, const PictureRequest& request,
                            const PictureBudget& budget) {
  DensitySettings held = heldSettings(request, heldSamples(sharp, request));
  if (held.exposure == 0) held.exposure = gridExposure(sharp.cells, held, budget.jobs);
  toneDensityRows(image, sharp.cells, request.height, 0, request.height, held, paletteTable(request.palette),
                  budget.jobs, sharp.tone);
  return held;
}

PlotForm sharpeningForm(int jobs) { return jobs > 1 ? PlotForm::bands : PlotForm::copies; }
