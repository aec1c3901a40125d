/*
 * Keeps the keyframes of a looping morph and works out the blend for a frame. Keys come in through
 * addKeyframe, stepping or jumping moves the frame counter, and currentParams blends for where it
 * stands. The frame arithmetic divides by the key count times framesPerKey, so both must be above
 * zero before a frame is asked for.
 */
#include "ifs/sequence.h"

ParamSequence newParamSequence() { return ParamSequence{}; }

std::optional<FileError> initParamSequence(ParamSequence& seq,
                                           const std::vector<std::string>& names,
                                           int framesPerKey) {
  seq.keys.clear();
  seq.frame = 0;
  seq.framesPerKey = framesPerKey;
  // One at a time: a long list of bad names costs nothing before the first.
  ParamList key = newParamList();
  for (const std::string& name : names) {
    // Keys added before the refusal stay in `seq`.
    if (auto error = readParamList(key, name)) return error;
    addKeyframe(seq, key);
  }
  return std::nullopt;
}

void addKeyframe(ParamSequence& seq, const ParamList& key) {
  seq.keys.push_back(key);
  if (seq.keys.size() == 1) seq.current = key;
}

const ParamList& currentParams(ParamSequence& seq) {
  return paramsAtFrame(seq.current, seq, static_cast<std::uint64_t>(seq.frame));
}

const ParamList& paramsAtFrame(ParamList& out, const ParamSequence& seq, std::uint64_t frame) {
  // Reduced while still unsigned, so frame numbers beyond the int64_t range keep their place.
  const auto at = static_cast<std::int64_t>(frame % static_cast<std::uint64_t>(cycleLength(seq)));
  // With 3 keys of 100 frames, frame 257 gives k = 2, next = 0 and t = 0.57: the last key blends
  // into the first.
  const std::size_t k = static_cast<std::size_t>(at / seq.framesPerKey);
  const std::size_t next = (k + 1 == seq.keys.size()) ? 0 : k + 1;
  const double t = static_cast<double>(at % seq.framesPerKey) / seq.framesPerKey;
  lerpParamList(out, seq.keys[k], seq.keys[next], t);
  return out;
}

void stepSequence(ParamSequence& seq) {
  ++seq.frame;
  if (seq.frame >= cycleLength(seq)) seq.frame = 0;
}

std::int64_t cycleLength(const ParamSequence& seq) {
  return static_cast<std::int64_t>(seq.keys.size()) * seq.framesPerKey;
}

void setSequenceFrame(ParamSequence& seq, std::uint64_t frame) {
  seq.frame = static_cast<std::int64_t>(frame % static_cast<std::uint64_t>(cycleLength(seq)));
}
