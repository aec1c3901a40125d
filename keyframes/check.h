#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "ifs/params.h"

// Reads each of `inputs`, a list (a name ending in ".txt") or one parameter
// file, as the viewer reads it; every file of a list is checked. For each
// thing that would draw badly it prints a "PATH:LINE: warning: ..." line to
// `out`, and for each file the viewer would refuse an "Error: " line to
// `err`. It ends with one line on `out` that counts the inputs and those
// lines, each count in figures and its word plural unless the count is 1:
//   "1 file: 0 errors, 0 warnings", "3 files: 1 error, 2 warnings".
// Returns the exit status: 1 when the viewer would refuse any input, else 0.
int checkKeyframes(const std::vector<std::string>& inputs, std::FILE* out, std::FILE* err);

// Which picture a warning is about: the window's draws the first two maps
// with equal odds, the density picture every map by its weight p.
enum class Renderer { window, density, either };

// The warnings checkKeyframes prints for one input, and nothing else: for a
// program about to draw it with `drawnBy`, which says its own refusals.
// With `asList` the input is read as a list whatever its name.
void printWarnings(const std::string& input, bool asList, Renderer drawnBy, std::FILE* out);

// Gives `list` the bounds the warnings suggest when the chaos game `drawnBy`
// plays misses the rectangle: its points framed in a square with a margin
// of 5% of the square's side, rounded outwards to short numbers. Returns false, the list untouched, when the
// game runs off and no rectangle frames it.
bool frameAttractor(ParamList& list, Renderer drawnBy);

// What the warnings say of the picture of `list` drawn by `drawnBy`: of its
// bounds and of where its chaos game goes; empty when it draws well.
std::vector<std::string> pictureWarnings(const ParamList& list, Renderer drawnBy);
