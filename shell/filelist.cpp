#include "shell/filelist.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace {

std::string join(const std::string& dir, const std::string& name) { return dir + "/" + name; }

// The folder the kernel says this process was started from, or "" if it does not say.
std::string runningExecutableDir() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.parent_path().string();
}

}  // namespace

std::string startupDir(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash != std::string::npos) return path.substr(0, slash);
  std::printf("Error: could not determine startup directory from %s\n", path.c_str());
  std::fflush(stdout);
  const std::string exeDir = runningExecutableDir();
  return exeDir.empty() ? path : exeDir;
}

std::optional<FileList> readFileList(const std::string& dir, const std::string& listName) {
  const std::string path = join(dir, listName);
  // Only a regular file: a FIFO would block the start, a directory reads as empty.
  std::error_code ec;
  std::ifstream list;
  if (std::filesystem::is_regular_file(path, ec)) list.open(path, std::ios::binary);
  if (!list.is_open()) {
    std::printf("Error: could not open file list in %s\n", listName.c_str());
    std::fflush(stdout);
    return std::nullopt;
  }
  // Every line is an entry, blank ones too; a final line feed adds none.
  FileList files;
  std::string line;
  while (std::getline(list, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();  // CR LF ends a line like LF
    files.names.push_back(join(dir, line));
  }
  return files;
}
