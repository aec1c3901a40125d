/*
 * Checks that both run functions do each task exactly once, pass a task's exception to the caller,
 * and report while work goes on. The thread counts lie below and above the number of tasks.
 */
#include "fan/fan.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <vector>

TEST(Fan, RunsEachTaskOnceWhateverTheThreads) {
  for (const int threads : {1, 3, 64}) {
    std::vector<std::atomic<int>> runs(10);
    runFan(10, threads, [&](int i) { ++runs[static_cast<std::size_t>(i)]; });
    for (const auto& r : runs) EXPECT_EQ(r.load(), 1) << threads << " threads";
    std::vector<std::atomic<int>> reported(10);
    runFanReporting(10, threads, [&](int i) { ++reported[static_cast<std::size_t>(i)]; }, nullptr,
                    std::chrono::milliseconds(1));
    for (const auto& r : reported) EXPECT_EQ(r.load(), 1) << threads << " threads, reporting";
  }
}

TEST(Fan, ATasksExceptionReachesTheCallerAndStopsTheRest) {
  std::atomic<int> begun{0};
  const auto task = [&](int i) {
    ++begun;
    if (i == 0) throw std::runtime_error("task 0");
  };
  EXPECT_THROW(runFan(1000, 1, task), std::runtime_error);
  // Exact only because one thread draws the tasks in order: task 0 throws before task 1 can begin.
  EXPECT_EQ(begun.load(), 1);
  EXPECT_THROW(runFanReporting(4, 2, task, nullptr, std::chrono::milliseconds(1)), std::runtime_error);
}

TEST(Fan, ReportsWhileTheThreadsWork) {
  std::atomic<bool> reported{false};
  // Both tasks spin until a report arrives, so the call can return only if reports come while they
  // run.
  runFanReporting(
      2, 2,
      [&](int) {
        while (!reported) std::this_thread::yield();  // ends once a report came
      },
      [&] { reported = true; }, std::chrono::milliseconds(1));
  EXPECT_TRUE(reported);
}
