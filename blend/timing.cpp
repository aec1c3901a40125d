#include "blend/timing.h"

#include <cmath>

std::int64_t cycleLength(std::size_t keyCount, const MorphTiming& timing) {
  return static_cast<std::int64_t>(keyCount) *
         (static_cast<std::int64_t>(timing.framesPerKey) + timing.hold);
}

std::int64_t frameInCycle(std::int64_t frame, std::size_t keyCount, const MorphTiming& timing) {
  const std::int64_t cycle = cycleLength(keyCount, timing);
  const std::int64_t at = frame % cycle;
  return at < 0 ? at + cycle : at;
}

BlendPoint blendPointAt(double position, std::size_t keyCount, const MorphTiming& timing) {
  const double cycle = static_cast<double>(cycleLength(keyCount, timing));
  // fmod is exact; only adding the cycle to a tiny negative rest can round
  // up to the cycle itself, which is the cycle's start.
  double at = std::fmod(position, cycle);
  if (at < 0) at += cycle;
  if (at >= cycle) at = 0;

  // Whole multiples of a whole stretch below 2^53: the quotient of a double
  // below k stretches never rounds up to k, and both differences are exact,
  // so key < keyCount and t < 1 need no correction.
  const double stretch = static_cast<double>(timing.framesPerKey) + timing.hold;
  const auto key = static_cast<std::size_t>(at / stretch);
  const double into = at - static_cast<double>(key) * stretch;
  if (into <= timing.hold) return BlendPoint{key, 0};
  return BlendPoint{key, (into - timing.hold) / timing.framesPerKey};
}

double motionBlurPosition(std::int64_t frame, int share, int shares) {
  return static_cast<double>(frame) - 0.5 + (share + 0.5) / shares;
}
