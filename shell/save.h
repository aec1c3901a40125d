#pragma once

#include <string>
#include <vector>

#include "ifs/sequence.h"
#include "png/png.h"
#include "texts/pictureoptions.h"

// Writes `image`, the picture of `settings` (a density picture's when
// `density`) of the window's morph of `seq` read from `input`, as
// ifsmorph-NNNNNN.png of its frame in the working folder, with the texts
// ifsmorph-export writes for that file, and says so on the console (or
// says why not, in one line). Returns the exporter's command that writes
// the same file, -o included; empty when nothing was written.
std::vector<std::string> saveWindowPng(PngImage image, const ParamSequence& seq, const std::string& input,
                                       PictureSettings settings, bool density);
