#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "blend/blend.h"
#include "ifs/sequence.h"

// The names of the keyframes of `seq`, one each, as the comments of a
// parameter file give them: `input` itself, or each entry of the list it
// is. Returns why not.
std::optional<std::string> keyframeNames(std::vector<std::string>& names, const ParamSequence& seq,
                                         const std::string& input);

// The set frame `frame` of the morph shows under `options`, as the text of
// a parameter file (every number reading back as the same double), with
// comments naming the frame, the keyframes either side (`names`) and the
// options, then each line of `more`. Returns why not.
std::optional<std::string> frameParamText(std::string& text, const ParamSequence& seq,
                                          const std::vector<std::string>& names, std::int64_t frame,
                                          const BlendOptions& options, const std::string& more = "");

// --print-params: the same, for the exporter's input.
std::optional<std::string> frameParamFile(std::string& text, const ParamSequence& seq, const std::string& input,
                                          std::int64_t frame, const BlendOptions& options);
