#pragma once

// What both programs ask of a density picture of one frame of the morph, and
// the room they give it. A picture is a pure function of the request (its
// seed among the settings): the budget only changes how soon it is done and
// what it takes meanwhile.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "blend/blend.h"
#include "density/accumulate.h"
#include "density/palette.h"
#include "density/settings.h"
#include "ifs/params.h"

// Where a frame's cells come from instead of its samples (cells drawn
// elsewhere and read back): fills `acc` as the frame's samples would;
// returns why not.
using CellSource = std::function<std::optional<std::string>(Accumulator& acc)>;

struct PictureRequest {
  int width = 500, height = 500;
  DensitySettings settings;  // their quality the most it is drawn to
  Palette palette;
  BlendOptions blend;  // how frame numbers become sets (shareSets)
  int motionBlur = 1;  // shares, each drawn from its own time in the frame's span
  std::uint64_t part = 1, parts = 1;  // only the batches partBatches gives (frameCells)
  // The set each share of the frame shows, in share order (shareSets):
  // one without motion blur.
  std::vector<ParamList> sets;
  CellSource cells;  // empty: the cells are drawn from `sets`
};

struct PictureBudget {
  int jobs = 1;
  std::uint64_t memory = 0;  // the most the process may take (planPicture); 0: what usableMemory says
  // How the plots reach the grid: the form sampleDensity picks, or bands
  // where the plan found that the copies it picks would not fit.
  PlotForm form = PlotForm::chosen;
  // What the picture's writer holds besides the toned rows, and whether it
  // takes them strip by strip (a streaming encoder) rather than whole.
  std::uint64_t outputBytes = 0;
  bool streamed = false;
};
