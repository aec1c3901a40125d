/*
 * Loads a keyframe sequence from one parameter file, several named ones, or a list that names
 * them. loadInput picks the way in. Both list loads go through loadListed, which takes entries
 * from nextListEntry, has readListedKeyframe read each one and adds the result to the sequence.
 * The first failure ends a load with one printed line and false, and the sequence may then already
 * hold the keyframes read before it.
 */
#include "keyframes/keyframes.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include "ifs/shownname.h"
#include "ifs/suffix.h"
#include "ifs/textfile.h"
#include "keyframes/check.h"

void printError(const FileError& error, std::FILE* out) {
  if (error.line > 0) {
    std::fprintf(out, "Error: %s:%ld: %s\n", shownName(error.path).c_str(), error.line, error.reason.c_str());
  } else {
    std::fprintf(out, "Error: %s: %s\n", shownName(error.path).c_str(), error.reason.c_str());
  }
}

bool isFileList(const std::string& path) {
  if (path != "-") return endsWithIgnoringCase(path, ".txt");
  // Standard input is a list unless its first word past the comments is a
  // number, as a parameter file's first map begins.
  TextSource in;
  if (openTextFile(in, path)) return false;  // the reader says why
  for (skipSpace(in); peekChar(in) == '#'; skipSpace(in)) {
    while (peekChar(in) != -1 && peekChar(in) != '\n') takeChar(in);
  }
  const std::string word = takeWord(in);
  char* end = nullptr;
  std::strtod(word.c_str(), &end);
  // An empty word needs its own test, since strtod leaves `end` at the terminator there just as it
  // does after a whole number. "0.5" is a number, so no list; "3d.ifs" stops at the "d" and is
  // one.
  return word.empty() || *end != '\0';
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
  // Cleared before the refusals below, so that a blank line does not leave the caller with the
  // notes of the entry before.
  if (notes) *notes = ReadNotes{};
  if (entry.name.empty()) return FileError{list.path, "blank line", entry.line};
  // The system would take the name only up to the NUL: another file than the line says.
  if (entry.name.find('\0') != std::string::npos) {
    return FileError{list.path, inQuotes(entry.path, wholeName) + ": a file name cannot hold a NUL byte", entry.line};
  }
  auto error = readParamList(key, entry.path, notes);
  if (error && error->line == 0) {
    return FileError{list.path, inQuotes(shownName(entry.path), wholeName) + ": " + error->reason, entry.line};
  }
  return error;
}

std::optional<FileError> listReadError(const FileList& list) {
  if (list.in.error.empty()) return std::nullopt;
  return FileError{list.path, list.in.error, list.line + 1};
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
  // The loop above ends alike at the list's end and when reading fails, so the stored error is
  // looked at before an empty sequence is blamed on the list.
  if (const auto error = listReadError(list)) {
    printError(*error, out);
    return false;
  }
  if (seq.keys.empty()) {
    printError({list.path, "the list names no parameter files"}, out);
    return false;
  }
  return true;
}

}  // namespace

bool loadKeyframes(const std::string& dir, const std::string& listName, ParamSequence& seq,
                   std::FILE* warnings) {
  FileList list;
  if (openFileList(list, dir, listName)) {
    std::printf("Error: could not open file list in %s\n", listName.c_str());
    return false;
  }
  if (!loadListed(list, seq, stdout)) return false;
  if (warnings) printWarnings(list.path, true, Renderer::window, warnings);
  return true;
}

bool loadInput(const std::string& input, bool asList, ParamSequence& seq, std::FILE* out) {
  // asList comes first so that isFileList, which opens and reads standard input for "-", is not
  // called when the answer is already known.
  if (!asList && !isFileList(input)) return loadKeyframes(std::vector<std::string>{input}, seq, out);
  FileList list;
  if (const auto why = openFileListAt(list, input)) {
    printError({input, *why}, out);
    return false;
  }
  return loadListed(list, seq, out);
}
