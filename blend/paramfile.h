#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "blend/blend.h"
#include "ifs/params.h"

// A parameter set as the text of a parameter file, as the viewer reads it:
// each line of `comment` as a "# " line, one line "N a b c d e f p" per map
// (N counting from 1), then the bounds "0 ylow xlow yhigh xhigh". Every
// number is the shortest text that reads back as the same double, so
// parseParamList gives `list` again. Returns why not when a number is not
// finite (the reader refuses those); `text` is then left as it was.
std::optional<std::string> formatParamList(std::string& text, const ParamList& list,
                                           const std::string& comment);

// The same, written to `path` whole or not at all: under a temporary name
// beside it, renamed when complete. Returns why it could not be written.
std::optional<std::string> writeParamFile(const std::string& path, const ParamList& list,
                                          const std::string& comment);

// Where a set blended at `position` came from, as comment lines: the frame
// and the cycle, the keyframes either side (`keyNames`, one per keyframe)
// and how far between them, and the options.
std::string blendSource(const std::vector<std::string>& keyNames, double position,
                        const BlendOptions& options);

// The same for frame `frame`, whole, named as it is even past 2^53, where a
// double would name another.
std::string frameSource(const std::vector<std::string>& keyNames, std::int64_t frame, const BlendOptions& options);
