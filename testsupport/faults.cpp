// Faults planted in a program from outside, for its tests: loaded with
// LD_PRELOAD, it makes one allocation fail between two events of the
// program's life, or makes threads fail to start, as running out of memory
// or into a process limit would, or sends a signal at one of those events.
// The program itself has no switch for it.
//
//   IFSMORPH_FAULT=alloc:START:END:K  the K-th allocation (malloc, calloc,
//       realloc; operator new comes here too) after the event START and before
//       the event END returns nothing, once. Events:
//         part    a file named *.part is created, or an unnamed one (a
//                 temporary appears)
//         commit  a *.part file is renamed, or an unnamed one named (onto
//                 its target)
//         fork    a child process is started (seen from the parent)
//         thread  a thread is started
//         never   (as END only)
//   IFSMORPH_FAULT=threads:N          thread starts after the N-th fail with EAGAIN
//   IFSMORPH_FAULT=signal:EVENT       SIGTERM comes to the process at the
//       first EVENT (part: as a temporary is made, so it arrives while the
//       file is written; commit: just after the rename or naming)
//   IFSMORPH_FAULT_LOG=FILE           appends "fired" for each allocation made
//       to fail, "thread" for each thread start asked for and "refused" for
//       each the system refused
//
// Both variables and LD_PRELOAD are taken out of the environment at load, so
// that the programs this one starts run as they are.
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* old, std::size_t size);
}

namespace {

enum Event { none, partMade, partCommitted, forked, threadStarted, never };

Event window[2] = {none, none};  // START and END of the allocation fault
long failAt = 0;                 // the K
long threadsAllowed = -1;        // -1: every thread starts
Event signalAt = none;           // the event SIGTERM comes with
std::atomic<bool> signalled{false};
int logFd = -1;

std::atomic<int> phase{0};  // 0 before START, 1 between, 2 after END
std::atomic<long> counted{0};
std::atomic<long> threadsAsked{0};

using OpenFn = int (*)(const char*, int, ...);
using RenameFn = int (*)(const char*, const char*);
using LinkatFn = int (*)(int, const char*, int, const char*, int);
using ForkFn = pid_t (*)();
using CreateFn = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
OpenFn realOpen;
RenameFn realRename;
LinkatFn realLinkat;
ForkFn realFork;
CreateFn realCreate;

void note(const char* line) {
  if (logFd >= 0 && write(logFd, line, std::strlen(line)) < 0) _exit(99);
}

void happened(Event event) {
  if (event == signalAt && !signalled.exchange(true)) kill(getpid(), SIGTERM);
  int expected = 0;
  if (window[0] == event) phase.compare_exchange_strong(expected, 1);
  expected = 1;
  if (window[1] == event) phase.compare_exchange_strong(expected, 2);
}

// Whether this allocation is the one to fail.
bool failNow() {
  if (phase.load() != 1) return false;
  if (counted.fetch_add(1) + 1 != failAt) return false;
  note("fired\n");
  errno = ENOMEM;  // as the allocator says it
  return true;
}

Event eventNamed(const char* text, std::size_t length) {
  const struct {
    const char* name;
    Event event;
  } names[] = {{"part", partMade},
                 {"commit", partCommitted},
                 {"fork", forked},
                 {"thread", threadStarted},
                 {"never", never}};
  for (const auto& n : names) {
    if (std::strlen(n.name) == length && std::strncmp(n.name, text, length) == 0) return n.event;
  }
  return none;
}

bool endsInPart(const char* path) {
  const std::size_t length = std::strlen(path);
  return length >= 5 && std::strcmp(path + length - 5, ".part") == 0;
}

__attribute__((constructor)) void setUp() {
  realOpen = reinterpret_cast<OpenFn>(dlsym(RTLD_NEXT, "open"));
  realRename = reinterpret_cast<RenameFn>(dlsym(RTLD_NEXT, "rename"));
  realLinkat = reinterpret_cast<LinkatFn>(dlsym(RTLD_NEXT, "linkat"));
  realFork = reinterpret_cast<ForkFn>(dlsym(RTLD_NEXT, "fork"));
  realCreate = reinterpret_cast<CreateFn>(dlsym(RTLD_NEXT, "pthread_create"));
  if (const char* log = std::getenv("IFSMORPH_FAULT_LOG")) {
    logFd = realOpen(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  }
  const char* fault = std::getenv("IFSMORPH_FAULT");
  if (fault && std::strncmp(fault, "alloc:", 6) == 0) {
    const char* at = fault + 6;
    for (Event& end : window) {
      const char* colon = std::strchr(at, ':');
      if (!colon) _exit(98);
      end = eventNamed(at, static_cast<std::size_t>(colon - at));
      at = colon + 1;
    }
    failAt = std::atol(at);
    if (window[0] == none || window[1] == none || failAt < 1) _exit(98);
  } else if (fault && std::strncmp(fault, "threads:", 8) == 0) {
    threadsAllowed = std::atol(fault + 8);
  } else if (fault && std::strncmp(fault, "signal:", 7) == 0) {
    signalAt = eventNamed(fault + 7, std::strlen(fault + 7));
    if (signalAt == none || signalAt == never) _exit(98);
  } else if (fault) {
    _exit(98);
  }
  unsetenv("IFSMORPH_FAULT");
  unsetenv("IFSMORPH_FAULT_LOG");
  unsetenv("LD_PRELOAD");
}

}  // namespace

extern "C" {

void* malloc(std::size_t size) {
  if (failNow()) return nullptr;
  return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size) {
  if (failNow()) return nullptr;
  return __libc_calloc(count, size);
}

void* realloc(void* old, std::size_t size) {
  if (failNow()) return nullptr;
  return __libc_realloc(old, size);
}

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? va_arg(args, mode_t) : 0;
  va_end(args);
  const int fd = realOpen(path, flags, mode);
  const bool unnamed = (flags & O_TMPFILE) == O_TMPFILE;
  if (fd >= 0 && (unnamed || ((flags & O_CREAT) != 0 && endsInPart(path)))) happened(partMade);
  return fd;
}

// An unnamed temporary is committed by naming it from /proc (a name ending
// in .part is not yet the target's: its rename is).
int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags) {
  const int result = realLinkat(fromFolder, from, toFolder, to, flags);
  if (result == 0 && std::strncmp(from, "/proc/self/fd/", 14) == 0 && !endsInPart(to)) happened(partCommitted);
  return result;
}

int rename(const char* from, const char* to) {
  const int result = realRename(from, to);
  if (result == 0 && endsInPart(from)) happened(partCommitted);
  return result;
}

pid_t fork() {
  const pid_t child = realFork();
  if (child > 0) happened(forked);
  if (child == 0) phase.store(2);  // the child runs as it is
  return child;
}

int pthread_create(pthread_t* id, const pthread_attr_t* attributes, void* (*start)(void*),
                   void* argument) {
  note("thread\n");
  happened(threadStarted);
  if (threadsAllowed >= 0 && threadsAsked.fetch_add(1) >= threadsAllowed) {
    note("refused\n");
    return EAGAIN;
  }
  const int result = realCreate(id, attributes, start, argument);
  if (result != 0) note("refused\n");
  return result;
}

}  // extern "C"
