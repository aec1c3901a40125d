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
// The workers share the sequence, which none of them changes; each has its
// own blend, buffer and random state, so memory grows with the picture and
// the jobs, not with the list times the jobs. Drawing stops early when a handler fails (the report says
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
  // once at the end) with the frames handled and those skipped so far.
  std::function<void(std::uint64_t handled, std::uint64_t skipped)> progress;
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


// What one worker holds for a frame of width x height: its pixel words and
// the compressed picture, at worst as large as the rows.
std::uint64_t frameMemory(int width, int height);

// The jobs, from 1 to `jobs`, whose frames fit in `usable` bytes; 0 when not
// even one does.
int jobsThatFit(int jobs, std::uint64_t perFrame, std::uint64_t usable);

// Draws frame `frame` of `seq` into `buffer` (cleared first, at its size),
// blending its set into `blend` (a copy of seq.current, one a thread).
void drawFrame(const ParamSequence& seq, ParamList& blend, std::int64_t frame, PixelBuffer& buffer);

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
