/*
 * Checks the length limit, the cut points and the escapes of shownName and shownText on ASCII and
 * two-byte UTF-8 text.
 */
#include "ifs/shownname.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ShownName, AShortNameIsWholeALongOneKeepsItsEndsAndMarksTheCut) {
  // Exactly 160 bytes is the greatest length returned unchanged.
  const std::string longest(shownNameBytes, 'a');
  EXPECT_EQ(shownName(longest), longest);
  EXPECT_EQ(shownName(""), "");

  const std::string folder = "frames/" + std::string(300, 'x');
  const std::string name = folder + "/frame-000001.png";
  const std::string shown = shownName(name);
  EXPECT_LE(shown.size(), shownNameBytes);
  EXPECT_EQ(shown.rfind("frames/xxx", 0), 0u) << shown;
  EXPECT_EQ(shown.substr(shown.size() - 20), "xxx/frame-000001.png") << shown;
  EXPECT_NE(shown.find("x[...]x"), std::string::npos) << shown;

  const std::string huge(100'000'000, 'y');
  EXPECT_LE(shownName(huge).size(), shownNameBytes);
}

TEST(ShownName, NeverCutsInsideACharacter) {
  // Two-byte characters (é) from end to end: each half must start and end on one.
  std::string accents;
  for (int i = 0; i < 200; ++i) accents += "\xC3\xA9";
  // The head's cut starts at byte 77, a continuation byte in the plain run but a lead byte once a
  // z in front shifts it. A z at the end does the same for the tail, so each loop is met both
  // moving and staying put.
  for (const std::string& name : {accents, "z" + accents, accents + "z"}) {
    const std::string shown = shownName(name);
    const std::size_t cut = shown.find("[...]");
    ASSERT_NE(cut, std::string::npos);
    const std::string head = shown.substr(0, cut), tail = shown.substr(cut + 5);
    EXPECT_EQ(name.compare(0, head.size(), head), 0);
    EXPECT_EQ(name.compare(name.size() - tail.size(), tail.size(), tail), 0);
    for (const std::string& part : {head, tail}) {
      ASSERT_FALSE(part.empty());
      EXPECT_NE(static_cast<unsigned char>(part.front()) & 0xC0, 0x80) << part;
      // A last byte of 0xC3 would be a lead byte parted from its 0xA9.
      EXPECT_NE(static_cast<unsigned char>(part.back()), 0xC3) << part;
    }
  }
}

TEST(ShownText, ShowsEveryControlCharacterEscapedAndTheRestAsItIs) {
  // The explicit length 3 keeps the text after the NUL; the last case shows that a backslash
  // already there is not doubled.
  const struct {
    std::string text, shown;
  } cases[] = {
      {std::string("a\0b", 3), "a\\x00b"},
      {"line\nbreak\ttab\x1B[31m\x7F", "line\\x0Abreak\\x09tab\\x1B[31m\\x7F"},
      {"caf\xC3\xA9 'quoted' \\x41", "caf\xC3\xA9 'quoted' \\x41"},
  };
  for (const auto& c : cases) EXPECT_EQ(shownText(c.text), c.shown) << c.shown;
}

}  // namespace
