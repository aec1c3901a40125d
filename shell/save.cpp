/*
 * Puts the exporter's command and the frame's parameters into the picture as texts, then writes
 * it; a failure on the way prints one line and returns an empty list.
 */
#include "shell/save.h"

#include <cstdint>
#include <cstdio>

#include "blend/blend.h"
#include "texts/printparams.h"
#include "texts/texts.h"

std::vector<std::string> saveWindowPng(PngImage image, const ParamSequence& seq, const std::string& input,
                                       PictureSettings settings, bool density) {
  // Room for the longest name: 9 characters, up to 20 digits, 4 for ".png" and the terminator make
  // 34.
  char name[40];
  std::snprintf(name, sizeof name, "ifsmorph-%06llu.png", static_cast<unsigned long long>(settings.frame));
  settings.blend = BlendOptions();  // the window's: linear, 100 frames a key
  std::vector<std::string> keyNames;
  if (const auto why = keyframeNames(keyNames, seq, input)) {
    std::printf("Error: %s\n", why->c_str());
    return {};
  }
  std::vector<std::string> words = canonicalCommand(input, false, settings, density, false);
  image.texts = pngTexts({commandText(words), frameParams(seq, keyNames, settings.frame, settings.blend)});
  if (const auto why = writePng(name, image)) {
    std::printf("Error: %s: %s\n", name, why->c_str());
    return {};
  }
  std::printf("Saved %s\n", name);
  // Added only after the texts are made, so the command inside the file has no -o while the
  // returned one does.
  words.insert(words.end(), {"-o", name});
  return words;
}
