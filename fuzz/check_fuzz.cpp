// Feeds arbitrary text to the checker, through a file as --check reads one:
// whatever the reader takes, the checker's own chaos game and arithmetic on
// it may not crash, overrun or hit undefined behaviour, and it refuses just
// what the reader refuses, and a file the reader takes whose decimal comma
// shifts what it means.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ifs/params.h"
#include "keyframes/check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::FILE* const nowhere = std::fopen("/dev/null", "w");
  const int fd = memfd_create("check-fuzz", MFD_CLOEXEC);
  if (fd < 0 || !nowhere) std::abort();
  for (std::size_t at = 0; at < size;) {
    const ssize_t n = write(fd, data + at, size - at);
    if (n <= 0) std::abort();
    at += static_cast<std::size_t>(n);
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  char* said = nullptr;
  std::size_t saidSize = 0;
  std::FILE* const err = open_memstream(&said, &saidSize);
  if (!err) std::abort();
  const int status = checkKeyframes({path}, nowhere, err);
  std::fclose(err);
  const bool comma = std::string(said, saidSize).find("has a decimal comma") != std::string::npos;
  std::free(said);
  close(fd);

  ParamList list;
  const bool refused = parseParamList(list, std::string(reinterpret_cast<const char*>(data), size), path).has_value();
  if (status != (refused || comma ? 1 : 0)) std::abort();
  return 0;
}
