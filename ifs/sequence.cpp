#include "ifs/sequence.h"

ParamSequence newParamSequence() { return ParamSequence{}; }

std::optional<FileError> initParamSequence(ParamSequence& seq,
                                           const std::vector<std::string>& names,
                                           int framesPerKey) {
  seq.keys.assign(names.size(), newParamList());
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (auto error = readParamList(seq.keys[i], names[i])) return error;
  }
  seq.frame = 0;
  seq.framesPerKey = framesPerKey;
  seq.current = seq.keys.front();
  return std::nullopt;
}

const ParamList& currentParams(ParamSequence& seq) {
  const std::size_t k = static_cast<std::size_t>(seq.frame / seq.framesPerKey);
  const std::size_t next = (k + 1 == seq.keys.size()) ? 0 : k + 1;
  const double t = static_cast<double>(seq.frame % seq.framesPerKey) / seq.framesPerKey;
  lerpParamList(seq.current, seq.keys[k], seq.keys[next], t);
  return seq.current;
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
