#pragma once

#include <string>
#include <vector>

#include "ifs/sequence.h"

// Frames spent blending each keyframe into the next.
constexpr int framesPerKey = 100;

// Reads every file of `names` (at least one) as a keyframe into `seq`. A file
// that cannot be used is said in one "Error: " line; returns whether all went well.
bool loadKeyframes(const std::vector<std::string>& names, ParamSequence& seq);

// The same for every file the list `listName` in `dir` names.
bool loadKeyframes(const std::string& dir, const std::string& listName, ParamSequence& seq);

// Prints "Error: <path>: <reason>".
void printError(const FileError& error);
