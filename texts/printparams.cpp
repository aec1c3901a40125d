/*
 * Writes one frame of a morph as the text of a parameter file. The names of the keyframes are
 * gathered first, then the frame's set is blended and formatted under a comment that uses those
 * names. frameParamFile chains both steps; a caller with several frames can gather the names once.
 */
#include "texts/printparams.h"

#include "blend/paramfile.h"
#include "blend/timing.h"
#include "keyframes/filelist.h"
#include "keyframes/keyframes.h"

std::optional<std::string> keyframeNames(std::vector<std::string>& names, const ParamSequence& seq,
                                         const std::string& input) {
  // The keyframes were read already; a list that changed since is named as it reads now.
  names.clear();
  if (isFileList(input)) {
    FileList list;
    if (auto why = openFileListAt(list, input)) return input + ": " + *why;
    ListEntry entry;
    while (nextListEntry(list, entry)) names.push_back(entry.name);
  }
  // Makes one name for each keyframe whatever was read: an input that is no list gives its own
  // name, a longer list is cut, a shorter one filled up with `input`.
  names.resize(seq.keys.size(), input);
  return std::nullopt;
}

std::optional<std::string> frameParamText(std::string& text, const ParamSequence& seq,
                                          const std::vector<std::string>& names, std::int64_t frame,
                                          const BlendOptions& options, const std::string& more) {
  ParamList set;
  paramsAt(set, seq.keys, static_cast<double>(frameInCycle(frame, seq.keys.size(), options.timing)), options);
  std::string comment = frameSource(names, frame, options);
  if (!more.empty()) comment += "\n" + more;
  return formatParamList(text, set, comment);
}

std::optional<std::string> frameParamFile(std::string& text, const ParamSequence& seq, const std::string& input,
                                          std::int64_t frame, const BlendOptions& options) {
  std::vector<std::string> names;
  if (auto why = keyframeNames(names, seq, input)) return why;
  return frameParamText(text, seq, names, frame, options);
}
