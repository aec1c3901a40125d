#pragma once

// How a picture is drawn in the memory it may take: in strips of `rows`
// output rows, each strip running every sample and keeping the cells of its
// rows and of the margin its tone reads (the filter's and the estimator's
// reach), toning its own rows only. One strip is one pass.

#include <cstdint>

#include "density/accumulate.h"
#include "picture/request.h"

struct DensityPlan {
  int rows = 0;  // 0: not even a strip of one row fits
  int strips = 1;
  PlotForm form = PlotForm::chosen;  // for PictureBudget::form
  // The most the process takes at once (under a memory limit, what it holds
  // already too; with no row that fits, what one row takes), what one pass
  // would take, and what it may take.
  std::uint64_t bytes = 0;
  std::uint64_t onePass = 0;
  std::uint64_t limit = 0;
};

// Bytes a picture takes, drawn in strips of `rows` output rows: a strip's
// cells (and a motion blur's share), the tone's, the toned rows (and the
// whole picture, when the writer takes it whole) and the writer's.
std::uint64_t pictureBytes(const PictureRequest& request, const PictureBudget& budget, int rows);

// Plans the strips within budget.memory (the process whole: its peak
// resident memory stays under it, what it holds now counted) or what
// usableMemory leaves for them.
void planPicture(DensityPlan& plan, const PictureRequest& request, const PictureBudget& budget);

// The same with `held` bytes held by the process already, counted with the
// picture's.
void planPicture(DensityPlan& plan, const PictureRequest& request, const PictureBudget& budget, std::uint64_t held);
