#pragma once

// The texts of the exporter's pictures (texts/texts.h): the command is the
// picture's canonical one (texts/pictureoptions.h), and --params-of reads
// the set back.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "export/options.h"
#include "ifs/sequence.h"
#include "texts/texts.h"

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
