/*
 * Runs numbered tasks on as many threads as the system grants. The threads share one Tasks record
 * and draw indices from its counter until it reaches the count; the first exception is kept there
 * for the caller. Both run functions declare Tasks outside the block that holds the Fan, so the
 * threads are joined while what they use still lives, and `failure` is read only after that.
 */
#include "fan/fan.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>

namespace {

// The tasks of one run, handed out in turn to whichever thread asks.
struct Tasks {
  Tasks(const std::function<void(int)>& each, int tasks) : task(each), count(tasks) {}
  const std::function<void(int)>& task;
  int count;
  std::atomic<int> next{0};
  std::mutex lock;
  std::condition_variable finished;
  int running = 0;  // threads of their own still at work
  std::exception_ptr failure;

  void runAll() {
    for (int i; (i = next++) < count;) {
      try {
        task(i);
      } catch (...) {
        const std::lock_guard<std::mutex> hold(lock);
        if (!failure) failure = std::current_exception();
        // Tasks already begun still finish; later draws find no index left.
        next = count;
      }
    }
  }
};

}  // namespace

Fan::~Fan() {
  for (std::thread& thread : threads) thread.join();
}

int startFan(Fan& fan, int wanted, const std::function<void()>& work) {
  const std::size_t before = fan.threads.size();
  try {
    // Room is made first, so emplace_back never has to move running threads' handles. A `wanted`
    // below 0, as runFan asks for with no tasks, counts as 0.
    fan.threads.reserve(before + static_cast<std::size_t>(std::max(wanted, 0)));
    while (fan.threads.size() - before < static_cast<std::size_t>(std::max(wanted, 0))) {
      fan.threads.emplace_back(work);
    }
  } catch (const std::system_error&) {  // the threads there are do the work
  } catch (const std::bad_alloc&) {
  }
  return static_cast<int>(fan.threads.size() - before);
}

void runFan(int tasks, int threads, const std::function<void(int task)>& task) {
  Tasks run{task, tasks};
  {
    Fan fan;
    startFan(fan, std::min(threads, tasks) - 1, [&run] { run.runAll(); });
    run.runAll();
  }
  if (run.failure) std::rethrow_exception(run.failure);
}

void runFanReporting(int tasks, int threads, const std::function<void(int task)>& task,
                     const std::function<void()>& report, std::chrono::milliseconds every) {
  Tasks run{task, tasks};
  {
    Fan fan;
    const int wanted = std::min(threads, tasks);
    run.running = wanted;  // counted before any can end
    const int started = startFan(fan, wanted, [&run] {
      run.runAll();
      const std::lock_guard<std::mutex> hold(run.lock);
      if (--run.running == 0) run.finished.notify_all();
    });
    if (started == 0) {
      run.runAll();
    } else {
      std::unique_lock<std::mutex> hold(run.lock);
      // Takes off the threads that never started, or the wait would not end: with 4 wanted and 3
      // started, the count falls from 4 to 1 here.
      run.running -= wanted - started;
      while (!run.finished.wait_for(hold, every, [&run] { return run.running == 0; })) {
        hold.unlock();  // the report may be slow: the threads go on meanwhile
        if (report) report();
        hold.lock();
      }
    }
  }
  if (run.failure) std::rethrow_exception(run.failure);
}
