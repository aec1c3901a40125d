#include "render/render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "render/pixels.h"
#include "render/random.h"

namespace {

// x' = a*x + c*y + e, y' = b*x + d*y + f
Param map(double a, double b, double c, double d, double e, double f) {
  return Param{a, b, c, d, e, f, 0.5};
}

ParamList twoMaps(Param m0, Param m1, double x0, double x1, double y0, double y1) {
  ParamList list;
  list.params[0] = m0;
  list.params[1] = m1;
  list.count = 2;
  list.xbnd[0] = x0;
  list.xbnd[1] = x1;
  list.ybnd[0] = y0;
  list.ybnd[1] = y1;
  return list;
}

// Both maps send every point to (x, y).
ParamList fixedPoint(double x, double y, double x0 = 0, double x1 = 1, double y0 = 0,
                     double y1 = 1) {
  return twoMaps(map(0, 0, 0, 0, x, y), map(0, 0, 0, 0, x, y), x0, x1, y0, y1);
}

const ParamList heighwayDragon = twoMaps(map(.5, .5, -.5, .5, 0, 0), map(-.5, .5, -.5, -.5, 1, 0),
                                         -0.5, 1.5, -0.5, 1.0);

// The chaos game written out step by step as plainly as it can be said,
// to hold the renderer's faster loop to.
std::optional<int> truncateToInt(double v) {
  if (!std::isfinite(v) || v <= INT_MIN - 1.0 || v >= INT_MAX + 1.0) return std::nullopt;
  return static_cast<int>(v);
}

void referenceRender(const ParamList& L, std::vector<std::uint32_t>& buf, int w, int h) {
  auto rnd = [] { return nextRandom() / 32768.0; };
  const double x0 = L.xbnd[0], x1 = L.xbnd[1], y0 = L.ybnd[0], y1 = L.ybnd[1];
  double x = rnd() * (x1 - x0) + x0;
  double y = rnd() * (y1 - y0) + y0;
  for (int i = 0; i < 0xFFFF; ++i) {
    const Param curp = rnd() < 0.5 ? L.params[0] : L.params[1];
    const double nx = curp.a * x + curp.c * y + curp.e;
    const double ny = curp.b * x + curp.d * y + curp.f;
    const auto px = truncateToInt(((nx - x0) / (x1 - x0)) * w);
    const auto py = truncateToInt(((ny - y0) / (y1 - y0)) * h);
    if (px && py && *px < w && *px > 0 && *py < h && *py > 0) {
      buf[static_cast<std::size_t>(*py) * w + *px] += 0x000FFFFF;
    }
    x = nx;
    y = ny;
  }
}

// Renders into a fresh w x h buffer followed by guard words that must stay 0,
// with the random source as a fresh process has it.
std::vector<std::uint32_t> render(const ParamList& list, int w, int h) {
  constexpr std::size_t guard = 64;
  resetRandom();
  std::vector<std::uint32_t> buf(static_cast<std::size_t>(w) * h + guard, 0);
  setCurrent(list);
  renderIFS(buf.data(), w, h);
  EXPECT_TRUE(std::all_of(buf.end() - guard, buf.end(), [](std::uint32_t v) { return v == 0; }));
  buf.resize(buf.size() - guard);
  return buf;
}

std::size_t litPixels(const std::vector<std::uint32_t>& buf) {
  return static_cast<std::size_t>(std::count_if(buf.begin(), buf.end(), [](std::uint32_t v) { return v != 0; }));
}

TEST(RenderIFS, MatchesThePlainChaosGameExactly) {
  struct Case {
    const char* name;
    ParamList list;
    int w, h;
    bool drawsSomething;
  };
  const Case cases[] = {
      {"Heighway dragon", heighwayDragon, 500, 500, true},
      {"Levy C curve, odd-sized buffer",
       twoMaps(map(.5, .5, -.5, .5, 0, 0), map(.5, -.5, .5, .5, .5, .5), -0.5, 1.5, -0.25, 1), 37,
       23, true},
      // dyadic points on a power-of-two buffer land exactly on pixel edges
      {"diagonal with edge hits", twoMaps(map(.5, 0, 0, .5, 0, 0), map(.5, 0, 0, .5, .5, .5), 0, 1, 0, 1),
       64, 64, true},
      // points thrown far out come back in by halving
      {"leaves and comes back", twoMaps(map(0, 0, 0, 0, 100, 0.5), map(.5, 0, 0, 1, 0, 0), 0, 1, 0, 1),
       100, 100, true},
      // past infinity 0 * inf makes NaN
      {"runs off to infinity", twoMaps(map(1.5, 0, 0, 1.5, 0, 0), map(-1.5, 0, 0, 1.5, 0, 0), -1, 1, -1, 1),
       100, 100, true},
      {"zero span in x", fixedPoint(0.5, 0.5, 0.5, 0.5, 0, 1), 100, 100, false},
      {"zero span in y", fixedPoint(0.5, 0.5, 0, 1, 1, 1), 100, 100, false},
      {"beyond the int range", fixedPoint(1e300, -1e300), 100, 100, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto fast = render(c.list, c.w, c.h);
    const std::uint32_t fastState = randomState();

    resetRandom();
    std::vector<std::uint32_t> plain(static_cast<std::size_t>(c.w) * c.h, 0);
    referenceRender(c.list, plain, c.w, c.h);

    EXPECT_EQ(fast, plain);
    EXPECT_EQ(fastState, randomState());  // 65537 draws, as the plain loop takes
    EXPECT_EQ(litPixels(fast) > 0, c.drawsSomething);
  }
}

TEST(RenderIFS, FixedPointGetsEveryHit) {
  const auto buf = render(fixedPoint(0.5, 0.5), 100, 100);
  EXPECT_EQ(buf[50 * 100 + 50], 0xFFEF0001u);  // 65535 * 0x000FFFFF mod 2^32
  EXPECT_EQ(litPixels(buf), 1u);
}

TEST(RenderIFS, RowZeroIsTheBottomAndColumnsComeFromX) {
  // (0.25, 0.75) in [0, 2] x [0, 1] on 200 x 100: column 25, row 75.
  const auto buf = render(fixedPoint(0.25, 0.75, 0, 2, 0, 1), 200, 100);
  EXPECT_EQ(buf[75 * 200 + 25], 0xFFEF0001u);
  EXPECT_EQ(litPixels(buf), 1u);
}

// Both maps step x by 1 and hold y at 0.75, so the point walks one unit an
// iteration along row 1 of a 32768 x 2 buffer. The span, 17 * 32768, makes a
// column 17 units wide and puts the start, from the first draw 16838, at
// 16838 / 32768 * span + x0 = 0. The walk then visits x = 1 ... 65535, one a
// step: column 16838 holds x = 1 ... 16, column 20693 only x = 65535.
// A word is packed RGBA with red in the high byte: hits step green and carry
// into red while alpha counts down.
TEST(RenderIFS, AWalkPlotsEveryStepFromTheFirstAndColoursEachPixelByItsHits) {
  const Param step = map(1, 0, 0, 0, 1, 0.75);
  const ParamList walk = twoMaps(step, step, -286246, 270810, 0, 1);
  const auto buf = render(walk, 32768, 2);
  struct Case {
    int column, hits;
    std::uint32_t word;
  };
  const Case cases[] = {
      {16837, 0, 0},
      {16838, 16, 0x00FFFFF0},  // the first iteration plots: 00 FF FF F0
      {16839, 17, 0x010FFFEF},  // 01 0F FF EF
      {20692, 17, 0x010FFFEF},
      {20693, 1, 0x000FFFFF},   // the 65535th and last step alone: 00 0F FF FF
      {20694, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("column " + std::to_string(c.column) + ", " + std::to_string(c.hits) + " hits");
    EXPECT_EQ(buf[32768 + c.column], c.word);
  }
  EXPECT_EQ(litPixels(buf), 3856u);  // columns 16838 ... 20693
}

// Maps that keep every point where it is leave all hits on the start point:
// x = 16838 / 32768 of the way across, y = 5758 / 32768 of the way up, the
// generator's first two values; on 100 x 100 that is column 51, row 17. The
// two directions have spans and lower bounds of their own.
TEST(RenderIFS, StartPointTakesXFromTheFirstDrawThenY) {
  const Param stay = map(1, 0, 0, 1, 0, 0);
  const auto buf = render(twoMaps(stay, stay, -1, 3, 0.5, 2.5), 100, 100);
  EXPECT_EQ(buf[17 * 100 + 51], 0xFFEF0001u);
  EXPECT_EQ(litPixels(buf), 1u);
}

// x' = 0.5 * y + 0.25 and y' = 0.5 (c and e make x, f makes y). From the start
// y = 5758 / 32768 the first step lands on x = 0.3378…, column 33; every later
// step on (0.5, 0.5). Pairing a, b with x would give x' = 0.25 throughout.
TEST(RenderIFS, MapsPairACWithXAndBDWithY) {
  const Param m = map(0, 0, 0.5, 0, 0.25, 0.5);
  const auto buf = render(twoMaps(m, m, 0, 1, 0, 1), 100, 100);
  EXPECT_EQ(buf[50 * 100 + 33], 0x000FFFFFu);
  EXPECT_EQ(buf[50 * 100 + 50], 0xFFDF0002u);  // 65534 hits
  EXPECT_EQ(litPixels(buf), 2u);
}

// Map 0 sends every point to (0.25, 0.5), map 1 to (0.75, 0.5), a third map
// to (0.5, 0.25); their p say 0.9, 0.05 and 0.05. Of the draws 3 … 65537 of
// the never-seeded generator, 32473 are below 16384 (u < 0.5) and 33062 are
// not, one of them exactly 16384: counted by a separate program beforehand.
TEST(RenderIFS, PicksMapZeroBelowOneHalfAndMapOneFromIt) {
  ParamList list = twoMaps(map(0, 0, 0, 0, 0.25, 0.5), map(0, 0, 0, 0, 0.75, 0.5), 0, 1, 0, 1);
  list.params[0].p = 0.9;
  list.params[1].p = 0.05;
  list.params[2] = Param{0, 0, 0, 0, 0.5, 0.25, 0.05};
  list.count = 3;
  const auto buf = render(list, 100, 100);
  EXPECT_EQ(buf[50 * 100 + 25], 0xED8F8127u);  // 32473 hits
  EXPECT_EQ(buf[50 * 100 + 75], 0x125F7EDAu);  // 33062 hits
  EXPECT_EQ(litPixels(buf), 2u);               // the third map plays no part
}

// Both maps send x to 10 - x (or 1e300 - x): the point goes out of the
// rectangle, or past what an int holds, on every odd step and comes back on
// every even one, so the 32767 even steps of 65535 are plotted.
TEST(RenderIFS, APointThatIsNotPlottedIsStillMovedOn) {
  struct Case {
    const char* name;
    double offset;
    int column;  // of the point it comes back to, in x [-1, 3] on 100 columns
  };
  const Case cases[] = {
      {"outside the rectangle", 10, 51},  // back to the start, x = 1.0554…
      {"beyond the int range", 1e300, 25},  // 1e300 - x is 1e300; back to 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Param flip = map(-1, 0, 0, 0, c.offset, 0.5);
    const auto buf = render(twoMaps(flip, flip, -1, 3, 0, 1), 100, 100);
    EXPECT_EQ(buf[50 * 100 + c.column], 0xFFEF8001u);  // 32767 hits
    EXPECT_EQ(litPixels(buf), 1u);
  }
}

// Two draws for the start point and one a step, whatever lands where: the
// state after 65537 steps of the generator from 1, and its next value, worked
// out beforehand; the window's next render goes on from there, and 8071 is
// the value that follows 2 x 65537 steps.
TEST(RenderIFS, TakesExactly65537Draws) {
  const ParamList sets[] = {heighwayDragon, fixedPoint(0.5, 0.5, 0.5, 0.5, 0, 1)};
  for (const ParamList& list : sets) {
    std::vector<std::uint32_t> buf(100 * 100, 0);
    EXPECT_EQ(renderChaosGame(list, freshRandomState, buf.data(), 100, 100), 525434534u);
    render(list, 100, 100);
    EXPECT_EQ(nextRandom(), 17581);
    render(list, 100, 100);
    renderIFS(buf.data(), 100, 100);
    EXPECT_EQ(nextRandom(), 8071);
  }
}

// Points on or just outside the rectangle's edges, on a 100 x 100 buffer of [0, 1]^2.
TEST(RenderIFS, EdgesOfTheRectangleAreNotPlotted) {
  struct Case {
    const char* name;
    double x, y;
    int column, row;  // -1: nothing plotted
  };
  const Case cases[] = {
      {"on x0", 0, 0.5, -1, -1},
      {"on x1", 1, 0.5, -1, -1},
      {"between -1 and 0 after scaling in x", -0.005, 0.5, -1, -1},
      {"inside column 0", 0.005, 0.5, -1, -1},
      {"on y0", 0.5, 0, -1, -1},
      {"on y1", 0.5, 1, -1, -1},
      {"between -1 and 0 after scaling in y", 0.5, -0.005, -1, -1},
      {"first plotted column and row", 0.01, 0.01, 1, 1},
      {"last column and row", 0.9999, 0.9999, 99, 99},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto buf = render(fixedPoint(c.x, c.y), 100, 100);
    if (c.column < 0) {
      EXPECT_EQ(litPixels(buf), 0u);
    } else {
      EXPECT_EQ(litPixels(buf), 1u);
      EXPECT_EQ(buf[c.row * 100 + c.column], 0xFFEF0001u);
    }
  }
}

// x = 2.610546875 in [0.75, 3.5] on 640 columns: (x - x0) / span * w is
// exactly 433, while (x - x0) * (w / span) gives 432.99999999999994, column 432.
TEST(RenderIFS, DividesByTheSpanBeforeScalingToTheBuffer) {
  const auto buf = render(fixedPoint(2.610546875, 0.5, 0.75, 3.5, 0, 1), 640, 100);
  EXPECT_EQ(buf[50 * 640 + 433], 0xFFEF0001u);
  EXPECT_EQ(litPixels(buf), 1u);
}

TEST(RenderIFS, BuffersOfSizeZeroOrOneGetNoHits) {
  const int sizes[][2] = {{0, 0}, {0, 100}, {100, 0}, {1, 100}, {100, 1}, {1, 1}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(std::to_string(size[0]) + " x " + std::to_string(size[1]));
    EXPECT_EQ(litPixels(render(fixedPoint(0.5, 0.5), size[0], size[1])), 0u);
  }
}

TEST(RenderIFS, AddsToWhatIsInTheBuffer) {
  std::vector<std::uint32_t> buf(100 * 100, 5);
  const ParamList point = fixedPoint(0.5, 0.5);
  setCurrent(point);
  renderIFS(buf.data(), 100, 100);
  EXPECT_EQ(buf[5050], 0xFFEF0006u);  // 5, then 65535 hits
  EXPECT_EQ(std::count(buf.begin(), buf.end(), 5u), 100 * 100 - 1);
}

std::uint32_t stepByStep(std::uint32_t state, std::uint64_t steps) {
  for (std::uint64_t i = 0; i < steps; ++i) state = advanceRandom(state);
  return state;
}

TEST(FrameRandomState, IsTheStateAfterThatManyRenders) {
  EXPECT_EQ(frameRandomState(0), freshRandomState);
  for (const std::uint64_t frame : {1u, 2u, 5u}) {
    SCOPED_TRACE(frame);
    EXPECT_EQ(frameRandomState(frame), stepByStep(freshRandomState, frame * 65537));
  }
  // Renders of the real renderer, one after another, as the window does them.
  std::uint32_t state = freshRandomState;
  std::uint32_t buf[4] = {};
  ParamList list;
  list.count = 2;
  list.xbnd[1] = list.ybnd[1] = 1;
  for (int frame = 0; frame < 3; ++frame) state = renderChaosGame(list, state, buf, 2, 2);
  EXPECT_EQ(frameRandomState(3), state);
  // Past 2^64 / 65537 the product wraps, which a multiple of the period leaves exact.
  const std::uint64_t big = (std::uint64_t{1} << 62) + 9;
  EXPECT_EQ(frameRandomState(big), skipRandom(freshRandomState, 9 * 65537));
}

TEST(Random, IsTheCStandardsGeneratorOverZeroTo32767) {
  resetRandom();
  EXPECT_EQ(nextRandom(), 16838);
  EXPECT_EQ(nextRandom(), 5758);
  EXPECT_EQ(nextRandom(), 10113);

  resetRandom();
  std::vector<int> first(100000);
  for (int& v : first) v = nextRandom();
  EXPECT_EQ(*std::min_element(first.begin(), first.end()), 0);
  EXPECT_EQ(*std::max_element(first.begin(), first.end()), 32767);

  resetRandom();
  std::vector<int> again(first.size());
  for (int& v : again) v = nextRandom();
  EXPECT_EQ(first, again);  // never seeded: every fresh run draws the same
}

// The "threadsafe" style runs the statement in a fresh copy of this program,
// so it sees the state nothing has drawn from yet: no seed is set before main.
TEST(RandomDeathTest, AFreshProcessDrawsTheUnseededSequence) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(nextRandom() == 16838 && nextRandom() == 5758 ? 0 : 1),
              testing::ExitedWithCode(0), "");
}

TEST(AllocData, PrintsTheSizeAndGivesAClearedBuffer) {
  allocData(30, 20);
  pixels().rendered = true;
  pixels().data[7] = 99;
  testing::internal::CaptureStdout();
  allocData(100, 100);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "dataw = 100\ndatah = 100\n");
  const PixelBuffer& buffer = pixels();
  EXPECT_EQ(buffer.dataw, 100);
  EXPECT_EQ(buffer.datah, 100);
  EXPECT_FALSE(buffer.rendered);
  ASSERT_EQ(buffer.data.size(), 10000u);
  EXPECT_EQ(litPixels(buffer.data), 0u);

  pixels().data[5] = 7;
  clearData();
  EXPECT_EQ(litPixels(pixels().data), 0u);
}

TEST(AllocData, ReleasesTheBufferItReplaces) {
  allocData(1000, 1000);
  testing::internal::CaptureStdout();
  allocData(10, 10);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(pixels().data.capacity(), 100u);
}

TEST(AllocData, ASizeThatCannotBeHadIsRefusedAndKeepsTheBuffer) {
  allocData(30, 20);
  struct Case {
    int w, h;
  };
  const Case cases[] = {{INT_MAX, INT_MAX}, {1 << 30, 1 << 20}, {-1, 0}, {0, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer's operator new reports 4 PiB as a fault instead of
    // throwing; only sizes past what a vector can hold are refused before it.
    if (c.w == 1 << 30) continue;
#endif
    testing::internal::CaptureStdout();
    EXPECT_FALSE(allocData(c.w, c.h));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(pixels().dataw, 30);
    EXPECT_EQ(pixels().datah, 20);
    EXPECT_EQ(pixels().data.size(), 600u);
  }
}

}  // namespace

namespace {

struct NotedCase {
  const char* name;
  ParamList list;
  int w, h;
};

const NotedCase notedCases[] = {
    {"Heighway dragon", heighwayDragon, 500, 500},
    {"odd-sized buffer", heighwayDragon, 37, 23},
    {"runs off to infinity",
     twoMaps(map(1.5, 0, 0, 1.5, 0, 0), map(-1.5, 0, 0, 1.5, 0, 0), -1, 1, -1, 1), 100, 100},
    {"beyond the int range", fixedPoint(1e300, -1e300), 100, 100},
    {"one column", fixedPoint(0.5, 0.5), 1, 100},
    {"no words", fixedPoint(0.5, 0.5), 0, 100},
};

TEST(RenderIFS, IntoThePixelBufferDrawsTheSameAndListsEveryWordItAddsTo) {
  for (const NotedCase& c : notedCases) {
    SCOPED_TRACE(c.name);
    resetRandom();
    const auto plain = render(c.list, c.w, c.h);
    const std::uint32_t plainState = randomState();

    resetRandom();
    PixelBuffer buffer;
    ASSERT_TRUE(resizeBuffer(buffer, c.w, c.h));
    setCurrent(c.list);
    renderIFS(buffer);
    EXPECT_EQ(buffer.data, plain);
    EXPECT_EQ(randomState(), plainState);

    // Every lit word is listed, and the list names no word outside the buffer.
    std::vector<bool> listed(buffer.data.size(), false);
    ASSERT_LE(buffer.hits.count, buffer.hits.words.size());
    for (std::size_t i = 0; i < buffer.hits.count; ++i) {
      ASSERT_LT(buffer.hits.words[i], std::max<std::size_t>(buffer.data.size(), 1));
      if (!buffer.data.empty()) listed[buffer.hits.words[i]] = true;
    }
    for (std::size_t i = 0; i < buffer.data.size(); ++i) {
      if (buffer.data[i] != 0) {
        EXPECT_TRUE(listed[i]) << "word " << i;
      }
    }
  }
}

// After any run of renders, resizes and clears, clearHits leaves what a full
// fill leaves: every word 0. The steps cover clears that follow the list
// (one render on a large buffer) and those that fill (small buffers, or
// several renders since the last clear), words that wrap round 2^32, and a
// resize between a render and its clear (the old list must not reach the new
// buffer; AddressSanitizer sees it if it does).
TEST(ClearHits, LeavesEveryWordZeroAsAFullFillDoes) {
  const ParamList dragon = heighwayDragon;
  const ParamList point = fixedPoint(0.5, 0.5);
  struct Step {
    const char* name;
    int w, h;  // a resize first, unless 0 x 0
    const ParamList* list;
    int renders;
    bool clear;
  };
  const Step steps[] = {
      {"one render on 1920 x 1080", 1920, 1080, &dragon, 1, true},
      {"again at that size", 0, 0, &dragon, 1, true},
      {"three renders: the list is longer than a fill", 0, 0, &dragon, 3, true},
      {"the fixed point twice: its word wraps", 0, 0, &point, 2, true},
      {"smaller, where a fill is quicker", 500, 500, &dragon, 1, true},
      {"odd size", 37, 23, &dragon, 2, true},
      {"larger, rendered and not cleared", 2000, 1500, &dragon, 1, false},
      {"resized smaller before the clear", 1920, 1080, &dragon, 1, true},
      {"no renders since the last clear", 0, 0, &dragon, 0, true},
      {"empty buffer", 0, 7, &dragon, 1, true},
  };
  PixelBuffer buffer;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    if (s.w != 0 || s.h != 0) {
      ASSERT_TRUE(resizeBuffer(buffer, s.w, s.h));
    }
    setCurrent(*s.list);
    for (int i = 0; i < s.renders; ++i) renderIFS(buffer);
    if (s.renders > 0 && !buffer.data.empty()) {
      EXPECT_GT(litPixels(buffer.data), 0u);
    }
    if (s.clear) {
      clearHits(buffer);
      EXPECT_EQ(buffer.data, std::vector<std::uint32_t>(buffer.data.size(), 0u));
    }
  }
}

// Widths around the 16-pixel steps of the vector conversion and its tail,
// and a window's width.
TEST(RgbRow, GivesRedGreenBlueOfEveryWordOfTheRowCountedFromTheTop) {
  for (const int w : {1, 2, 3, 4, 5, 15, 16, 17, 31, 32, 33, 47, 48, 49, 500}) {
    SCOPED_TRACE(w);
    const int h = 3;
    PixelBuffer buffer;
    ASSERT_TRUE(resizeBuffer(buffer, w, h));
    std::uint32_t state = 12345;  // every byte of every word unlike its neighbours
    for (std::uint32_t& word : buffer.data) word = state = state * 1103515245u + 12345u;
    for (int row = 0; row < h; ++row) {
      // One byte past the row, which must be left alone.
      std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * 3 + 1, 0xA5);
      rgbRow(buffer, row, out.data());
      std::vector<std::uint8_t> expected;
      for (int x = 0; x < w; ++x) {
        const std::uint32_t word = buffer.data[static_cast<std::size_t>(h - 1 - row) * w + x];
        for (const int shift : {24, 16, 8}) {
          expected.push_back(static_cast<std::uint8_t>(word >> shift));
        }
      }
      expected.push_back(0xA5);
      EXPECT_EQ(out, expected) << "row " << row;
    }
  }
}

}  // namespace
