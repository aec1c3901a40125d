/*
 * Runs one table of patterns that must be accepted and one of patterns that must be refused.
 * frameName reads a pattern with the parser behind frameNameFault but ignores the fault it
 * returns, so the first table checks acceptance before it compares names. The second compares the
 * whole fault text, so a change of wording fails here too.
 */
#include "export/framename.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(FrameName, IsTheFrameThroughThePattern) {
  struct Case {
    const char* pattern;
    std::int64_t frame;
    std::string name;
  };
  // The width is a minimum: the largest frame keeps its 19 digits under %06d. In "%%%d%%.png" the
  // "%%" on either side of the conversion becomes one percent sign, which gives "%5%.png" for
  // frame 5.
  const Case cases[] = {
      {defaultFrameName, 0, "frame-000000.png"},
      {defaultFrameName, 99999, "frame-099999.png"},
      {defaultFrameName, 999999, "frame-999999.png"},
      {defaultFrameName, 1000000, "frame-1000000.png"},  // wider only past six digits
      {defaultFrameName, 9223372036854775807, "frame-9223372036854775807.png"},
      {"shot_%04d.png", 7, "shot_0007.png"},
      {"%d.PNG", 42, "42.PNG"},
      {"frame-%06d.exr", 42, "frame-000042.exr"},
      {"%d.EXR", 42, "42.EXR"},
      {"%6d.png", 42, "    42.png"},
      {"%0d.png", 42, "42.png"},
      {"%%%d%%.png", 5, "%5%.png"},
      {"take %%d %02d.png", 3, "take %d 03.png"},
      {"f%99d.png", 1, "f" + std::string(98, ' ') + "1.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(frameNameFault(c.pattern), std::nullopt);
    EXPECT_EQ(frameName(c.pattern, c.frame), c.name);
  }
}

TEST(FrameName, RefusesAnyOtherPattern) {
  struct Case {
    const char* pattern;
    const char* fault;
  };
  // Reading stops at the first fault from the left, so "%d%n.png" is refused for its %n, not for a
  // second conversion. A third width digit refuses "%100d" before its d is looked at; in "%0100d"
  // the first 0 is the flag and 100 the width.
  const Case cases[] = {
      {"frame.png", "wants one %d for the frame number"},
      {"%%d.png", "wants one %d for the frame number"},
      {"%d-%d.png", "wants one %d, not more"},
      {"%d.jpg", "wants a name ending in .png (or .exr)"},
      {"%d", "wants a name ending in .png (or .exr)"},
      {"%d.exr.tif", "wants a name ending in .png (or .exr)"},
      {"sub/%d.png", "wants a name in the folder, without /"},
      {"%s.png", "'%s' is not %d: wants one %d, %6d or %06d, and %% for a percent sign"},
      {"%d%n.png", "'%n' is not %d: wants one %d, %6d or %06d, and %% for a percent sign"},
      {"%-4d.png", "'%-' is not %d: wants one %d, %6d or %06d, and %% for a percent sign"},
      {"%ld.png", "'%l' is not %d: wants one %d, %6d or %06d, and %% for a percent sign"},
      {"%i.png", "'%i' is not %d: wants one %d, %6d or %06d, and %% for a percent sign"},
      {"%d.png%", "'%' is not %d: wants one %d, %6d or %06d, and %% for a percent sign"},
      {"%100d.png", "wants a width of at most two digits"},
      {"%0100d.png", "wants a width of at most two digits"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(frameNameFault(c.pattern), std::optional<std::string>(c.fault));
  }
}

}  // namespace
