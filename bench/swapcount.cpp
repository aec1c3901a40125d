// Preloaded into a GL program, counts its buffer swaps and the time spent in
// them and in glDrawPixels, and writes the totals to standard error on
// SIGUSR1: "swaps N draw_ns D swap_ns S". The program itself is unchanged.
#include <dlfcn.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

namespace {

std::atomic<std::uint64_t> swaps{0}, drawNs{0}, swapNs{0};

std::uint64_t now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::uint64_t>(t.tv_sec) * 1000000000u + static_cast<std::uint64_t>(t.tv_nsec);
}

template <typename F>
F next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// Only async-signal-safe work in the handler: digits by hand, one write.
char* put(char* at, const char* text, std::uint64_t value) {
  while (*text) *at++ = *text++;
  char digits[20];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0) *at++ = digits[--n];
  return at;
}

void report(int) {
  char line[128];
  char* end = put(line, "swaps ", swaps.load());
  end = put(end, " draw_ns ", drawNs.load());
  end = put(end, " swap_ns ", swapNs.load());
  *end++ = '\n';
  if (write(2, line, static_cast<std::size_t>(end - line)) < 0) return;
}

__attribute__((constructor)) void start() { signal(SIGUSR1, report); }

}  // namespace

// The GL and GLX entry points, with their types spelled out (GLsizei and
// GLenum are int and unsigned int, a GLXDrawable an X id).
extern "C" void glDrawPixels(int w, int h, unsigned format, unsigned type, const void* data) {
  static const auto real = next<void (*)(int, int, unsigned, unsigned, const void*)>("glDrawPixels");
  const std::uint64_t t0 = now();
  real(w, h, format, type, data);
  drawNs += now() - t0;
}

extern "C" void glXSwapBuffers(void* display, unsigned long drawable) {
  static const auto real = next<void (*)(void*, unsigned long)>("glXSwapBuffers");
  const std::uint64_t t0 = now();
  real(display, drawable);
  swapNs += now() - t0;
  ++swaps;
}
