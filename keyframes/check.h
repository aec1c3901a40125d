#pragma once

#include <cstdio>
#include <string>

// Reads `input`, a list (a name ending in ".txt") or one parameter file, as
// the viewer reads it, and prints to `out` a "PATH:LINE: warning: ..." line
// for each thing that would draw badly, and the viewer's own "Error: " line
// for each file it would refuse; every file of a list is checked. Returns the
// exit status: 1 when the viewer would refuse the input, else 0.
int checkKeyframes(const std::string& input, std::FILE* out);
