/*
 * Turns a parameter set into file text and describes in words where a blended set came from.
 * Formatting finishes in memory before the file is written, so a number that cannot be written
 * stops the work before the path is touched. The description takes its place in the cycle from the
 * timing functions and is plain lines without comment marks, which the formatter adds when given
 * it as the comment.
 */
#include "blend/paramfile.h"

#include <cmath>

#include "blend/timing.h"
#include "ifs/number.h"
#include "output/partfile.h"

namespace {

// Checks before it appends, so on an error the line gains not even the space; `what` only names
// the culprit in the message.
std::optional<std::string> append(std::string& line, double value, const std::string& what) {
  if (!std::isfinite(value))
    return what + " has a number that is not finite (" + shortestText(value) + ")";
  line += ' ';
  line += shortestText(value);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> formatParamList(std::string& text, const ParamList& list,
                                           const std::string& comment) {
  // Built aside and moved into `text` after the last check, since an error can come after several
  // maps are done.
  std::string out;
  // An empty comment gives no line, and a final newline adds no bare one: "a\n\nb\n" gives "# a",
  // "# " and "# b".
  for (std::size_t at = 0; at < comment.size();) {
    std::size_t end = comment.find('\n', at);
    if (end == std::string::npos) end = comment.size();
    out += "# " + comment.substr(at, end - at) + "\n";
    at = end + 1;
  }
  for (int i = 0; i < list.count; ++i) {
    const Param& m = list.params[i];
    const std::string what = "map " + std::to_string(i + 1);
    out += std::to_string(i + 1);
    for (double v : {m.a, m.b, m.c, m.d, m.e, m.f, m.p}) {
      if (auto error = append(out, v, what)) return error;
    }
    out += '\n';
  }
  // Bounds are y before x: y-low, x-low, y-high, x-high.
  out += '0';
  for (double v : {list.ybnd[0], list.xbnd[0], list.ybnd[1], list.xbnd[1]}) {
    if (auto error = append(out, v, "the bounds")) return error;
  }
  out += '\n';
  text = std::move(out);
  return std::nullopt;
}

std::optional<std::string> writeParamFile(const std::string& path, const ParamList& list,
                                          const std::string& comment) {
  std::string text;
  if (auto error = formatParamList(text, list, comment)) return error;
  return writeWholeFile(path, text);
}

namespace {

// blendSource's lines, the position written as `written`.
std::string sourceText(const std::vector<std::string>& keyNames, double position, const std::string& written,
                       const BlendOptions& options) {
  const std::size_t keys = keyNames.size();
  const BlendPoint at = blendPointAt(position, keys, options.timing);
  // The last keyframe leads back to the first: of 3, key 2 is followed by 0. A single keyframe is
  // its own next.
  const std::size_t next = at.key + 1 == keys ? 0 : at.key + 1;
  const bool polar = options.kind == BlendOptions::Kind::polar;
  const bool smooth = options.curve == BlendOptions::Curve::smooth;
  std::string text = "frame " + written + " of a " +
                     std::to_string(cycleLength(keys, options.timing)) + "-frame cycle\n";
  // An exact test is enough, as blendPointAt returns a literal 0 for held positions and the
  // transition's first frame.
  if (at.t == 0) {
    text += "keyframe " + std::to_string(at.key + 1) + " of " + std::to_string(keys) + ", " +
            inQuotes(keyNames[at.key], wholeName) + "\n";
  } else {
    text += shortestText(at.t) + " of the way from keyframe " + std::to_string(at.key + 1) + " of " +
            std::to_string(keys) + ", " + inQuotes(keyNames[at.key], wholeName) + ", to keyframe " +
            std::to_string(next + 1) + ", " + inQuotes(keyNames[next], wholeName) + "\n";
  }
  return text + "blend " + (polar ? "polar" : "linear") + ", curve " +
         (smooth ? "smooth" : "linear") + ", " + std::to_string(options.timing.framesPerKey) +
         " frames per key, hold " + std::to_string(options.timing.hold);
}

}  // namespace

std::string blendSource(const std::vector<std::string>& keyNames, double position,
                        const BlendOptions& options) {
  return sourceText(keyNames, position, shortestText(position), options);
}

std::string frameSource(const std::vector<std::string>& keyNames, std::int64_t frame, const BlendOptions& options) {
  // Wrapped as an integer before it becomes a double, while the text keeps the caller's number:
  // with 3 keyframes at 10 frames and hold 5, frame -1 is placed at 44 but written "-1". There
  // must be a keyframe, as the wrap divides by the cycle's length.
  return sourceText(keyNames, static_cast<double>(frameInCycle(frame, keyNames.size(), options.timing)),
                    std::to_string(frame), options);
}
