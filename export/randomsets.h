#pragma once

#include <cstdio>

#include "export/options.h"

// --random: the set of options.randomSeed as the parameter file
// options.output, or with --count the sets of that many seeds from it on
// into the folder options.output, made if missing, with a list.txt naming
// them in order. Says what it wrote on `out`, or why it could not in one
// "Error: " line on `err`; returns the exit status.
int writeRandomSets(const ExportOptions& options, std::FILE* out, std::FILE* err);
