#pragma once

// Drawing a range of frames of a morph on several threads.
//
// Frame N (N >= 0) is what a fresh viewer renders for its N-th animation
// frame when its window keeps its first size: the blend of frame N mod the
// cycle, drawn from the random source's state after N renders
// (frameRandomState). A frame is a pure function of the sequence, N and the
// size, so any split of a range over threads, runs or machines gives the
// same pictures.
//
// Every worker has its own copy of the sequence, its own buffer and its own
// random state. Drawing stops early when a handler fails (the report says
// why) or when a signal arrives (interrupt.h).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "ifs/sequence.h"
#include "render/pixels.h"

// Frames first, first + step, ... up to last; 0 <= first <= last, step >= 1.
struct FrameRange {
  std::int64_t first = 0;
  std::int64_t last = 0;
  std::int64_t step = 1;
};

// How many frames the range holds.
std::uint64_t frameCount(FrameRange range);

// Takes one drawn frame. Returns why it could not, as the text of an
// "Error: " line; drawing then stops.
using FrameHandler =
    std::function<std::optional<std::string>(std::int64_t frame, const PixelBuffer& pixels)>;

struct DrawSettings {
  int width = 500;
  int height = 500;
  // Worker threads, 1 or more; never more than the frames, and fewer when the
  // system will not start that many.
  int jobs = 1;
  // Called now and then on the calling thread (a few times a second, and
  // once at the end) with the frames handled or skipped so far.
  std::function<void(std::uint64_t)> progress;
  // drawFramesEach: frames for which it returns true are not drawn (they
  // count in `skipped` and in the progress). Called on the workers, so it
  // must be thread-safe.
  std::function<bool(std::int64_t)> skip;
};

struct DrawReport {
  std::uint64_t handled = 0;  // frames drawn and taken by the handler
  std::uint64_t skipped = 0;
  std::optional<std::string> error;  // the first failure; workers start no frame after it
};

// The cores this process may run on (its affinity mask): the default number of jobs.
int usableCores();

// Draws frame `frame` of `seq` into `buffer` (cleared first, at its size).
void drawFrame(ParamSequence& seq, std::int64_t frame, PixelBuffer& buffer);

// Each frame is handed to `handle` on the worker that drew it, as soon as it
// is drawn: frames finish in no particular order and `handle` runs on up to
// `jobs` threads at once. Returns when every worker has finished.
DrawReport drawFramesEach(const ParamSequence& seq, FrameRange range,
                          const DrawSettings& settings, const FrameHandler& handle);

// Frames are drawn on the workers and handed to `consume` one at a time, on
// the calling thread, strictly in frame order. At most one frame more than
// the workers is drawn ahead of the consumer, so memory stays that many
// buffers whatever the range, and workers wait while the consumer is slow.
// `skip` is not used.
DrawReport drawFramesInOrder(const ParamSequence& seq, FrameRange range,
                             const DrawSettings& settings, const FrameHandler& consume);
