/*
 * Turns picture settings into option words and, from these, into a command line. A fixed table
 * pairs an option with the kind of change it makes and a function that prints its value.
 * pictureOptions runs through the whole table, and canonicalCommand then keeps the rows that
 * matter for the picture at hand. The order of the table is the order of the words, so moving a
 * row changes the commands that are written.
 */
#include "texts/pictureoptions.h"

#include <cstdio>

#include "ifs/number.h"

namespace {

// A row holds a plain function pointer, so its printer can't capture anything: what it prints has
// to come from the settings passed in.
struct Look {
  const char* option;
  Changes changes;
  std::string (*value)(const PictureSettings& s);
};

// The field is a template argument, so real<&DensitySettings::gamma> is a function of its own and
// fits Look::value without a capture.
template <double DensitySettings::*field>
std::string real(const PictureSettings& s) {
  return shortestText(s.density.*field);
}

// A colour given, or transparent; empty when not given: an OpenEXR picture
// is then transparent, any other on black.
std::string background(const PictureSettings& s) {
  // Tested first, so transparent wins even when a colour was given too.
  if (s.density.transparent) return "transparent";
  if (!s.backgroundGiven) return "";
  // Seven characters and the ending zero: the bytes 255, 128, 0 give "#ff8000".
  char text[8];
  const std::uint8_t* rgb = s.density.background;
  std::snprintf(text, sizeof text, "#%02x%02x%02x", rgb[0], rgb[1], rgb[2]);
  return text;
}

const Look looks[] = {
    {"--frame", Changes::frame, [](const PictureSettings& s) { return std::to_string(s.frame); }},
    {"--size", Changes::frame,
     [](const PictureSettings& s) { return std::to_string(s.width) + "x" + std::to_string(s.height); }},
    {"--exr-type", Changes::exr, [](const PictureSettings& s) { return std::string(s.exrFloat ? "float" : "half"); }},
    {"--quality", Changes::samples, real<&DensitySettings::quality>},
    {"--supersample", Changes::samples, [](const PictureSettings& s) { return std::to_string(s.density.supersample); }},
    {"--filter", Changes::tone, real<&DensitySettings::filter>},
    {"--estimator", Changes::tone, real<&DensitySettings::estimator>},
    {"--estimator-min", Changes::tone, real<&DensitySettings::estimatorMin>},
    {"--estimator-curve", Changes::tone, real<&DensitySettings::estimatorCurve>},
    {"--seed", Changes::samples, [](const PictureSettings& s) { return std::to_string(s.density.seed); }},
    {"--color-speed", Changes::samples, real<&DensitySettings::colorSpeed>},
    {"--fit", Changes::samples,
     [](const PictureSettings& s) {
       return std::string(s.density.fit == DensitySettings::Fit::stretch ? "stretch" : "aspect");
     }},
    {"--brightness", Changes::tone, real<&DensitySettings::brightness>},
    {"--exposure", Changes::tone,
     [](const PictureSettings& s) {
       // Zero or less means auto, so such a number is not printed as one.
       return s.density.exposure > 0 ? shortestText(s.density.exposure) : std::string("auto");
     }},
    {"--contrast", Changes::tone, real<&DensitySettings::contrast>},
    {"--gamma", Changes::tone, real<&DensitySettings::gamma>},
    {"--gamma-threshold", Changes::tone, real<&DensitySettings::gammaThreshold>},
    {"--vibrancy", Changes::tone, real<&DensitySettings::vibrancy>},
    {"--highlight", Changes::tone, real<&DensitySettings::highlight>},
    {"--background", Changes::tone, background},
    {"--palette", Changes::tone, [](const PictureSettings& s) { return s.density.palette; }},
    {"--depth", Changes::tone, [](const PictureSettings& s) { return std::to_string(s.density.depth); }},
    {"--blend", Changes::samples,
     [](const PictureSettings& s) {
       return std::string(s.blend.kind == BlendOptions::Kind::polar ? "polar" : "linear");
     }},
    {"--curve", Changes::samples,
     [](const PictureSettings& s) {
       return std::string(s.blend.curve == BlendOptions::Curve::smooth ? "smooth" : "linear");
     }},
    {"--frames-per-key", Changes::frame,
     [](const PictureSettings& s) { return std::to_string(s.blend.timing.framesPerKey); }},
    {"--hold", Changes::samples, [](const PictureSettings& s) { return std::to_string(s.blend.timing.hold); }},
    {"--motion-blur", Changes::samples, [](const PictureSettings& s) { return std::to_string(s.motionBlur); }},
};

}  // namespace

std::vector<PictureOption> pictureOptions(const PictureSettings& settings) {
  std::vector<PictureOption> options;
  for (const Look& look : looks) options.push_back({look.option, look.changes, look.value(settings)});
  return options;
}

std::vector<std::string> canonicalCommand(const std::string& input, bool inputIsList, const PictureSettings& settings,
                                          bool density, bool exr) {
  std::vector<std::string> words = {"ifsmorph-export"};
  // A name that begins with a dash is no option, written so.
  if (input.size() > 1 && input[0] == '-') {
    // Joined by "=", the name stays part of the option's own word: "-a.ifs" gives
    // "--input=-a.ifs". A lone "-" fails the size test and goes out as a plain word.
    words.push_back((inputIsList ? "--list=" : "--input=") + input);
  } else {
    if (inputIsList) words.emplace_back("--list");
    words.push_back(input);
  }
  for (const PictureOption& p : pictureOptions(settings)) {
    // Frame rows go into any command. With `density` unset nothing else passes, so --gamma is left
    // out and --size stays; with it set, samples and tone pass as well, and the exr row only when
    // `exr` is set too.
    const bool takes = p.changes == Changes::frame || (density && (p.changes != Changes::exr || exr));
    // An empty value drops the option's name with it; otherwise --background would be followed by
    // an empty word.
    if (!takes || p.value.empty()) continue;
    words.push_back(p.option);
    words.push_back(p.value);
  }
  return words;
}
