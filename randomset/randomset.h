#pragma once

#include <cstdint>
#include <string>

#include "ifs/params.h"

// Random parameter sets to start a morph from. Everything is drawn from a
// SplitMix64 stream of the seed and built with + - * / and square roots,
// which round the same everywhere, so a seed gives one set on every machine.

// The size of the density picture a set must light, each way.
constexpr int randomPictureSide = 500;

// A set worth keeping lights at least this share of its density picture.
constexpr double leastLit = 0.05;

struct RandomSet {
  ParamList set;
  int draws = 0;    // sets drawn from the seed, the kept one included
  double lit = 0;   // the share of the density picture's pixels it lights
};

// The set of `seed`: 2 to 6 maps, both singular values of each in
// [0.21, 0.84], weights p in proportion to |determinant|, the bounds that
// frame its density chaos game as the checker suggests. A draw is kept when
// neither renderer's picture has a warning, no map's image of the rectangle
// covers nine tenths of another's, and the default density picture at
// randomPictureSide square lights leastLit of its pixels; otherwise the next
// draw is tried. The picture is drawn on `jobs` threads, which changes nothing
// of the result.
RandomSet randomSet(std::uint64_t seed, int jobs);

// The comment a random set is written with, the same from every program,
// so that the file says how to draw it again.
std::string randomSetComment(std::uint64_t seed);

// Map `which` of `set` changed a little, as drawn from `seed`: turned by up
// to a tenth of a radian, scaled by 0.95 to 1.05 and shifted by up to 2 % of
// the rectangle's side, about the centre of the map's image of the
// rectangle. Its weight stays.
Param mutatedMap(const ParamList& set, int which, std::uint64_t seed);

// A seed below a million from the numbers of `set` (its maps and bounds),
// the same on every machine: another set gives another seed.
std::uint64_t seedOf(const ParamList& set);
