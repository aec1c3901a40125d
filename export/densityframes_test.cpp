#include "export/densityframes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

namespace {

// The parts of a frame take its batches in order, each once, in shares
// that differ by one batch at most.
TEST(PartBatches, EveryBatchOnceInNearlyEqualShares) {
  for (const std::uint64_t batches : {0ull, 1ull, 2ull, 3ull, 31ull, 32ull, 33ull, 1000ull, (1ull << 33) + 5}) {
    for (const std::uint64_t parts : {1ull, 2ull, 3ull, 4ull, 7ull, 64ull, 1000ull, 1000000ull}) {
      SCOPED_TRACE(testing::Message() << batches << " batches, " << parts << " parts");
      std::uint64_t next = 0, least = UINT64_MAX, most = 0;
      for (std::uint64_t part = 1; part <= parts; ++part) {
        const BatchRange range = partBatches(batches, part, parts);
        ASSERT_EQ(range.first, next);
        ASSERT_LE(range.first, range.end);
        least = std::min(least, range.end - range.first);
        most = std::max(most, range.end - range.first);
        next = range.end;
      }
      EXPECT_EQ(next, batches);
      EXPECT_LE(most - least, 1u);
    }
  }
}

}  // namespace
