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
  const std::filesystem::path where(path);
  auto why = openFileList(list, where.has_parent_path() ? where.parent_path().string() : ".",
                          where.filename().string());
  list.path = path;
  return why;
}

FileList fileListOf(const std::string& dir, std::string text) {
  FileList list;
  list.dir = dir;
  list.path = dir + "/list.txt";
  list.in = textSource(std::move(text));
  return list;
}

bool nextListEntry(FileList& list, ListEntry& entry) {
  if (peekChar(list.in) == -1) return false;
  entry.line = ++list.line;
  entry.name.clear();
  for (int ch; (ch = peekChar(list.in)) != -1;) {
    takeChar(list.in);
    if (ch == '\n') break;
    entry.name += static_cast<char>(ch);
  }
  if (!entry.name.empty() && entry.name.back() == '\r') entry.name.pop_back();  // CR LF ends a line like LF
  entry.path = !entry.name.empty() && entry.name[0] == '/' ? entry.name : list.dir + "/" + entry.name;
  return true;
}
