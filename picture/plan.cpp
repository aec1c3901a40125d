#include "picture/plan.h"

#include <algorithm>
#include <cstdint>

#include "density/sample.h"
#include "density/tone.h"
#include "render/memory.h"

namespace {

// What a thread takes that an address space limit counts: its stack, and
// the arena of heap that glibc's malloc reserves for it.
constexpr std::uint64_t threadBytes = std::uint64_t{72} << 20;

}  // namespace

std::uint64_t pictureBytes(const PictureRequest& request, const PictureBudget& budget, int rows) {
  const DensitySettings& s = request.settings;
  const int k = s.supersample;
  // A strip in the middle of the picture has the margin on both sides.
  const auto gridRows = static_cast<int>(std::min<std::int64_t>(std::int64_t{k} * rows + 2 * std::int64_t{toneMargin(s)},
                                                                std::int64_t{k} * request.height));
  const auto gridWidth = static_cast<std::uint64_t>(request.width) * k;
  const std::uint64_t row = static_cast<std::uint64_t>(request.width) * 4 * sizeof(std::uint16_t);
  std::uint64_t bytes = gridBytes(static_cast<int>(gridWidth), gridRows, budget.jobs,
                                  sampleCount(s.quality, request.width, request.height), budget.form);
  // Motion blur adds a share's cells into the sum of those before it.
  if (request.motionBlur > 1) bytes += gridWidth * static_cast<std::uint64_t>(gridRows) * sizeof(Cell);
  bytes += toneBytes(request.width, rows, s, budget.jobs) + row * static_cast<std::uint64_t>(rows);
  // A whole picture made of strips is held beside the strip being toned.
  if (!budget.streamed && rows < request.height) bytes += row * static_cast<std::uint64_t>(request.height);
  return bytes + budget.outputBytes;
}

void planPicture(DensityPlan& plan, const PictureRequest& request, const PictureBudget& budget) {
  planPicture(plan, request, budget, budget.memory > 0 ? residentMemory() : 0);
}

void planPicture(DensityPlan& plan, const PictureRequest& request, const PictureBudget& budget, std::uint64_t held) {
  // Of what is free, the threads' stacks and malloc arenas are kept back
  // (an address space limit counts them), up to a quarter. The drawing's
  // threads and the encoder's are there at once.
  const std::uint64_t threads = 2 * static_cast<std::uint64_t>(std::max(budget.jobs, 1)) + 1;
  const std::uint64_t free = usableMemory();
  const std::uint64_t kept = std::min(free / 4, threads * threadBytes);
  plan.limit = budget.memory > 0 ? budget.memory : free - kept;
  PictureBudget lean = budget;
  const auto bytes = [&](int rows) { return pictureBytes(request, lean, rows) + held; };
  plan.onePass = bytes(request.height);
  plan.rows = request.height;
  plan.strips = 1;
  plan.bytes = plan.onePass;
  plan.form = budget.form;
  if (plan.onePass <= plan.limit) return;
  // Copies of the grid a job that do not fit: the shared bands take less,
  // and are far quicker than strips, each of which takes every sample.
  const int k = request.settings.supersample;
  const std::uint64_t samples = sampleCount(request.settings.quality, request.width, request.height);
  if (budget.form == PlotForm::chosen &&
      plotForm(request.width * k, request.height * k, budget.jobs, samples) == PlotForm::copies) {
    lean.form = PlotForm::bands;
    if (bytes(request.height) <= plan.limit) {
      plan.form = PlotForm::bands;
      plan.bytes = bytes(request.height);
      return;
    }
    lean.form = budget.form;  // strips take the form their size picks
  }
  // The most rows that fit. Not a bisection: the cells of a small strip
  // are copied for each job, of a large one shared, so more rows can take less.
  int most = request.height - 1;
  while (most > 0 && bytes(most) > plan.limit) --most;
  if (most == 0) {
    plan.rows = 0;
    plan.bytes = bytes(1);
    return;
  }
  // As many strips, of rows as even as may be.
  plan.strips = (request.height + most - 1) / most;
  plan.rows = (request.height + plan.strips - 1) / plan.strips;
  if (bytes(plan.rows) > plan.limit) plan.rows = most;
  plan.bytes = bytes(plan.rows);
}
