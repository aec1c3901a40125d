/*
 * Chains sampling and toning through one accumulator that lives for a single call.
 */
#include "density/density.h"

bool renderDensity(DensityImage& image, const ParamList& set, int width,
                   int height, const DensitySettings& settings, const Palette& palette, int jobs,
                   const SampleProgress& progress, const std::atomic<bool>* stop) {
  Accumulator acc;
  if (!sampleDensity(acc, set, width, height, settings, jobs, progress, stop)) return false;
  // Toning is not given stop, so one raised from here on still yields a whole picture and true.
  image = toneDensity(acc, settings, paletteTable(palette), jobs);
  return true;
}
