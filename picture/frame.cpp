#include "picture/frame.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "blend/timing.h"
#include "density/exposure.h"
#include "density/palette.h"
#include "density/sample.h"

namespace {

const char* const stopped = "interrupted";

// The cells of the largest of the request's strips of `rows` rows. The
// buffers take its room from the start: one that grew would leave its
// smaller block to the process (keepFreedMemory).
std::size_t largestStripCells(const PictureRequest& request, int rows) {
  std::size_t cells = 0;
  for (int first = 0; first < request.height; first += rows) {
    const GridRows grid = stripGridRows(request.height, first, std::min(request.height, first + rows),
                                        request.settings);
    cells = std::max(cells, static_cast<std::size_t>(grid.end - grid.first) * request.width *
                                request.settings.supersample);
  }
  return cells;
}

// The quality the exposure's cells of each of `keys` keyframes are drawn at
// for pictures of quality Q: Q up to 50, enough for the percentile of the
// dense cells to hold still and a small share of a print's time, and at
// most 2 Q / keys, so that the keyframes of a quick look at a long list
// take no more than two of its pictures (at a third of the quality, the
// bundled list's exposure moves by 8 %, its picture by 3 %).
double exposureQuality(double quality, std::size_t keys) {
  return std::min({quality, 50.0, 2 * quality / static_cast<double>(std::max<std::size_t>(keys, 1))});
}

// The exposure of a run: each keyframe drawn at exposureQuality, counted
// strip by strip in strips of `rows` output rows.
std::optional<std::string> keyExposure(double& exposure, const ParamSequence& seq, const PictureRequest& request,
                                       const PictureBudget& budget, int rows, const SampleProgress& progress,
                                       const std::atomic<bool>* stop) {
  DensitySettings probe = request.settings;
  probe.quality = exposureQuality(probe.quality, seq.keys.size());
  const int k = probe.supersample;
  double logs = 0;
  int lit = 0;
  // The strips and their room are the picture's, so that the picture
  // reuses what these took.
  Accumulator acc;
  acc.cells.reserve(largestStripCells(request, rows));
  for (std::size_t key = 0; key < seq.keys.size(); ++key) {
    ParamList set;
    blendAt(set, seq.keys, BlendPoint{key, 0}, request.blend);
    // Each strip's own rows counted once: the counts of the whole grid.
    HitCounts counts;
    for (int first = 0; first < request.height; first += rows) {
      const int end = std::min(request.height, first + rows);
      if (!sampleDensity(acc, set, request.width, request.height, probe, budget.jobs, progress, stop, {},
                         stripGridRows(request.height, first, end, request.settings))) {
        return std::string(stopped);
      }
      countHits(counts, acc, first * k, end * k, budget.jobs);
    }
    const double own = countedExposure(counts, probe);
    if (own > 0) {
      logs += std::log(own);
      ++lit;
    }
  }
  exposure = lit > 0 ? std::exp(logs / lit) : 1;
  return std::nullopt;
}

}  // namespace

BatchRange partBatches(std::uint64_t batches, std::uint64_t part, std::uint64_t parts) {
  return {batches * (part - 1) / parts, batches * part / parts};
}

std::vector<ParamList> shareSets(const ParamSequence& seq, std::int64_t frame, const PictureRequest& request) {
  std::vector<ParamList> sets(static_cast<std::size_t>(request.motionBlur));
  for (int i = 0; i < request.motionBlur; ++i) {
    const double position = request.motionBlur == 1 ? static_cast<double>(frame)
                                                    : motionBlurPosition(frame, i, request.motionBlur);
    paramsAt(sets[static_cast<std::size_t>(i)], seq.keys, position, request.blend);
  }
  return sets;
}

std::uint64_t pictureSamples(const PictureRequest& request) {
  return sampleCount(request.settings.quality, request.width, request.height);
}

std::uint64_t pictureBatches(const PictureRequest& request) { return batchCount(pictureSamples(request)); }

bool addShares(Accumulator& sum, const PictureRequest& request, const PictureBudget& budget,
               BatchRange range, GridRows rows, bool clear, const SampleProgress& progress,
               const std::atomic<bool>* stop) {
  const std::uint64_t samples = pictureSamples(request);
  const std::uint64_t batches = batchCount(samples);
  const std::uint64_t total = samplesIn(samples, range);
  std::uint64_t before = 0;  // samples of the shares done
  const SampleProgress report = [&](std::uint64_t done, std::uint64_t) {
    if (progress) progress(before + done, total);
  };
  const std::uint64_t shares = request.sets.size();
  for (std::uint64_t i = 0; i < shares; ++i) {
    const bool onto = !clear || i > 0;
    const BatchRange own{std::max(range.first, batches * i / shares), std::min(range.end, batches * (i + 1) / shares),
                         onto};
    if (onto && own.first >= own.end) continue;
    if (!sampleDensity(sum, request.sets[i], request.width, request.height, request.settings, budget.jobs, report,
                       stop, own, rows, budget.form)) {
      return false;
    }
    before += samplesIn(samples, own);
  }
  return true;
}

DensitySettings heldSettings(const PictureRequest& request, std::uint64_t samples) {
  DensitySettings held = request.settings;
  if (samples != pictureSamples(request)) held.quality = heldQuality(samples, request.width, request.height);
  return held;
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

std::optional<std::string> frameCells(Accumulator& acc, const PictureRequest& request, const PictureBudget& budget,
                                      const SampleProgress& progress, const std::atomic<bool>* stop) {
  if (request.cells) return request.cells(acc);
  if (!addShares(acc, request, budget, partBatches(pictureBatches(request), request.part, request.parts), {},
                 true, progress, stop)) {
    return std::string(stopped);
  }
  return std::nullopt;
}

std::optional<std::string> drawStrips(const PictureRequest& request, const PictureBudget& budget, int rows,
                                      const StripHandler& take, const SampleProgress& progress,
                                      const std::atomic<bool>* stop) {
  const DensitySettings& s = request.settings;
  const std::uint64_t samples = pictureSamples(request);
  const std::uint64_t strips = static_cast<std::uint64_t>((request.height + rows - 1) / rows);
  std::uint64_t before = 0;  // samples of the strips done
  const SampleProgress report = [&](std::uint64_t done, std::uint64_t) {
    if (progress) progress(before + done, samples * strips);
  };
  // The cells hold every sample: they are toned as the request asks.
  const DensitySettings toned = heldSettings(request, samples);
  const PaletteTable palette = paletteTable(request.palette);
  const std::size_t cells = largestStripCells(request, rows);
  Accumulator sum;
  sum.cells.reserve(cells);
  DensityImage strip;
  strip.rgba.reserve(4 * static_cast<std::size_t>(rows) * request.width);
  ToneScratch scratch;
  for (int first = 0; first < request.height; first += rows) {
    const int end = std::min(request.height, first + rows);
    if (request.cells) {
      if (auto why = request.cells(sum)) return why;
    } else if (!addShares(sum, request, budget, {}, stripGridRows(request.height, first, end, s), true,
                          report, stop)) {
      return std::string(stopped);
    }
    before += samples;
    toneDensityRows(strip, sum, request.height, first, end, toned, palette, budget.jobs, scratch);
    if (auto why = take(first, strip)) return why;
  }
  return std::nullopt;
}

std::optional<std::string> drawWhole(DensityImage& image, const PictureRequest& request, const PictureBudget& budget,
                                     int rows, const SampleProgress& progress, const std::atomic<bool>* stop) {
  image.width = request.width;
  image.height = request.height;
  if (rows < request.height) image.rgba.resize(4 * static_cast<std::size_t>(request.width) * request.height);
  return drawStrips(
      request, budget, rows,
      [&](int first, DensityImage& strip) {
        if (strip.height == request.height) {
          std::swap(image, strip);  // one pass: the strip is the picture
        } else {
          std::copy(strip.rgba.begin(), strip.rgba.end(),
                    image.rgba.begin() + 4 * static_cast<std::ptrdiff_t>(first) * request.width);
        }
        return std::optional<std::string>();
      },
      progress, stop);
}

std::optional<std::string> resolveExposure(PictureRequest& request, const ParamSequence& seq,
                                           const PictureBudget& budget, int rows, std::optional<std::int64_t> still,
                                           const SampleProgress& progress, const std::atomic<bool>* stop) {
  if (request.settings.exposure > 0 || request.cells) return std::nullopt;
  // A still of its one keyframe, in one pass at the exposure's quality, has
  // the very cells the exposure would be counted from: they are counted as
  // it is toned (toneDensityRows) instead of drawn twice.
  if (still && seq.keys.size() == 1 && request.motionBlur == 1 && rows >= request.height &&
      request.settings.quality == exposureQuality(request.settings.quality, 1)) {
    ParamList key;
    blendAt(key, seq.keys, BlendPoint{0, 0}, request.blend);
    if (setKey(shareSets(seq, *still, request)[0]) == setKey(key)) return std::nullopt;
  }
  return keyExposure(request.settings.exposure, seq, request, budget, rows, progress, stop);
}
