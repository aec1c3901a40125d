#pragma once

// The options of ifsmorph-export that change a pixel, in the order its
// --help lists them, each with its value as the option takes it back: what
// an archive of cells keeps, and the command every picture carries, the
// exporter's and the viewer's alike. The exporter's option table parses
// them; this is the one list of which of them a picture depends on.

#include <cstdint>
#include <string>
#include <vector>

#include "blend/blend.h"
#include "density/settings.h"

// What an option changes in the picture: the samples of any picture, the
// window's too (--frame, --size, --frames-per-key); only a density
// picture's samples; how its cells are toned; the channels of an OpenEXR
// file.
enum class Changes { frame, samples, tone, exr };

// An option that changes a pixel, and its value as the option takes it.
struct PictureOption {
  std::string option;  // "--gamma"
  Changes changes = Changes::frame;
  std::string value;   // empty: not given, and the output decides (an EXR is transparent without --background)
};

// Everything those options set.
struct PictureSettings {
  std::int64_t frame = 0;
  int width = 500, height = 500;
  DensitySettings density;
  bool backgroundGiven = false;  // density.background is a colour asked for, not the default black
  BlendOptions blend;
  int motionBlur = 1;
  bool exrFloat = false;  // 32-bit channels, else half
};

// Every option that changes a pixel, with its value in `settings`.
std::vector<PictureOption> pictureOptions(const PictureSettings& settings);

// The command that draws the picture of `settings` again, from `input` (a
// list whatever its name with `inputIsList`): the program, the input as
// given, then every option that changes a pixel of that picture with its
// value, in --help's order. A density picture takes them all but, unless
// it is an OpenEXR file (`exr`), the EXR's; the window's picture only those
// of any picture. Nothing of how it was drawn (-j, -o, --frames, --memory,
// --part, --config ...): running it draws the same file.
std::vector<std::string> canonicalCommand(const std::string& input, bool inputIsList, const PictureSettings& settings,
                                          bool density, bool exr);
