#pragma once

#include <string>
#include <vector>

// What ifsmorph-still was asked to do.
struct StillOptions {
  std::string input;   // a parameter file, or a list of them ending in ".txt"
  std::string output;  // a PNG file, or with --frames a folder
  int firstFrame = 0;
  int lastFrame = 0;
  bool frameRange = false;  // --frames: one numbered PNG per frame
  int width = 500;
  int height = 500;
  bool help = false;
  std::string check;  // --check FILE: report what is wrong with FILE, render nothing
  std::string error;  // why the command line cannot be used; empty when it can
};

StillOptions parseStillOptions(const std::vector<std::string>& args);

extern const char* const stillUsage;
