#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ifs/textfile.h"

// The directory that holds the program file: `path` up to its last "/". A
// path without one (a program started through PATH) is looked for along
// PATH as the shell does, then the folder of the running executable serves;
// only when neither gives a folder is an error line printed.
std::string startupDir(const std::string& path);

// The same with PATH's value and the running executable's folder given ("" when unknown).
std::string startupDirOf(const std::string& path, const char* searchPath, const std::string& exeDir);

// A list of parameter files, read one line at a time.
struct FileList {
  std::string dir;   // the start-up directory
  std::string path;  // the list's own path, for messages
  TextSource in;
  long line = 0;     // the number of the last line read
  // Blank lines are entries only when a name follows them: the runs of
  // them read ahead (first and last line), and the name after them.
  std::vector<std::pair<long, long>> blanks;
  std::size_t blanksGiven = 0;  // runs of `blanks` given
  std::string ahead;
  long aheadLine = 0;  // 0: nothing read ahead
};

// One line of a list.
struct ListEntry {
  long line = 0;
  std::string name;  // the line without its line end
  std::string path;  // the name as it is when it is absolute, else dir, "/", the name
};

// Opens the list `listName` in `dir`; returns why it cannot be opened. Who
// asks says it: the viewer in its own line, the exporter with the path.
std::optional<std::string> openFileList(FileList& list, const std::string& dir,
                                        const std::string& listName);

// The same for the list that `path` names, in its folder ("." for a bare
// name); the list is named by `path` as it is given.
std::optional<std::string> openFileListAt(FileList& list, const std::string& path);

// A list whose text is in memory.
FileList fileListOf(const std::string& dir, std::string text);

// The next entry of the list; false after the last. Every line is an entry
// but these: one whose first character other than white space is "#" is a
// comment, and blank lines (nothing but white space) after the last name are
// an editor's line ends. A blank line before a name is an entry with no name.
// A final line feed adds no line, and a carriage return that ends a line is
// dropped.
bool nextListEntry(FileList& list, ListEntry& entry);
