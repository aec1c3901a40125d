#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "ifs/params.h"

// A gradient: colours (red, green, blue, each 0 ... 1) spread evenly over the
// colour coordinate 0 ... 1, the first at 0, the last at 1.
using Rgb = std::array<float, 3>;
struct Palette {
  std::vector<Rgb> stops;
};

// The colour coordinate is kept to this many steps: the accumulators add it
// as an integer 0 ... paletteSteps - 1.
constexpr int paletteSteps = 256;
using PaletteTable = std::array<Rgb, paletteSteps>;

// The built-in gradient of that name, or nothing.
std::optional<Palette> builtinPalette(const std::string& name);

// Every built-in name, the default first, separated by ", ".
std::string paletteNames();

// The gradient looked up at each step: straight lines between its stops.
PaletteTable paletteTable(const Palette& palette);

// A GIMP palette (.gpl, as GIMP, Inkscape and Krita write it): the line
// "GIMP Palette", optional "Name:" and "Columns:" lines, "#" comments, then a
// colour a line as three numbers 0 ... 255 and an optional name. Its colours
// become the stops in order. Returns why the file is refused, at its line.
std::optional<FileError> readGplPalette(Palette& palette, const std::string& path);

// The gradient `name` gives: a built-in one, or the GIMP palette in the file
// a name ending in .gpl (any case) names. Returns why not: the file's
// error, or for a name that is neither, one that names no file.
std::optional<FileError> loadPalette(Palette& palette, const std::string& name);

// Same, from text in memory; `path` only names it in the error.
std::optional<FileError> parseGplPalette(Palette& palette, const std::string& text,
                                         const std::string& path);
