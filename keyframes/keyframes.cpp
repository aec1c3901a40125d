#include "keyframes/keyframes.h"

#include <new>

#include "ifs/suffix.h"

void printError(const FileError& error, std::FILE* out) {
  if (error.line > 0) {
    std::fprintf(out, "Error: %s:%ld: %s\n", error.path.c_str(), error.line, error.reason.c_str());
  } else {
    std::fprintf(out, "Error: %s: %s\n", error.path.c_str(), error.reason.c_str());
  }
}

bool isFileList(const std::string& path) {
  return endsWithIgnoringCase(path, ".txt");
}

bool loadKeyframes(const std::vector<std::string>& names, ParamSequence& seq, std::FILE* out) {
  seq = newParamSequence();
  if (const auto error = initParamSequence(seq, names, framesPerKey)) {
    printError(*error, out);
    return false;
  }
  return true;
}

std::optional<FileError> readListedKeyframe(const FileList& list, const ListEntry& entry,
                                            ParamList& key, ReadNotes* notes) {
  if (notes) *notes = ReadNotes{};
  if (entry.name.empty()) return FileError{list.path, "blank line", entry.line};
  auto error = readParamList(key, entry.path, notes);
  if (error && error->line == 0) {
    return FileError{list.path, inQuotes(entry.path, wholeName) + ": " + error->reason, entry.line};
  }
  return error;
}

namespace {

// Every keyframe of an open list, one line and one keyframe at a time.
bool loadListed(FileList& list, ParamSequence& seq, std::FILE* out) {
  seq = newParamSequence();
  seq.framesPerKey = framesPerKey;
  try {
    ListEntry entry;
    ParamList key = newParamList();
    while (nextListEntry(list, entry)) {
      if (const auto error = readListedKeyframe(list, entry, key)) {
        printError(*error, out);
        return false;
      }
      addKeyframe(seq, key);
    }
  } catch (const std::bad_alloc&) {
    printError({list.path, "out of memory", list.line}, out);
    return false;
  }
  if (!list.in.error.empty()) {
    printError({list.path, list.in.error, list.line + 1}, out);
    return false;
  }
  if (seq.keys.empty()) {
    printError({list.path, "the list names no parameter files"}, out);
    return false;
  }
  return true;
}

}  // namespace

bool loadKeyframes(const std::string& dir, const std::string& listName, ParamSequence& seq) {
  FileList list;
  return readFileList(list, dir, listName) && loadListed(list, seq, stdout);
}

bool loadInput(const std::string& input, ParamSequence& seq, std::FILE* out) {
  if (!isFileList(input)) return loadKeyframes(std::vector<std::string>{input}, seq, out);
  FileList list;
  return readFileListAt(list, input, out) && loadListed(list, seq, out);
}
