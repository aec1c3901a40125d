/*
 * Walks a colon-separated search path from left to right and returns the first candidate that
 * passes both the file type and the permission check.
 */
#include "ifs/programpath.h"

#include <sys/stat.h>
#include <unistd.h>

std::optional<std::string> findOnPath(const std::string& name, const std::string& searchPath) {
  // With <= a colon at the end still yields its empty entry: "/a:" has size 3 and is entered once
  // more at start 3.
  for (std::size_t start = 0; start <= searchPath.size();) {
    std::size_t end = searchPath.find(':', start);
    if (end == std::string::npos) end = searchPath.size();
    const std::string dir = end == start ? "." : searchPath.substr(start, end - start);
    std::string file = dir + "/" + name;
    struct stat info;
    // Folders can pass the X_OK check too, so the type is tested as well.
    if (stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(file.c_str(), X_OK) == 0) {
      return file;
    }
    start = end + 1;
  }
  return std::nullopt;
}
