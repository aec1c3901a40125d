#pragma once

// What every picture of this program carries beside its pixels, the
// exporter's and the viewer's alike: the command that draws it again, its
// frame's blended set as a parameter file (which --params-of prints to make
// a keyframe of it) and the program that wrote it. A PNG holds them in text
// chunks, an EXR in string attributes of its header. Nothing in them tells
// how the picture was made (jobs, chunks of a range, strips, parts), so the
// same frame is the same file however it was drawn.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "blend/blend.h"
#include "ifs/sequence.h"
#include "png/png.h"

// The PNG keywords and the EXR attributes.
extern const char* const commandKeyword;    // "ifsmorph command"
extern const char* const paramsKeyword;     // "ifsmorph parameters"
extern const char* const softwareKeyword;   // "Software", PNG's own
extern const char* const commandAttribute;  // "ifsmorphCommand"
extern const char* const paramsAttribute;   // "ifsmorphParameters"

// "ifsmorph 0.5.0": the release, so that every build of it writes the same file.
extern const char* const softwareText;

// The words as one line that a POSIX shell reads back as the same words:
// plain ones as they are, others in single quotes, and those with a byte
// that is no printable UTF-8 character (a line break, a control, a broken
// sequence) as $'...' with \n, \t, \xHH, which bash, zsh, ksh and the
// POSIX sh of 2024 read. So the line is valid UTF-8, one line, and shows
// every byte of every word.
std::string commandText(const std::vector<std::string>& words);

struct PictureText {
  std::string command;  // commandText of the command that draws the picture again
  std::string params;   // empty when the set has a number that is not finite: no text is written then
};

// The set frame `frame` of `seq` shows under `blend` as a parameter file
// whose comments name the frame, its keyframes (`keyNames`) and how to draw
// the picture again from it; empty when a number of it is not finite.
std::string frameParams(const ParamSequence& seq, const std::vector<std::string>& keyNames, std::int64_t frame,
                        const BlendOptions& blend);

std::vector<PngText> pngTexts(const PictureText& text);
std::vector<std::pair<std::string, std::string>> exrStrings(const PictureText& text);
// A video's container metadata: the command of its first frame as the
// comment, that frame's set beside it.
std::vector<std::pair<std::string, std::string>> videoTags(const PictureText& text);
