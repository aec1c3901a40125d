#include "picture/plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "density/accumulate.h"
#include "density/sample.h"
#include "density/tone.h"
#include "picture/frame.h"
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

struct Job {
  PictureRequest request;
  PictureBudget budget;
};

// A 2000 x 900 print: strips of any number of rows fit some limit. Its
// form is set, so that the plan does not turn to the bands before strips
// (CopiesThatDoNotFitGiveWayToSharedBandsBeforeStrips).
Job printJob(int jobs, int motionBlur) {
  Job job;
  job.budget.form = PlotForm::copies;
  job.request.width = 2000;
  job.request.height = 900;
  job.request.settings = *densityPreset("print");
  job.budget.jobs = jobs;
  job.request.motionBlur = motionBlur;
  job.budget.streamed = true;
  job.budget.outputBytes = 3 << 20;
  return job;
}

std::uint64_t bytes(const Job& job, int rows) { return pictureBytes(job.request, job.budget, rows); }

TEST(DensityPlan, CopiesThatDoNotFitGiveWayToSharedBandsBeforeStrips) {
  // 1920 x 1080 on 8 jobs at quality 100 is drawn into a copy of the grid
  // a job; in less room, into the shared bands, in one pass; in less still,
  // in strips of the form their size picks.
  Job job;
  job.request.width = 1920;
  job.request.height = 1080;
  job.budget.jobs = 8;
  const std::uint64_t samples = sampleCount(job.request.settings.quality, job.request.width, job.request.height);
  ASSERT_EQ(plotForm(job.request.width, job.request.height, job.budget.jobs, samples), PlotForm::copies);
  Job banded = job;
  banded.budget.form = PlotForm::bands;
  const std::uint64_t copies = bytes(job, job.request.height), bands = bytes(banded, job.request.height);
  ASSERT_LT(bands, copies);
  struct Case {
    std::uint64_t memory;
    PlotForm form;
    int strips;
  };
  for (const Case c : {Case{copies, PlotForm::chosen, 1}, Case{copies - 1, PlotForm::bands, 1},
                       Case{bands, PlotForm::bands, 1}, Case{bands - 1, PlotForm::bands, 2}}) {
    SCOPED_TRACE(c.memory);
    job.budget.memory = c.memory;
    DensityPlan plan;
    planPicture(plan, job.request, job.budget, 0);
    ASSERT_GT(plan.rows, 0);
    EXPECT_EQ(plan.form, c.strips == 1 ? c.form : PlotForm::chosen);
    EXPECT_EQ(plan.strips > 1, c.strips > 1);
    EXPECT_LE(plan.bytes, c.memory);
  }
}

TEST(DensityPlan, TheMostRowsThatFitWithWhatTheProcessHolds) {
  for (int jobs : {1, 4}) {
    for (int motionBlur : {1, 3}) {
      SCOPED_TRACE(::testing::Message() << jobs << " jobs, motion blur " << motionBlur);
      Job job = printJob(jobs, motionBlur);
      const std::uint64_t row = bytes(job, 2) - bytes(job, 1);
      const std::uint64_t held = 5 << 20;
      struct Case {
        std::uint64_t memory;
        int strips, rows;
      };
      const Case cases[] = {
          {bytes(job, 900) + held + row / 2, 1, 900},
          {bytes(job, 450) + held + row / 2, 2, 450},
          {bytes(job, 300) + held + row / 2, 3, 300},
          {bytes(job, 1) + held + row / 2, 900, 1},
      };
      for (const Case& c : cases) {
        job.budget.memory = c.memory;
        DensityPlan plan;
        planPicture(plan, job.request, job.budget, held);
        EXPECT_EQ(plan.strips, c.strips) << c.memory;
        EXPECT_EQ(plan.rows, c.rows);
        EXPECT_LE(plan.bytes, c.memory);
        EXPECT_EQ(plan.limit, c.memory);
      }
      // A strip of one row that does not fit: no rows, and what one takes.
      job.budget.memory = bytes(job, 1) + held - row / 2;
      DensityPlan plan;
      planPicture(plan, job.request, job.budget, held);
      EXPECT_EQ(plan.rows, 0);
      EXPECT_EQ(plan.bytes, bytes(job, 1) + held);
      EXPECT_EQ(plan.limit, job.budget.memory);
    }
  }
}

TEST(DensityPlan, UnderMemoryCountsWhatTheProcessHolds) {
  Job job = printJob(2, 1);
  job.budget.memory = std::uint64_t{1} << 40;
  DensityPlan plan;
  planPicture(plan, job.request, job.budget);
  ASSERT_GT(plan.rows, 0);
  const std::uint64_t held = plan.bytes - bytes(job, plan.rows);
  EXPECT_GT(held, residentMemory() / 2);
  EXPECT_LT(held, 2 * residentMemory());
  // Without a limit, what is free leaves it out already.
  job.budget.memory = 0;
  planPicture(plan, job.request, job.budget);
  ASSERT_GT(plan.rows, 0);
  EXPECT_EQ(plan.bytes, bytes(job, plan.rows));
}

TEST(DensityPlan, CountsTheCellsOfEachStripsMargins) {
  // A strip holds the grid rows its tone reads, past its own on both sides
  // (the filter's and the estimator's reach): wide margins, thin strips.
  Job job = printJob(2, 2);
  job.request.settings.filter = 2;
  job.request.settings.estimator = 9;
  job.budget.outputBytes = 0;
  const DensitySettings& s = job.request.settings;
  const int gridWidth = job.request.width * s.supersample;
  ASSERT_GE(toneMargin(s), 4 * s.supersample);
  for (int rows : {1, 2, 7, 40, 300}) {
    SCOPED_TRACE(::testing::Message() << rows << " rows");
    for (int first : {0, (job.request.height - rows) / 2, job.request.height - rows}) {
      const GridRows grid = stripGridRows(job.request.height, first, first + rows, s);
      const int held = grid.end - grid.first;
      // The strip's cells and a motion blur share's, and what the tone and the toned rows take.
      const std::uint64_t cells =
          gridBytes(gridWidth, held, job.budget.jobs, sampleCount(s.quality, job.request.width, job.request.height)) +
          static_cast<std::uint64_t>(gridWidth) * held * sizeof(Cell);
      EXPECT_GE(bytes(job, rows), cells + toneBytes(job.request.width, rows, s, job.budget.jobs))
          << "from row " << first;
    }
  }
}

TEST(DensityPlan, CountsWhatEachPartAdds) {
  // More jobs, motion blur, the estimator, a whole picture beside the
  // strips and the writer's memory each take more.
  const Job base = printJob(1, 1);
  const std::uint64_t before = bytes(base, 100);
  Job more = base;
  more.budget.jobs = 4;
  EXPECT_GT(bytes(more, 100), before);
  more = base;
  more.request.motionBlur = 2;
  EXPECT_GE(bytes(more, 100), before + std::uint64_t{2000} * 3 * 300 * 8);
  more = base;
  more.request.settings.estimator = 0;
  EXPECT_LT(bytes(more, 100), before);
  more = base;
  more.budget.streamed = false;
  EXPECT_GE(bytes(more, 100), before + std::uint64_t{2000} * 900 * 8);
  more = base;
  more.budget.outputBytes += 1000;
  EXPECT_EQ(bytes(more, 100), before + 1000);
  // The toned rows and the cells of each row more.
  EXPECT_GE(bytes(base, 101), before + std::uint64_t{2000} * 8 + std::uint64_t{6000} * 3 * 8);
}

}  // namespace
