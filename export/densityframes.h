#pragma once

// The exporter's density pictures: the frame's blended set, drawn by the
// density library on every job and written as a PNG. A picture is a pure
// function of the keyframes, the frame, the size and the density settings
// (its seed among them), so the jobs only change how soon it is done.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "density/palette.h"
#include "density/settings.h"
#include "export/options.h"
#include "ifs/sequence.h"

// Bytes the machine has free for this process: MemAvailable of
// /proc/meminfo, or what the process's cgroup has left under its
// memory.max when that is less; 0 when neither can be read.
std::uint64_t freeMemory();

// "1.5 GB", "512 MB", "900 KB", "12 bytes".
std::string byteText(std::uint64_t bytes);

// Why the samples' cells of a width x height picture on `jobs` threads do
// not fit in `limit` bytes (0: in what freeMemory says, unchecked when that
// is unknown), as the text of an "Error: " line, or nothing.
std::optional<std::string> densityMemoryFault(int width, int height, const DensitySettings& settings,
                                              int jobs, std::uint64_t limit);

// The gradient `name` gives: a built-in one, or a GIMP palette file (a name
// ending in .gpl). Returns why not, as the text of an "Error: " line.
std::optional<std::string> loadDensityPalette(Palette& palette, const std::string& name);

struct DensityJob {
  int width = 500, height = 500;
  DensitySettings settings;
  Palette palette;
  int jobs = 1;
  std::uint64_t memory = 0;  // the limit densityMemoryFault takes
  // Called on the calling thread a few times a second with the samples
  // done and their total; none when empty.
  std::function<void(std::uint64_t done, std::uint64_t total)> progress;
};

// Draws frame `frame` of `seq` as a density picture and writes it to
// `path` as a PNG, whole or not at all. The memory is checked before
// anything is allocated; a signal (interrupt.h) stops the samples and
// leaves no file. Returns why it could not, as the text of an "Error: " line.
std::optional<std::string> writeDensityStill(ParamSequence& seq, std::int64_t frame, const std::string& path,
                                             const DensityJob& job);

// The still `options` ask for (--frame, --size, the density options, --jobs
// or every core, --memory) into `path`, with the progress line on standard
// error when `terminal`. Returns why not, as the text of an "Error: " line.
std::optional<std::string> exportDensityStill(ParamSequence& seq, const ExportOptions& options,
                                              const std::string& path, bool terminal);
