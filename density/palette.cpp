/*
 * Turns a palette name or GIMP palette text into a list of colour stops, and such a list into the
 * 256-step lookup table. loadPalette goes by the name's ending: .gpl is opened and parsed,
 * anything else is looked up in the built-in table. Files and text in memory share parseGpl, which
 * collects into a palette of its own and hands it over only once the whole input is accepted, so a
 * refused input leaves the caller's palette unchanged.
 */
#include "density/palette.h"

#include <cstdint>
#include <cstdlib>
#include <utility>

#include "ifs/suffix.h"
#include "ifs/textfile.h"

namespace {

struct Builtin {
  const char* name;
  std::vector<const char*> stops;  // #RRGGBB
};

// The four perceptually uniform gradients are matplotlib's (CC0), sampled at
// even steps; the others are this program's own. The default, aurora, has no
// dark end, so that every map shows on black.
const std::vector<Builtin>& builtins() {
  // paletteNames lists the gradients in this order and its first name is taken as the default, so
  // new ones go after aurora.
  static const std::vector<Builtin> all = {
      {"aurora", {"#4058ff", "#20b0ff", "#30e8c0", "#a8f060", "#ffd040", "#ff8038", "#ff4870"}},
      {"viridis",
       {"#440154", "#482878", "#3e4a89", "#31688e", "#26828e", "#1f9e89", "#35b779", "#6dcd59",
        "#b4de2c", "#fde725"}},
      {"magma",
       {"#000004", "#1c1044", "#4f127b", "#812581", "#b5367a", "#e55064", "#fb8761", "#fec287",
        "#fcfdbf"}},
      {"inferno",
       {"#000004", "#1f0c48", "#550f6d", "#88226a", "#ba3655", "#e35933", "#f98c0a", "#f9c932",
        "#fcffa4"}},
      {"plasma",
       {"#0d0887", "#46039f", "#7201a8", "#9c179e", "#bd3786", "#d8576b", "#ed7953", "#fb9f3a",
        "#fdca26", "#f0f921"}},
      {"fire", {"#801000", "#d03000", "#ff7000", "#ffb030", "#ffe880", "#ffffe0"}},
      {"ice", {"#2038a0", "#2878e0", "#40b8ff", "#90e0ff", "#e0f8ff"}},
      {"rainbow", {"#ff4040", "#ffa030", "#e8f040", "#40f080", "#40c0ff", "#8060ff", "#e050ff"}},
      {"sunset", {"#6030c0", "#b03ab0", "#f05080", "#ff8858", "#ffc060", "#fff0a0"}},
      {"grey", {"#606060", "#ffffff"}},
  };
  return all;
}

int hexDigit(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  return ch - 'a' + 10;  // the table's digits are lowercase
}

// Channel i is the digit pair at 1 + 2i, past the '#': in "#ff8038" green is "80", 8 * 16 + 0 =
// 128, so 128 / 255 = 0.502. Nothing is checked, so the table must keep to this form.
Rgb fromHex(const char* text) {
  Rgb rgb{};
  for (int i = 0; i < 3; ++i) {
    rgb[i] = static_cast<float>(hexDigit(text[1 + 2 * i]) * 16 + hexDigit(text[2 + 2 * i])) / 255;
  }
  return rgb;
}

// The newline is consumed but not returned; a last line without one is returned as well. A blank
// line and the end of input both give an empty string, so parseGpl asks peekChar which it is.
std::string takeLine(TextSource& in) {
  std::string line;
  for (int ch = peekChar(in); ch >= 0; ch = peekChar(in)) {
    takeChar(in);
    if (ch == '\n') break;
    line += static_cast<char>(ch);
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// Reads "R G B [name]" into rgb; false if the line is not that.
bool parseColour(const std::string& line, Rgb& rgb) {
  const char* at = line.c_str();
  for (int i = 0; i < 3; ++i) {
    while (isSpace(*at)) ++at;
    // strtol by itself would take a sign, so -1 is refused here.
    if (*at < '0' || *at > '9') return false;
    char* end = nullptr;
    const long value = std::strtol(at, &end, 10);
    // strtol gives LONG_MAX on overflow, so a huge number fails here too. The number must end at a
    // space or the line's end: 1.5 stops at the dot and 0x10 at the x.
    if (value > 255 || (*end != '\0' && !isSpace(*end))) return false;
    rgb[i] = static_cast<float>(value) / 255;
    at = end;
  }
  return true;
}

bool startsWith(const std::string& text, const char* prefix) {
  return text.rfind(prefix, 0) == 0;
}

std::optional<FileError> parseGpl(Palette& palette, TextSource& in, const std::string& path) {
  Palette read;
  if (takeLine(in) != "GIMP Palette") {
    return FileError{path, "not a GIMP palette: the first line is not 'GIMP Palette'", 1};
  }
  while (peekChar(in) >= 0) {
    // Noted before takeLine moves in.line on, so that an error points at the line itself.
    const long line = in.line;
    const std::string text = takeLine(in);
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos || text[first] == '#') continue;
    if (startsWith(text, "Name:") || startsWith(text, "Columns:")) continue;
    Rgb rgb{};
    if (!parseColour(text, rgb)) {
      return FileError{path, "a colour is three numbers 0 to 255 and a name, not " + inQuotes(text),
                       line};
    }
    read.stops.push_back(rgb);
  }
  // Asked before the empty check, so a failed read is not reported as a palette without colours.
  if (!in.error.empty()) return FileError{path, in.error, 0};
  if (read.stops.empty()) return FileError{path, "no colours", in.line};
  palette = std::move(read);
  return std::nullopt;
}

}  // namespace

std::optional<Palette> builtinPalette(const std::string& name) {
  for (const Builtin& builtin : builtins()) {
    if (name == builtin.name) {
      Palette palette;
      for (const char* stop : builtin.stops) palette.stops.push_back(fromHex(stop));
      return palette;
    }
  }
  return std::nullopt;
}

std::string paletteNames() {
  std::string names;
  for (const Builtin& builtin : builtins()) {
    if (!names.empty()) names += ", ";
    names += builtin.name;
  }
  return names;
}

// Needs at least one stop. With three stops last is 2, so step 51 gives at = 102: low is 0 and t
// is 102 / 255 = 0.4.
PaletteTable paletteTable(const Palette& palette) {
  PaletteTable table{};
  // Step s falls at stop (size - 1) s / 255, worked out in whole numbers: in
  // float a palette of more than 2^24 colours would take its last step past
  // the end.
  const std::uint64_t last = palette.stops.size() - 1;
  for (int step = 0; step < paletteSteps; ++step) {
    const std::uint64_t at = last * static_cast<std::uint64_t>(step);
    const auto low = static_cast<std::size_t>(at / (paletteSteps - 1));
    // Step 255 falls on the last stop, which has none after it; the remainder is then 0, so high
    // carries no weight. A single stop is its own neighbour at every step.
    const std::size_t high = low + 1 < palette.stops.size() ? low + 1 : low;
    const float t = static_cast<float>(at % (paletteSteps - 1)) / (paletteSteps - 1);
    for (int i = 0; i < 3; ++i) {
      table[step][i] = palette.stops[low][i] * (1 - t) + palette.stops[high][i] * t;
    }
  }
  return table;
}

std::optional<FileError> readGplPalette(Palette& palette, const std::string& path) {
  TextSource in;
  if (auto why = openTextFile(in, path)) return FileError{path, *why, 0};
  return parseGpl(palette, in, path);
}

std::optional<FileError> loadPalette(Palette& palette, const std::string& name) {
  if (endsWithIgnoringCase(name, ".gpl")) return readGplPalette(palette, name);
  const std::optional<Palette> builtin = builtinPalette(name);
  if (!builtin) return FileError{"", "not a built-in palette (" + paletteNames() + ") nor a FILE.gpl", 0};
  palette = *builtin;
  return std::nullopt;
}

std::optional<FileError> parseGplPalette(Palette& palette, const std::string& text,
                                         const std::string& path) {
  TextSource in = textSource(text);
  return parseGpl(palette, in, path);
}
