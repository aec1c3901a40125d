#include "picture/picture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "density/exposure.h"
#include "density/sample.h"

std::uint64_t pictureBatches(const PictureRequest& request) {
  return batchCount(sampleCount(request.settings.quality, request.width, request.height));
}

bool addBatches(Sharpening& sharp, const PictureRequest& request, const PictureBudget& budget, std::uint64_t end,
                const std::atomic<bool>* stop) {
  end = std::min(end, pictureBatches(request));
  const bool first = sharp.batches == 0;
  if (sharp.batches >= end && !first) return true;
  // Each batch the threads take is drawn whole, so those drawn before a
  // stop are the first of the range, as many as their samples fill.
  std::uint64_t drawn = 0;
  const SampleProgress counted = [&drawn](std::uint64_t done, std::uint64_t) { drawn = done; };
  const bool whole = sampleDensity(sharp.cells, request.set, request.width, request.height, request.settings,
                                   budget.jobs, counted, stop, BatchRange{sharp.batches, end, !first});
  sharp.batches = whole ? end : sharp.batches + batchCount(drawn);
  return whole;
}

std::uint64_t heldSamples(const Sharpening& sharp, const PictureRequest& request) {
  const std::uint64_t samples = sampleCount(request.settings.quality, request.width, request.height);
  return std::min(samples, sharp.batches * batchSize);
}

double heldQuality(std::uint64_t samples, int width, int height) {
  const double exact = static_cast<double>(samples) / (static_cast<double>(width) * height);
  for (int digits = 1; digits <= 17; ++digits) {
    const double quality = std::strtod(numberText(exact, digits).c_str(), nullptr);
    if (sampleCount(quality, width, height) == samples) return quality;
  }
  // The product rounded up past the last sample: the numbers just below.
  double quality = exact;
  while (sampleCount(quality, width, height) > samples) quality = std::nextafter(quality, 0.0);
  return quality;
}

std::string numberText(double value, int digits) {
  char text[40];
  std::snprintf(text, sizeof text, "%.*g", digits, value);
  return text;
}

double tonePicture(DensityImage& image, const Sharpening& sharp, const PictureRequest& request,
                   const PictureBudget& budget) {
  DensitySettings held = request.settings;
  held.quality = heldQuality(heldSamples(sharp, request), request.width, request.height);
  if (held.exposure == 0) held.exposure = gridExposure(sharp.cells, held);
  image = toneDensity(sharp.cells, held, paletteTable(request.palette), budget.jobs);
  return held.exposure;
}
