#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "blend/blend.h"
#include "density/settings.h"
#include "export/framename.h"
#include "exr/exr.h"
#include "texts/pictureoptions.h"
#include "video/video.h"

// What ifsmorph-export was asked to do.
struct ExportOptions {
  std::string input;   // a parameter file, or a list of them ending in ".txt"
  bool inputIsList = false;  // --list: the input is a list whatever its name
  std::string output;  // a PNG file or a folder (with --frames a folder), or a video file; "-": standard output
  std::string format;  // --format: what standard output gets, "png" ... "y4m"; empty: png
  std::int64_t firstFrame = 0;
  std::int64_t lastFrame = 0;
  std::int64_t every = 1;   // every Nth frame of the range
  bool frameRange = false;  // --frames: one numbered PNG per frame
  bool toCycleEnd = false;  // --frames A-: lastFrame is the end of the cycle A is in, once it is known
  bool frameGiven = false;  // --frame: that one frame, into a video too
  int width = 500;
  int height = 500;
  FrameRate fps;  // of a video
  int crf = -1;   // of an .mp4 or .webm; -1: the format's default
  int jobs = 0;  // 0: as many as the cores the process may use
  std::string name = defaultFrameName;  // of each frame in a folder
  bool skipExisting = false;
  bool quiet = false;
  bool warnings = true;  // the checker's warnings about the input, before drawing
  std::vector<std::string> check;  // --check FILE...: say what is wrong with them, draw nothing
  bool density = false;            // --quality or --preset: the density render, not the window's
  DensitySettings densitySettings;
  std::uint64_t memory = 0;  // --memory: bytes the density accumulators may take; 0: what is free
  BlendOptions blend;        // --blend, --curve, --frames-per-key, --hold: linear and 100 are the window's
  int motionBlur = 1;        // --motion-blur K: shares of a density frame's samples over its time span
  bool printParams = false;  // --print-params: frame N's set as a parameter file on standard output
  ExrType exrType = ExrType::half;  // the channels of an OpenEXR picture
  std::string paramsOf;  // --params-of PICTURE: the set it carries on standard output, draw nothing
  bool random = false;          // --random SEED: write that seed's random set to -o, draw nothing
  std::uint64_t randomSeed = 0;
  int count = 0;                // --count N: the sets of N seeds from SEED on into a folder; 0: one file
  std::uint64_t part = 1, parts = 1;  // --part I/N: the I-th of N shares of a density frame's samples
  std::vector<std::string> merge;     // --merge FILE...: the cells of these archives, not samples
  std::vector<std::string> given;     // the options given (on the line or by --config), as "--gamma"
};

// The exit status of a command line that cannot be used (an unknown option,
// a bad value, options that conflict), and of a failure while working, as
// GNU tools have them.
constexpr int usageStatus = 2;
constexpr int failureStatus = 1;

// What a command line asks for: the options to run with, or a text to print
// and stop (--help, --version), or why it cannot be used.
struct CommandLine {
  ExportOptions options;
  std::string text;        // print this on standard output and do nothing else
  std::string error;       // the reason, for one "Error: " line; empty when the line can be used
  int status = usageStatus;  // the exit status that goes with `error`
  std::string saveConfig;  // --save-config FILE: write `config` there
  std::string config;      // the options in use, as --config reads them
};

// What the options that change a pixel set (texts/pictureoptions.h).
PictureSettings pictureSettings(const ExportOptions& options);

// Every option that changes a pixel, in the order --help lists them, with
// its value in `options`: what an archive of cells keeps and what the
// command a picture carries gives.
std::vector<PictureOption> pictureOptions(const ExportOptions& options);

// Reads the arguments after the program's name, and the file --config names.
CommandLine parseExportOptions(const std::vector<std::string>& args);

// One option as the command line takes it, for the completion and the man
// page's lists made from this table when the program is built.
struct OptionInfo {
  std::vector<std::string> names;    // "-o", "--output"
  bool positional = false;           // also the bare word (INPUT)
  std::string value;                 // what follows it ("FILE"); empty for a flag
  std::vector<std::string> choices;  // the words the value must be one of; empty: any
  std::string fallback;              // the default --help shows; empty: none
};

// Every option of ifsmorph-export, in --help's order.
std::vector<OptionInfo> optionTable();

// A name whose suffix says what the output is: the output itself, or for
// standard output "-." and the format ("-.png" by default).
std::string outputKind(const ExportOptions& options);

// Sets what `option` ("--gamma") given `value` sets on the command line;
// returns why the value is refused, as the option's own check says it.
std::optional<std::string> applyOption(ExportOptions& options, const std::string& option, const std::string& value);
