#include "export/options.h"

#include <charconv>
#include <optional>

const char* const exportUsage =
    "usage: ifsmorph-export INPUT [--frame N | --frames A-B] [options] -o OUTPUT\n"
    "\n"
    "Draws frames of what the ifsmorph window shows, without a window, as PNG\n"
    "files or as one video.\n"
    "Frame N is the picture a fresh viewer shows as its N-th frame.\n"
    "  INPUT            a parameter file, or a list of them (a name ending in .txt,\n"
    "                   read as the viewer reads its list.txt)\n"
    "  --frame N        frame N of the morph (100 frames a keyframe; default 0)\n"
    "  --frames A-B     frames A to B, one PNG each: OUTPUT/frame-NNNNN.png\n"
    "  --every N        only every Nth frame of the range: A, A+N, A+2N ...\n"
    "  --size WxH       picture size in pixels (default 500x500)\n"
    "  -o OUTPUT        the PNG to write or the folder to write it in; with\n"
    "                   --frames the folder for them (made if missing); or a video:\n"
    "                   NAME.mp4 (H.264), .webm (VP9), .gif, .mkv (lossless FFV1),\n"
    "                   written by the ffmpeg program\n"
    "  --fps F          frames a second of a video (default 30)\n"
    "  --jobs N         frames drawn at once (default: every core this process may use)\n"
    "  --skip-existing  leave frames whose file is already there, to resume a run\n"
    "  --quiet          no summary line at the end\n"
    "  --check FILE     read FILE (a parameter file or a list) as the viewer does and\n"
    "                   print PATH:LINE: lines for what is wrong; nothing is drawn\n"
    "  --help           this text\n"
    "\n"
    "examples:\n"
    "  ifsmorph-export samples/levy.ifs -o levy.png\n"
    "  ifsmorph-export samples/list.txt --frame 250 --size 320x320 -o f250.png\n"
    "  ifsmorph-export samples/list.txt --frames 0-599 --jobs 4 --skip-existing -o frames/\n"
    "  ifsmorph-export samples/list.txt --frames 0-599 -o morph.mp4\n"
    "  ifsmorph-export --check my-keys/list.txt\n";

namespace {

constexpr int maxSide = 16384;
constexpr int maxJobs = 1024;
constexpr int maxFps = 1000;

// A whole decimal number with nothing after it.
template <typename Int>
bool parseInt(const std::string& text, Int& value) {
  const char* end = text.data() + text.size();
  const auto [stop, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && stop == end && !text.empty();
}

// "A<separator>B", both whole numbers.
template <typename Int>
bool parseTwo(const std::string& text, char separator, Int& a, Int& b) {
  const auto at = text.find(separator);
  return at != std::string::npos && parseInt(text.substr(0, at), a) &&
         parseInt(text.substr(at + 1), b);
}

using Refusal = std::optional<std::string>;  // what the option's value wants

struct Rule {
  const char* name;
  bool takesValue;
  Refusal (*apply)(ExportOptions& options, const std::string& value);
};

// One entry an option: its name, whether a value follows, and what it sets.
const Rule rules[] = {
    {"-o", true,
     [](ExportOptions& o, const std::string& value) -> Refusal {
       o.output = value;
       return std::nullopt;
     }},
    {"--frame", true,
     [](ExportOptions& o, const std::string& value) -> Refusal {
       if (!parseInt(value, o.firstFrame) || o.firstFrame < 0) {
         return "wants a frame number from 0 to 9223372036854775807";
       }
       o.lastFrame = o.firstFrame;
       return std::nullopt;
     }},
    {"--frames", true,
     [](ExportOptions& o, const std::string& value) -> Refusal {
       if (!parseTwo(value, '-', o.firstFrame, o.lastFrame) || o.firstFrame < 0 ||
           o.lastFrame < o.firstFrame) {
         return "wants A-B with 0 <= A <= B";
       }
       o.frameRange = true;
       return std::nullopt;
     }},
    {"--every", true,
     [](ExportOptions& o, const std::string& value) -> Refusal {
       if (!parseInt(value, o.every) || o.every < 1) return "wants a whole number, 1 or more";
       return std::nullopt;
     }},
    {"--fps", true,
     [](ExportOptions& o, const std::string& value) -> Refusal {
       if (!parseInt(value, o.fps) || o.fps < 1 || o.fps > maxFps) {
         return "wants frames a second from 1 to 1000";
       }
       return std::nullopt;
     }},
    {"--size", true,
     [](ExportOptions& o, const std::string& value) -> Refusal {
       if (!parseTwo(value, 'x', o.width, o.height) || o.width < 1 || o.height < 1 ||
           o.width > maxSide || o.height > maxSide) {
         return "wants WxH, each from 1 to 16384";
       }
       return std::nullopt;
     }},
    {"--jobs", true,
     [](ExportOptions& o, const std::string& value) -> Refusal {
       if (!parseInt(value, o.jobs) || o.jobs < 1 || o.jobs > maxJobs) {
         return "wants a number of jobs from 1 to 1024";
       }
       return std::nullopt;
     }},
    {"--check", true,
     [](ExportOptions& o, const std::string& value) -> Refusal {
       o.check = value;
       return std::nullopt;
     }},
    {"--skip-existing", false,
     [](ExportOptions& o, const std::string&) -> Refusal {
       o.skipExisting = true;
       return std::nullopt;
     }},
    {"--quiet", false,
     [](ExportOptions& o, const std::string&) -> Refusal {
       o.quiet = true;
       return std::nullopt;
     }},
};

const Rule* findRule(const std::string& name) {
  for (const Rule& rule : rules) {
    if (name == rule.name) return &rule;
  }
  return nullptr;
}

}  // namespace

ExportOptions parseExportOptions(const std::vector<std::string>& args) {
  ExportOptions options;
  auto refuse = [&options](const std::string& what, const std::string& reason) {
    options.error = what + ": " + reason;
    return options;
  };
  bool frameGiven = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      options.help = true;
      return options;
    }
    if (const Rule* rule = findRule(arg)) {
      if (rule->takesValue && i + 1 == args.size()) return refuse(arg, "needs a value");
      const bool picksFrames = arg == "--frame" || arg == "--frames";
      if (picksFrames && frameGiven) return refuse(arg, "give --frame or --frames once");
      frameGiven = frameGiven || picksFrames;
      const std::string value = rule->takesValue ? args[++i] : "";
      if (const Refusal why = rule->apply(options, value)) {
        return refuse(arg + " " + value, *why);
      }
    } else if (arg.size() > 1 && arg[0] == '-') {
      return refuse(arg, "unknown option (see --help)");
    } else if (options.input.empty()) {
      options.input = arg;
    } else {
      return refuse(arg, "only one input file is taken");
    }
  }
  if (!options.check.empty()) return options;
  if (options.input.empty()) return refuse("ifsmorph-export", "no input file (see --help)");
  if (options.output.empty()) return refuse(options.input, "no output given with -o");
  return options;
}
