/*
 * Checks the wording of strip plans against memory budgets computed with pictureBytes, so the
 * expected sizes follow the library's own count. One job is planned under budgets that just fit a
 * chosen number of rows, then under one just short of a single row.
 */
#include "export/densityframes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "density/settings.h"
#include "picture/plan.h"

namespace {

// The plan's figures worded with the options that change them: strips
// said, and a strip of one row that does not fit refused with its size.
TEST(DensityPlan, SaysItsStripsAndWhyNotEvenARowFits) {
  DensityJob job;
  job.budget.form = PlotForm::copies;
  job.request.width = 2000;
  job.request.height = 900;
  job.request.settings = *densityPreset("print");
  job.budget.jobs = 4;
  job.budget.streamed = true;
  job.name = "print.png";
  const auto bytes = [&job](int rows) { return pictureBytes(job.request, job.budget, rows); };
  const std::uint64_t row = bytes(2) - bytes(1);
  // Given explicitly, because planDensity without it reads residentMemory() under a memory limit,
  // which varies between runs.
  const std::uint64_t held = 5 << 20;
  for (const int rows : {900, 450, 1}) {
    // Half a row to spare is too little for another row, so 900 gives one pass and no notice,
    // while 450 and 1 give strips of that height.
    job.budget.memory = bytes(rows) + held + row / 2;
    DensityPlan plan;
    ASSERT_EQ(planDensity(plan, job, held), std::nullopt) << rows;
    const auto notice = stripsNotice(plan, job);
    ASSERT_EQ(notice.has_value(), rows < 900) << rows;
    if (notice) {
      EXPECT_EQ(notice->rfind("print.png: a 2000 x 900 density picture at --supersample 3 needs ", 0), 0u) << *notice;
      EXPECT_NE(notice->find(" --memory allows: drawn in " + std::to_string(plan.strips) + " strips of " +
                             std::to_string(rows) + " rows"),
                std::string::npos)
          << *notice;
    }
  }
  job.budget.memory = bytes(1) + held - row / 2;
  DensityPlan plan;
  const auto why = planDensity(plan, job, held);
  ASSERT_TRUE(why);
  // The text starts without the job's name, which planDensity leaves to its callers, unlike
  // stripsNotice.
  EXPECT_EQ(why->rfind("a 2000 x 900 density picture at --supersample 3 needs " + byteText(bytes(1) + held) +
                           " for a strip of one row, more than the ",
                       0),
            0u)
      << *why;
  EXPECT_NE(why->find(" --memory allows: its strips would be less than a row"), std::string::npos) << *why;
}

}  // namespace
