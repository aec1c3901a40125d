#include "blend/timing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

TEST(MorphTiming, ACycleIsEveryKeyframesHoldAndTransition) {
  struct Case {
    std::size_t keys;
    MorphTiming timing;
    std::int64_t frames;
  };
  const Case cases[] = {
      {3, {}, 300},  // the window's: 100 frames a transition, no hold
      {3, {10, 5}, 45},
      {1, {1, 0}, 1},
      {2, {100, 25}, 250},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.keys) + " keys, " + std::to_string(c.timing.framesPerKey) + "+" +
                 std::to_string(c.timing.hold));
    EXPECT_EQ(cycleLength(c.keys, c.timing), c.frames);
  }
}

// Three keyframes, 10 frames a transition, each held 5 frames: 45 frames a cycle.
// A keyframe shows on frames 15k .. 15k + 5 (held, then the transition's
// first frame); frames 15k + 6 .. 15k + 14 move towards the next.
TEST(MorphTiming, PositionsFindTheirKeyframeAndFractionWrappingBothWays) {
  const MorphTiming timing{10, 5};
  struct Case {
    double position;
    std::size_t key;
    double t;
  };
  const double justBelowCycle = std::nextafter(45.0, 0.0);
  const Case cases[] = {
      {0, 0, 0},
      {4, 0, 0},    // held
      {5, 0, 0},    // the transition's first frame still shows the keyframe
      {6, 0, 0.1},  // (6 - 5) / 10
      {14, 0, 0.9},
      {14.5, 0, 0.95},
      {15, 1, 0},  // the next keyframe, held
      {20, 1, 0},
      {21, 1, 0.1},
      {44, 2, 0.9},  // the last keyframe on its way back to the first
      {45, 0, 0},    // round again
      {45 * 1000003.0 + 37, 2, 0.2},
      {-1, 2, 0.9},  // the cycle's last frame
      {-0.5, 2, 0.95},
      {-45, 0, 0},
      {-46, 2, 0.9},
      {5.5, 0, 0.05},
      {justBelowCycle, 2, (justBelowCycle - 35) / 10},
      {-1e-300, 0, 0},  // the cycle added to it rounds to the cycle: its start
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("position " + std::to_string(c.position));
    const BlendPoint at = blendPointAt(c.position, 3, timing);
    EXPECT_EQ(at.key, c.key);
    EXPECT_EQ(at.t, c.t);
  }
}

// t is (F mod N) / N in doubles, as the window has it: as (F mod N) * (1/N)
// or F/N - k it would differ in the last bit at some frames.
TEST(MorphTiming, WithoutHoldAFrameHasTheWindowsFraction) {
  for (int framesPerKey : {100, 7, 1}) {
    const MorphTiming timing{framesPerKey, 0};
    for (int frame = 0; frame < 3 * framesPerKey; ++frame) {
      SCOPED_TRACE(std::to_string(framesPerKey) + " frames a key, frame " + std::to_string(frame));
      const BlendPoint at = blendPointAt(frame, 3, timing);
      EXPECT_EQ(at.key, static_cast<std::size_t>(frame / framesPerKey));
      EXPECT_EQ(at.t, static_cast<double>(frame % framesPerKey) / framesPerKey);
    }
  }
}

TEST(MotionBlur, SharesSitAtTheMiddlesOfEqualSlicesOfTheFrame) {
  struct Case {
    std::int64_t frame;
    int shares;
    std::vector<double> positions;
  };
  const Case cases[] = {
      {7, 1, {7}},
      {7, 2, {6.75, 7.25}},
      {7, 3, {7 - 1.0 / 3, 7, 7 + 1.0 / 3}},
      {0, 4, {-0.375, -0.125, 0.125, 0.375}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("frame " + std::to_string(c.frame) + ", " + std::to_string(c.shares) + " shares");
    std::vector<double> got;
    for (int i = 0; i < c.shares; ++i) got.push_back(motionBlurPosition(c.frame, i, c.shares));
    ASSERT_EQ(got.size(), c.positions.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.positions[i], 1e-15);
  }
}

}  // namespace
