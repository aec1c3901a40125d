#include "ifs/sequence.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "testsupport/temp_files.h"

namespace {

// A keyframe whose first map's e is `e`.
std::string keyframe(double e, int extraMaps = 0) {
  std::string text = "1 0.5 0 0 0.5 " + std::to_string(e) + " 0 0.5\n2 0.5 0 0 0.5 0.5 0.25 0.5\n";
  for (int i = 0; i < extraMaps; ++i) text += "3 1 1 1 1 1 1 1\n";
  return text + "0 -1 -2 1 2\n";
}

ParamSequence sequenceOf(const std::vector<std::string>& texts) {
  const auto dir = freshTempDir();
  std::vector<std::string> names;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    names.push_back(writeFile(dir, "key" + std::to_string(i) + ".ifs", texts[i]));
  }
  ParamSequence seq = newParamSequence();
  const auto error = initParamSequence(seq, names, 100);
  EXPECT_FALSE(error) << error->path << ": " << error->reason;
  return seq;
}

// Steps on to `frame` (never more than 1000 steps) and blends it.
double eAtFrame(ParamSequence& seq, int frame) {
  for (int steps = 0; seq.frame != frame && steps < 1000; ++steps) stepSequence(seq);
  if (seq.frame != frame) {
    ADD_FAILURE() << "frame " << frame << " never reached";
    return NAN;
  }
  return currentParams(seq).params[0].e;
}

TEST(ParamSequence, BlendsTwoKeyframesAndWrapsBackToTheFirst) {
  ParamSequence seq = sequenceOf({keyframe(0), keyframe(1)});
  struct Case {
    int frame;
    double e;
  };
  const Case cases[] = {
      {0, 0},
      {50, 0.5},
      {100, 1},
      {150, 0.5},  // blending back towards the first
      // 1 * (1 - 0.99) + 0 * 0.99 in doubles, worked out beforehand: not 0.01
      {199, 0.010000000000000009},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("frame " + std::to_string(c.frame));
    EXPECT_EQ(eAtFrame(seq, c.frame), c.e);
  }
  stepSequence(seq);
  EXPECT_EQ(seq.frame, 0);
  EXPECT_EQ(currentParams(seq).params[0].e, 0);
}

// Keyframes with e = 0, 1 and 4, 100 frames each. The values are
// A * (1 - t) + B * t with t = (frame mod 100) / 100, worked out in doubles
// beforehand; t as frame mod 100 * 0.01, as frame / 100 - k, or in float
// gives another last bit at frame 57 or 257.
TEST(ParamSequence, EachFrameBlendsItsKeyframeIntoTheNextByItsPlaceInTheTransition) {
  ParamSequence seq = sequenceOf({keyframe(0), keyframe(1), keyframe(4)});
  std::vector<double> e;
  for (int frame = 0; frame < 300; ++frame) {
    EXPECT_EQ(seq.frame, frame);
    e.push_back(currentParams(seq).params[0].e);
    stepSequence(seq);
  }
  EXPECT_EQ(seq.frame, 0);  // 3 keyframes x 100 frames, then round again
  struct Case {
    int frame;
    double e;
  };
  const Case cases[] = {
      {0, 0},
      {57, 0.57},
      {99, 0.99},
      {100, 1},  // the second keyframe itself
      {157, 2.71},
      {199, 3.9699999999999998},
      {200, 4},
      {250, 2},  // the last keyframe blends into the first
      {257, 1.7200000000000002},
      {299, 0.040000000000000036},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("frame " + std::to_string(c.frame));
    EXPECT_EQ(e[c.frame], c.e);
  }
}

TEST(ParamSequence, OneKeyframeStaysWithinOneUlpOfItself) {
  ParamSequence seq = sequenceOf({keyframe(0.3)});
  const ParamList key = seq.keys[0];
  for (int frame = 0; frame < 100; ++frame) {
    const ParamList& cur = currentParams(seq);
    for (int i = 0; i < 2; ++i) {
      const double fields[] = {cur.params[i].a, cur.params[i].e, cur.params[i].f};
      const double want[] = {key.params[i].a, key.params[i].e, key.params[i].f};
      for (int j = 0; j < 3; ++j) {
        if (frame == 0) {
          EXPECT_EQ(fields[j], want[j]);
        } else {
          EXPECT_LE(std::fabs(fields[j] - want[j]), std::fabs(std::nextafter(want[j], 2.0) - want[j]));
        }
      }
    }
    stepSequence(seq);
  }
  EXPECT_EQ(seq.frame, 0);
}

TEST(ParamSequence, CurrentKeepsTheFirstFilesMapCount) {
  // The first keyframe's third map blends towards the zeros the second lacks.
  ParamSequence seq = sequenceOf({keyframe(0, 1), keyframe(1)});
  EXPECT_EQ(seq.current.count, 3);
  EXPECT_EQ(eAtFrame(seq, 50), 0.5);
  EXPECT_EQ(seq.current.count, 3);
  EXPECT_EQ(seq.current.params[2].a, 0.5);
  // From the second keyframe into the first only two maps are blended: the
  // third keeps what the last blend left in it.
  EXPECT_EQ(eAtFrame(seq, 150), 0.5);
  EXPECT_EQ(seq.current.params[2].a, 0.5);
  EXPECT_EQ(seq.current.count, 3);
}

TEST(ParamSequence, JumpsToAnyFrameOfAnEndlessRun) {
  ParamSequence seq = sequenceOf({keyframe(0), keyframe(1)});
  EXPECT_EQ(cycleLength(seq), 200);
  struct Case {
    std::uint64_t frame;
    std::int64_t within;  // frame mod 200, worked out by hand
    double e;
  };
  const Case cases[] = {
      {150, 150, 0.5},
      {250, 50, 0.5},
      {2147483647, 47, 0.47},           // 2^31 - 1 = 10737418 * 200 + 47
      {1099511627776 + 150, 126, 0.74},  // 2^40 = 5497558138 * 200 + 176
      {18446744073709551615u, 15, 0.15},  // 2^64 - 1 = ... * 200 + 15
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("frame " + std::to_string(c.frame));
    setSequenceFrame(seq, c.frame);
    EXPECT_EQ(seq.frame, c.within);
    EXPECT_DOUBLE_EQ(currentParams(seq).params[0].e, c.e);
  }
  setSequenceFrame(seq, 199);
  stepSequence(seq);
  EXPECT_EQ(seq.frame, 0);
}

TEST(ParamSequence, StopsAtTheFirstRefusedKeyframe) {
  const auto dir = freshTempDir();
  const std::vector<std::string> names = {writeFile(dir, "good.ifs", keyframe(0)),
                                          writeFile(dir, "bad.ifs", "1 2 3\n"),
                                          (dir / "missing.ifs").string()};
  ParamSequence seq = newParamSequence();
  const auto error = initParamSequence(seq, names, 100);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->path, names[1]);
  EXPECT_EQ(error->line, 1);
  EXPECT_EQ(error->reason, "no bounds entry: the file ends after 1 map");
}

}  // namespace
