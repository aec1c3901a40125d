#include "keyframes/keyframes.h"

#include <cstdio>

#include "keyframes/filelist.h"

void printError(const FileError& error) {
  std::printf("Error: %s: %s\n", error.path.c_str(), error.reason.c_str());
}

bool loadKeyframes(const std::vector<std::string>& names, ParamSequence& seq) {
  seq = newParamSequence();
  if (const auto error = initParamSequence(seq, names, framesPerKey)) {
    printError(*error);
    return false;
  }
  return true;
}

bool loadKeyframes(const std::string& dir, const std::string& listName, ParamSequence& seq) {
  const auto filenames = readFileList(dir, listName);
  if (!filenames) return false;
  if (filenames->names.empty()) {
    printError({dir + "/" + listName, "the list names no parameter files"});
    return false;
  }
  return loadKeyframes(filenames->names, seq);
}
