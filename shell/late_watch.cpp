// Preloaded into the viewer by its race test: every XSelectInput waits
// IFSMORPH_SELECT_DELAY_MS milliseconds first, so that the test can destroy
// the window before the viewer starts to watch it, a moment otherwise too
// short to hit. The types are spelled out so that no X header is needed.
#include <dlfcn.h>

#include <cstdlib>

#include <time.h>

namespace {

using SelectInput = int (*)(void*, unsigned long, long);

}  // namespace

extern "C" int XSelectInput(void* display, unsigned long window, long mask) {
  static const auto select = reinterpret_cast<SelectInput>(dlsym(RTLD_NEXT, "XSelectInput"));
  if (const char* ms = std::getenv("IFSMORPH_SELECT_DELAY_MS")) {
    const long delay = std::atol(ms);
    const timespec wait{delay / 1000, delay % 1000 * 1000000L};
    nanosleep(&wait, nullptr);
  }
  return select ? select(display, window, mask) : 0;
}
