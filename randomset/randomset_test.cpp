/*
 * Checks that a seed alone settles the drawn sets and mutated maps, and that their numbers stay in
 * range. Every test starts from randomSet on fixed seeds, so the full loop of drawing, rendering
 * and rejecting runs before anything is compared. Repeated results are compared byte for byte,
 * while quantities worked out by another route, such as singular values, get a tolerance.
 */
#include "randomset/randomset.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "ifs/params.h"
#include "keyframes/check.h"

namespace {

// The singular values of a map's linear part [a c; b d], from its
// Frobenius norm and determinant.
void singularValues(const Param& m, double& low, double& high) {
  // The sum is high² + low² and the determinant is ±high * low, so the squares are the roots of t²
  // - sum * t + det² = 0. For 0.8 and 0.5: sum 0.89, det 0.4, root 0.195, giving sqrt(0.64) and
  // sqrt(0.25).
  const double sum = m.a * m.a + m.b * m.b + m.c * m.c + m.d * m.d, det = determinant(m);
  // Equal singular values make this difference zero, which rounding can push just below; the clamp
  // keeps the square root from giving NaN.
  const double root = std::sqrt(std::fmax(0.0, sum * sum / 4 - det * det));
  high = std::sqrt(sum / 2 + root);
  low = std::sqrt(std::fmax(0.0, sum / 2 - root));
}

// Compares bytes, not values: 0.0 and -0.0 differ, and params is compared beyond the first `count`
// maps too.
bool same(const ParamList& x, const ParamList& y) {
  return x.count == y.count && std::memcmp(x.params.data(), y.params.data(), sizeof x.params) == 0 &&
         std::memcmp(x.xbnd, y.xbnd, sizeof x.xbnd) == 0 && std::memcmp(x.ybnd, y.ybnd, sizeof x.ybnd) == 0;
}

TEST(RandomSet, EverySeedGivesContractiveMapsWeightedByDeterminantThatDrawWell) {
  for (std::uint64_t seed : {0u, 1u, 2u, 3u, 27u, 4096u}) {
    SCOPED_TRACE(seed);
    const RandomSet r = randomSet(seed, 4);
    const ParamList& set = r.set;
    EXPECT_GE(set.count, 2);
    EXPECT_LE(set.count, 6);
    EXPECT_GE(r.draws, 1);
    double total = 0, weights = 0;
    for (int i = 0; i < set.count; ++i) total += std::fabs(determinant(set.params[i]));
    for (int i = 0; i < set.count; ++i) {
      const Param& m = set.params[i];
      double low = 0, high = 0;
      singularValues(m, low, high);
      // A little wider than the drawn range of 0.21 to 0.84, since the matrix products and the way
      // back both round.
      EXPECT_GE(low, 0.2) << "map " << i + 1;
      EXPECT_LE(high, 0.85) << "map " << i + 1;
      EXPECT_NEAR(m.p, std::fabs(determinant(m)) / total, 1e-15) << "map " << i + 1;
      // The first two maps are drawn without mirroring, so their determinant is the product of two
      // positive lengths.
      if (i < 2) {
        EXPECT_GT(determinant(m), 0) << "map " << i + 1;
      }
      weights += m.p;
    }
    EXPECT_NEAR(weights, 1, 1e-12);
    EXPECT_GE(r.lit, leastLit);
    EXPECT_LE(r.lit, 1);
    // Square as the window is, but for rounding outwards to hundredths of
    // its side, and nothing the checker would warn of.
    EXPECT_NEAR(set.xbnd[1] - set.xbnd[0], set.ybnd[1] - set.ybnd[0], 0.02 * (set.xbnd[1] - set.xbnd[0]));
    EXPECT_TRUE(pictureWarnings(set, Renderer::window).empty());
    EXPECT_TRUE(pictureWarnings(set, Renderer::density).empty());
  }
}

TEST(RandomSet, ASeedGivesOneSetWhateverTheThreadsAndAnotherSeedAnother) {
  const RandomSet one = randomSet(11, 1), many = randomSet(11, 7), again = randomSet(11, 4);
  EXPECT_TRUE(same(one.set, many.set));
  EXPECT_TRUE(same(one.set, again.set));
  EXPECT_EQ(one.draws, many.draws);
  // Exact equality fits here: the share is a whole number of lit pixels over a fixed 500 * 500.
  EXPECT_EQ(one.lit, many.lit);
  EXPECT_FALSE(same(one.set, randomSet(12, 4).set));
}

TEST(MutatedMap, TurnsScalesAndShiftsALittleAboutTheMapsMiddleTheSameForTheSameSeed) {
  const ParamList set = randomSet(3, 4).set;
  const double side = set.xbnd[1] - set.xbnd[0];
  const double x = (set.xbnd[0] + set.xbnd[1]) / 2, y = (set.ybnd[0] + set.ybnd[1]) / 2;
  for (std::uint64_t seed : {0u, 1u, 99u}) {
    SCOPED_TRACE(seed);
    const Param& m = set.params[1];
    const Param out = mutatedMap(set, 1, seed);
    const Param again = mutatedMap(set, 1, seed);
    EXPECT_EQ(std::memcmp(&out, &again, sizeof out), 0);
    EXPECT_EQ(out.p, m.p);
    // Scaled by 0.95 to 1.05: the determinant by its square.
    const double ratio = determinant(out) / determinant(m);
    EXPECT_GE(ratio, 0.95 * 0.95 - 1e-12);
    EXPECT_LE(ratio, 1.05 * 1.05 + 1e-12);
    // The middle of its image moves by the shift alone: at most 2 % of the side each way.
    EXPECT_LE(std::fabs((out.a * x + out.c * y + out.e) - (m.a * x + m.c * y + m.e)), 0.02 * side + 1e-12);
    EXPECT_LE(std::fabs((out.b * x + out.d * y + out.f) - (m.b * x + m.d * y + m.f)), 0.02 * side + 1e-12);
    EXPECT_NE(std::memcmp(&out, &m, sizeof out), 0);
  }
}

TEST(SeedOf, IsBelowAMillionAndTellsSetsApart) {
  ParamList set = randomSet(5, 4).set;
  const std::uint64_t seed = seedOf(set);
  EXPECT_LT(seed, 1000000u);
  EXPECT_EQ(seedOf(set), seed);
  // Doubles near 1 lie about 2e-16 apart or closer, so this step changes the bits of an offset
  // drawn from -1 to 1, and seedOf hashes bits.
  set.params[0].e += 1e-15;
  EXPECT_NE(seedOf(set), seed);
}

}  // namespace
