#pragma once

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

// Threads that the system may refuse in part (a process or memory limit):
// the work of a refused one falls to those that started, so fewer threads
// only make it slower, and none means the calling thread does it all.

// Threads each running work(), joined when the record ends: it must end
// before what work() uses.
struct Fan {
  std::vector<std::thread> threads;
  Fan() = default;
  Fan(const Fan&) = delete;
  Fan& operator=(const Fan&) = delete;
  ~Fan();
};

// Starts up to `wanted` threads of `fan`, each running `work`, as many as
// the system gives; returns how many started.
int startFan(Fan& fan, int wanted, const std::function<void()>& work);

// Runs task(i) once for each i in [0, tasks), on up to `threads` threads,
// the calling one among them. The first exception a task throws stops the
// tasks not yet begun and is thrown again here, once every thread is done.
void runFan(int tasks, int threads, const std::function<void(int task)>& task);

// As runFan, but the calling thread calls `report` about every `every` while
// threads of their own run the tasks; when none starts, it runs them itself
// without reports.
void runFanReporting(int tasks, int threads, const std::function<void(int task)>& task,
                     const std::function<void()>& report, std::chrono::milliseconds every);
