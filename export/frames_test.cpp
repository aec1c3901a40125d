/*
 * Draws frames of a two-key morph through drawFramesEach, drawFramesInOrder and drawFrame, and
 * compares their pixel words with reference pictures made by other routes through the renderer.
 * Handlers made by Seen collect what is handed out, on whichever thread calls them. The remaining
 * tests check how failures, skipped frames and an impossible size reach the report.
 */
#include "export/frames.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "keyframes/keyframes.h"
#include "render/pixels.h"
#include "render/random.h"
#include "render/render.h"
#include "testsupport/temp_files.h"

namespace {

constexpr int width = 61, height = 47;  // odd, so rows and columns cannot be swapped unseen

// The Heighway dragon blending into the Levy C curve and back: 200 frames a
// cycle, pictures that depend on every random draw.
ParamSequence dragonAndCurve() {
  const auto dir = freshTempDir();
  writeFile(dir, "dragon.ifs", "1 .5 .5 -.5 .5 0 0 .5\n2 -.5 .5 -.5 -.5 1 0 .5\n0 -.5 -.5 1 1.5\n");
  writeFile(dir, "curve.ifs", "1 .5 .5 -.5 .5 0 0 .5\n2 .5 -.5 .5 .5 .5 .5 .5\n0 -.25 -.5 1 1.5\n");
  writeFile(dir, "list.txt", "dragon.ifs\ncurve.ifs\n");
  ParamSequence seq;
  EXPECT_TRUE(loadKeyframes(dir.string(), "list.txt", seq));
  return seq;
}

// What the window shows, frame after frame: clear, render with the process's
// random source, move the morph on.
std::vector<std::vector<std::uint32_t>> windowFrames(ParamSequence seq, int count) {
  // Frame N must start from the random state left by N renders, so the source is reset once here
  // and not between frames.
  resetRandom();
  std::vector<std::vector<std::uint32_t>> frames;
  std::vector<std::uint32_t> buf(static_cast<std::size_t>(width) * height);
  setCurrent(currentParams(seq));
  for (int frame = 0; frame < count; ++frame) {
    std::fill(buf.begin(), buf.end(), 0u);
    renderIFS(buf.data(), width, height);
    frames.push_back(buf);
    // Stepping comes after the picture is kept, so index 0 is the morph before any step. seq is a
    // copy, so the caller's sequence does not move.
    stepSequence(seq);
    setCurrent(currentParams(seq));
  }
  return frames;
}

// Leaves progress and skip empty, so no frame is passed over unless a test sets them.
DrawSettings settingsFor(int jobs) {
  DrawSettings settings;
  settings.width = width;
  settings.height = height;
  settings.jobs = jobs;
  return settings;
}

// Everything a handler was given, kept by frame number.
struct Seen {
  std::mutex lock;
  std::map<std::int64_t, std::vector<std::uint32_t>> frames;
  std::vector<std::int64_t> order;
  std::set<const PixelBuffer*> buffers;

  // The returned function holds this object's address, so the Seen must outlive the drawing.
  // Frames are 0 or more, so the default failAt matches none.
  FrameHandler handler(std::int64_t failAt = -1) {
    return [this, failAt](std::int64_t frame, const PixelBuffer& pixels) -> std::optional<std::string> {
      std::lock_guard<std::mutex> hold(lock);
      if (frame == failAt) return "no room at frame " + std::to_string(frame);
      // A copy, because a later frame may be drawn into the same buffer.
      frames[frame] = pixels.data;
      order.push_back(frame);
      buffers.insert(&pixels);
      return std::nullopt;
    };
  }
};

TEST(DrawFrames, EveryWayOfDrawingGivesTheWindowsFrames) {
  const ParamSequence seq = dragonAndCurve();
  const auto window = windowFrames(seq, 260);  // past the end of the 200-frame cycle
  struct Case {
    bool inOrder;
    int jobs;
    FrameRange range;
  };
  // 195 to 205 crosses the end of the cycle at 200, and 250 alone leaves 8 jobs with one worker. 7
  // to 9 has fewer frames than jobs: 3 workers would want 4 buffers, but 3 frames need only 3.
  const Case cases[] = {
      {false, 1, {0, 259}},   {false, 8, {0, 259}},  {false, 3, {195, 205}},
      {false, 8, {250, 250}}, {true, 1, {0, 259}},   {true, 8, {0, 259}},
      {true, 4, {190, 259}},  {true, 8, {7, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE((c.inOrder ? "in order, " : "each, ") + std::to_string(c.jobs) + " jobs, from " +
                 std::to_string(c.range.first));
    Seen seen;
    const DrawReport report = c.inOrder
                                  ? drawFramesInOrder(seq, c.range, settingsFor(c.jobs), seen.handler())
                                  : drawFramesEach(seq, c.range, settingsFor(c.jobs), seen.handler());
    const auto count = static_cast<std::uint64_t>(c.range.last - c.range.first + 1);
    EXPECT_EQ(report.handled, count);
    EXPECT_FALSE(report.error);
    // The map holds a frame once however often it comes, so with handled equal to count this also
    // shows that none was handed over twice.
    ASSERT_EQ(seen.frames.size(), count);
    for (const auto& [frame, words] : seen.frames) {
      ASSERT_EQ(words, window[static_cast<std::size_t>(frame)]) << "frame " << frame;
    }
    if (c.inOrder) {
      std::vector<std::int64_t> expected;
      for (std::int64_t f = c.range.first; f <= c.range.last; ++f) expected.push_back(f);
      EXPECT_EQ(seen.order, expected);
      // One buffer a worker and one for the consumer, so that every worker
      // can draw while a frame is consumed; no more are drawn ahead.
      const auto workers = std::min<std::uint64_t>(static_cast<std::uint64_t>(c.jobs), count);
      EXPECT_EQ(seen.buffers.size(), std::min(workers + 1, count));
    }
  }
}

TEST(DrawFrames, AFailingHandlerStopsTheDrawing) {
  const ParamSequence seq = dragonAndCurve();
  for (const bool inOrder : {false, true}) {
    SCOPED_TRACE(inOrder ? "in order" : "each");
    Seen seen;
    // Frames 10 to 19 are taken before the failure at 20, hence 10 handled. In order, the single
    // worker may already have drawn frame 21 into the second buffer, but it is not handed over.
    const FrameRange range{10, 999};
    const DrawReport report = inOrder ? drawFramesInOrder(seq, range, settingsFor(1), seen.handler(20))
                                      : drawFramesEach(seq, range, settingsFor(1), seen.handler(20));
    ASSERT_TRUE(report.error);
    EXPECT_EQ(*report.error, "no room at frame 20");
    EXPECT_EQ(report.handled, 10u);
    ASSERT_FALSE(seen.order.empty());
    EXPECT_EQ(seen.order.back(), 19);  // one worker: nothing after the failure
  }
}

TEST(DrawFrames, AHandlerOutOfMemoryFailsLikeAnyOther) {
  const ParamSequence seq = dragonAndCurve();
  const FrameHandler runsOut = [](std::int64_t frame, const PixelBuffer&) -> std::optional<std::string> {
    // Thrown on a worker in drawFramesEach, where an exception leaving the thread would end the
    // whole test program.
    if (frame == 20) throw std::bad_alloc();
    return std::nullopt;
  };
  for (const bool inOrder : {false, true}) {
    SCOPED_TRACE(inOrder ? "in order" : "each");
    const DrawReport report = inOrder ? drawFramesInOrder(seq, {10, 999}, settingsFor(1), runsOut)
                                      : drawFramesEach(seq, {10, 999}, settingsFor(1), runsOut);
    EXPECT_EQ(report.error, "out of memory while writing frame 20");
    EXPECT_EQ(report.handled, 10u);
  }
}

TEST(DrawFrames, SkippedFramesAreNotDrawn) {
  const ParamSequence seq = dragonAndCurve();
  DrawSettings settings = settingsFor(4);
  settings.skip = [](std::int64_t frame) { return frame % 3 == 0; };
  // The progress hears the drawn and the skipped apart, for a rate of drawn frames only.
  std::uint64_t drawn = 0, passed = 0;
  // Runs on the calling thread, so the captured counts need no lock. The last call comes after the
  // workers are joined, so the counts end at the totals.
  settings.progress = [&](std::uint64_t handled, std::uint64_t skipped) {
    EXPECT_GE(handled, drawn);
    EXPECT_GE(skipped, passed);
    drawn = handled;
    passed = skipped;
  };
  Seen seen;
  const DrawReport report = drawFramesEach(seq, {0, 29}, settings, seen.handler());
  EXPECT_EQ(report.skipped, 10u);
  EXPECT_EQ(report.handled, 20u);
  EXPECT_EQ(drawn, 20u);
  EXPECT_EQ(passed, 10u);
  for (const auto& [frame, words] : seen.frames) EXPECT_NE(frame % 3, 0);
  EXPECT_EQ(seen.frames.size(), 20u);
}

TEST(DrawFrames, ASizeThatCannotBeHadIsAnError) {
  const ParamSequence seq = dragonAndCurve();
  DrawSettings settings = settingsFor(2);
  // resizeBuffer refuses this size. In order, that happens before a thread starts; otherwise each
  // worker that meets it reports a failure, the first is kept, and the stop flag is set before its
  // drawing loop begins.
  settings.width = settings.height = -1;
  for (const bool inOrder : {false, true}) {
    Seen seen;
    const DrawReport report = inOrder ? drawFramesInOrder(seq, {0, 5}, settings, seen.handler())
                                      : drawFramesEach(seq, {0, 5}, settings, seen.handler());
    ASSERT_TRUE(report.error);
    EXPECT_EQ(*report.error, "cannot allocate a frame of -1 x -1");
    EXPECT_TRUE(seen.frames.empty());
  }
}

TEST(DrawFrame, FarFramesUseTheirOwnDrawsAndTheirBlend) {
  ParamSequence seq = dragonAndCurve();
  struct Case {
    std::int64_t frame;
    std::int64_t blend;  // frame mod 200
  };
  // 2^31 - 1 and 2^40 + 7, and the largest frame there is
  const Case cases[] = {{2147483647, 47}, {1099511627783, 183}, {9223372036854775807, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frame);
    PixelBuffer drawn;
    resizeBuffer(drawn, width, height);
    drawFrame(seq, seq.current, c.frame, drawn);

    ParamSequence plain = seq;
    // Steps one frame at a time from 0 to the blend, so the expected picture does not rest on
    // drawFrame's direct jump to a far frame.
    setSequenceFrame(plain, 0);
    while (plain.frame != c.blend) stepSequence(plain);
    std::vector<std::uint32_t> expected(drawn.data.size(), 0);
    // The random state is moved on by 65537 draws for each earlier frame. For the largest frame
    // the product wraps modulo 2^64 to 2^63 - 65537; the cast comes first because a signed product
    // would overflow.
    renderChaosGame(currentParams(plain), skipRandom(freshRandomState, static_cast<std::uint64_t>(c.frame) * 65537),
                    expected.data(), width, height);
    EXPECT_EQ(drawn.data, expected);
  }
}

}  // namespace
