#pragma once

// What every picture the exporter writes carries beside its pixels: the
// command line that made it, and its frame's blended set as a parameter
// file, which --params-of prints to make a keyframe of it. A PNG holds
// them in iTXt chunks, an EXR in string attributes of its header.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "blend/blend.h"
#include "ifs/sequence.h"
#include "png/png.h"

// The PNG keywords and the EXR attributes.
extern const char* const commandKeyword;  // "ifsmorph command"
extern const char* const paramsKeyword;   // "ifsmorph parameters"
extern const char* const commandAttribute;  // "ifsmorphCommand"
extern const char* const paramsAttribute;   // "ifsmorphParameters"

// The words as one line that a POSIX shell reads back as the same words:
// plain ones as they are, others in single quotes, and those with a byte
// that is no printable UTF-8 character (a line break, a control, a broken
// sequence) as $'...' with \n, \t, \xHH, which bash, zsh, ksh and the
// POSIX sh of 2024 read. So the line is valid UTF-8, one line, and shows
// every byte of every word.
std::string commandText(const std::vector<std::string>& words);

// What the texts of the frames of one run are made from.
struct PictureSource {
  std::string command;  // commandText of the exporter's argv
  std::vector<std::string> keyNames;  // keyframeNames of the input
  BlendOptions blend;
  std::string params;  // a merge's: the set its archives carry, written as it is
};

struct PictureText {
  std::string command;
  std::string params;  // empty when the set has a number that is not finite: no text is written then
};

// The texts of frame `frame` of `seq`.
PictureText pictureText(const PictureSource& source, const ParamSequence& seq, std::int64_t frame);

std::vector<PngText> pngTexts(const PictureText& text);
std::vector<std::pair<std::string, std::string>> exrStrings(const PictureText& text);
// A video's: the command as its comment, the first frame's set beside it.
std::vector<std::pair<std::string, std::string>> videoTags(const PictureText& text);

// --params-of: the parameter set a PNG or EXR picture carries into
// `params`. Returns why there is none, as the text of an "Error: " line
// naming the file.
std::optional<std::string> readPictureParams(const std::string& path, std::string& params);
