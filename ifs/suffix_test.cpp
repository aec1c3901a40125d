/*
 * Checks endsWithIgnoringCase against a table of paths, suffixes and expected answers.
 */
#include "ifs/suffix.h"

#include <gtest/gtest.h>

namespace {

TEST(EndsWithIgnoringCase, ComparesLettersInEitherCase) {
  struct Case {
    const char* path;
    const char* suffix;
    bool ends;
  };
  // Bytes CE and EE are 0x20 apart, just as 'N' and 'n' are, so folding case by flipping that bit
  // would wrongly match the last row.
  const Case cases[] = {
      {"a.png", ".png", true},     {"a.PNG", ".png", true},   {"dir/a.Mkv", ".mkv", true},
      {".txt", ".txt", true},      {"a.png", ".PNG", true},   {"a.png.", ".png", false},
      {"apng", ".png", false},     {"png", ".png", false},    {"a.pnh", ".png", false},
      {"a.p\xCEg", ".p\xEEg", false},  // bytes past ASCII keep their value
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(endsWithIgnoringCase(c.path, c.suffix), c.ends);
  }
}

}  // namespace
