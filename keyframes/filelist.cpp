#include "keyframes/filelist.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "ifs/textfile.h"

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
  const std::string exeDir = runningExecutableDir();
  return exeDir.empty() ? path : exeDir;
}

FileList parseFileList(const std::string& dir, const std::string& text) {
  FileList files;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();  // CR LF ends a line like LF
    files.names.push_back(join(dir, line));
    start = end + 1;
  }
  return files;
}

std::optional<FileList> readFileList(const std::string& dir, const std::string& listName) {
  std::string text;
  if (readRegularFile(join(dir, listName), text)) {
    std::printf("Error: could not open file list in %s\n", listName.c_str());
      return std::nullopt;
  }
  return parseFileList(dir, text);
}
