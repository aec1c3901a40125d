/*
 * Checks the built-in gradients, the lookup table and the GIMP palette reader through the public
 * functions. The built-in tests take their names from paletteNames, so a new gradient is covered
 * without a change here. The reader is tried on text in memory for its rules and line numbers, and
 * on files in a temporary directory for opening them; some refusals are also checked to keep the
 * old palette.
 */
#include "density/palette.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "density/settings.h"
#include "testsupport/temp_files.h"

namespace {

// Undoes the joining in paletteNames: splits at each comma and drops the space that follows it.
std::vector<std::string> names() {
  std::vector<std::string> all;
  std::stringstream list(paletteNames());
  for (std::string name; std::getline(list, name, ',');) {
    all.push_back(name.substr(name.find_first_not_of(' ')));
  }
  return all;
}

TEST(BuiltinPalettes, EveryListedNameIsAGradient) {
  const std::vector<std::string> all = names();
  // A floor, not the exact count, so gradients can be added.
  EXPECT_GE(all.size(), 8u);
  for (const std::string& name : all) {
    SCOPED_TRACE(name);
    const auto palette = builtinPalette(name);
    ASSERT_TRUE(palette);
    EXPECT_GE(palette->stops.size(), 2u);
  }
  EXPECT_FALSE(builtinPalette("no-such-palette"));
  // The table's order and the default in the settings are written separately; this holds them
  // together.
  EXPECT_EQ(all.front(), DensitySettings{}.palette);
}

TEST(BuiltinPalettes, TheDefaultShowsEverywhereOnBlack) {
  // No step of the default is dark: its brightest channel is at least half up.
  const PaletteTable table = paletteTable(*builtinPalette(names().front()));
  for (const Rgb& rgb : table) EXPECT_GE(*std::max_element(rgb.begin(), rgb.end()), 0.5f);
}

TEST(PaletteTable, RunsFromTheFirstStopToTheLastInStraightLines) {
  const Palette palette{{{0, 0, 1}, {1, 0, 0}, {1, 1, 1}}};
  const PaletteTable table = paletteTable(palette);
  // Exact equality holds at both ends because t is 0 there: the stop is multiplied by 1 and its
  // neighbour by 0.
  EXPECT_EQ(table.front(), palette.stops.front());
  EXPECT_EQ(table.back(), palette.stops.back());
  // Step 51 of 255 is 0.2 of the way along, 0.4 of the first gap.
  EXPECT_NEAR(table[51][0], 0.4f, 1e-6);
  EXPECT_NEAR(table[51][2], 0.6f, 1e-6);
  EXPECT_NEAR(table[51][1], 0.0f, 1e-6);
}

TEST(PaletteTable, EndsAtTheLastStopOfAPaletteOfMoreColoursThanAFloatCounts) {
  // 2^24 + 4 stops, black but the last: its index, 2^24 + 3, is no float.
  Palette palette;
  // At 12 bytes a stop this takes about 200 MB. Floats above 2^24 are 2 apart, so the odd last
  // index falls between two of them.
  palette.stops.assign((std::size_t{1} << 24) + 4, Rgb{0, 0, 0});
  palette.stops.back() = {1, 1, 1};
  const PaletteTable table = paletteTable(palette);
  EXPECT_EQ(table.back(), palette.stops.back());
  // One step is about 65 793 stops here, so step 254 lies between two black stops.
  EXPECT_EQ(table[254], palette.stops.front());
}

TEST(GplPalette, ReadsColoursAndRefusesOthersAtTheirLine) {
  struct Case {
    const char* text;
    long line;  // of the error; -1 when the file is read
    std::vector<Rgb> stops;
  };
  // The line is that of the offending text; for a file without colours it is where reading ended,
  // so three lines that each end in a newline give 4. In the third case 51, 102 and 153 over 255
  // are 0.2, 0.4 and 0.6.
  const Case cases[] = {
      {"GIMP Palette\nName: Two\nColumns: 2\n# comment\n255 0 0 Red\n  0  0 255\tBlue\n", -1,
       {{1, 0, 0}, {0, 0, 1}}},
      {"GIMP Palette\r\nName: CRLF\r\n\r\n0 255 0\r\n", -1, {{0, 1, 0}}},
      {"GIMP Palette\n#\n51 102 153 no name needed\n255 255 255", -1,
       {{0.2f, 0.4f, 0.6f}, {1, 1, 1}}},
      {"", 1, {}},
      {"JASC-PAL\n0100\n2\n255 0 0\n", 1, {}},
      {"GIMP Palette\nName: x\n255 0 0\n12 34\n", 4, {}},
      {"GIMP Palette\n\n255 0 0\n0 256 0\n", 4, {}},
      {"GIMP Palette\n255 0 0\n-1 0 0\n", 3, {}},
      {"GIMP Palette\n255 0 0\n1.5 0 0\n", 3, {}},
      {"GIMP Palette\n255 0 0\nred green blue\n", 3, {}},
      {"GIMP Palette\n255 0 0x10\n", 2, {}},
      {"GIMP Palette\nName: empty\n# nothing\n", 4, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Starts with one grey stop, so that a refusal that cleared it or added to it would show.
    Palette palette{{{0.5f, 0.5f, 0.5f}}};
    const auto error = parseGplPalette(palette, c.text, "p.gpl");
    if (c.line < 0) {
      ASSERT_FALSE(error) << error->reason;
      ASSERT_EQ(palette.stops.size(), c.stops.size());
      for (std::size_t i = 0; i < c.stops.size(); ++i) {
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(palette.stops[i][k], c.stops[i][k], 1e-6);
      }
    } else {
      ASSERT_TRUE(error);
      EXPECT_EQ(error->path, "p.gpl");
      EXPECT_EQ(error->line, c.line) << error->reason;
      EXPECT_FALSE(error->reason.empty());
      EXPECT_EQ(palette.stops.size(), 1u) << "a refused file leaves the palette as it was";
    }
  }
}

TEST(GplPalette, ReadsAFileAndSaysWhyOneCannotBeRead) {
  const auto dir = freshTempDir();
  Palette palette;
  const std::string path = writeFile(dir, "two.gpl", "GIMP Palette\n0 0 0\n255 255 255\n");
  ASSERT_FALSE(readGplPalette(palette, path));
  EXPECT_EQ(palette.stops.size(), 2u);

  const std::string bad = writeFile(dir, "bad.gpl", "GIMP Palette\n0 0 0\n300 0 0\n");
  const auto error = readGplPalette(palette, bad);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->path, bad);
  EXPECT_EQ(error->line, 3);

  const auto missing = readGplPalette(palette, (dir / "missing.gpl").string());
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->line, 0);
  EXPECT_FALSE(missing->reason.empty());
}

// A name is a built-in palette, or a .gpl file in any case; one that is
// neither names no file, so that its error is not taken for a file's.
TEST(LoadPalette, TakesABuiltinNameOrAGplFile) {
  const auto dir = freshTempDir();
  Palette palette;
  ASSERT_FALSE(loadPalette(palette, "magma"));
  EXPECT_EQ(palette.stops, builtinPalette("magma")->stops);
  const std::string path = writeFile(dir, "Two.GPL", "GIMP Palette\n0 0 0\n255 255 255\n");
  ASSERT_FALSE(loadPalette(palette, path));
  EXPECT_EQ(palette.stops.size(), 2u);
  // This file is never written: the .gpl ending decides, so the built-in magma does not stand in
  // for it.
  const auto missing = loadPalette(palette, (dir / "magma.gpl").string());
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->path, (dir / "magma.gpl").string());
  const auto neither = loadPalette(palette, "no-such-palette");
  ASSERT_TRUE(neither);
  EXPECT_TRUE(neither->path.empty());
  EXPECT_NE(neither->reason.find(paletteNames()), std::string::npos) << neither->reason;
  EXPECT_EQ(palette.stops.size(), 2u) << "a refused name leaves the palette as it was";
}

}  // namespace
