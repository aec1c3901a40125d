#include "export/densityframes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "render/memory.h"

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

namespace {

// A 2000 x 900 print: strips of any number of rows fit some limit.
DensityJob printJob(int jobs, int motionBlur) {
  DensityJob job;
  job.width = 2000;
  job.height = 900;
  job.settings = *densityPreset("print");
  job.jobs = jobs;
  job.motionBlur = motionBlur;
  job.streamed = true;
  job.outputBytes = 3 << 20;
  job.name = "print.png";
  return job;
}

TEST(DensityPlan, TheMostRowsThatFitWithWhatTheProcessHolds) {
  for (int jobs : {1, 4}) {
    for (int motionBlur : {1, 3}) {
      SCOPED_TRACE(::testing::Message() << jobs << " jobs, motion blur " << motionBlur);
      DensityJob job = printJob(jobs, motionBlur);
      const std::uint64_t row = densityBytes(job, 2) - densityBytes(job, 1);
      const std::uint64_t held = 5 << 20;
      struct Case {
        std::uint64_t memory;
        int strips, rows;
      };
      const Case cases[] = {
          {densityBytes(job, 900) + held + row / 2, 1, 900},
          {densityBytes(job, 450) + held + row / 2, 2, 450},
          {densityBytes(job, 300) + held + row / 2, 3, 300},
          {densityBytes(job, 1) + held + row / 2, 900, 1},
      };
      for (const Case& c : cases) {
        job.memory = c.memory;
        DensityPlan plan;
        ASSERT_FALSE(planDensity(plan, job, held)) << c.memory;
        EXPECT_EQ(plan.strips, c.strips);
        EXPECT_EQ(plan.rows, c.rows);
        EXPECT_LE(plan.bytes, c.memory);
        EXPECT_EQ(plan.limit, c.memory);
        EXPECT_EQ(stripsNotice(plan, job).has_value(), c.strips > 1);
      }
      // A strip of one row that does not fit is the reason, with its size.
      job.memory = densityBytes(job, 1) + held - row / 2;
      DensityPlan plan;
      const auto why = planDensity(plan, job, held);
      ASSERT_TRUE(why);
      EXPECT_EQ(why->rfind("a 2000 x 900 density picture at --supersample 3 needs ", 0), 0u) << *why;
      EXPECT_NE(why->find(" for a strip of one row, more than the "), std::string::npos) << *why;
      EXPECT_NE(why->find(" --memory allows: its strips would be less than a row"), std::string::npos) << *why;
    }
  }
}

TEST(DensityPlan, UnderMemoryCountsWhatTheProcessHolds) {
  DensityJob job = printJob(2, 1);
  job.memory = std::uint64_t{1} << 40;
  DensityPlan plan;
  ASSERT_FALSE(planDensity(plan, job));
  const std::uint64_t held = plan.bytes - densityBytes(job, plan.rows);
  EXPECT_GT(held, residentMemory() / 2);
  EXPECT_LT(held, 2 * residentMemory());
  // Without --memory, what is free leaves it out already.
  job.memory = 0;
  ASSERT_FALSE(planDensity(plan, job));
  EXPECT_EQ(plan.bytes, densityBytes(job, plan.rows));
}

TEST(DensityPlan, CountsTheCellsOfEachStripsMargins) {
  // A strip holds the grid rows its tone reads, past its own on both sides
  // (the filter's and the estimator's reach): wide margins, thin strips.
  DensityJob job = printJob(2, 2);
  job.settings.filter = 2;
  job.settings.estimator = 9;
  job.outputBytes = 0;
  const DensitySettings& s = job.settings;
  const int gridWidth = job.width * s.supersample;
  ASSERT_GE(toneMargin(s), 4 * s.supersample);
  for (int rows : {1, 2, 7, 40, 300}) {
    SCOPED_TRACE(::testing::Message() << rows << " rows");
    for (int first : {0, (job.height - rows) / 2, job.height - rows}) {
      const GridRows grid = stripGridRows(job.height, first, first + rows, s);
      const int held = grid.end - grid.first;
      // The strip's cells and a motion blur share's, and what the tone and the toned rows take.
      const std::uint64_t cells = gridBytes(gridWidth, held, job.jobs) +
                                  static_cast<std::uint64_t>(gridWidth) * held * sizeof(Cell);
      EXPECT_GE(densityBytes(job, rows), cells + toneBytes(job.width, rows, s, job.jobs)) << "from row " << first;
    }
  }
}

TEST(DensityPlan, CountsWhatEachPartAdds) {
  // More jobs, motion blur, the estimator, a whole picture beside the
  // strips and the writer's memory each take more.
  const DensityJob base = printJob(1, 1);
  const std::uint64_t bytes = densityBytes(base, 100);
  DensityJob more = base;
  more.jobs = 4;
  EXPECT_GT(densityBytes(more, 100), bytes);
  more = base;
  more.motionBlur = 2;
  EXPECT_GE(densityBytes(more, 100), bytes + std::uint64_t{2000} * 3 * 300 * 8);
  more = base;
  more.settings.estimator = 0;
  EXPECT_LT(densityBytes(more, 100), bytes);
  more = base;
  more.streamed = false;
  EXPECT_GE(densityBytes(more, 100), bytes + std::uint64_t{2000} * 900 * 8);
  more = base;
  more.outputBytes += 1000;
  EXPECT_EQ(densityBytes(more, 100), bytes + 1000);
  // The toned rows and the cells of each row more.
  EXPECT_GE(densityBytes(base, 101), bytes + std::uint64_t{2000} * 8 + std::uint64_t{6000} * 3 * 8);
}

}  // namespace
