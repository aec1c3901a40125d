#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ifs/params.h"

// The keyframe morph: each keyframe blends linearly into the next over
// framesPerKey frames, and the last one back into the first.
struct ParamSequence {
  std::vector<ParamList> keys;  // one per parameter file, never changed after reading
  int framesPerKey = 1;
  std::int64_t frame = 0;  // 0 <= frame < cycleLength(*this)
  ParamList current;  // receives each blend; the set the renderer draws
};

ParamSequence newParamSequence();

// Reads every file of `names` (at least one) as a keyframe; stops at the first
// that is refused and returns why. `current` starts as the first keyframe and
// keeps its map count for the whole run.
std::optional<FileError> initParamSequence(ParamSequence& seq,
                                           const std::vector<std::string>& names,
                                           int framesPerKey);

// Appends a keyframe read elsewhere; the first becomes `current`.
void addKeyframe(ParamSequence& seq, const ParamList& key);

// Blends `current` for the present frame and returns it.
const ParamList& currentParams(ParamSequence& seq);

// Blends into `out` the set frame `frame` of an endless run shows, leaving
// `seq` as it is, so that threads can share one sequence with a small blend
// each. `out` starts as a copy of `current` (the map count it keeps).
const ParamList& paramsAtFrame(ParamList& out, const ParamSequence& seq, std::uint64_t frame);

void stepSequence(ParamSequence& seq);

// Frames in one pass through every keyframe: keys.size() * framesPerKey.
std::int64_t cycleLength(const ParamSequence& seq);

// Moves the sequence to the frame that frame `frame` of an endless run shows,
// frame mod cycleLength, at once.
void setSequenceFrame(ParamSequence& seq, std::uint64_t frame);
