#include "render/memory.h"

#include <sys/resource.h>

#include <algorithm>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>

namespace {

constexpr auto noLimit = std::numeric_limits<std::uint64_t>::max();

// The first number in a file such as memory.max; nothing for "max" or no file.
std::optional<std::uint64_t> numberIn(const std::string& path) {
  std::ifstream file(path);
  std::uint64_t value = 0;
  if (file >> value) return value;
  return std::nullopt;
}

// "KEY:   N kB" of a /proc file, in bytes.
std::optional<std::uint64_t> kilobytesOf(const std::string& path, const std::string& key) {
  std::ifstream file(path);
  for (std::string line; std::getline(file, line);) {
    if (line.compare(0, key.size(), key) != 0) continue;
    std::istringstream rest(line.substr(key.size()));
    std::uint64_t kb = 0;
    if (rest >> kb) return kb * 1024;
  }
  return std::nullopt;
}

// What a limit leaves once `used` is taken.
std::uint64_t room(std::optional<std::uint64_t> limit, std::optional<std::uint64_t> used) {
  if (!limit) return noLimit;
  const std::uint64_t taken = used.value_or(0);
  return *limit > taken ? *limit - taken : 0;
}

// The memory cgroup's room: "0::PATH" (v2, also under unified/ on a hybrid
// system) or "N:memory:PATH" (v1) in /proc/self/cgroup.
std::uint64_t cgroupRoom() {
  std::ifstream file("/proc/self/cgroup");
  std::uint64_t least = noLimit;
  for (std::string line; std::getline(file, line);) {
    const auto first = line.find(':');
    const auto second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::string path = line.substr(second + 1);
    if (controllers.empty()) {
      for (const char* root : {"/sys/fs/cgroup", "/sys/fs/cgroup/unified"}) {
        const std::string dir = root + path;
        least = std::min(least, room(numberIn(dir + "/memory.max"), numberIn(dir + "/memory.current")));
      }
    } else if (controllers == "memory") {
      const std::string dir = "/sys/fs/cgroup/memory" + path;
      least = std::min(least, room(numberIn(dir + "/memory.limit_in_bytes"),
                                   numberIn(dir + "/memory.usage_in_bytes")));
    }
  }
  return least;
}

}  // namespace

std::uint64_t usableMemory() {
  std::uint64_t least = cgroupRoom();
  if (const auto available = kilobytesOf("/proc/meminfo", "MemAvailable:")) least = std::min(least, *available);
  rlimit space{};
  if (getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY) {
    least = std::min(least, room(static_cast<std::uint64_t>(space.rlim_cur), kilobytesOf("/proc/self/status", "VmSize:")));
  }
  return least;
}

std::uint64_t residentMemory() { return kilobytesOf("/proc/self/status", "VmRSS:").value_or(0); }
