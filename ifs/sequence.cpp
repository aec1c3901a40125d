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
  const int keyCount = static_cast<int>(seq.keys.size());
  const int k = seq.frame / seq.framesPerKey;
  const int next = (k == keyCount - 1) ? 0 : k + 1;
  const double t = static_cast<double>(seq.frame % seq.framesPerKey) / seq.framesPerKey;
  lerpParamList(seq.current, seq.keys[k], seq.keys[next], t);
  return seq.current;
}

void stepSequence(ParamSequence& seq) {
  ++seq.frame;
  if (seq.frame >= static_cast<int>(seq.keys.size()) * seq.framesPerKey) seq.frame = 0;
}
