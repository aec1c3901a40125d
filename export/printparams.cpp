#include "export/printparams.h"

#include <vector>

#include "blend/paramfile.h"
#include "keyframes/filelist.h"
#include "keyframes/keyframes.h"

std::optional<std::string> frameParamFile(std::string& text, const ParamSequence& seq, const std::string& input,
                                          std::int64_t frame, const BlendOptions& options) {
  // The keyframes were read already; a list that changed since is named as it reads now.
  std::vector<std::string> names;
  if (isFileList(input)) {
    FileList list;
    if (auto why = openFileListAt(list, input)) return input + ": " + *why;
    ListEntry entry;
    while (nextListEntry(list, entry)) names.push_back(entry.name);
  }
  names.resize(seq.keys.size(), input);
  ParamList set;
  paramsAt(set, seq.keys, static_cast<double>(frame), options);
  return formatParamList(text, set, blendSource(names, static_cast<double>(frame), options));
}
