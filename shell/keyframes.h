#pragma once

#include <string>

#include "ifs/sequence.h"

// Frames spent blending each keyframe into the next.
constexpr int framesPerKey = 100;

// Reads the list `listName` in `dir` and every keyframe it names into `seq`.
// Whatever cannot be used is said in one "Error: " line; returns whether all went well.
bool loadKeyframes(const std::string& dir, const std::string& listName, ParamSequence& seq);

// Prints "Error: <path>: <reason>".
void printError(const FileError& error);
