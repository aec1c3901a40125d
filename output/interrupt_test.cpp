/*
 * Checks in child processes that each ending signal is noted and then kills the process, and that
 * one ignored beforehand goes unnoted.
 */
#include "output/interrupt.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <csignal>
#include <cstdlib>

namespace {

// Each case in a child of its own: the noted signal is process state.
constexpr int ending[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

int noteAndSay(int signal) {
  catchInterrupts();
  std::raise(signal);
  return interruptSignal() == signal ? 0 : 1;
}

TEST(InterruptDeathTest, EachEndingSignalIsNotedAndThenEndsTheProcess) {
  for (const int signal : ending) {
    SCOPED_TRACE(signal);
    EXPECT_EXIT(std::_Exit(noteAndSay(signal)), testing::ExitedWithCode(0), "");
    // The parent must see a death by the signal itself, not the exit code 128 + signal that
    // dieOfInterrupt falls back on.
    EXPECT_EXIT(
        {
          noteAndSay(signal);
          dieOfInterrupt();
        },
        testing::KilledBySignal(signal), "");
  }
}

TEST(InterruptDeathTest, ASignalStartedIgnoredStaysIgnored) {
  for (const int signal : ending) {
    SCOPED_TRACE(signal);
    // Exit code 0 means nothing was noted.
    EXPECT_EXIT(
        {
          std::signal(signal, SIG_IGN);
          catchInterrupts();
          std::raise(signal);
          std::_Exit(interruptSignal());
        },
        testing::ExitedWithCode(0), "");
  }
}

}  // namespace
