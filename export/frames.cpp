#include "export/frames.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "export/interrupt.h"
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

int workerCount(const DrawSettings& settings, std::uint64_t frames) {
  return static_cast<int>(std::min<std::uint64_t>(static_cast<std::uint64_t>(settings.jobs), frames));
}

// Calls the progress callback when it is due, and once more at the end.
struct Ticker {
  const DrawSettings& settings;
  Clock::time_point last = Clock::now();

  void tick(std::uint64_t done, bool force = false) {
    if (!settings.progress) return;
    const auto now = Clock::now();
    if (!force && now - last < progressEvery) return;
    last = now;
    settings.progress(done);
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

void drawFrame(ParamSequence& seq, std::int64_t frame, PixelBuffer& buffer) {
  const auto n = static_cast<std::uint64_t>(frame);
  setSequenceFrame(seq, n);
  clearBuffer(buffer);
  renderChaosGame(currentParams(seq), frameRandomState(n), buffer.data.data(), buffer.dataw,
                  buffer.datah);
}

DrawReport drawFramesEach(const ParamSequence& seq, FrameRange range,
                          const DrawSettings& settings, const FrameHandler& handle) {
  const std::uint64_t count = frameCount(range);
  std::atomic<std::uint64_t> next{0}, handled{0}, skipped{0};
  std::atomic<bool> stop{false};
  std::mutex lock;
  std::condition_variable finished;
  std::optional<std::string> error;
  int running = workerCount(settings, count);
  // Each worker's own sequence, since currentParams writes into it; copied
  // here, where running out of memory is the caller's to report.
  std::vector<ParamSequence> sequences(static_cast<std::size_t>(running), seq);

  auto fail = [&](std::string why) {
    std::lock_guard<std::mutex> hold(lock);
    if (!error) error = std::move(why);
    stop = true;
  };
  auto work = [&](ParamSequence& own) {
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
      drawFrame(own, frame, buffer);
      if (auto why = handleFrame(handle, frame, buffer)) {
        fail(std::move(*why));
        break;
      }
      ++handled;
    }
    std::lock_guard<std::mutex> hold(lock);
    --running;
    finished.notify_all();
  };

  std::vector<std::thread> workers;
  for (ParamSequence& own : sequences) workers.emplace_back(work, std::ref(own));
  Ticker ticker{settings};
  {
    std::unique_lock<std::mutex> hold(lock);
    while (running > 0) {
      finished.wait_for(hold, progressEvery);
      ticker.tick(handled + skipped);
    }
  }
  for (std::thread& worker : workers) worker.join();
  ticker.tick(handled + skipped, true);
  // Frames left undone with no failure: a signal stopped the workers.
  return {handled, skipped, error, !error && handled + skipped < count};
}

DrawReport drawFramesInOrder(const ParamSequence& seq, FrameRange range,
                             const DrawSettings& settings, const FrameHandler& consume) {
  const std::uint64_t count = frameCount(range);
  struct Slot {
    PixelBuffer buffer;
    bool ready = false;  // drawn, not yet consumed
  };
  // Frame index i is drawn in slot i % depth, which is free once index
  // i - depth has been consumed.
  const auto depth = static_cast<std::uint64_t>(settings.depth);
  std::vector<Slot> slots(static_cast<std::size_t>(std::min(depth, count)));
  for (Slot& slot : slots) {
    if (!resizeBuffer(slot.buffer, settings.width, settings.height)) {
      return {0, 0, allocationError(settings), false};
    }
  }
  std::mutex lock;
  std::condition_variable changed;
  std::uint64_t next = 0, consumed = 0;
  bool stop = false;

  auto work = [&](ParamSequence& own) {
    std::unique_lock<std::mutex> hold(lock);
    while (true) {
      changed.wait(hold, [&] { return stop || next >= count || next < consumed + depth; });
      if (stop || next >= count) return;
      const std::uint64_t at = next++;
      Slot& slot = slots[at % slots.size()];
      hold.unlock();
      drawFrame(own, frameAt(range, at), slot.buffer);
      hold.lock();
      slot.ready = true;
      changed.notify_all();
    }
  };
  std::vector<ParamSequence> sequences(static_cast<std::size_t>(workerCount(settings, count)), seq);
  std::vector<std::thread> workers;
  for (ParamSequence& own : sequences) workers.emplace_back(work, std::ref(own));

  DrawReport report;
  Ticker ticker{settings};
  for (std::uint64_t at = 0; at < count && !report.error; ++at) {
    Slot& slot = slots[at % slots.size()];
    {
      std::unique_lock<std::mutex> hold(lock);
      while (!slot.ready && !interrupted()) {
        changed.wait_for(hold, progressEvery);
        ticker.tick(report.handled);
      }
    }
    if (interrupted()) {
      report.interrupted = true;
      break;
    }
    report.error = handleFrame(consume, frameAt(range, at), slot.buffer);
    if (!report.error) ++report.handled;
    ticker.tick(report.handled);
    std::lock_guard<std::mutex> hold(lock);
    slot.ready = false;
    ++consumed;
    changed.notify_all();
  }
  {
    std::lock_guard<std::mutex> hold(lock);
    stop = true;
    changed.notify_all();
  }
  for (std::thread& worker : workers) worker.join();
  ticker.tick(report.handled, true);
  return report;
}
