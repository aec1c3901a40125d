#pragma once

// One density picture drawn on many machines: each draws a part of its
// samples (--part I/N) and writes the cells, not a picture, to NAME.npz; a
// merge (--merge FILE...) adds the parts' cells and tones the sum, which
// gives the bytes one machine draws, since batches are seeded by their index
// and the cells are integers. A whole render's cells (-o NAME.npz without
// --part) are toned again with other tone options the same way.
//
// NAME.npz is a NumPy archive: numpy.load(NAME)["cells"] is the K H x K W
// array of cells (K the supersampling), each a record of two uint32 fields,
// "hits" and "colour" (the sum of the hits' colour steps, 0 ... 255); and
// NAME["render.json"] is the JSON text of the render: every option that
// changes a pixel but the EXR's channels (pictureOptions), keyed by the
// options' names, an empty text for one not given that the output decides;
// the input and whether it was given with --list, the part, the program, a
// digest of the frame's parameter sets and the frame's set as
// --print-params gives it.

#include <optional>
#include <string>
#include <vector>

#include "density/accumulate.h"
#include "export/densityframes.h"
#include "export/frames.h"
#include "export/options.h"
#include "ifs/sequence.h"
#include "picture/request.h"

// A name ending in .npz (any case).
bool isArchivePath(const std::string& path);

// What --part, --merge and an .npz output ask that cannot be done, as the
// text of an "Error: " line; nothing when they can.
std::optional<std::string> partsFault(const ExportOptions& options);

// The archives --merge names, in part order, and what their headers say
// that the options do not hold.
struct MergePlan {
  std::vector<std::string> files;
  std::string program, input, sets, params;  // as the first archive named gives them
  bool inputIsList = false;                   // the input was given with --list
  double exposure = 0;                        // the run's, found from its keyframes when not given
};

// The options a merge draws with: `options` with the run's exposure, when
// they give none (their texts keep "auto", as the run's do).
ExportOptions mergedOptions(const MergePlan& plan, const ExportOptions& options);

// Reads the headers of the archives --merge names, checks that they are
// the parts of one render and that each part is there once, and sets
// `options` to that render's: its frame, size and settings, the tone
// options the command line gives winning over those of the first archive
// named, which the others are compared with. Returns why not, naming the
// part and what differs.
std::optional<std::string> planMerge(MergePlan& plan, ExportOptions& options);

// The cells of the parts added up, for a width x height picture at
// supersampling `supersample`.
std::optional<std::string> mergeCells(Accumulator& acc, const MergePlan& plan, int width, int height,
                                      int supersample);

// mergeCells as the source of the cells of the picture `options` (as
// planMerge set them) ask for; empty for a plan of no files. Refers to
// both, which must outlive it.
CellSource mergedCells(const MergePlan& plan, const ExportOptions& options);

// Draws (or, with a plan of files, merges) the cells of the frame `options`
// ask for and writes them to the archive -o names, with `params` (the set
// the frame's picture carries) and the progress line on standard error.
DrawReport exportCells(const ParamSequence& seq, const ExportOptions& options, const DrawSettings& settings,
                       const MergePlan& plan, const std::string& params);
