/*
 * Turns the command-line words into one StillOptions in a single left-to-right pass, then checks
 * what only the whole line can show. The first word that cannot be used ends the pass with error
 * set, and the fields filled so far stay as they are. Numbers go through parseInt, pairs through
 * parseTwo, and the ranges are tested where each option is read.
 */
#include "still/options.h"

#include <charconv>

const char* const stillUsage =
    "usage: ifsmorph-still INPUT [--frame N | --frames A-B] [--size WxH] -o OUTPUT\n"
    "\n"
    "Renders what the ifsmorph window shows, without a window, as PNG.\n"
    "  INPUT          a parameter file, or a list of them (a name ending in .txt,\n"
    "                 read as the viewer reads its list.txt)\n"
    "  --frame N      frame N of the morph (100 frames a keyframe; default 0)\n"
    "  --frames A-B   frames A to B, one PNG each, OUTPUT/frame-NNNNN.png\n"
    "  --size WxH     picture size in pixels (default 500x500)\n"
    "  -o OUTPUT      the PNG to write, or with --frames the folder for them\n"
    "  --check FILE   read FILE (a parameter file or a list) as the viewer does and\n"
    "                 print PATH:LINE: lines for what is wrong; no PNG is written\n"
    "  --help         this text\n";

namespace {

// The refusal text for --size spells this number out, so the two change together.
constexpr int maxSide = 16384;

// A whole decimal number with nothing after it.
bool parseInt(const std::string& text, int& value) {
  const char* end = text.data() + text.size();
  // A minus sign is accepted but a plus or a leading space is not, so callers test the range
  // themselves. For "12x" the result is false although value already holds 12.
  const auto [stop, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && stop == end && !text.empty();
}

// "A<separator>B", both whole numbers.
bool parseTwo(const std::string& text, char separator, int& a, int& b) {
  // The first separator splits: "3-7" gives 3 and 7, "-3-7" fails on its empty left half, and
  // "3--7" gives b = -7, which the --frames order test refuses.
  const auto at = text.find(separator);
  return at != std::string::npos && parseInt(text.substr(0, at), a) &&
         parseInt(text.substr(at + 1), b);
}

}  // namespace

StillOptions parseStillOptions(const std::vector<std::string>& args) {
  StillOptions options;
  auto refuse = [&options](const std::string& what, const std::string& reason) {
    options.error = what + ": " + reason;
    return options;
  };
  bool frameGiven = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      // Help ends the pass at once, so mistakes after it go unreported, while one before it has
      // already been refused.
      options.help = true;
      return options;
    }
    const bool takesValue = arg == "--check" || arg == "-o" || arg == "--frame" || arg == "--frames" || arg == "--size";
    // This test keeps every args[++i] below inside the vector.
    if (takesValue && i + 1 == args.size()) return refuse(arg, "needs a value");
    const bool picksFrames = arg == "--frame" || arg == "--frames";
    // Both options write firstFrame and lastFrame; a repeated -o or --size simply replaces the
    // earlier value.
    if (picksFrames && frameGiven) return refuse(arg, "give --frame or --frames once");
    frameGiven = frameGiven || picksFrames;
    if (arg == "--check") {
      options.check = args[++i];
    } else if (arg == "-o") {
      options.output = args[++i];
    } else if (arg == "--frame") {
      const std::string& value = args[++i];
      if (!parseInt(value, options.firstFrame) || options.firstFrame < 0) {
        return refuse("--frame " + value, "wants a frame number, 0 or more");
      }
      options.lastFrame = options.firstFrame;
    } else if (arg == "--frames") {
      const std::string& value = args[++i];
      if (!parseTwo(value, '-', options.firstFrame, options.lastFrame) || options.firstFrame < 0 ||
          options.lastFrame < options.firstFrame) {
        return refuse("--frames " + value, "wants A-B with 0 <= A <= B");
      }
      options.frameRange = true;
    } else if (arg == "--size") {
      const std::string& value = args[++i];
      if (!parseTwo(value, 'x', options.width, options.height) || options.width < 1 ||
          options.height < 1 || options.width > maxSide || options.height > maxSide) {
        return refuse("--size " + value, "wants WxH, each from 1 to 16384");
      }
    } else if (arg.size() > 1 && arg[0] == '-') {
      // A lone "-" does not come here but counts as an input name.
      return refuse(arg, "unknown option (see --help)");
    } else if (options.input.empty()) {
      options.input = arg;
    } else {
      return refuse(arg, "only one input file is taken");
    }
  }
  // A check renders nothing, so it needs neither input nor output.
  if (!options.check.empty()) return options;
  if (options.input.empty()) return refuse("ifsmorph-still", "no input file (see --help)");
  if (options.output.empty()) return refuse(options.input, "no output given with -o");
  return options;
}
