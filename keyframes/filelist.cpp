#include "keyframes/filelist.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "ifs/programpath.h"

namespace {

// The folder the kernel says this process was started from, or "" if it does not say.
std::string runningExecutableDir() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.parent_path().string();
}

}  // namespace

std::string startupDirOf(const std::string& path, const char* searchPath, const std::string& exeDir) {
  const auto slash = path.rfind('/');
  if (slash != std::string::npos) return path.substr(0, slash);
  // Through PATH the folder on PATH is the one that holds the program file,
  // even when that file is a link to the executable elsewhere.
  if (searchPath && !path.empty()) {
    if (const auto file = findOnPath(path, searchPath)) return file->substr(0, file->size() - path.size() - 1);
  }
  if (!exeDir.empty()) return exeDir;
  std::printf("Error: could not determine startup directory from %s\n", path.c_str());
  return path;
}

std::string startupDir(const std::string& path) {
  return startupDirOf(path, std::getenv("PATH"), runningExecutableDir());
}

std::optional<std::string> openFileList(FileList& list, const std::string& dir,
                                        const std::string& listName) {
  list.dir = dir;
  list.path = dir + "/" + listName;
  list.line = 0;
  return openTextFile(list.in, list.path);
}

std::optional<std::string> openFileListAt(FileList& list, const std::string& path) {
  // The names of a list on standard input ("-") are of the working folder's files.
  const std::filesystem::path where(path);
  list.dir = where.has_parent_path() ? where.parent_path().string() : ".";
  list.path = path;
  list.line = 0;
  return openTextFile(list.in, path);
}

FileList fileListOf(const std::string& dir, std::string text) {
  FileList list;
  list.dir = dir;
  list.path = dir + "/list.txt";
  list.in = textSource(std::move(text));
  return list;
}

namespace {

// The next line of the list without its line end; false after the last.
bool readLine(FileList& list, std::string& text) {
  if (peekChar(list.in) == -1) return false;
  ++list.line;
  text.clear();
  for (int ch; (ch = peekChar(list.in)) != -1;) {
    takeChar(list.in);
    if (ch == '\n') break;
    text += static_cast<char>(ch);
  }
  if (!text.empty() && text.back() == '\r') text.pop_back();  // CR LF ends a line like LF
  return true;
}

enum class LineKind { name, blank, comment };

LineKind kindOf(const std::string& text) {
  for (const char ch : text) {
    if (!isSpace(static_cast<unsigned char>(ch))) return ch == '#' ? LineKind::comment : LineKind::name;
  }
  return LineKind::blank;
}

void give(const FileList& list, ListEntry& entry, long line, std::string name) {
  entry.line = line;
  entry.name = std::move(name);
  entry.path = !entry.name.empty() && entry.name[0] == '/' ? entry.name : list.dir + "/" + entry.name;
}

// Reads past blank lines and comments to the next name, keeping the runs of
// blank lines on the way; false when the list ends first.
bool readAhead(FileList& list) {
  list.blanks.clear();
  list.blanksGiven = 0;
  for (std::string text; readLine(list, text);) {
    const LineKind kind = kindOf(text);
    if (kind == LineKind::name) {
      list.ahead = std::move(text);
      list.aheadLine = list.line;
      return true;
    }
    if (kind == LineKind::comment) continue;
    if (!list.blanks.empty() && list.blanks.back().second == list.line - 1) {
      list.blanks.back().second = list.line;
    } else {
      list.blanks.emplace_back(list.line, list.line);
    }
  }
  list.blanks.clear();  // after the last name: an editor's line ends
  return false;
}

}  // namespace

bool nextListEntry(FileList& list, ListEntry& entry) {
  if (list.aheadLine == 0 && !readAhead(list)) return false;
  if (list.blanksGiven < list.blanks.size()) {
    auto& run = list.blanks[list.blanksGiven];
    give(list, entry, run.first, "");
    if (run.first++ == run.second) ++list.blanksGiven;
    return true;
  }
  give(list, entry, list.aheadLine, std::move(list.ahead));
  list.aheadLine = 0;
  return true;
}
