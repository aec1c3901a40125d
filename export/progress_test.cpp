#include "export/progress.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Time left in the units a person reads, never thousands of seconds.
TEST(DurationText, GivesTheTwoLargestUnits) {
  struct Case {
    double seconds;
    const char* text;
  };
  const Case cases[] = {
      {0, "0.0 s"},
      {4.25, "4.2 s"},
      {59.9, "59.9 s"},
      {60, "1 min 0 s"},
      {200, "3 min 20 s"},
      {3599, "59 min 59 s"},
      {3600, "1 h 0 min"},
      {5 * 3600 + 12 * 60 + 30, "5 h 12 min"},
      {86399, "23 h 59 min"},
      {86400 + 7200, "1 day 2 h"},
      {29 * 86400 + 3 * 3600 + 59, "29 days 3 h"},
      {1e300, "11574074074 days 1 h"},  // a rate near 0: capped, not overflowed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(durationText(c.seconds), c.text);
  }
}

}  // namespace
