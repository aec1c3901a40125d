#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "export/framename.h"
#include "video/video.h"

// What ifsmorph-export was asked to do.
struct ExportOptions {
  std::string input;   // a parameter file, or a list of them ending in ".txt"
  std::string output;  // a PNG file or a folder (with --frames a folder), or a video file
  std::int64_t firstFrame = 0;
  std::int64_t lastFrame = 0;
  std::int64_t every = 1;   // every Nth frame of the range
  bool frameRange = false;  // --frames: one numbered PNG per frame
  bool toCycleEnd = false;  // --frames A-: lastFrame is the end of the cycle A is in, once it is known
  bool frameGiven = false;  // --frame: that one frame, into a video too
  int width = 500;
  int height = 500;
  FrameRate fps;  // of a video
  int jobs = 0;  // 0: as many as the cores the process may use
  std::string name = defaultFrameName;  // of each frame in a folder
  bool skipExisting = false;
  bool quiet = false;
  std::vector<std::string> check;  // --check FILE...: say what is wrong with them, draw nothing
};

// What a command line asks for: the options to run with, or a text to print
// and stop (--help, --version), or why it cannot be used.
struct CommandLine {
  ExportOptions options;
  std::string text;        // print this on standard output and do nothing else
  std::string error;       // the reason, for one "Error: " line; empty when the line can be used
  std::string saveConfig;  // --save-config FILE: write `config` there
  std::string config;      // the options in use, as --config reads them
};

// Reads the arguments after the program's name, and the file --config names.
CommandLine parseExportOptions(const std::vector<std::string>& args);
