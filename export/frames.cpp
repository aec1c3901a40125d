#include "export/frames.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fan/fan.h"
#include "output/interrupt.h"
#include "render/random.h"
#include "render/render.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto progressEvery = std::chrono::milliseconds(250);

// The at-th frame of the range.
std::int64_t frameAt(FrameRange range, std::uint64_t at) {
  return range.first + static_cast<std::int64_t>(at) * range.step;
}

std::string allocationError(const DrawSettings& settings) {
  return "cannot allocate a frame of " + std::to_string(settings.width) + " x " +
         std::to_string(settings.height);
}

// A handler that runs out of memory fails like any other: an exception must
// not leave a worker thread, which would abort the process.
std::optional<std::string> handleFrame(const FrameHandler& handle, std::int64_t frame,
                                       const PixelBuffer& pixels) {
  try {
    return handle(frame, pixels);
  } catch (const std::bad_alloc&) {
    return "out of memory while writing frame " + std::to_string(frame);
  }
}

// No more workers than frames.
int workerCount(const DrawSettings& settings, std::uint64_t frames) {
  return static_cast<int>(std::min<std::uint64_t>(static_cast<std::uint64_t>(settings.jobs), frames));
}

// Calls the progress callback when it is due, and once more at the end.
struct Ticker {
  const DrawSettings& settings;
  Clock::time_point last = Clock::now();

  void tick(std::uint64_t handled, std::uint64_t skipped, bool force = false) {
    if (!settings.progress) return;
    const auto now = Clock::now();
    if (!force && now - last < progressEvery) return;
    last = now;
    settings.progress(handled, skipped);
  }
};

}  // namespace

std::uint64_t frameCount(FrameRange range) {
  return static_cast<std::uint64_t>(range.last - range.first) / static_cast<std::uint64_t>(range.step) + 1;
}

int usableCores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

std::uint64_t frameMemory(int width, int height) {
  // 4 bytes a pixel drawn, 3 a pixel compressed at worst, and a byte for
  // the rows and stripes in between.
  return std::uint64_t{8} * static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
}

int jobsThatFit(int jobs, std::uint64_t perFrame, std::uint64_t usable) {
  return static_cast<int>(std::min<std::uint64_t>(static_cast<std::uint64_t>(jobs), usable / std::max<std::uint64_t>(1, perFrame)));
}

void drawFrame(const ParamSequence& seq, ParamList& blend, std::int64_t frame, PixelBuffer& buffer) {
  const auto n = static_cast<std::uint64_t>(frame);
  clearBuffer(buffer);
  renderChaosGame(paramsAtFrame(blend, seq, n), frameRandomState(n), buffer.data.data(), buffer.dataw,
                  buffer.datah);
}

DrawReport drawFramesEach(const ParamSequence& seq, FrameRange range,
                          const DrawSettings& settings, const FrameHandler& handle) {
  const std::uint64_t count = frameCount(range);
  std::atomic<std::uint64_t> next{0}, handled{0}, skipped{0};
  std::atomic<bool> stop{false};
  std::mutex lock;
  std::optional<std::string> error;

  auto fail = [&](std::string why) {
    std::lock_guard<std::mutex> hold(lock);
    if (!error) error = std::move(why);
    stop = true;
  };
  auto draw = [&] {
    ParamList blend = seq.current;
    PixelBuffer buffer;
    if (!resizeBuffer(buffer, settings.width, settings.height)) fail(allocationError(settings));
    while (!stop && !interrupted()) {
      const std::uint64_t at = next++;
      if (at >= count) break;
      const std::int64_t frame = frameAt(range, at);
      if (settings.skip && settings.skip(frame)) {
        ++skipped;
        continue;
      }
      drawFrame(seq, blend, frame, buffer);
      if (auto why = handleFrame(handle, frame, buffer)) {
        fail(std::move(*why));
        break;
      }
      ++handled;
    }
  };
  auto work = [&](int) {
    try {
      draw();
    } catch (const std::bad_alloc&) {  // the skip test's file name
      fail("out of memory while looking for frames already there");
    }
  };
  Ticker ticker{settings};
  const int workers = workerCount(settings, count);
  runFanReporting(workers, workers, work, [&] { ticker.tick(handled, skipped); }, progressEvery);
  ticker.tick(handled, skipped, true);
  return {handled, skipped, error};
}

DrawReport drawFramesInOrder(const ParamSequence& seq, FrameRange range,
                             const DrawSettings& settings, const FrameHandler& consume) {
  const std::uint64_t count = frameCount(range);
  struct Slot {
    PixelBuffer buffer;
    bool ready = false;  // drawn, not yet consumed
  };
  // Frame index i is drawn in slot i % depth, which is free once index
  // i - depth has been consumed. One slot more than workers: every worker
  // can draw while the consumer takes a frame.
  const int wanted = workerCount(settings, count);
  const auto depth = static_cast<std::uint64_t>(wanted) + 1;
  std::vector<Slot> slots;
  try {
    slots.resize(static_cast<std::size_t>(std::min(depth, count)));
  } catch (const std::bad_alloc&) {
    return {0, 0, allocationError(settings)};
  }
  for (Slot& slot : slots) {
    if (!resizeBuffer(slot.buffer, settings.width, settings.height)) {
      return {0, 0, allocationError(settings)};
    }
  }
  std::mutex lock;
  std::condition_variable changed;
  std::uint64_t next = 0, consumed = 0;
  bool stop = false;

  const auto work = [&] {
    ParamList blend = seq.current;
    std::unique_lock<std::mutex> hold(lock);
    while (true) {
      changed.wait(hold, [&] { return stop || next >= count || next < consumed + depth; });
      if (stop || next >= count) return;
      const std::uint64_t at = next++;
      Slot& slot = slots[at % slots.size()];
      hold.unlock();
      drawFrame(seq, blend, frameAt(range, at), slot.buffer);
      hold.lock();
      slot.ready = true;
      changed.notify_all();
    }
  };
  Fan fan;
  // However this ends, the workers are told to stop before they are joined.
  struct Stop {
    std::mutex& lock;
    std::condition_variable& changed;
    bool& stop;
    ~Stop() {
      const std::lock_guard<std::mutex> hold(lock);
      stop = true;
      changed.notify_all();
    }
  };
  const Stop stopping{lock, changed, stop};
  // With no worker this thread draws each frame itself.
  const bool alone = startFan(fan, wanted, work) == 0;
  ParamList blend = seq.current;

  DrawReport report;
  Ticker ticker{settings};
  for (std::uint64_t at = 0; at < count && !report.error && !interrupted(); ++at) {
    Slot& slot = slots[at % slots.size()];
    if (alone) {
      drawFrame(seq, blend, frameAt(range, at), slot.buffer);
      slot.ready = true;
    }
    std::unique_lock<std::mutex> hold(lock);
    while (!slot.ready && !interrupted()) {
      changed.wait_for(hold, progressEvery);
      hold.unlock();  // the callback may be slow: the workers go on meanwhile
      ticker.tick(report.handled, 0);
      hold.lock();
    }
    if (!slot.ready) break;  // a signal
    hold.unlock();
    report.error = handleFrame(consume, frameAt(range, at), slot.buffer);
    if (!report.error) ++report.handled;
    ticker.tick(report.handled, 0);
    hold.lock();
    slot.ready = false;
    ++consumed;
    changed.notify_all();
  }
  ticker.tick(report.handled, 0, true);
  return report;
}
