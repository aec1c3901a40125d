#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What ifsmorph-export was asked to do.
struct ExportOptions {
  std::string input;   // a parameter file, or a list of them ending in ".txt"
  std::string output;  // a PNG file or a folder (with --frames a folder), or a video file
  std::int64_t firstFrame = 0;
  std::int64_t lastFrame = 0;
  std::int64_t every = 1;   // every Nth frame of the range
  bool frameRange = false;  // --frames: one numbered PNG per frame
  int width = 500;
  int height = 500;
  int fps = 30;  // of a video
  int jobs = 0;  // 0: as many as the cores the process may use
  bool skipExisting = false;
  bool quiet = false;
  bool help = false;
  std::string check;  // --check FILE: say what is wrong with FILE, draw nothing
  std::string error;  // why the command line cannot be used; empty when it can
};

ExportOptions parseExportOptions(const std::vector<std::string>& args);

extern const char* const exportUsage;
