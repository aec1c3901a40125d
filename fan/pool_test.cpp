#include "fan/pool.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

namespace {

// What a lease gave back is what the next takes, its room kept, the last
// given first; past what is kept, new things; cleared, nothing is kept.
TEST(Pool, LeasesTakeWhatEarlierOnesGaveBack) {
  Pool<std::vector<int>> pool;
  {
    Lease<std::vector<int>> lease(pool, 2);
    lease[0].reserve(100);
    lease[1].reserve(200);
  }
  {
    Lease<std::vector<int>> lease(pool, 3);
    ASSERT_EQ(lease.all().size(), 3u);
    EXPECT_GE(lease[0].capacity(), 200u);
    EXPECT_GE(lease[1].capacity(), 100u);
    EXPECT_EQ(lease[2].capacity(), 0u);
    // A lease taken meanwhile finds nothing kept.
    Lease<std::vector<int>> other(pool, 1);
    EXPECT_EQ(other[0].capacity(), 0u);
  }
  std::vector<std::vector<int>> all = pool.take(4);
  std::size_t kept = 0;
  for (const auto& v : all) kept += v.capacity() > 0;
  EXPECT_EQ(kept, 2u);
  pool.give(all);
  pool.clear();
  for (const auto& v : pool.take(4)) EXPECT_EQ(v.capacity(), 0u);
}

}  // namespace
