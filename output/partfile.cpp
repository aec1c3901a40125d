#include "output/partfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "output/interrupt.h"

namespace {

// Names differ between threads by the counter and between processes by the pid.
std::atomic<unsigned long> partsMade{0};

std::string cannotWrite(int error) { return "cannot write: " + errorText(error); }

// TARGET + suffix in the target's folder. A base name so long that the
// suffix would take it past NAME_MAX keeps its start and gains a hash of
// the whole, so that the temporary fits and still says whose it is.
std::string temporaryName(const std::string& target, const std::string& suffix) {
  const std::size_t slash = target.rfind('/');
  const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
  if (target.size() - base + suffix.size() <= NAME_MAX) return target + suffix;
  char hash[18];  // "~" and 16 hex digits
  std::snprintf(hash, sizeof hash, "~%016zx", std::hash<std::string>{}(target.substr(base)));
  const std::size_t keep = NAME_MAX - suffix.size() - (sizeof hash - 1);
  return target.substr(0, base + keep) + hash + suffix;
}

// A temporary name beside `beside`, of this process and one not given before.
std::string partName(const std::string& beside) {
  return temporaryName(beside, "." + std::to_string(getpid()) + "-" + std::to_string(partsMade++) + ".part");
}

// Makes something at a fresh temporary name beside `beside` by make(name),
// which gives 0 or the errno, passing over names an earlier process of this
// pid left; `name` is the one made. Returns 0 or why none could be.
int atFreshPartName(const std::string& beside, std::string& name, const std::function<int(const std::string&)>& make) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string tried = partName(beside);
    const int error = make(tried);
    if (error == 0) name = std::move(tried);
    if (error != EEXIST) return error;
  }
  return EEXIST;
}

// strerror_r is the GNU one (returns the text, maybe not in the buffer) or the
// XSI one (returns 0 and fills the buffer), depending on the feature macros.
[[maybe_unused]] const char* textOf(const char* text, const char*) { return text; }
[[maybe_unused]] const char* textOf(int result, const char* buffer) {
  return result == 0 ? buffer : "unknown error";
}

// The whole file at `path` onto standard output, past what stdio holds of it.
std::optional<std::string> copyToOutput(const std::string& path) {
  if (std::fflush(stdout) != 0) return "cannot write to standard output: " + errorText(errno);
  const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return "cannot read back: " + errorText(errno);
  std::vector<char> buffer(1 << 16);
  std::optional<std::string> why;
  for (ssize_t got; !why && (got = ::read(in, buffer.data(), buffer.size())) != 0;) {
    if (got < 0) {
      if (errno != EINTR) why = "cannot read back: " + errorText(errno);
      continue;
    }
    for (ssize_t at = 0; !why && at < got;) {
      const ssize_t put = ::write(STDOUT_FILENO, buffer.data() + at, static_cast<std::size_t>(got - at));
      if (put > 0) at += put;
      if (put < 0 && errno != EINTR) why = "cannot write to standard output: " + errorText(errno);
    }
  }
  ::close(in);
  return why;
}

}  // namespace

std::string errorText(int error) {
  char buffer[128] = "";
  return textOf(strerror_r(error, buffer, sizeof buffer), buffer);
}

PartFile::~PartFile() { discard(); }

PartFile::PartFile(PartFile&& other) noexcept
    : target_(std::move(other.target_)),
      temporary_(std::exchange(other.temporary_, std::string())),
      stream_(std::exchange(other.stream_, nullptr)),
      unnamed_(std::exchange(other.unnamed_, false)) {}

PartFile& PartFile::operator=(PartFile&& other) noexcept {
  if (this != &other) {
    discard();
    target_ = std::move(other.target_);
    temporary_ = std::exchange(other.temporary_, std::string());
    stream_ = std::exchange(other.stream_, nullptr);
    unnamed_ = std::exchange(other.unnamed_, false);
  }
  return *this;
}

std::optional<std::string> PartFile::open(const std::string& target) {
  discard();
  target_ = target;  // copied first: nothing may throw once the file exists
  const char* tmpdir = std::getenv("TMPDIR");
  const std::string beside =
      target != "-" ? target : std::string(tmpdir && *tmpdir ? tmpdir : "/tmp") + "/ifsmorph-output";
  int fd = -1;
  // 0666: the umask takes off what the user does not want others to have.
  const int error = atFreshPartName(beside, temporary_, [&fd](const std::string& name) {
    fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    return fd < 0 ? errno : 0;
  });
  if (error != 0) return cannotWrite(error);
  stream_ = fdopen(fd, "wb");
  if (!stream_) {
    const int fdopenError = errno;
    ::close(fd);
    discard();
    return cannotWrite(fdopenError);
  }
  return std::nullopt;
}

std::optional<std::string> PartFile::openUnnamed(const std::string& target) {
  // A file is named from its descriptor through /proc (linkat with
  // AT_EMPTY_PATH needs a privilege).
  static const bool namedThroughProc = access("/proc/self/fd", X_OK) == 0;
  if (target == "-" || !namedThroughProc) return open(target);
  discard();
  target_ = target;
  const std::size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
  const int fd = ::open(folder.c_str(), O_WRONLY | O_TMPFILE | O_CLOEXEC, 0666);
  // A file system without unnamed files (or a folder that is not one) is
  // left to open, which also says why a folder cannot be written.
  if (fd < 0) return open(target);
  stream_ = fdopen(fd, "wb");
  if (!stream_) {
    const int error = errno;
    ::close(fd);
    return cannotWrite(error);
  }
  unnamed_ = true;
  return std::nullopt;
}

std::optional<std::string> PartFile::close() {
  if (!stream_) return std::nullopt;
  // The first failure is the one to tell: a failed flush makes fclose fail too.
  int error = std::fflush(stream_) == 0 ? 0 : errno;
  if (std::fclose(stream_) != 0 && error == 0) error = errno;
  stream_ = nullptr;
  if (error != 0) return cannotWrite(error);
  return std::nullopt;
}

std::optional<std::string> PartFile::commitUnnamed() {
  // A descriptor of its own names the file once the stream is closed, so
  // that every error of the writing is known before the name appears.
  const int fd = fcntl(fileno(stream_), F_DUPFD_CLOEXEC, 0);
  const int dupError = errno;
  const std::string from = "/proc/self/fd/" + std::to_string(fd);
  std::optional<std::string> why = fd < 0 ? cannotWrite(dupError) : close();
  unnamed_ = false;
  if (!why && interrupted()) why = "interrupted";
  if (!why && linkat(AT_FDCWD, from.c_str(), AT_FDCWD, target_.c_str(), AT_SYMLINK_FOLLOW) != 0) {
    const int error = errno;
    if (error != EEXIST) {
      why = cannotWrite(error);
    } else {
      // A file of that name is replaced whole: the new one is named beside
      // it first, then renamed onto it.
      const int linkError = atFreshPartName(target_, temporary_, [&from](const std::string& name) {
        return linkat(AT_FDCWD, from.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
      });
      if (linkError != 0) {
        why = cannotWrite(linkError);
      } else if (std::rename(temporary_.c_str(), target_.c_str()) != 0) {
        why = cannotWrite(errno);
      } else {
        temporary_.clear();
      }
    }
  }
  if (fd >= 0) ::close(fd);
  discard();
  return why;
}

std::optional<std::string> PartFile::commit() {
  if (unnamed_) return commitUnnamed();
  if (auto why = close()) {
    discard();
    return why;
  }
  // A signal meanwhile: the file is dropped, never left half-named, and the
  // one it would replace stays. Once renamed, it is whole whatever comes.
  if (interrupted()) {
    discard();
    return std::string("interrupted");
  }
  if (target_ == "-") {
    std::optional<std::string> why = copyToOutput(temporary_);
    discard();
    return why;
  }
  if (std::rename(temporary_.c_str(), target_.c_str()) != 0) {
    const int error = errno;
    discard();
    return cannotWrite(error);
  }
  temporary_.clear();
  return std::nullopt;
}

void PartFile::discard() {
  if (stream_) std::fclose(stream_);
  stream_ = nullptr;
  unnamed_ = false;
  if (!temporary_.empty()) unlink(temporary_.c_str());
  temporary_.clear();
}

std::optional<std::string> writeWholeFile(const std::string& path, const std::string& text) {
  PartFile file;
  if (auto why = file.open(path)) return why;
  if (std::fwrite(text.data(), 1, text.size(), file.stream()) != text.size()) return cannotWrite(errno);
  return file.commit();
}
