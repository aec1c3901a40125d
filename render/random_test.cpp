/*
 * Checks skipRandom's jumps against a plain loop of single steps, and against the generator's
 * period where looping would take too long.
 */
#include "render/random.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

std::uint32_t stepByStep(std::uint32_t state, std::uint64_t steps) {
  // Spelled out apart from advanceRandom, so a wrong constant there fails the comparison.
  for (std::uint64_t i = 0; i < steps; ++i) state = state * 1103515245u + 12345u;
  return state;
}

TEST(SkipRandom, LandsWhereDrawingOneAtATimeDoes) {
  const std::uint64_t steps[] = {0, 1, 2, 3, 7, 64, 65537, 3 * 65537, 1000003};
  for (const std::uint32_t from : {1u, 0u, 0xDEADBEEFu}) {
    for (const std::uint64_t n : steps) {
      SCOPED_TRACE(std::to_string(from) + " + " + std::to_string(n));
      EXPECT_EQ(skipRandom(from, n), stepByStep(from, n));
    }
  }
}

TEST(SkipRandom, HasAPeriodOfTwoToThe32) {
  // A full-period generator: 2^32 steps come back, and no shorter power of two does.
  EXPECT_EQ(skipRandom(12345, std::uint64_t{1} << 32), 12345u);
  // Halfway round, the low 31 bits are back and only bit 31 differs.
  EXPECT_NE(skipRandom(12345, std::uint64_t{1} << 31), 12345u);
  EXPECT_EQ(skipRandom(7, (std::uint64_t{5} << 32) + 1000), stepByStep(7, 1000));
  // 2^64 - 1 is 2^32 - 1 modulo the period.
  EXPECT_EQ(skipRandom(7, ~std::uint64_t{0}), skipRandom(7, 0xFFFFFFFFu));
}

}  // namespace
