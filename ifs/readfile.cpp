#include "ifs/readfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace {

std::string reason(const std::string& cannot, int error) {
  return cannot + ": " + std::generic_category().message(error);
}

}  // namespace

std::optional<std::string> openRegularFile(ReadFile& file, const std::string& path, const std::string& cannot) {
  file.reset();
  // The system would take the name up to the NUL: another file.
  if (path.find('\0') != std::string::npos) return std::string("a file name cannot hold a NUL");
  // Without O_NONBLOCK the open itself would wait on a FIFO.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return reason(cannot, errno);
  // The reason is worked out (errno read) before the descriptor is closed.
  const auto refuse = [fd](const std::string& why) {
    ::close(fd);
    return std::optional<std::string>(why);
  };
  struct stat info {};
  if (fstat(fd, &info) != 0) return refuse(reason(cannot, errno));
  if (S_ISDIR(info.st_mode)) return refuse("is a directory");
  if (!S_ISREG(info.st_mode)) return refuse("not a regular file");
  if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) return refuse(reason(cannot, errno));
  file.reset(fdopen(fd, "rb"));
  if (!file) return refuse(reason(cannot, errno));
  return std::nullopt;
}

std::optional<std::string> notReadable(const std::string& path, const std::string& cannot) {
  ReadFile file(nullptr, &std::fclose);
  return openRegularFile(file, path, cannot);
}
