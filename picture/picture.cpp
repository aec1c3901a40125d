#include "picture/picture.h"

#include <algorithm>

#include "density/exposure.h"
#include "density/palette.h"

bool addBatches(Sharpening& sharp, const PictureRequest& request, const PictureBudget& budget, std::uint64_t end,
                const std::atomic<bool>* stop) {
  end = std::min(end, pictureBatches(request));
  const bool first = sharp.batches == 0;
  if (!addShares(sharp.cells, sharp.round, request, budget, {sharp.batches, end}, {}, first, {}, stop)) {
    if (first) sharp.cells.cells.clear();
    return false;
  }
  sharp.batches = std::max(sharp.batches, end);
  return true;
}

std::uint64_t heldSamples(const Sharpening& sharp, const PictureRequest& request) {
  return samplesIn(pictureSamples(request), {0, sharp.batches});
}

DensitySettings tonePicture(DensityImage& image, const Sharpening& sharp, const PictureRequest& request,
                            const PictureBudget& budget) {
  DensitySettings held = heldSettings(request, heldSamples(sharp, request));
  if (held.exposure == 0) held.exposure = gridExposure(sharp.cells, held);
  image = toneDensity(sharp.cells, held, paletteTable(request.palette), budget.jobs);
  return held;
}
