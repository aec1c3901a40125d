#include "blend/blend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ifs/sequence.h"
#include "testsupport/param_lists.h"

namespace {

using Kind = BlendOptions::Kind;
using Curve = BlendOptions::Curve;

constexpr double degree = 3.14159265358979323846 / 180;

// R(degrees) * M: the map's linear part turned, its translation kept.
Param turned(const Param& m, double degrees) {
  const double cs = std::cos(degrees * degree), sn = std::sin(degrees * degree);
  return Param{cs * m.a - sn * m.b,
               sn * m.a + cs * m.b,
               cs * m.c - sn * m.d,
               sn * m.c + cs * m.d,
               m.e,
               m.f,
               m.p};
}

// The map's turn: theta of M = R(theta) * S.
double angleOf(const Param& m) { return std::atan2(m.b - m.c, m.a + m.d); }

std::vector<double> fields(const Param& m) { return {m.a, m.b, m.c, m.d, m.e, m.f, m.p}; }

void expectNearMap(const Param& got, const Param& want, double tolerance) {
  const auto g = fields(got), w = fields(want);
  for (std::size_t i = 0; i < g.size(); ++i) EXPECT_NEAR(g[i], w[i], tolerance) << "field " << i;
}

ParamList at(const std::vector<ParamList>& keys, double position, const BlendOptions& options) {
  ParamList out = newParamList();
  paramsAt(out, keys, position, options);
  return out;
}

const Param mapOne{0.6, 0.1, -0.2, 0.4, 0, 0, 0.5};        // det 0.26, a stretch and a shear
const Param mapTwo{0.5, -0.3, 0.25, 0.45, 0.5, 0.2, 0.3};  // det 0.3

// Three keyframes of three maps, with numbers whose sums round: a blend
// done in any other order differs from the window's in the last bits.
std::vector<ParamList> threeKeyframes() {
  return {
      listOf({mapOne, mapTwo, {0.1, 0.2, 0.3, -0.0, 1.0 / 3, 0.7, 0.1}}, -1.1, 1.3, -0.9, 0.7),
      listOf({turned(mapOne, 50),
              {0.3, 0.3, -0.3, 0.3, 0.1, 0.2, 0.6},
              {-0.2, 0.1, 0.7, 0.3, 2.0 / 3, 0.3, 0.9}},
             -0.3, 0.7, -0.2, 0.6),
      listOf({mapTwo, mapOne, {0.45, -0.15, 0.05, 0.35, 1e-3, -7.5, 0.2}}, 0.1, 0.4, -3.3, 2.2)};
}

TEST(ParamsAt, LinearAtWholeFramesIsTheWindowsBlendBitForBit) {
  for (int framesPerKey : {100, 7}) {
    ParamSequence seq = newParamSequence();
    seq.framesPerKey = framesPerKey;
    for (const ParamList& key : threeKeyframes()) addKeyframe(seq, key);
    BlendOptions options;
    options.timing.framesPerKey = framesPerKey;
    for (std::int64_t frame = 0; frame < cycleLength(seq); ++frame) {
      SCOPED_TRACE(std::to_string(framesPerKey) + " frames a key, frame " + std::to_string(frame));
      setSequenceFrame(seq, static_cast<std::uint64_t>(frame));
      EXPECT_EQ(bitsOf(at(seq.keys, static_cast<double>(frame), options)),
                bitsOf(currentParams(seq)));
    }
  }
}

// The window keeps the first keyframe's map count. A keyframe with fewer maps
// blends as if the missing ones were zero maps, and maps past the count are zero.
TEST(ParamsAt, KeepsTheFirstKeyframesMapCount) {
  const std::vector<ParamList> keys{listOf({mapOne, mapTwo, mapTwo}, -1, 1, -1, 1),
                                    listOf({mapTwo, mapOne}, -1, 1, -1, 1)};
  for (Kind kind : {Kind::linear, Kind::polar}) {
    SCOPED_TRACE(kind == Kind::linear ? "linear" : "polar");
    BlendOptions options;
    options.kind = kind;
    ParamList out = listOf({mapOne, mapOne, mapOne, mapOne}, 0, 0, 0, 0);
    paramsAt(out, keys, 150, options);
    EXPECT_EQ(out.count, 3);
    expectNearMap(out.params[2], {0.25, -0.15, 0.125, 0.225, 0.25, 0.1, 0.15}, 1e-15);
    expectNearMap(out.params[3], Param{}, 0);
  }
}

// One set, and the same set with every map turned by 150 degrees. Linear
// blending passes through (1 - t) M + t R M = ((1 - t) I + t R) M, whose
// determinant falls to (1 - 2 t (1 - t) (1 - cos 150)) = 0.067 of the
// keyframes' halfway (0.97 for a turn by 20). Polar turns each map along the shorter arc and keeps
// its stretch: frame F shows R(150 * F / 100) M, with the determinant of M.
TEST(ParamsAt, PolarTurnsAMapWithoutSquashingIt) {
  struct Case {
    const char* name;
    Param map;
    double turn;  // degrees, along the shorter arc
  };
  const Case cases[] = {
      {"turned by 150", mapOne, 150},
      {"turned back by 150", mapTwo, -150},
      {"across the half turn, from 170 to 190", turned(mapOne, 170 - angleOf(mapOne) / degree), 20},
      {"across the half turn, from -170 to -190", turned(mapTwo, -170 - angleOf(mapTwo) / degree),
       -20},
      {"a mirror, turned by 100", {0.3, 0.4, 0.5, -0.2, 0.1, 0, 0.5}, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Param maps[2] = {c.map, mapTwo};
    const std::vector<ParamList> keys{
        listOf({maps[0], maps[1]}, -1, 1, -1, 1),
        listOf({turned(maps[0], c.turn), turned(maps[1], c.turn)}, -1, 1, -1, 1)};
    for (int i = 0; i < 2; ++i) {
      SCOPED_TRACE("map " + std::to_string(i + 1));
      const double det = determinant(maps[i]);
      BlendOptions options;
      double linearLeast = INFINITY;
      for (int frame = 0; frame <= 100; ++frame) {
        linearLeast = std::min(linearLeast, determinant(at(keys, frame, options).params[i]) / det);
      }
      EXPECT_NEAR(linearLeast, 1 - 0.5 * (1 - std::cos(c.turn * degree)), 1e-12);

      options.kind = Kind::polar;
      for (int frame = 0; frame < 200; ++frame) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        const Param got = at(keys, frame, options).params[i];
        // Both keyframes have the determinant of M; only rounding moves it.
        EXPECT_NEAR(determinant(got) / det, 1, 1e-13);
        const double turn = frame < 100 ? c.turn * frame / 100 : c.turn * (200 - frame) / 100;
        expectNearMap(got, turned(maps[i], turn), 1e-14);
      }
    }
  }
}

// Both keyframes mirror (determinants -0.23 and -0.2, the second turned by
// 150 degrees): the reflection is factored out, so the determinant stays
// between theirs; linear's comes within 0.035 of 0.
TEST(ParamsAt, PolarKeepsAMirrorAMirror) {
  const Param from{0.3, 0.4, 0.5, -0.1, 0.1, 0, 0.5},
      to = turned({0.4, 0.3, 0.4, -0.2, 0, 0.3, 0.5}, 150);
  ASSERT_LT(determinant(from), 0);
  ASSERT_LT(determinant(to), 0);
  const std::vector<ParamList> keys{listOf({from, mapOne}, -1, 1, -1, 1),
                                    listOf({to, mapOne}, -1, 1, -1, 1)};
  const double low = std::min(determinant(from), determinant(to)),
               high = std::max(determinant(from), determinant(to));
  BlendOptions options;
  double linearMost = -INFINITY;
  for (int frame = 0; frame <= 100; ++frame) {
    linearMost = std::max(linearMost, determinant(at(keys, frame, options).params[0]));
  }
  EXPECT_GT(linearMost, high * 0.2);

  options.kind = Kind::polar;
  for (int frame = 0; frame < 200; ++frame) {
    SCOPED_TRACE("frame " + std::to_string(frame));
    const double det = determinant(at(keys, frame, options).params[0]);
    EXPECT_GE(det, low * (1 + 1e-13));
    EXPECT_LE(det, high * (1 - 1e-13));
  }
}

// Determinants of opposite signs: every path between them passes a singular
// map, so polar blends that map linearly; the other map is still polar. So
// too a side of the rectangle whose bounds swap (a width changing sign).
TEST(ParamsAt, PolarBlendsWhatChangesSidesLinearly) {
  const Param mirror{0.3, 0.4, 0.5, -0.1, 0.1, 0, 0.5};
  const std::vector<ParamList> keys{listOf({mapOne, mapOne}, -1, 1, -1, 1),
                                    listOf({mirror, turned(mapOne, 150)}, 0.8, -0.6, -0.2, 0.1)};
  BlendOptions linear, polar;
  polar.kind = Kind::polar;
  for (double position : {0.0, 1.0, 37.5, 99.0, 100.0, 150.25, 199.0}) {
    SCOPED_TRACE("position " + std::to_string(position));
    const ParamList a = at(keys, position, linear), b = at(keys, position, polar);
    const auto first = fields(a.params[0]), second = fields(b.params[0]);
    EXPECT_EQ(first, second);
    EXPECT_EQ(a.xbnd[0], b.xbnd[0]);
    EXPECT_EQ(a.xbnd[1], b.xbnd[1]);
    if (position != 0 && position != 100) {
      EXPECT_NE(fields(a.params[1]), fields(b.params[1]));
      EXPECT_NE(a.ybnd[0], b.ybnd[0]);
    }
  }
}

// From a rectangle 2 wide to one 2/1000 wide about another centre: polar
// moves the logarithm of the size by the same step each frame, and the
// centre in a straight line. Linear is still twice as wide as the end's
// size halfway through: it spends most of its frames near the wide end.
TEST(ParamsAt, PolarZoomsAtOneSpeedOnALogScale) {
  const std::vector<ParamList> keys{listOf({mapOne, mapTwo}, -1, 1, -1.5, 0.5),
                                    listOf({mapOne, mapTwo}, 0.299, 0.301, -0.201, -0.199)};
  BlendOptions options;
  options.kind = Kind::polar;
  for (int frame = 0; frame <= 100; ++frame) {
    SCOPED_TRACE("frame " + std::to_string(frame));
    const ParamList got = at(keys, frame, options);
    const double t = frame / 100.0;
    for (double size : {got.xbnd[1] - got.xbnd[0], got.ybnd[1] - got.ybnd[0]}) {
      EXPECT_NEAR(std::log(size), std::log(2.0) - t * std::log(1000.0), 1e-12);
    }
    EXPECT_NEAR((got.xbnd[0] + got.xbnd[1]) / 2, 0.3 * t, 1e-15);
    EXPECT_NEAR((got.ybnd[0] + got.ybnd[1]) / 2, -0.5 + 0.3 * t, 1e-15);
  }
  options.kind = Kind::linear;
  const ParamList halfway = at(keys, 50, options);
  EXPECT_GT(halfway.xbnd[1] - halfway.xbnd[0], 1);
}

// Reversed bounds (a mirrored picture) zoom as the upright ones do and stay
// reversed all the way: each side swapped alone and both, linear and smooth.
TEST(ParamsAt, PolarZoomsReversedBoundsAsTheUprightOnesMirrored) {
  const std::vector<ParamList> upright{listOf({mapOne, mapTwo}, -1, 1, -1.5, 0.5),
                                       listOf({mapOne, mapTwo}, 0.299, 0.301, -0.201, -0.199),
                                       listOf({mapOne, mapTwo}, -3, 2, 1, 4)};
  for (const Curve curve : {Curve::linear, Curve::smooth}) {
    for (const auto& swapped : {std::pair<bool, bool>{true, false}, {false, true}, {true, true}}) {
      std::vector<ParamList> keys = upright;
      for (ParamList& key : keys) {
        if (swapped.first) std::swap(key.xbnd[0], key.xbnd[1]);
        if (swapped.second) std::swap(key.ybnd[0], key.ybnd[1]);
      }
      BlendOptions options;
      options.kind = Kind::polar;
      options.curve = curve;
      for (double position : {0.0, 1.0, 25.0, 50.5, 99.0, 150.0, 260.0}) {
        SCOPED_TRACE(::testing::Message() << "position " << position << (curve == Curve::smooth ? " smooth" : "")
                                          << (swapped.first ? " x swapped" : "") << (swapped.second ? " y swapped" : ""));
        const ParamList want = at(upright, position, options), got = at(keys, position, options);
        const int x = swapped.first ? 1 : 0, y = swapped.second ? 1 : 0;
        EXPECT_NEAR(got.xbnd[x], want.xbnd[0], 1e-12);
        EXPECT_NEAR(got.xbnd[1 - x], want.xbnd[1], 1e-12);
        EXPECT_NEAR(got.ybnd[y], want.ybnd[0], 1e-12);
        EXPECT_NEAR(got.ybnd[1 - y], want.ybnd[1], 1e-12);
      }
    }
  }
}

// A polar blend of a map with itself gives it back: the logarithm and the
// exponential of the stretch undo each other, also where its two stretches
// are equal (a turn and a scale) and where it turns by nearly half a turn.
TEST(ParamsAt, PolarBlendOfAMapWithItselfIsThatMap) {
  const Param maps[] = {mapOne,
                        mapTwo,
                        {0.5, 0.5, -0.5, 0.5, 0, 0, 0.5},      // heighway's turn by 45
                        {-0.5, 1e-9, -1e-9, -0.5, 1, 0, 0.5},  // nearly a half turn
                        {0.3, 0.4, 0.5, -0.1, 0.1, 0, 0.5},    // a mirror
                        {1e-3, 0, 0, 2e-3, 0, 0, 0.5},         // small and unequal
                        {0.9, 0, 0.8, 0.9, 0, 0, 0.5}};        // a strong shear
  for (const Param& m : maps) {
    SCOPED_TRACE(::testing::PrintToString(fields(m)));
    const std::vector<ParamList> keys{listOf({m, m}, -1, 1, -1, 1), listOf({m, m}, -1, 1, -1, 1)};
    for (Curve curve : {Curve::linear, Curve::smooth}) {
      BlendOptions options;
      options.kind = Kind::polar;
      options.curve = curve;
      expectNearMap(at(keys, 50, options).params[0], m, 4e-16);
    }
  }
}

// Three keyframes whose transitions run at different speeds. The change per
// frame on either side of a keyframe, against the mean speed of the two
// transitions there: linear's steps differ by 0.67 to 2 mean steps (a
// corner); smooth's by at most 0.05 over one frame (the curvature), and by
// at most 5e-5 over 1/1024 of a frame (the curve's slope is continuous).
TEST(ParamsAt, SmoothHasNoCornerAtAKeyframe) {
  auto moved = [](double e, double degrees) {
    Param p = turned(mapOne, degrees);
    p.e = e;
    return p;
  };
  const std::vector<ParamList> keys{listOf({moved(0, 0), mapTwo}, -1, 1, -1, 1),
                                    listOf({moved(1, 20), mapTwo}, -0.1, 0.1, -0.1, 0.1),
                                    listOf({moved(5, 100), mapTwo}, -0.001, 0.001, -0.001, 0.001)};
  struct Quantity {
    const char* name;
    Kind kind;
    double (*of)(const ParamList&);
  };
  const Quantity quantities[] = {
      {"e", Kind::linear, [](const ParamList& l) { return l.params[0].e; }},
      {"a", Kind::linear, [](const ParamList& l) { return l.params[0].a; }},
      {"e", Kind::polar, [](const ParamList& l) { return l.params[0].e; }},
      {"turn", Kind::polar, [](const ParamList& l) { return angleOf(l.params[0]); }},
      {"log width", Kind::polar,
       [](const ParamList& l) { return std::log(l.xbnd[1] - l.xbnd[0]); }},
  };
  for (const Quantity& q : quantities) {
    for (std::size_t k = 0; k < 3; ++k) {  // keyframe 0: the last one's way back into the first
      const double key = 100.0 * static_cast<double>(k);
      const double speed = (std::fabs(q.of(keys[(k + 1) % 3]) - q.of(keys[k])) +
                            std::fabs(q.of(keys[k]) - q.of(keys[(k + 2) % 3]))) /
                           2 / 100;
      for (Curve curve : {Curve::linear, Curve::smooth}) {
        BlendOptions options;
        options.kind = q.kind;
        options.curve = curve;
        SCOPED_TRACE(std::string(q.name) + (q.kind == Kind::polar ? " (polar)" : " (linear)") +
                     " at " + std::to_string(key) +
                     (curve == Curve::smooth ? ", smooth" : ", linear"));
        auto corner = [&](double step) {
          const double before = q.of(at(keys, key, options)) - q.of(at(keys, key - step, options));
          const double after = q.of(at(keys, key + step, options)) - q.of(at(keys, key, options));
          return std::fabs(after - before) / (speed * step);
        };
        if (curve == Curve::smooth) {
          EXPECT_LT(corner(1), 0.06);
          EXPECT_LT(corner(1.0 / 1024), 1e-4);
        } else {
          EXPECT_GT(corner(1), 0.5);
        }
      }
    }
  }
}

// Keyframes turned to 170, 190 and 230 degrees: the turn crosses the half
// turn, where atan2 jumps by 360 degrees. Smooth takes each step along the
// shorter arc, its tangents too, so no frame turns by more than a degree
// (the transitions turn 0.2 to 0.6 degrees a frame).
TEST(ParamsAt, SmoothTurnsTheShortWayAcrossTheHalfTurn) {
  const Param start = turned(mapOne, -angleOf(mapOne) / degree);  // its turn is 0
  std::vector<ParamList> keys;
  for (double degrees : {170, 190, 230}) {
    keys.push_back(listOf({turned(start, degrees), mapTwo}, -1, 1, -1, 1));
  }
  BlendOptions options{Kind::polar, Curve::smooth, {}};
  double previous = angleOf(at(keys, -1, options).params[0]);
  for (int frame = 0; frame < 300; ++frame) {
    SCOPED_TRACE("frame " + std::to_string(frame));
    const double angle = angleOf(at(keys, frame, options).params[0]);
    EXPECT_LT(std::fabs(std::remainder(angle - previous, 360 * degree)), 1 * degree);
    previous = angle;
  }
}

// At a keyframe's own frame every option shows it bit for bit; just before
// it the curve has all but arrived there.
TEST(ParamsAt, SmoothPassesThroughEveryKeyframe) {
  const std::vector<ParamList> keys = threeKeyframes();
  for (Kind kind : {Kind::linear, Kind::polar}) {
    BlendOptions options;
    options.kind = kind;
    options.curve = Curve::smooth;
    for (std::size_t k = 0; k < keys.size(); ++k) {
      SCOPED_TRACE(std::string(kind == Kind::polar ? "polar" : "linear") + ", keyframe " +
                   std::to_string(k));
      const double position = 100.0 * static_cast<double>(k);
      EXPECT_EQ(bitsOf(at(keys, position, options)), bitsOf(keys[k]));
      const ParamList before = at(keys, position - 1.0 / (1 << 20), options);
      for (int i = 0; i < keys[k].count; ++i)
        expectNearMap(before.params[i], keys[k].params[i], 1e-5);
      EXPECT_NEAR(before.xbnd[0], keys[k].xbnd[0], 1e-5);
      EXPECT_NEAR(before.ybnd[1], keys[k].ybnd[1], 1e-5);
    }
  }
}

// The curve's own ends exactly; in between, the cubic
// 0.5 (2 p1 + (p2 - p0) t + (2 p0 - 5 p1 + 4 p2 - p3) t^2 + (3 p1 - p0 - 3 p2 + p3) t^3).
TEST(CatmullRom, RunsFromTheSecondPointToTheThird) {
  struct Case {
    double p0, p1, p2, p3;
  };
  const Case cases[] = {
      {0, 1, 5, 0}, {0.1, 0.2, 0.3, 0.4}, {-3, 1.0 / 3, 2.0 / 3, 1e-3}, {7, -7, 7, -7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::vector<double>{c.p0, c.p1, c.p2, c.p3}));
    EXPECT_EQ(catmullRom(c.p0, c.p1, c.p2, c.p3, 0), c.p1);
    EXPECT_EQ(catmullRom(c.p0, c.p1, c.p2, c.p3, 1), c.p2);
    for (double t : {0.125, 0.5, 0.7}) {
      const double cubic =
          0.5 * (2 * c.p1 + (c.p2 - c.p0) * t + (2 * c.p0 - 5 * c.p1 + 4 * c.p2 - c.p3) * t * t +
                 (3 * c.p1 - c.p0 - 3 * c.p2 + c.p3) * t * t * t);
      EXPECT_NEAR(catmullRom(c.p0, c.p1, c.p2, c.p3, t), cubic, 1e-14) << "t = " << t;
    }
  }
}

// Held frames show their keyframe; the first frame after the hold is the
// transition's first, still the keyframe, and the next one moves.
TEST(ParamsAt, HeldFramesShowTheKeyframe) {
  const std::vector<ParamList> keys = threeKeyframes();
  for (Kind kind : {Kind::linear, Kind::polar}) {
    for (Curve curve : {Curve::linear, Curve::smooth}) {
      BlendOptions options{kind, curve, {10, 4}};
      for (std::size_t k = 0; k < keys.size(); ++k) {
        for (int frame = 0; frame <= 5; ++frame) {
          SCOPED_TRACE("keyframe " + std::to_string(k) + ", frame " + std::to_string(frame) +
                       " of its 14");
          const ParamList got = at(keys, 14.0 * static_cast<double>(k) + frame, options);
          if (frame < 5) {
            EXPECT_EQ(fields(got.params[0]), fields(keys[k].params[0]));
            EXPECT_EQ(got.xbnd[0], keys[k].xbnd[0]);
          } else {
            EXPECT_NE(fields(got.params[0]), fields(keys[k].params[0]));
          }
        }
      }
    }
  }
}

// A position and the same position a whole number of cycles away give the
// same set, bit for bit (positions chosen so that adding the cycle is exact).
TEST(ParamsAt, PositionsWrapRoundTheCycle) {
  const std::vector<ParamList> keys = threeKeyframes();
  for (Kind kind : {Kind::linear, Kind::polar}) {
    for (Curve curve : {Curve::linear, Curve::smooth}) {
      const BlendOptions options{kind, curve, {100, 3}};
      const double cycle = 309;
      for (double x : {0.0, 0.25, 37.5, 103.125, 205.5, 308.75}) {
        SCOPED_TRACE("position " + std::to_string(x));
        const ParamList want = at(keys, x, options);
        for (double cycles : {1.0, -1.0, 7.0, -1000.0})
          EXPECT_EQ(bitsOf(at(keys, x + cycles * cycle, options)), bitsOf(want));
      }
      EXPECT_EQ(bitsOf(at(keys, -1e-300, options)), bitsOf(at(keys, 0, options)));
    }
  }
}

TEST(AttractorBox, FramesTheAttractorFromTheMapsAlone) {
  struct Case {
    const char* what;
    ParamList set;
    bool found;
    Box box;
  };
  const Param quarter{0.5, 0, 0, 0.5, 0, 0, 0.25};
  auto at = [&](double e, double f, double p) {
    Param m = quarter;
    m.e = e;
    m.f = f;
    m.p = p;
    return m;
  };
  const Case cases[] = {
      // The square filled by its four quarters, whatever the rectangle.
      {"square", listOf({at(0, 0, 1), at(0.5, 0, 1), at(0, 0.5, 1), at(0.5, 0.5, 1)}, -5, 5, -5, 5), true,
       {{0, 1}, {0, 1}}},
      // A map of weight 0 is not drawn: the attractor of the others.
      {"unweighted", listOf({at(0, 0, 1), at(0.5, 0, 1), at(0.5, 0.5, 0)}, 0, 1, 0, 1), true, {{0, 1}, {0, 0}}},
      // A map that grows the plane has no attractor.
      {"growing", listOf({{1.5, 0, 0, 0.2, 0, 0, 1}, at(0.5, 0, 1)}, 0, 1, 0, 1), false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Box box{};
    ASSERT_EQ(attractorBox(box, c.set), c.found);
    if (!c.found) continue;
    for (int i = 0; i < 2; ++i) {
      EXPECT_NEAR(box.x[i], c.box.x[i], 2e-3);
      EXPECT_NEAR(box.y[i], c.box.y[i], 2e-3);
    }
  }
}

TEST(ParamsAt, PolarWidensTheRectangleOnlyWhereTheSetNeedsIt) {
  // Keyframes that frame the square tightly, one of its maps turned a quarter
  // the other way in the second: mid-way the set is wider than both, and
  // under polar the rectangle holds it; with room to spare it is left as it was.
  const Param quarter{0.5, 0, 0, 0.5, 0, 0, 0.25};
  Param turnedQuarter = turned(quarter, 90);
  turnedQuarter.e = 1;
  const ParamList a = listOf({quarter, {0.5, 0, 0, 0.5, 0.5, 0.5, 0.25}}, 0, 1, 0, 1);
  const ParamList b = listOf({turnedQuarter, {0.5, 0, 0, 0.5, 0.5, 0.5, 0.25}}, 0, 1, 0, 1);
  BlendOptions options;
  options.kind = Kind::polar;
  for (double room : {0.0, 10.0}) {
    SCOPED_TRACE(room);
    std::vector<ParamList> keys{a, b};
    for (ParamList& key : keys) {
      Box own{};
      ASSERT_TRUE(attractorBox(own, key));
      key.xbnd[0] = own.x[0] - room;
      key.xbnd[1] = own.x[1] + room;
      key.ybnd[0] = own.y[0] - room;
      key.ybnd[1] = own.y[1] + room;
    }
    for (int frame = 1; frame < 100; frame += 7) {
      const ParamList got = at(keys, frame, options);
      Box box{};
      ASSERT_TRUE(attractorBox(box, got));
      EXPECT_LE(got.xbnd[0], box.x[0]);
      EXPECT_GE(got.xbnd[1], box.x[1]);
      EXPECT_LE(got.ybnd[0], box.y[0]);
      EXPECT_GE(got.ybnd[1], box.y[1]);
      if (room > 0) {
        // The rectangle's own blend: centre linearly, size geometrically.
        const double t = frame / 100.0;
        const double w0 = keys[0].xbnd[1] - keys[0].xbnd[0], w1 = keys[1].xbnd[1] - keys[1].xbnd[0];
        const double c0 = (keys[0].xbnd[0] + keys[0].xbnd[1]) / 2, c1 = (keys[1].xbnd[0] + keys[1].xbnd[1]) / 2;
        EXPECT_NEAR(got.xbnd[1] - got.xbnd[0], std::exp((1 - t) * std::log(w0) + t * std::log(w1)), 1e-12);
        EXPECT_NEAR((got.xbnd[0] + got.xbnd[1]) / 2, (1 - t) * c0 + t * c1, 1e-12);
      }
    }
  }
}

}  // namespace
