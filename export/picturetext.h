#pragma once

// The texts of the exporter's pictures (texts/texts.h): the command is the
// picture's own, from the options that change a pixel, and --params-of
// reads the set back.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "export/options.h"
#include "ifs/sequence.h"
#include "texts/texts.h"

// The command that draws frame `frame` as `options` ask, to a PNG or, with
// `exr`, an OpenEXR file: the program, the input as given, then every
// option that changes a pixel of that picture (pictureOptions) with its
// value, in a fixed order. Nothing of how it was drawn (-j, -o, --frames,
// --memory, --part, --config ...): running it draws the same file.
std::vector<std::string> pictureCommand(const ExportOptions& options, std::int64_t frame, bool exr);

// What the texts of the frames of one run are made from.
struct PictureSource {
  ExportOptions options;  // the picture's: a merge's with the input its archives name
  std::vector<std::string> keyNames;  // keyframeNames of the input
  std::string params;  // a merge's: the set its archives carry, written as it is
};

// The texts of frame `frame` of `seq`, for a PNG or, with `exr`, an OpenEXR file.
PictureText pictureText(const PictureSource& source, const ParamSequence& seq, std::int64_t frame, bool exr);

// --params-of: the parameter set a PNG or EXR picture carries into
// `params`, when it reads back as a parameter file. Returns why there is
// none, as the text of an "Error: " line naming the file.
std::optional<std::string> readPictureParams(const std::string& path, std::string& params);
