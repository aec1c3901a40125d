#pragma once

#include <cstdio>
#include <string>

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
};

// One line of a list.
struct ListEntry {
  long line = 0;
  std::string name;  // the line without its line end
  std::string path;  // the name as it is when it is absolute, else dir, "/", the name
};

// Opens the list `listName` in `dir`. When it cannot be opened, prints
// "Error: could not open file list in <listName>" to `out` and returns false.
bool readFileList(FileList& list, const std::string& dir, const std::string& listName,
                  std::FILE* out = stdout);

// The same for the list that `path` names: its folder ("." for a bare name)
// and its file name.
bool readFileListAt(FileList& list, const std::string& path, std::FILE* out = stdout);

// A list whose text is in memory.
FileList fileListOf(const std::string& dir, std::string text);

// The next line of the list; false after the last. Every line is an entry,
// blank ones too; a final line feed adds none, and a carriage return that
// ends a line is dropped.
bool nextListEntry(FileList& list, ListEntry& entry);
