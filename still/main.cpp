// ifsmorph-still: renders frames of a morph, or one parameter file, to PNG
// through the viewer's own keyframe morph, renderer and pixel buffer.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "ifs/sequence.h"
#include "render/pixels.h"
#include "render/random.h"
#include "render/render.h"
#include "keyframes/check.h"
#include "keyframes/keyframes.h"
#include "still/options.h"
#include "still/png.h"

namespace {

// A list is read as the viewer reads list.txt; a parameter file is a morph of one keyframe.
bool loadInput(const std::string& input, ParamSequence& seq) {
  if (isFileList(input)) {
    const std::filesystem::path path(input);
    const std::string dir = path.has_parent_path() ? path.parent_path().string() : ".";
    return loadKeyframes(dir, path.filename().string(), seq);
  }
  return loadKeyframes(std::vector<std::string>{input}, seq);
}

std::string frameFile(const std::string& dir, int frame) {
  char name[32];
  std::snprintf(name, sizeof name, "frame-%05d.png", frame);
  return (std::filesystem::path(dir) / name).string();
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const StillOptions options = parseStillOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (options.help) {
    std::printf("%s", stillUsage);
    return 0;
  }
  if (!options.error.empty()) {
    std::printf("Error: %s\n", options.error.c_str());
    return 1;
  }
  if (!options.check.empty()) return checkKeyframes(options.check, stdout);

  ParamSequence seq;
  if (!loadInput(options.input, seq)) return 1;
  if (options.frameRange) {
    std::error_code ec;
    std::filesystem::create_directories(options.output, ec);
    if (ec) {
      printError({options.output, "cannot make the folder: " + ec.message()});
      return 1;
    }
  }

  // Frames past the end of the morph wrap round, as the viewer's do.
  const int cycle = static_cast<int>(seq.keys.size()) * seq.framesPerKey;
  PixelBuffer buffer;
  if (!resizeBuffer(buffer, options.width, options.height)) {
    std::printf("Error: cannot allocate a frame of %d x %d\n", options.width, options.height);
    return 1;
  }
  for (int frame = options.firstFrame; frame <= options.lastFrame; ++frame) {
    while (seq.frame != frame % cycle) stepSequence(seq);
    clearBuffer(buffer);
    renderChaosGame(currentParams(seq), freshRandomState, buffer.data.data(), buffer.dataw,
                    buffer.datah);
    const std::string out = options.frameRange ? frameFile(options.output, frame) : options.output;
    if (const auto reason = writePng(out, buffer)) {
      printError({out, *reason});
      return 1;
    }
    std::printf("wrote %s\n", out.c_str());
  }
  return 0;
}
