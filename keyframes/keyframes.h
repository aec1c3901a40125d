#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "ifs/sequence.h"
#include "keyframes/filelist.h"

// Frames spent blending each keyframe into the next.
constexpr int framesPerKey = 100;

// Reads every file of `names` (at least one) as a keyframe into `seq`. A file
// that cannot be used is said in one "Error: " line on `out`; returns whether
// all went well.
bool loadKeyframes(const std::vector<std::string>& names, ParamSequence& seq,
                   std::FILE* out = stdout);

// The viewer's load: every file the list `listName` in `dir` names, read one
// line and one keyframe at a time; the first that cannot be used stops it. A
// list that cannot be opened is "Error: could not open file list in <listName>".
// When all is read, what the checker warns about goes to `warnings` (null: nowhere).
bool loadKeyframes(const std::string& dir, const std::string& listName, ParamSequence& seq,
                   std::FILE* warnings = nullptr);

// Reads the keyframe a line of `list` names. A blank line, a name holding a
// NUL byte, and a file that cannot be opened, are refused at the list's line.
std::optional<FileError> readListedKeyframe(const FileList& list, const ListEntry& entry,
                                            ParamList& key, ReadNotes* notes = nullptr);

// Why `list` could not be read to its end, at the line it stopped on; nothing
// when it could.
std::optional<FileError> listReadError(const FileList& list);

// A program input ending in ".txt" (any case) is a list; anything else one
// parameter file. "-", standard input, is a list unless it begins with a number.
bool isFileList(const std::string& path);

// Loads a program's input: a list (by its name, or `asList`), read as the
// viewer reads its list.txt, or one parameter file as a morph of one
// keyframe. Its "Error: " line goes to `out`; a list that cannot be opened
// is named by `input` with the reason.
bool loadInput(const std::string& input, bool asList, ParamSequence& seq, std::FILE* out = stdout);

// Prints "Error: PATH:LINE: reason", or "Error: PATH: reason" for no place in the file.
void printError(const FileError& error, std::FILE* out = stdout);
