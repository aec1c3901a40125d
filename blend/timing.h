#pragma once

#include <cstddef>
#include <cstdint>

// How the morph moves through its keyframes: each keyframe stands still for
// `hold` frames, then blends into the next over `framesPerKey` frames (the
// first of which still shows it). With hold 0 this is the window's timing.
struct MorphTiming {
  int framesPerKey = 100;  // at least 1
  int hold = 0;            // at least 0
};

// Where a position of the cycle falls: keyframe `key` on its way to the next
// (the last to the first), `t` of the way there, 0 <= t < 1; 0 while held.
struct BlendPoint {
  std::size_t key = 0;
  double t = 0;
};

// Frames in one pass through `keyCount` keyframes: keyCount * (framesPerKey + hold).
std::int64_t cycleLength(std::size_t keyCount, const MorphTiming& timing);

// Frame `frame`'s place in the cycle, 0 to cycleLength - 1, in integers: a
// frame past 2^53 has no double of its own to wrap.
std::int64_t frameInCycle(std::int64_t frame, std::size_t keyCount, const MorphTiming& timing);

// The place of `position` in the cycle through `keyCount` keyframes (at
// least one). A position is a frame number or any finite real time between
// frames; it wraps round the cycle both ways, so -1 is the cycle's last
// frame. Without hold, frame F has t = (F mod framesPerKey) / framesPerKey
// in doubles, as the window blends it.
BlendPoint blendPointAt(double position, std::size_t keyCount, const MorphTiming& timing);

// The time that share `share` of `shares` (0 <= share < shares) of frame
// `frame` shows under motion blur: the middle of the share's slice of the
// frame's span [frame - 1/2, frame + 1/2]. One share is the frame itself.
double motionBlurPosition(std::int64_t frame, int share, int shares);
