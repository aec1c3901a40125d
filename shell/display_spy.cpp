// Preloaded into the viewer by its window tests: every glDrawPixels call is
// written as one line to the file IFSMORPH_DISPLAY_LOG names, then drawn as
// usual. A line is the width, the height, the number of words that are not
// zero and the first few of them as index:word (hex), so a test can follow
// every picture the window shows, in order, which screenshots cannot.
// The types are spelled out (GLsizei is int, GLenum unsigned int) so that no
// GL header is needed here.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

using DrawPixels = void (*)(int, int, unsigned, unsigned, const void*);

constexpr int wordsShown = 4;

std::FILE* openLog() {
  const char* path = std::getenv("IFSMORPH_DISPLAY_LOG");
  return path ? std::fopen(path, "w") : nullptr;
}

}  // namespace

extern "C" void glDrawPixels(int width, int height, unsigned format, unsigned type,
                             const void* pixels) {
  static const auto draw = reinterpret_cast<DrawPixels>(dlsym(RTLD_NEXT, "glDrawPixels"));
  static std::FILE* const log = openLog();
  if (log) {
    // The viewer draws 32-bit words, w x h of them.
    const auto* words = static_cast<const std::uint32_t*>(pixels);
    const long count = static_cast<long>(width) * height;
    long lit = 0;
    for (long i = 0; i < count; ++i) lit += words[i] != 0;
    std::fprintf(log, "%d %d %ld", width, height, lit);
    int shown = 0;
    for (long i = 0; i < count && shown < wordsShown; ++i) {
      if (words[i] == 0) continue;
      std::fprintf(log, " %ld:%08x", i, static_cast<unsigned>(words[i]));
      ++shown;
    }
    std::fputc('\n', log);
    std::fflush(log);
  }
  if (draw) draw(width, height, format, type, pixels);
}
