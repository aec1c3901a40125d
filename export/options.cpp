/*
 * Turns command-line words, and a config file if one is named, into an ExportOptions, or into an
 * error text, a help text or a version text. One table drives it: each row names an option and
 * holds a function that parses one value into the options. declare() gives the rows to CLI11 in
 * table order, so the i-th declared option and the i-th row are the same one, and several
 * functions count on that. After CLI11's parse, take() runs the rows' functions, then together()
 * and forExr() judge the result as a whole. Refusals travel as optional strings, where an empty
 * one means accepted. The same table also answers optionTable() and applyOption(), which work
 * without a parse.
 */
#include "export/options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <istream>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <sstream>

#include "density/palette.h"
#include "export/version.h"
#include "ifs/number.h"
#include "ifs/params.h"
#include "ifs/readfile.h"
#include "ifs/shownname.h"
#include "ifs/suffix.h"
#include "video/video.h"

namespace {

// These limits are also written out as digits in the refusals and help texts of the table below
// (16384, 1024, 1000, 9223372036854775807), so a change here needs the same change there.
constexpr int maxSide = 16384;
constexpr int maxJobs = 1024;
constexpr int maxFps = 1000;
constexpr auto maxFrame = std::numeric_limits<std::int64_t>::max();
constexpr int maxSets = 1000;  // of --count: a list the viewer plays through in a sitting

// A whole decimal number with nothing after it, from `low` to `high`.
template <typename Int>
bool parseInt(const std::string& text, Int& value, Int low, Int high) {
  // std::from_chars takes no leading space and no plus sign, and stops at the first character that
  // is no digit, so "30 " and "12a" fail on `stop == end`. An unsigned Int takes no minus sign
  // either.
  const char* end = text.data() + text.size();
  // The number goes straight into the caller's variable. One that parses but lies outside `low` to
  // `high` is therefore already stored when false comes back, while text that is no number leaves
  // the variable as it was.
  const auto [stop, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && stop == end && !text.empty() && value >= low && value <= high;
}

// "A<separator>B", both whole numbers from `low` to `high`.
template <typename Int>
bool parseTwo(const std::string& text, char separator, Int& a, Int& b, Int low, Int high) {
  // The split is at the first separator. "1-2-3" gives "1" and "2-3", and the second part is
  // refused because digits end at its dash; "-5-10" gives an empty first part, which is refused
  // too. `a` may already be set when `b` fails.
  const auto at = text.find(separator);
  return at != std::string::npos && parseInt(text.substr(0, at), a, low, high) &&
         parseInt(text.substr(at + 1), b, low, high);
}

// Frames a second as ffmpeg takes them: "30", "29.97" (up to 3 decimals) or
// "30000/1001", from 1 to maxFps, kept as the fraction given.
bool parseRate(const std::string& text, FrameRate& rate) {
  // The result is a fraction and is not reduced: "25" gives 25/1, "29.5" gives 295/10, "60/2"
  // stays 60/2. `rate` is written at the very end, so a refused text leaves it untouched.
  int num = 0, den = 1;
  const auto dot = text.find('.');
  if (dot != std::string::npos) {
    const std::string fraction = text.substr(dot + 1);
    // The limit of three decimals keeps `den` at 1000 or less and `num` near a million, well
    // within an int. A text such as ".5" fails here, since the part before the dot is empty.
    if (fraction.empty() || fraction.size() > 3 || !parseInt(text.substr(0, dot), num, 0, maxFps)) return false;
    int digits = 0;
    if (!parseInt(fraction, digits, 0, 999)) return false;
    // The power of ten follows the count of characters, not the value of `digits`, so zeros after
    // the dot keep their place: "25.05" has digits 5 and den 100, which makes 2505/100.
    for (std::size_t i = 0; i < fraction.size(); ++i) den *= 10;
    num = num * den + digits;
    // 29.97, 23.976, 59.94: NTSC's rates, N/1.001 frames a second as ffmpeg's
    // ntsc names have them, written to the decimals given.
    const long long scale = den;
    // Finds the whole N for which N/1.001 is nearest the number, by adding half the divisor before
    // dividing. For "29.97", num is 2997 and scale 100: (2997 * 1001 + 50000) / 100000 gives 30.
    const long long whole = (num * 1001LL + 500 * scale) / (1000 * scale);
    // Goes back from N to the decimals given and takes the NTSC fraction if they agree: for 30,
    // (30 * 2000 * 100 + 1001) / 2002 is 2997 again, so the rate becomes 30000/1001. "12.34" finds
    // N = 12, which comes back as 1199 and not 1234, so it stays 1234/100. A whole rate such as
    // "24.00", or one with a single decimal, is left as written.
    if (fraction.size() >= 2 && num % den != 0 && (whole * 2000 * scale + 1001) / 2002 == num) {
      num = static_cast<int>(whole * 1000);
      den = 1001;
    }
  } else if (text.find('/') != std::string::npos) {
    if (!parseTwo(text, '/', num, den, 1, 1000000)) return false;
  } else if (!parseInt(text, num, 1, maxFps)) {
    return false;
  }
  // The range is checked on the fraction, after all three ways of writing it: "0.5" is 5/10 and
  // fails as less than one frame a second, "1000.5" is 10005/10 and fails as more than maxFps.
  if (num < den || num > static_cast<long long>(maxFps) * den) return false;
  rate = {num, den};
  return true;
}

using Refusal = std::optional<std::string>;  // what the option's value wants

// What -o - can write: pictures made whole first, and videos that need no
// going back in the file.
constexpr const char* streamFormats[] = {"png", "exr", "npz", "mkv", "webm", "nut", "y4m"};

constexpr const char* morphGroup = "Morph (the exporter's own; the window's is linear, 100 frames a key)";
// take() compares a row's group with this constant by address, not by text. A row that belongs to
// the density picture has to use the constant itself; the same words typed again need not count as
// the same group.
constexpr const char* densityGroup = "Density pictures (--quality or --preset selects them)";
// A group apart from densityGroup, so --part and --merge are not held to take()'s rule that a
// density option needs the density picture to be selected.
constexpr const char* partsGroup = "One picture over many machines (density pictures)";
constexpr std::uint64_t maxParts = 1000000;

// A real number with nothing after it; NaN when the text is not one, so
// that the range check below refuses it with the range.
double parseReal(const std::string& text) {
  // NaN fails every ordered comparison, so a range check written as "value lies within" refuses it
  // with no case of its own. A number too large for a double, such as "1e999", ends as NaN as
  // well.
  double value = NAN;
  const char* end = text.data() + text.size();
  const auto [stop, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && stop == end ? value : NAN;
}

// The density settings' own range check, after one field was set (those
// set before it passed): its reason without the option's name.
Refusal densityRange(const ExportOptions& o) {
  // The check looks at all the density settings and its text starts with a name, which is cut off
  // up to the first space. Were there no space, find would give npos, and npos + 1 wraps to 0,
  // which keeps the whole text.
  const std::optional<std::string> why = checkDensitySettings(o.densitySettings);
  if (!why) return std::nullopt;
  return why->substr(why->find(' ') + 1);
}

// The field is named by a pointer to member, so one function serves all the real-valued density
// options. It is written first and checked after, because the check works on the whole struct; on
// a refusal the refused value, NaN included, stays in the field.
Refusal setReal(ExportOptions& o, double DensitySettings::*field, const std::string& value) {
  o.densitySettings.*field = parseReal(value);
  return densityRange(o);
}

// "#RRGGBB", or "RRGGBB" as a config file holds it (its reader takes "#"
// for a comment), into three bytes.
bool parseColour(const std::string& text, std::uint8_t (&rgb)[3]) {
  // The comparison gives 0 or 1, used below both as the extra length and as the offset of the
  // first digit. "#FF8000" has hash 1 and its pairs begin at 1, 3 and 5, giving 255, 128 and 0.
  const std::size_t hash = !text.empty() && text[0] == '#';
  if (text.size() != 6 + hash) return false;
  for (std::size_t i = 0; i < 3; ++i) {
    const char* from = text.data() + hash + 2 * i;
    // Each pair is parsed on its own, and `stop` has to reach its end: in "1G" the number ends
    // after the 1, so the colour is refused. Bytes parsed before a bad pair have been stored by
    // then.
    const auto [stop, ec] = std::from_chars(from, from + 2, rgb[i], 16);
    if (ec != std::errc() || stop != from + 2) return false;
  }
  return true;
}

// "512M", "2G", "1.5G", "100000000": bytes, the suffixes powers of 1024.
bool parseBytes(const std::string& text, std::uint64_t& bytes) {
  static const char units[] = "KMGT";
  double scale = 1;
  std::string number = text;
  if (!number.empty()) {
    // Looks for the last character among the units, in either case, and takes it off. "1.5G"
    // matches at i = 2, so scale is 2 to the 30th and "1.5" is left, which gives 1610612736 bytes.
    // "512MB" ends in no unit, stays whole and then fails as a number.
    for (int i = 0; units[i]; ++i) {
      if (std::toupper(static_cast<unsigned char>(number.back())) == units[i]) {
        scale = std::ldexp(1.0, 10 * (i + 1));
        number.pop_back();
        break;
      }
    }
  }
  const double value = parseReal(number) * scale;
  // Written as a negated range so that the NaN of an unreadable number is refused too. The upper
  // bound keeps the conversion to an integer defined; "0.5" is refused as less than a byte, while
  // "0.5K" is 512.
  if (!(value >= 1 && value < 0x1p63)) return false;
  bytes = static_cast<std::uint64_t>(value);
  return true;
}

// A `value` option may be given once, a `values` option takes several words after one name and may
// be repeated, and a `nothing` option is a flag whose function runs without a value to read.
enum class Takes { value, values, nothing };  // after the option's name

// One option: how it is written, where --help shows it, and what it sets.
// Adding an option is adding one of these; a group is a new `group` text.
struct Setting {
  const char* names;  // as CLI11 takes them: "-j,--jobs"; a bare word is also the positional
  const char* group;
  Takes takes;
  const char* value;     // what --help shows after the name
  const char* fallback;  // the default, as --help shows it and --save-config writes it; "" for none
  const char* help;
  // A plain function pointer, so the lambdas below cannot capture anything: all they know is the
  // options filled so far and one value. It is called once for each value, and for a flag once
  // with an empty string.
  Refusal (*take)(ExportOptions& options, const std::string& value);
  // The same holds with --params-of, and with --random, where --output alone is let through.
  bool draws = true;        // refused with --check
  // Holds one name in any form that the option is known by, compared by conflict(); an empty
  // string means no such rule.
  const char* needs = "";   // another option it is refused without
  // Naming the other option in one of the two rows is enough, since conflict() looks at the pair
  // from both sides.
  const char* excludes = "";
};

// The order of the rows is part of the behaviour. take() applies them in this order, whatever the
// order on the command line, so --preset has to stand before each option whose value it sets
// (--quality, --supersample, --filter, --estimator, --blend, --curve); that is how an option given
// with a preset wins over it. It is also the order of the declared options that the index lookups
// depend on.
const Setting settings[] = {
    {"INPUT,--input", "Input and frames", Takes::value, "FILE", "",
     "a parameter file, or a list of them (a name ending in .txt,\n"
     "read as the viewer reads its list.txt)",
     [](ExportOptions& o, const std::string& value) -> Refusal {
       o.input = value;
       return std::nullopt;
     }},
    {"--list", "Input and frames", Takes::value, "FILE", "",
     "the input, read as a list whatever its name",
     [](ExportOptions& o, const std::string& value) -> Refusal {
       // Writes the same field as --input, and the row excludes --input so that one of them does
       // not quietly replace the other.
       o.input = value;
       o.inputIsList = true;
       return std::nullopt;
     },
     true, "", "--input"},
    {"--frame", "Input and frames", Takes::value, "N", "0",
     "frame N of the morph (100 frames a keyframe)",
     [](ExportOptions& o, const std::string& value) -> Refusal {
       if (!parseInt(value, o.firstFrame, std::int64_t{0}, maxFrame)) {
         return "wants a frame number from 0 to 9223372036854775807";
       }
       // A single frame is kept as a range of one. The flag beside it tells a given "--frame 0"
       // from the same number standing there by default.
       o.lastFrame = o.firstFrame;
       o.frameGiven = true;
       return std::nullopt;
     },
     true, "", "--frames"},
    {"--frames", "Input and frames", Takes::value, "A-B", "",
     "frames A to B, one PNG each into the folder -o names, or the\n"
     "frames of a video (a video without it: one whole cycle of the morph);\n"
     "A- to the end of the cycle A is in",
     [](ExportOptions& o, const std::string& value) -> Refusal {
       // A dash at the end selects the open form: "600-" is parsed as the number 600 alone, and
       // "-" leaves an empty number, which is refused.
       o.toCycleEnd = !value.empty() && value.back() == '-';
       // The conditional binds more loosely than ||, so the order check on the last line belongs
       // to the closed form alone. "0-599" passes, "5-3" parses but is refused because its end is
       // before its start.
       if (o.toCycleEnd ? !parseInt(value.substr(0, value.size() - 1), o.firstFrame, std::int64_t{0}, maxFrame)
                        : !parseTwo(value, '-', o.firstFrame, o.lastFrame, std::int64_t{0}, maxFrame) ||
                              o.lastFrame < o.firstFrame) {
         return "wants A-B with 0 <= A <= B <= 9223372036854775807, or A-";
       }
       // How long the cycle is cannot be told from the option's text, so the end is set to A for
       // now and toCycleEnd tells later code that it is still to be worked out.
       if (o.toCycleEnd) o.lastFrame = o.firstFrame;
       o.frameRange = true;
       return std::nullopt;
     }},
    {"--every", "Input and frames", Takes::value, "N", "1",
     "only every Nth frame of --frames: A, A+N, A+2N ...",
     [](ExportOptions& o, const std::string& value) -> Refusal {
       if (!parseInt(value, o.every, std::int64_t{1}, maxFrame)) {
         return "wants a whole number from 1 to 9223372036854775807";
       }
       return std::nullopt;
     },
     true, "--frames"},
    {"--check", "Input and frames", Takes::values, "FILE...", "",
     "read each FILE (a parameter file or a list) as the viewer does and\n"
     "print PATH:LINE: lines for what is wrong; nothing is drawn",
     [](ExportOptions& o, const std::string& value) -> Refusal {
       // Runs once for each FILE, so the list keeps the order in which the files were given.
       o.check.push_back(value);
       return std::nullopt;
     },
     false},
    {"--params-of", "Input and frames", Takes::value, "PICTURE", "",
     "print the parameter set a PNG or OpenEXR picture of this program\n"
     "carries (that of its frame) on standard output, to make it a\n"
     "keyframe; nothing is drawn",
     [](ExportOptions& o, const std::string& value) -> Refusal {
       o.paramsOf = value;
       return std::nullopt;
     },
     false, "", "--check"},
    {"--random", "Input and frames", Takes::value, "SEED", "",
     "write the random set SEED gives (2 to 6 maps that draw well, framed)\n"
     "as the parameter file -o names; nothing is drawn",
     [](ExportOptions& o, const std::string& value) -> Refusal {
       if (!parseInt(value, o.randomSeed, std::uint64_t{0}, std::numeric_limits<std::uint64_t>::max())) {
         return "wants a whole number from 0 to 18446744073709551615";
       }
       // Seed 0 is a valid seed, so the number alone could not show that the option was given.
       o.random = true;
       return std::nullopt;
     },
     false, "", "--check"},
    {"--count", "Input and frames", Takes::value, "N", "",
     "with --random, the sets of the N seeds from SEED on, into the folder\n"
     "-o names (made if missing) with a list.txt naming them in order",
     [](ExportOptions& o, const std::string& value) -> Refusal {
       if (!parseInt(value, o.count, 1, maxSets)) return "wants a number of sets from 1 to 1000";
       return std::nullopt;
     },
     false, "--random"},
    {"-o,--output", "Output", Takes::value, "OUTPUT", "",
     "the PNG to write or the folder to write it in; with --frames the\n"
     "folder (made if missing); NAME.exr, an OpenEXR picture in linear\n"
     "light (density pictures only); NAME.npz, a density picture's cells\n"
     "for --merge; or a video, written by ffmpeg:\n"
     "NAME.mp4 (H.264), .webm (VP9), .gif, .webp, .mkv (lossless FFV1),\n"
     ".nut (FFV1), .y4m (raw YUV); - for standard output (see --format)",
     [](ExportOptions& o, const std::string& value) -> Refusal {
       o.output = value;
       return std::nullopt;
     }},
    {"--format", "Output", Takes::value, "FORMAT", "png",
     "what -o - writes: png, exr or npz, one frame; or a video as ffmpeg\n"
     "streams it: mkv, webm, nut or y4m",
     [](ExportOptions& o, const std::string& value) -> Refusal {
       // The format is stored only when it was given, although help shows png as the default.
       // together() reads a non-empty format as "given", and outputKind() puts in png for an empty
       // one.
       for (const char* format : streamFormats) {
         if (value == format) {
           o.format = value;
           return std::nullopt;
         }
       }
       return "wants png, exr, npz, mkv, webm, nut or y4m";
     },
     true, "--output"},
    {"--size", "Output", Takes::value, "WxH", "500x500",
     "picture size in pixels",
     [](ExportOptions& o, const std::string& value) -> Refusal {
       if (!parseTwo(value, 'x', o.width, o.height, 1, maxSide)) return "wants WxH, each from 1 to 16384";
       return std::nullopt;
     }},
    {"--name", "Output", Takes::value, "PATTERN", defaultFrameName,
     "the name of each frame in a folder: one %d for the frame number,\n"
     "with an optional 0 and width (%06d), %% for a percent sign; ends in\n"
     ".png, or .exr for OpenEXR frames of a density picture",
     [](ExportOptions& o, const std::string& value) -> Refusal {
       // The pattern is stored before it is judged; frameNameFault's answer, empty for a good
       // pattern, is passed on as the refusal.
       o.name = value;
       return frameNameFault(value);
     }},
    {"--exr-type", "Output", Takes::value, "TYPE", "half",
     "the channels of an OpenEXR picture: half (16-bit floating point,\n"
     "what compositors use) or float (32-bit)",
     [](ExportOptions& o, const std::string& value) -> Refusal {
       if (value != "half" && value != "float") return "wants half or float";
       o.exrType = value == "half" ? ExrType::half : ExrType::float32;
       return std::nullopt;
     }},
    {"--skip-existing", "Output", Takes::nothing, "", "",
     "leave frames whose file is already there, to resume a run\n"
     "(one of another size is drawn again)",
     [](ExportOptions& o, const std::string&) -> Refusal {
       o.skipExisting = true;
       return std::nullopt;
     }},
    {"-j,--jobs", "Output", Takes::value, "N", "",
     "frames drawn at once, from 1 to 1024\n"
     "(default: every core this process may use)",
     [](ExportOptions& o, const std::string& value) -> Refusal {
       if (!parseInt(value, o.jobs, 1, maxJobs)) return "wants a number of jobs from 1 to 1024";
       return std::nullopt;
     }},
    {"-q,--quiet", "Output", Takes::nothing, "", "",
     "no summary line at the end",
     [](ExportOptions& o, const std::string&) -> Refusal {
       o.quiet = true;
       return std::nullopt;
     }},
    {"--no-warnings", "Output", Takes::nothing, "", "",
     "no lines on standard error for what --check would warn about",
     [](ExportOptions& o, const std::string&) -> Refusal {
       o.warnings = false;
       return std::nullopt;
     }},
    {"--preset", densityGroup, Takes::value, "NAME", "",
     "a quick look, video frames or a print; options given with it win:\n"
     "preview: --quality 20 --supersample 1 --filter 0 --estimator 0\n"
     "video: --quality 200 --supersample 2 --filter 0.5 --estimator 0\n"
     "  --blend polar --curve smooth\n"
     "print: --quality 2000 --supersample 3 --filter 0.75 --estimator 4\n"
     "  --blend polar --curve smooth",
     [](ExportOptions& o, const std::string& value) -> Refusal {
       // A preset is a whole DensitySettings, of which four fields are copied here. The others,
       // such as gamma or the palette, keep their values.
       const std::optional<DensitySettings> preset = densityPreset(value);
       if (!preset) return "wants preview, video or print";
       o.densitySettings.quality = preset->quality;
       o.densitySettings.supersample = preset->supersample;
       o.densitySettings.filter = preset->filter;
       o.densitySettings.estimator = preset->estimator;
       // A morph of pictures made to be seen: turns, and no corner at a keyframe
       // (a linear morph thins every set mid-way and breathes).
       if (value != "preview") {
         // The preview preset leaves the blend alone, so it follows --blend and --curve or their
         // defaults. Those two rows come later in the table and overwrite what is set here.
         o.blend.kind = BlendOptions::Kind::polar;
         o.blend.curve = BlendOptions::Curve::smooth;
       }
       o.density = true;
       return std::nullopt;
     }},
    {"--quality", densityGroup, Takes::value, "Q", "",
     "draw a density picture of Q samples an output pixel, from 0.001\n"
     "to 1000000, instead of the window's picture (1000: smooth)",
     [](ExportOptions& o, const std::string& value) -> Refusal {
       // This, --preset and --merge are the rows that turn the density picture on. take() refuses
       // the other options of this group if none of the three was given.
       o.density = true;
       return setReal(o, &DensitySettings::quality, value);
     }},
    {"--supersample", densityGroup, Takes::value, "K", "1",
     "K x K samples' cells an output pixel, from 1 to 4, filtered down",
     [](ExportOptions& o, const std::string& value) -> Refusal {
       int k = 0;  // out of range, for the range's message
       if (!parseInt(value, k, 1, 4)) k = 0;
       o.densitySettings.supersample = k;
       return densityRange(o);
     }},
    {"--filter", densityGroup, Takes::value, "R", "0.5",
     "the Gaussian's radius in output pixels, from 0 (a box) to 10",
     [](ExportOptions& o, const std::string& value) { return setReal(o, &DensitySettings::filter, value); }},
    {"--estimator", densityGroup, Takes::value, "R", "0",
     "density estimation: each cell of n hits blurred over\n"
     "max(MIN, R / (n + 1)^CURVE) cells, so sparse cells lose their grain\n"
     "and dense ones stay sharp; from 0 (off) to 20",
     [](ExportOptions& o, const std::string& value) { return setReal(o, &DensitySettings::estimator, value); }},
    {"--estimator-min", densityGroup, Takes::value, "MIN", "0",
     "the estimator's least radius, from 0 to 20",
     [](ExportOptions& o, const std::string& value) { return setReal(o, &DensitySettings::estimatorMin, value); }},
    {"--estimator-curve", densityGroup, Takes::value, "CURVE", "1.5",
     "how fast the estimator narrows as hits grow, from 0 to 4",
     [](ExportOptions& o, const std::string& value) {
       return setReal(o, &DensitySettings::estimatorCurve, value);
     }},
    {"--seed", densityGroup, Takes::value, "S", "0",
     "another S, other samples: another grain",
     [](ExportOptions& o, const std::string& value) -> Refusal {
       if (!parseInt(value, o.densitySettings.seed, std::uint64_t{0}, std::numeric_limits<std::uint64_t>::max())) {
         return "wants a whole number from 0 to 18446744073709551615";
       }
       return std::nullopt;
     }},
    {"--color-speed", densityGroup, Takes::value, "S", "0.5",
     "how far each step moves the colour towards its map's, from 0 to 1",
     [](ExportOptions& o, const std::string& value) { return setReal(o, &DensitySettings::colorSpeed, value); }},
    {"--fit", densityGroup, Takes::value, "HOW", "aspect",
     "aspect: the rectangle grown to the picture's proportions;\n"
     "stretch: the rectangle stretched over it, as the window does",
     [](ExportOptions& o, const std::string& value) -> Refusal {
       if (value == "aspect") {
         o.densitySettings.fit = DensitySettings::Fit::aspect;
       } else if (value == "stretch") {
         o.densitySettings.fit = DensitySettings::Fit::stretch;
       } else {
         return "wants aspect or stretch";
       }
       return std::nullopt;
     }},
    {"--brightness", densityGroup, Takes::value, "B", "1",
     "the alpha of cells of the exposure's density, from 0 to 1000000",
     [](ExportOptions& o, const std::string& value) { return setReal(o, &DensitySettings::brightness, value); }},
    {"--exposure", densityGroup, Takes::value, "E", "auto",
     "the density, in hits over the mean hits a cell, that --brightness\n"
     "is the alpha of, from 0 to 1e12; auto: the 97th percentile of the\n"
     "lit cells' of the keyframes, one for the whole run",
     [](ExportOptions& o, const std::string& value) -> Refusal {
       if (value == "auto") {
         // Automatic exposure is kept as 0, so "auto" and a given 0 store the same value.
         o.densitySettings.exposure = 0;
         return std::nullopt;
       }
       return setReal(o, &DensitySettings::exposure, value);
     }},
    {"--contrast", densityGroup, Takes::value, "C", "2",
     "a power on the log-density over the exposure's, from 0.1 to 10:\n"
     "more darkens the sparse parts against the dense ones",
     [](ExportOptions& o, const std::string& value) { return setReal(o, &DensitySettings::contrast, value); }},
    {"--gamma", densityGroup, Takes::value, "G", "4",
     "from 0.01 to 100",
     [](ExportOptions& o, const std::string& value) { return setReal(o, &DensitySettings::gamma, value); }},
    {"--gamma-threshold", densityGroup, Takes::value, "T", "0.01",
     "below it a straight line instead of the gamma curve, which keeps\n"
     "the grain near black down; from 0 to 1",
     [](ExportOptions& o, const std::string& value) {
       return setReal(o, &DensitySettings::gammaThreshold, value);
     }},
    {"--vibrancy", densityGroup, Takes::value, "V", "1",
     "how much of the gamma goes through the alpha rather than each\n"
     "colour, from 0 to 1",
     [](ExportOptions& o, const std::string& value) { return setReal(o, &DensitySettings::vibrancy, value); }},
    {"--highlight", densityGroup, Takes::value, "H", "1",
     "how soon over-bright colours go towards white, keeping their hue;\n"
     "from 0 (only scaled down) to 100",
     [](ExportOptions& o, const std::string& value) { return setReal(o, &DensitySettings::highlight, value); }},
    {"--background", densityGroup, Takes::value, "COLOR", "#000000",
     "#RRGGBB (in a config file RRGGBB), or transparent for an RGBA PNG;\n"
     "an OpenEXR picture is transparent unless this is given",
     [](ExportOptions& o, const std::string& value) -> Refusal {
       // Set on each call, so a colour also takes back a transparency set earlier. forExr() may
       // set it again, but only when this option was not given.
       o.densitySettings.transparent = value == "transparent";
       if (!o.densitySettings.transparent && !parseColour(value, o.densitySettings.background)) {
         return "wants #RRGGBB or RRGGBB (six hex digits) or transparent";
       }
       return std::nullopt;
     }},
    {"--palette", densityGroup, Takes::value, "NAME", "aurora",
     "a built-in gradient (aurora, viridis, magma, inferno, plasma, fire,\n"
     "ice, rainbow, sunset, grey), or a GIMP palette FILE.gpl",
     [](ExportOptions& o, const std::string& value) -> Refusal {
       o.densitySettings.palette = value;
       // A name ending in .gpl is accepted by its ending alone; the file is not opened here, so
       // whether it can be read shows up later than this parse.
       if (endsWithIgnoringCase(value, ".gpl") || builtinPalette(value)) return std::nullopt;
       return "not a built-in palette (" + paletteNames() + ") nor a FILE.gpl";
     }},
    {"--depth", densityGroup, Takes::value, "BITS", "16",
     "bits a channel of a PNG: 8 or 16",
     [](ExportOptions& o, const std::string& value) -> Refusal {
       if (value != "8" && value != "16") return "wants 8 or 16";
       o.densitySettings.depth = value == "8" ? 8 : 16;
       return std::nullopt;
     }},
    {"--memory", densityGroup, Takes::value, "LIMIT", "",
     "the most a density picture may take, as 512M or 2G; one that\n"
     "needs more is drawn in strips, each taking every sample\n"
     "(default: what the machine has free)",
     [](ExportOptions& o, const std::string& value) -> Refusal {
       if (!parseBytes(value, o.memory)) return "wants a size such as 512M or 2G (K, M, G, T: powers of 1024)";
       return std::nullopt;
     }},
    {"--part", partsGroup, Takes::value, "I/N", "",
     "draw only the I-th of N equal shares of the samples, and write\n"
     "their cells to -o NAME.npz for --merge to add up",
     [](ExportOptions& o, const std::string& value) -> Refusal {
       // Both numbers pass the range from 1 to a million first, then the share must not lie beyond
       // the count: "2/3" is taken, "3/2" is refused.
       if (!parseTwo(value, '/', o.part, o.parts, std::uint64_t{1}, maxParts) || o.part > o.parts) {
         return "wants I/N, from 1/1 to N/N, N at most 1000000";
       }
       return std::nullopt;
     }},
    {"--merge", partsGroup, Takes::values, "FILE...", "",
     "add up the cells of NAME.npz files (every part of one picture, or\n"
     "a whole one) and draw that picture, with the tone options given\n"
     "instead of theirs",
     [](ExportOptions& o, const std::string& value) -> Refusal {
       o.merge.push_back(value);
       // The cells to be added make a density picture by themselves, so tone options such as
       // --gamma may be given with --merge and without --quality.
       o.density = true;
       return std::nullopt;
     }},
    {"--blend", morphGroup, Takes::value, "HOW", "linear",
     "linear: every number in a straight line, as the window; polar:\n"
     "each map as a turn and a stretch, so a turn does not squash it",
     [](ExportOptions& o, const std::string& value) -> Refusal {
       // choicesOf() takes this refusal apart to learn the words allowed, so its form, "wants" and
       // then words joined by commas and a last "or", matters beyond the message.
       if (value != "linear" && value != "polar") return "wants linear or polar";
       o.blend.kind = value == "polar" ? BlendOptions::Kind::polar : BlendOptions::Kind::linear;
       return std::nullopt;
     }},
    {"--curve", morphGroup, Takes::value, "HOW", "linear",
     "linear: each transition on its own; smooth: a curve through every\n"
     "keyframe, with no corner at one",
     [](ExportOptions& o, const std::string& value) -> Refusal {
       if (value != "linear" && value != "smooth") return "wants linear or smooth";
       o.blend.curve = value == "smooth" ? BlendOptions::Curve::smooth : BlendOptions::Curve::linear;
       return std::nullopt;
     }},
    {"--frames-per-key", morphGroup, Takes::value, "N", "100",
     "frames from one keyframe to the next, 1 to 1000000",
     [](ExportOptions& o, const std::string& value) -> Refusal {
       if (!parseInt(value, o.blend.timing.framesPerKey, 1, 1000000)) return "wants a whole number from 1 to 1000000";
       return std::nullopt;
     }},
    {"--hold", morphGroup, Takes::value, "H", "0",
     "frames each keyframe stands still first, 0 to 1000000",
     [](ExportOptions& o, const std::string& value) -> Refusal {
       if (!parseInt(value, o.blend.timing.hold, 0, 1000000)) return "wants a whole number from 0 to 1000000";
       return std::nullopt;
     }},
    {"--motion-blur", morphGroup, Takes::value, "K", "1",
     "a density frame's samples in K shares, each from its own time in\n"
     "the frame's span, 1 (off) to 64",
     [](ExportOptions& o, const std::string& value) -> Refusal {
       if (!parseInt(value, o.motionBlur, 1, 64)) return "wants a whole number from 1 to 64";
       return std::nullopt;
     }},
    {"--print-params", morphGroup, Takes::nothing, "", "",
     "print frame N's blended set as a parameter file on standard\n"
     "output, to make it a keyframe of its own; nothing is drawn",
     [](ExportOptions& o, const std::string&) -> Refusal {
       // The row keeps `draws` true although no picture comes of it, so --check and --params-of
       // refuse it as they refuse the drawing options. together() in turn lets it go without -o.
       o.printParams = true;
       return std::nullopt;
     },
     true, "", "--frames"},
    {"--fps", "Video", Takes::value, "F", "30",
     "frames a second, from 1 to 1000: 25, 30000/1001, or 29.97, which is\n"
     "30000/1001 as 23.976 and 59.94 are 24000/1001 and 60000/1001",
     [](ExportOptions& o, const std::string& value) -> Refusal {
       if (!parseRate(value, o.fps)) return "wants frames a second from 1 to 1000";
       return std::nullopt;
     }},
    {"--crf", "Video", Takes::value, "N", "",
     "quality of an .mp4 (0 to 51, default 19) or .webm (0 to 63, default\n"
     "32): lower is better and larger",
     [](ExportOptions& o, const std::string& value) -> Refusal {
       // This is the wider of the two ranges in the help text. The function does not look at the
       // kind of output, so 60 passes here for an .mp4 too.
       if (!parseInt(value, o.crf, 0, 63)) return "wants a whole number from 0 to 63";
       return std::nullopt;
     }},
};

constexpr const char* settingsGroup = "Settings";

// A flag's value: CLI11 gives "true" for one given bare, and a config file
// holds true or false.
bool parseSwitch(const std::string& text, bool& on) {
  // The return value tells whether the text was a switch at all, `on` which way it points. Words
  // such as "yes" or "1" are refused, and leave `on` false.
  on = text == "true";
  return on || text == "false";
}

// Edits (a letter added, dropped or changed, two neighbours swapped) from `a` to `b`.
std::size_t editDistance(const std::string& a, const std::string& b) {
  // Three rows of the table: edits from a's first i - 2, i - 1 and i letters to each start of b.
  std::vector<std::size_t> before(b.size() + 1), last(b.size() + 1), row(b.size() + 1);
  // Row 0 of the table: from no letters to the first j letters of b takes j additions.
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    // Moves the window down one row by swapping buffers: `before` gets the old `last`, `last` the
    // old `row`, and `row` the oldest buffer, whose stale numbers are overwritten below. Nothing
    // is allocated in the loop.
    before.swap(last);
    last.swap(row);
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      // The three terms are a letter of a dropped, a letter of b added, and a letter kept or
      // changed. The last costs nothing when the two letters are equal.
      row[j] = std::min({last[j] + 1, row[j - 1] + 1, last[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      // Two neighbours swapped count as one edit, built on the row two back: "fsp" to "fps" costs
      // 1 here, where two changed letters would cost 2. The tests on i and j keep the indexes from
      // going below zero and `before` from being read while it holds no row yet.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) row[j] = std::min(row[j], before[j - 2] + 1);
    }
  }
  return row[b.size()];
}

// "; did you mean --quality?" for "--qualty", or "" when no option's long
// name (without its dashes, as `word` is) is within two edits and under a
// third of its letters.
std::string didYouMean(const CLI::App& app, const std::string& word, const char* dashes) {
  std::string best;
  // One more than the most edits allowed. The comparisons with it are strict, so among equally
  // near names the first one declared is kept.
  std::size_t fewest = 3;
  for (const CLI::Option* opt : app.get_options()) {
    for (const std::string& name : opt->get_lnames()) {
      // Two words whose lengths differ by n are at least n edits apart. The larger size comes
      // first because the sizes are unsigned and a negative difference would wrap.
      const std::size_t apart = name.size() > word.size() ? name.size() - word.size() : word.size() - name.size();
      if (apart >= fewest) continue;  // also spares a long word the whole table
      const std::size_t edits = editDistance(word, name);
      // Keeps short names from matching almost anything: one edit needs a name of at least 4
      // letters, two edits at least 7. A slip in "fps" therefore gives no hint, as 3 * 1 is not
      // less than 3.
      if (edits < fewest && 3 * edits < name.size()) {
        fewest = edits;
        best = name;
      }
    }
  }
  return best.empty() ? "" : std::string("; did you mean ") + dashes + best + "?";
}

// Where a config file's value came from, "hd.ini:3: ", by the option's name.
using ConfigLines = std::map<std::string, std::string>;

// What is wrong with a line of a config file, "3: ...", said in our words;
// the catch adds the file's name.
struct ConfigFault {
  // Not derived from CLI11's errors, so the handlers for those do not catch it and
  // parseExportOptions gives it a clause of its own.
  std::string why;
};

// --config's reader: CLI11's, after a look at each line of its own, so that
// a fault names the line and the key, a BOM is no character of the first
// key, and each value's line is kept for the checks after the parse.
class ConfigReader : public CLI::ConfigBase {
 public:
  // Both are kept as references, so the app and the map have to live as long as the parse that
  // calls this reader.
  ConfigReader(const CLI::App& app, ConfigLines& lines) : app_(app), lines_(lines) {}

  std::vector<CLI::ConfigItem> from_config(std::istream& in) const override {
    // The whole text is taken in first because it is read twice: line by line here for the faults,
    // then by CLI11's reader for the values.
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    const std::string file = shownName(app_.get_config_ptr()->results().back());
    bool inArray = false;  // a value [a, b] may go on over lines
    std::size_t start = 0;
    for (long number = 1; start < text.size(); ++number) {
      // A last line without a line break ends at the size of the text. `start` then lies beyond
      // that size, which ends the loop.
      const std::size_t end = std::min(text.find('\n', start), text.size());
      std::string line = CLI::detail::trim_copy(text.substr(start, end - start));
      start = end + 1;
      // Lines in the middle of an array hold no key, so they are passed over until one ends in a
      // closing bracket; they still count in `number`.
      if (inArray) {
        inArray = line.empty() || line.back() != ']';
        continue;
      }
      if (line.empty() || line[0] == '#' || line[0] == ';') continue;
      const std::string at = std::to_string(number) + ": ";
      if (line[0] == '[') {
        // CLI11 names the top level of a config file "default", so this heading changes nothing
        // and is let through in any case of letters.
        if (CLI::detail::to_lower(line) == "[default]") continue;
        throw ConfigFault{at + inQuotes(line) + ": the options are not in sections: write them at the top"};
      }
      const std::size_t equals = line.find('=');
      std::string key = CLI::detail::trim_copy(line.substr(0, equals));
      // A key standing alone means a flag switched on, the same "true" that CLI11 gives for a bare
      // flag on the command line.
      std::string value = equals == std::string::npos ? "true" : line.substr(equals + 1);
      // The rest of a line after # is dropped, inside quotes too. That has to happen before the
      // bracket test below, or an array followed by a comment would look unfinished.
      value = CLI::detail::trim_copy(value.substr(0, value.find('#')));
      CLI::detail::remove_quotes(key);
      CLI::detail::remove_quotes(value);
      inArray = !value.empty() && value[0] == '[' && value.back() != ']';
      // The key is tried as a long name, then as a short one if it is a single letter, then as it
      // stands, which finds the positional name INPUT.
      const CLI::Option* opt = app_.get_option_no_throw("--" + key);
      if (!opt && key.size() == 1) opt = app_.get_option_no_throw("-" + key);
      if (!opt) opt = app_.get_option_no_throw(key);
      // The options for the config file itself, help and version are known to the app but make no
      // sense inside a file, so they get the same answer as an unknown key.
      if (!opt || opt == app_.get_config_ptr() || opt == app_.get_help_ptr() || opt == app_.get_version_ptr()) {
        throw ConfigFault{at + inQuotes(key) + ": not an option of ifsmorph-export" + didYouMean(app_, key, "")};
      }
      if (!opt->get_configurable()) throw ConfigFault{at + key + ": not taken from a config file"};
      bool on = false;
      // A least count of 0 values marks a flag. The check is made here so that the message can
      // name the line; the value itself is read again by CLI11 and comes to take() with the other
      // results.
      if (opt->get_expected_min() == 0 && !parseSwitch(value, on)) {
        throw ConfigFault{at + key + "=" + inQuotes(value) + ": wants true or false"};
      }
      // An option given on the command line wins: its values are not the file's.
      if (opt->empty()) lines_[opt->get_name()] = file + ":" + at;
    }
    // The stream was read to its end above, so CLI11's reader gets a new one over the same text,
    // without the byte order mark.
    std::istringstream read(text);
    return CLI::ConfigBase::from_config(read);
  }

 private:
  const CLI::App& app_;
  // Being a reference, it can be filled from from_config, which is const because the base class
  // declares it so.
  ConfigLines& lines_;
};


// "Usage:", "  or:" and "Examples:" with "$ " lines are the forms help2man
// makes the man page's synopsis and examples of; the exit statuses end it.
const char* const examples =
    "Examples:\n"
    "  $ ifsmorph-export samples/levy.ifs -o levy.png\n"
    "  $ ifsmorph-export samples/list.txt --frame 250 --size 320x320 -o f250.png\n"
    "  $ ifsmorph-export samples/list.txt --frames 0-599 -j 4 --skip-existing -o frames/\n"
    "  $ ifsmorph-export samples/list.txt --frames 0-599 -o morph.mp4\n"
    "  $ ifsmorph-export samples/list.txt --size 1920x1080 --save-config hd.ini -o morph.mkv\n"
    "  $ ifsmorph-export --config hd.ini\n"
    "  $ ifsmorph-export samples/fern.ifs --preset print --size 4096x4096 -o fern.exr\n"
    "  $ ifsmorph-export --params-of f250.png > my-keys/f250.ifs\n"
    "  $ ifsmorph-export --check my-keys/list.txt my-keys/*.ifs\n"
    "  $ ifsmorph-export --random 7 --count 20 -o my-keys/\n"
    "\n"
    "Exit status:\n"
    "  0  done\n"
    "  1  a failure while working: a file that cannot be read or written, a\n"
    "     picture that cannot be drawn, an error that --check finds\n"
    "  2  a usage error: an unknown option, a bad value, options that conflict\n";

// --help as `Usage:`, then each group's options with their value and default.
struct HelpFormat : CLI::Formatter {
  std::string make_usage(const CLI::App*, std::string) const override {
    return "Usage: ifsmorph-export INPUT [--frame N | --frames A-B] [options] -o OUTPUT\n"
           "  or:  ifsmorph-export --config FILE [options]\n"
           "  or:  ifsmorph-export --check FILE...\n"
           "  or:  ifsmorph-export --merge FILE... [options] -o OUTPUT\n"
           "  or:  ifsmorph-export --params-of PICTURE\n"
           "  or:  ifsmorph-export --random SEED [--count N] -o OUTPUT\n"
           "\n"
           "Draws frames of what the ifsmorph window shows, without a window, as PNG\n"
           "or OpenEXR files or as one video. Frame N is the picture a fresh viewer\n"
           "shows as its N-th frame. Every picture carries the command that draws it\n"
           "again and its frame's parameter set. Options on the command line win over\n"
           "those of --config.\n";
  }
  std::string make_description(const CLI::App*) const override { return ""; }
  std::string make_positionals(const CLI::App*) const override { return ""; }  // INPUT is in its group
  // "-o, --output", as GNU programs and help2man write it.
  std::string make_option_name(const CLI::Option* opt, bool positional) const override {
    return CLI::detail::find_and_replace(CLI::Formatter::make_option_name(opt, positional), ",", ", ");
  }
  std::string make_option_opts(const CLI::Option* opt) const override {
    // Puts the value's name alone after the option. The default is shown behind the description
    // instead, by make_option_desc.
    return opt->get_type_name().empty() ? "" : " " + opt->get_type_name();
  }
  std::string make_option_desc(const CLI::Option* opt) const override {
    const std::string& text = opt->get_description();
    const std::string& fallback = opt->get_default_str();
    if (fallback.empty()) return text;
    // For a text of one line, rfind gives npos, and npos + 1 wraps to 0, so the whole text is
    // measured.
    const std::size_t lastLine = text.size() - (text.rfind('\n') + 1);
    // The default goes on the last line if there is room and on a line of its own if not. For
    // --size the sum is 22 + 7, so "(default 500x500)" follows directly; for --supersample it is
    // 64 + 1, more than 56, so it wraps.
    return text + (lastLine + fallback.size() > 56 ? "\n(default " : " (default ") + fallback + ")";
  }
};

// The command line's options, one a setting, in the order of `settings`.
std::vector<CLI::Option*> declare(CLI::App& app) {
  // The app owns the options and these pointers are good for as long as it lives. Element i
  // belongs to settings[i], which take(), conflict() and optionTable() depend on.
  std::vector<CLI::Option*> declared;
  for (const Setting& s : settings) {
    CLI::Option* opt = s.takes == Takes::nothing ? app.add_flag(s.names, s.help) : app.add_option(s.names, s.help);
    // All values of a repeated option are kept rather than one being picked or an error raised by
    // CLI11, so that take() can count them and refuse the repeat in its own words.
    opt->group(s.group)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    // The default is registered as text for display and gives the option no value, so empty()
    // still tells whether it was given. The real defaults are those of ExportOptions.
    if (s.takes != Takes::nothing) opt->type_name(s.value)->default_str(s.fallback);
    if (s.takes == Takes::values) opt->expected(1, CLI::detail::expected_max_vector_size)->allow_extra_args();
    declared.push_back(opt);
  }
  return declared;
}

// The options that set nothing of the run: --config, --save-config (returned),
// --version and --help.
CLI::Option* declareOthers(CLI::App& app) {
  app.set_config("--config", "", "read options from FILE, an INI or TOML file as --save-config\nwrites it")
      ->type_name("FILE")
      ->group(settingsGroup)
      // Checked as it is read from the command line, before CLI11 opens it:
      // a FIFO would keep it waiting for ever.
      ->check(CLI::Validator(
          [](std::string& path) {
            // To CLI11 an empty string means the check passed; other text becomes a
            // ValidationError, which parseExportOptions reports with the status of a failure while
            // working.
            const std::optional<std::string> why = notReadable(path);
            return why ? shownName(path) + ": " + *why : std::string();
          },
          ""))
      ->trigger_on_parse();
  // Not configurable, so it is neither written into the file it names nor accepted from one;
  // ConfigReader has a message for the second case.
  CLI::Option* save = app.add_option("--save-config", "write the options in use to FILE, to repeat the run")
                          ->type_name("FILE")
                          ->configurable(false)
                          ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
                          ->group(settingsGroup);
  app.set_version_flag("--version", exportVersion, "the version, and the git revision built")->group(settingsGroup);
  app.set_help_flag("-h,--help", "this text")->group(settingsGroup);
  return save;
}

// The words an option's value must be one of, as its refusal of a value
// that is none of them lists them ("wants linear or polar"); none for a
// value that is a number, a name or a size.
std::vector<std::string> choicesOf(const Setting& s) {
  // Gives the row's function a value that is on no list of words and reads the refusal. The
  // options it may write to are a scratch copy, dropped afterwards.
  ExportOptions scratch;
  const Refusal why = s.take(scratch, "\x01");
  const std::string wants = "wants ";
  if (!why || why->rfind(wants, 0) != 0) return {};
  std::string list = why->substr(wants.size());
  // Makes the last "or" a comma so that one separator splits the list: "preview, video or print"
  // becomes "preview, video, print" and yields three words. Without an "or" the text describes a
  // number or a size, and no choices are returned.
  const std::size_t last = list.rfind(" or ");
  if (last == std::string::npos) return {};
  list.replace(last, 4, ", ");
  std::vector<std::string> words;
  for (std::size_t at = 0; at <= list.size();) {
    const std::size_t end = std::min(list.find(", ", at), list.size());
    const std::string word = list.substr(at, end - at);
    // One piece with anything but lower-case letters and digits shows that the text is no plain
    // list, and the whole result is dropped. The refusal of --background goes this way because of
    // its "#RRGGBB".
    if (word.empty() || word.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789") != std::string::npos) return {};
    words.push_back(word);
    at = end + 2;
  }
  return words;
}

// Why the option at `at`, given, cannot be given with the others given,
// as CLI11 would say it: "--every requires --frames", "--frame excludes --frames".
Refusal conflict(const std::vector<CLI::Option*>& declared, std::size_t at) {
  const CLI::Option& opt = *declared[at];
  // An empty name stands for "no rule" and must not be compared, hence the test of its first
  // character.
  const auto names = [](const CLI::Option& o, const char* name) { return *name && o.check_name(name); };
  const char* needs = settings[at].needs;
  // Starts out true for an option that needs no other, so the loop then looks for exclusions
  // alone.
  bool needed = !*needs;
  for (std::size_t i = 0; i < declared.size(); ++i) {
    const CLI::Option& other = *declared[i];
    if (other.empty()) continue;
    needed = needed || names(other, needs);
    // Tests both directions because the rule stands in one row of the pair. With --input and
    // --list both given, the rule is in the row of --list, yet it is already found at --input and
    // reads "--input excludes --list".
    if (names(other, settings[at].excludes) || names(opt, settings[i].excludes)) {
      return opt.get_name() + " excludes " + other.get_name();
    }
  }
  if (!needed) return opt.get_name() + " requires " + needs;
  return std::nullopt;
}

// The settings the parsed options give; returns why they cannot be used.
// `reader` is --check or --params-of when one is given: they draw nothing.
Refusal take(const std::vector<CLI::Option*>& declared, const CLI::Option* reader, const ConfigLines& lines,
             ExportOptions& options) {
  const CLI::Option* densityWithout = nullptr;  // a density option given without --quality
  for (std::size_t i = 0; i < declared.size(); ++i) {
    const Setting& s = settings[i];
    const CLI::Option& opt = *declared[i];
    if (opt.empty()) continue;
    // Records the names in table order. pictureSettings() looks in this list to tell whether
    // --background was given.
    options.given.push_back(opt.get_name());
    const auto from = lines.find(opt.get_name());
    const std::string where = from == lines.end() ? "" : from->second;
    // The same option twice is a mistake to point out, not a choice to guess.
    if (s.takes != Takes::values && opt.count() > 1) return where + opt.get_name() + ": given more than once";
    // --random is left to the second loop below, so that a bad seed is reported before the options
    // that do not go with it.
    if (s.draws && reader && reader->get_name() != "--random") {
      return where + reader->get_name() + ": draws nothing, so it takes no " + opt.get_name();
    }
    std::vector<std::string> values = opt.results();
    // Turns each "true" into one empty value and drops each "false", so the loop below runs the
    // flag's function for a flag that is on and skips it for one that is off. A flag written as
    // false still counts as given.
    if (s.takes == Takes::nothing) {  // a flag has no value; in a config file it may be written "false"
      std::vector<std::string> on;
      for (const std::string& value : values) {
        bool set = false;
        if (!parseSwitch(value, set)) {
          return where + opt.get_name() + "=" + shownName(value) + ": takes no value (true or false in a config file)";
        }
        if (set) on.emplace_back();
      }
      values = on;
    }
    // Stops at the first refused value, with the earlier ones already applied to `options`. The
    // caller returns the error at once, so later checks do not see half-set options.
    for (const std::string& value : values) {
      if (const Refusal why = s.take(options, value)) {
        return where + opt.get_name() + " " + shownName(value) + ": " + *why;
      }
    }
    // Comes after the values, so an option with a bad value is told about that value before its
    // conflicts with others.
    if (const Refusal why = conflict(declared, i)) return where + *why;
    // Only remembered here, as --merge, which selects the density picture, comes later in the
    // table than these options. The test has to wait until each row has run.
    if (s.group == densityGroup && !densityWithout) densityWithout = &opt;
  }
  // --random is told by its own value first; it writes its set to -o.
  for (std::size_t i = 0; reader && reader->get_name() == "--random" && i < declared.size(); ++i) {
    const CLI::Option& opt = *declared[i];
    // -o is a drawing option by its row, but --random needs it to name the file or folder, so it
    // is passed over.
    if (opt.empty() || !settings[i].draws || opt.get_name() == "--output") continue;
    const auto from = lines.find(opt.get_name());
    return (from == lines.end() ? "" : from->second) + "--random: draws nothing, so it takes no " + opt.get_name();
  }
  if (densityWithout && !options.density) {
    return densityWithout->get_name() + ": belongs to the density picture, which --quality (or --preset) selects";
  }
  return std::nullopt;
}

// What the options together want that no one of them says.
Refusal together(const ExportOptions& options) {
  // Handled first and left early: a random set is made from a seed, so the demands below for an
  // input file do not apply to it.
  if (options.random) {
    if (!options.paramsOf.empty()) return std::string("--random: writes a set, so it takes no --params-of");
    if (options.output.empty()) return std::string("--random: no output given with -o");
    // Asks whether seed + count - 1 would pass the largest 64-bit number, arranged so that nothing
    // wraps. From seed 18446744073709551610 a count of 6 ends exactly on ...615 and is taken, a
    // count of 7 is refused.
    if (options.count > 0 && options.randomSeed > std::numeric_limits<std::uint64_t>::max() -
                                                       static_cast<std::uint64_t>(options.count - 1)) {
      return "--count " + std::to_string(options.count) + ": seeds from " + std::to_string(options.randomSeed) +
             " on run past 18446744073709551615";
    }
    return std::nullopt;
  }
  if (!options.check.empty() || !options.paramsOf.empty()) return std::nullopt;
  // With --merge the cells come from its files, so an input is not asked for.
  if (options.input.empty() && options.merge.empty()) return "ifsmorph-export: no input file (see --help)";
  // A parameter file printed by --print-params goes to standard output and needs no -o.
  if (options.output.empty() && !options.printParams) {
    return shownName(options.merge.empty() ? options.input : options.merge[0]) + ": no output given with -o";
  }
  if (!options.format.empty() && options.output != "-") return std::string("--format: only for -o -, standard output");
  const std::string kind = outputKind(options);
  // `kind` and not the output itself is tested, so --frames with "-o -" and no format is caught as
  // well: its kind is "-.png".
  if (options.frameRange && endsWithIgnoringCase(kind, ".png")) {
    return shownName(options.output) + ": --frames writes one PNG a frame into a folder: give a folder or a video";
  }
  if (options.frameRange && endsWithIgnoringCase(kind, ".exr")) {
    return shownName(options.output) +
           ": --frames writes one file a frame into a folder: give a folder, and --name frame-%06d.exr for OpenEXR frames";
  }
  return std::nullopt;
}

// Whether the pictures written are OpenEXR files: a file named so, or frames
// named so in a folder.
bool writesExr(const ExportOptions& options) {
  const std::string kind = outputKind(options);
  // A name with none of these endings is taken for a folder, and there the ending of the frame
  // pattern decides. For a .png or a video the pattern has no say.
  return endsWithIgnoringCase(kind, ".exr") ||
         (!endsWithIgnoringCase(kind, ".png") && !isVideoPath(kind) &&
          endsWithIgnoringCase(options.name, ".exr"));
}

// An OpenEXR picture: only the density renderer's, which has colours and
// coverage to keep in floating point (the window's has 16 colours and no
// alpha), and transparent unless a background is given: what compositors
// want of it.
Refusal forExr(ExportOptions& options, const CLI::Option& type, const CLI::Option& background) {
  // With these options no picture is written, so there is nothing to check and an --exr-type is
  // not objected to.
  if (!options.check.empty() || !options.paramsOf.empty() || options.printParams) return std::nullopt;
  if (!writesExr(options)) {
    if (!type.empty()) return std::string("--exr-type: only an OpenEXR picture (-o NAME.exr) has it");
    return std::nullopt;
  }
  if (!options.density) {
    // Names the option that asked for OpenEXR: the output when its own kind ends in .exr,
    // otherwise the pattern of --name.
    return (endsWithIgnoringCase(outputKind(options), ".exr") ? shownName(options.output)
                                                               : "--name " + shownName(options.name)) +
           ": an OpenEXR picture is a density picture: give --quality or --preset";
  }
  // Changes the options, unlike together(), and asks whether --background was given rather than
  // what it holds: a given black, though equal to the default, still means an opaque background.
  if (background.empty()) options.densitySettings.transparent = true;
  return std::nullopt;
}

}  // namespace

// Works in stages, each with its own early return: CLI11's parse, words it did not know, each
// option's value, the options together, and last the text for --save-config. Help and version end
// the run with `text` set, refusals with `error` set, and a later stage may count on the earlier
// ones having passed.
CommandLine parseExportOptions(const std::vector<std::string>& args) {
  CommandLine line;
  CLI::App app("", "ifsmorph-export");
  auto format = std::make_shared<HelpFormat>();
  format->column_width(24);
  app.formatter(format);
  app.footer(examples);
  const std::vector<CLI::Option*> declared = declare(app);
  const CLI::Option* check = app.get_option("--check");
  const CLI::Option* paramsOf = app.get_option("--params-of");
  const CLI::Option* save = declareOthers(app);
  app.allow_extras();  // said below in this program's words
  app.allow_config_extras(CLI::config_extras_mode::error);
  ConfigLines lines;
  // The reader refers to `app` and `lines`, both locals of this function that last through the
  // parse. `lines` is filled during it and read by take() afterwards.
  app.config_formatter(std::make_shared<ConfigReader>(app, lines));

  // "--" ends the options: the word after it is the input, whatever it begins with.
  std::vector<std::string> words(args.begin(), std::find(args.begin(), args.end(), "--"));
  // `words` holds what stands before "--". Without a "--" it is as long as `args` and neither test
  // is met; with one word after it the sizes differ by 2, with more words by 3 or more, and the
  // second word after it is named in the error.
  if (words.size() + 2 < args.size()) {
    line.error = shownName(args[words.size() + 2]) + ": only one input file is taken";
    return line;
  }
  // Joined with an equals sign so that a name beginning with a dash is a value to CLI11 and not an
  // option: "-- -x.ifs" becomes "--input=-x.ifs".
  if (words.size() + 2 == args.size()) words.push_back("--input=" + args.back());
  std::vector<std::string> reversed(words.rbegin(), words.rend());  // as CLI11 takes them
  try {
    // The clauses go from special to general: help, version and validation errors all derive from
    // CLI::ParseError, so they have to be caught before it. ConfigFault stands outside that
    // family.
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    line.text = app.help();
    return line;
  } catch (const CLI::CallForVersion& e) {
    line.text = std::string(e.what()) + "\n";
    return line;
  } catch (const ConfigFault& e) {
    // `why` begins with the line number, so the message reads like "hd.ini:3: ...", the same form
    // that take() gets from `lines`.
    line.error = shownName(app.get_config_ptr()->results().back()) + ":" + e.why;
    return line;
  } catch (const CLI::ValidationError& e) {  // --config's check: a file that cannot be read
    line.error = e.what();
    // A file that cannot be read is a failure while working, not a misuse of the options, so this
    // is the one error in the function that sets the status.
    line.status = failureStatus;
    return line;
  } catch (const CLI::ParseError& e) {
    line.error = e.what();
    return line;
  }
  const std::vector<std::string> extra = app.remaining();
  if (!extra.empty()) {
    // A single "-" is no option and counts as a second input. Just the first unknown word is
    // reported.
    const bool option = extra[0].size() > 1 && extra[0][0] == '-';
    // Cuts off a value, so that "--qualty=5" is compared as "qualty". A word of dashes alone has
    // no letters left and gets no hint.
    const std::string name = extra[0].substr(0, extra[0].find('='));
    const std::size_t letters = name.find_first_not_of('-');
    const std::string hint = letters == std::string::npos ? "" : didYouMean(app, name.substr(letters), "--");
    line.error = shownName(extra[0]) + (!option       ? ": only one input file is taken"
                                        : hint.empty() ? ": unknown option (see --help)"
                                                       : ": unknown option" + hint);
    return line;
  }
  const CLI::Option* random = app.get_option("--random");
  // With more than one of these given, the first in this order stands as the reader. The pairs are
  // refused all the same, by conflict() for those with --check and by together() for --random with
  // --params-of.
  const CLI::Option* reader = !check->empty()      ? check
                              : !paramsOf->empty() ? paramsOf
                              : !random->empty()   ? random
                                                   : nullptr;
  // The order matters: together() and forExr() read the options that take() fills, and forExr()
  // may still change the transparency, so it comes last.
  if (const Refusal why = take(declared, reader, lines, line.options)) {
    line.error = *why;
    return line;
  }
  if (const Refusal why = together(line.options)) {
    line.error = *why;
    return line;
  }
  if (const Refusal why = forExr(line.options, *app.get_option("--exr-type"), *app.get_option("--background"))) {
    line.error = *why;
    return line;
  }
  if (!save->empty()) {
    if (reader) {
      line.error = reader->get_name() + ": draws nothing, so it takes no --save-config";
      return line;
    }
    if (save->count() > 1) {
      line.error = "--save-config: given more than once";
      return line;
    }
    // CLI11's reader takes "#" for a comment even inside quotes.
    for (const CLI::Option* opt : declared) {
      if (opt->get_name() == "--background") continue;  // written below as RRGGBB
      for (const std::string& value : opt->results()) {
        if (value.find_first_of("#\n") != std::string::npos) {
          line.error = "--save-config: " + opt->get_name() + " " + value +
                       ": a config file cannot hold a value with # or a line break";
          return line;
        }
      }
    }
    line.saveConfig = save->results()[0];
    // Only what was given: a default written out would count as given when read
    // back, and --frame=0 from the file would then exclude --frames on the command line.
    std::string options = "\n" + app.config_to_str(false, false);
    // The pattern starts with a line break so that it matches the key at the start of a line and
    // not inside another value; this is why a line break was put before the options. The erased
    // character is the last of the pattern, the # alone.
    const std::string colour = "\nbackground=\"#";  // written RRGGBB, as the reader takes it
    if (const std::size_t at = options.find(colour); at != std::string::npos) options.erase(at + colour.size() - 1, 1);
    // The first line is a comment for whoever opens the file. The line break at the front of
    // `options` ends it.
    line.config = std::string("# ") + exportVersion + ": ifsmorph-export --config FILE repeats this run" + options;
  }
  return line;
}

// Declares the options on an app of its own that parses nothing, so the names and defaults listed
// are those the real parse has, with --config, --help and the like included.
std::vector<OptionInfo> optionTable() {
  CLI::App app;
  const std::vector<CLI::Option*> declared = declare(app);
  declareOthers(app);
  std::vector<OptionInfo> table;
  for (const CLI::Option* opt : app.get_options()) {
    OptionInfo info;
    for (const std::string& name : opt->get_snames()) info.names.push_back("-" + name);
    for (const std::string& name : opt->get_lnames()) info.names.push_back("--" + name);
    info.positional = !opt->get_name(true).empty();
    // Flags take no value, which CLI11 shows as a largest size of 0, and their value name is left
    // empty.
    info.value = opt->get_type_size_max() > 0 ? opt->get_type_name() : "";
    info.fallback = opt->get_default_str();
    const auto at = std::find(declared.begin(), declared.end(), opt);
    // The distance from the start of `declared` is the row's index in `settings`. Options from
    // declareOthers() are not found there and get no choices.
    if (at != declared.end()) info.choices = choicesOf(settings[at - declared.begin()]);
    table.push_back(info);
  }
  return table;
}

// Gives standard output a made-up name with an ending, "-.png" or "-.mkv", so that callers can
// tell the kind of output by the same suffix tests as for a file.
std::string outputKind(const ExportOptions& options) {
  if (options.output != "-") return options.output;
  return "-." + (options.format.empty() ? std::string("png") : options.format);
}

PictureSettings pictureSettings(const ExportOptions& options) {
  PictureSettings picture;
  picture.frame = options.firstFrame;
  picture.width = options.width;
  picture.height = options.height;
  picture.density = options.densitySettings;
  // Taken from the list that take() fills. applyOption() adds nothing to that list, so a
  // background set through it alone does not count as given here.
  picture.backgroundGiven = std::find(options.given.begin(), options.given.end(), "--background") != options.given.end();
  picture.blend = options.blend;
  picture.motionBlur = options.motionBlur;
  picture.exrFloat = options.exrType == ExrType::float32;
  return picture;
}

std::vector<PictureOption> pictureOptions(const ExportOptions& options) {
  return pictureOptions(pictureSettings(options));
}

Refusal applyOption(ExportOptions& options, const std::string& option, const std::string& value) {
  for (const Setting& s : settings) {
    // The commas on both sides make it a match of whole names: "--frame" is not found in
    // ",--frames,", while "-o" and "--output" both find the same row.
    if (("," + std::string(s.names) + ",").find("," + option + ",") != std::string::npos) {
      // Checks the one value and nothing else: conflicts, repeats and the needs of the options
      // together are not looked at. The caller's order counts, too, so a --preset applied after
      // --quality replaces that quality.
      return s.take(options, value);
    }
  }
  return "not an option";
}
