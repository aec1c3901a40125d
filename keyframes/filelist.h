#pragma once

#include <optional>
#include <string>
#include <vector>

// The parameter files to load, in the order of the list's lines.
struct FileList {
  std::vector<std::string> names;  // each: start-up directory, "/", the line unchanged
};

// The directory that holds the program file: `path` up to its last "/".
// A path without one (a program started through PATH) prints an error line
// and falls back on the directory of the running executable.
std::string startupDir(const std::string& path);

// The entries of a list's text: every line is one, blank ones too; a final
// line feed adds none, and a carriage return that ends a line is dropped.
FileList parseFileList(const std::string& dir, const std::string& text);

// Reads the list `listName` in `dir`. When it cannot be opened, prints
// "Error: could not open file list in <listName>" and returns nothing.
std::optional<FileList> readFileList(const std::string& dir, const std::string& listName);
