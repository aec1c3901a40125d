#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "blend/blend.h"
#include "ifs/sequence.h"

// --print-params: the set frame `frame` of the morph shows under `options`,
// as the text of a parameter file (every number reading back as the same
// double), with comments naming the frame, the keyframes either side and
// the options. `input` is the exporter's input, whose keyframes' names the
// comments give. Returns why not.
std::optional<std::string> frameParamFile(std::string& text, const ParamSequence& seq, const std::string& input,
                                          std::int64_t frame, const BlendOptions& options);
