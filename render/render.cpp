#include "render/render.h"

#include <cstddef>

#include "render/pair.h"
#include "render/random.h"

namespace {

const ParamList* current = nullptr;

// A map as lane pairs: new (x, y) = (a, b)*x + (c, d)*y + (e, f), which is
// x' = a*x + c*y + e and y' = b*x + d*y + f.
struct PairMap {
  Pair ab, cd, ef;
};

PairMap pairMap(const Param& m) {
  return {makePair(m.a, m.b), makePair(m.c, m.d), makePair(m.e, m.f)};
}

// Plots run a few iterations behind the points they belong to: the word is
// prefetched when its point is found and added to a few iterations later,
// when it is in the cache, so a miss does not stall the chaos game. The sums
// are the same in any order.
constexpr int plotDelay = 8;

}  // namespace

void setCurrent(const ParamList& list) { current = &list; }

std::uint32_t renderChaosGame(const ParamList& list, std::uint32_t state, std::uint32_t* buf,
                              int w, int h) {
  const Pair low = makePair(list.xbnd[0], list.ybnd[0]);
  const Pair span = makePair(list.xbnd[1], list.ybnd[1]) - low;
  const Pair size = makePair(w, h);
  const Pair one = makePair(1, 1);
  // Only the first two maps take part, with equal odds.
  const PairMap maps[2] = {pairMap(list.params[0]), pairMap(list.params[1])};
  constexpr double drawScale = 1.0 / 32768;  // exact: a draw becomes u in [0, 1)

  state = advanceRandom(state);
  const double startX = randomValue(state) * drawScale;
  state = advanceRandom(state);
  const double startY = randomValue(state) * drawScale;
  Pair point = makePair(startX, startY) * span + low;

  std::uint32_t offscreen = 0;  // where plots of points outside the rectangle go
  std::uint32_t* pending[plotDelay];
  for (auto& word : pending) word = &offscreen;

  for (int i = 0; i < iterations; ++i) {
    state = advanceRandom(state);
    // u = value / 32768 is at least 0.5 exactly when the value's bit 14, which
    // is the state's bit 30, is set: pick the map without a branch.
    const PairMap& m = maps[(state >> 30) & 1];
    point = m.ab * bothX(point) + m.cd * bothY(point) + m.ef;

    // Divide by the span, then scale to the buffer. A column counts when its
    // truncated value is above 0 and below w: column 0, row 0 and points on
    // the far edges are not plotted. "1 <= scaled < size" says exactly that,
    // and is false for NaN and infinity, so no out-of-range value is ever
    // converted to an int.
    const Pair scaled = (point - low) / span * size;
    std::uint32_t* word = &offscreen;
    if (within(scaled, one, size)) {
      int column, row;
      truncate(scaled, column, row);
      word = buf + static_cast<std::size_t>(row) * static_cast<std::size_t>(w) + column;
      __builtin_prefetch(word, 1);
    }
    std::uint32_t*& slot = pending[i % plotDelay];
    *slot += hitStep;  // wraps modulo 2^32
    slot = word;
  }
  for (std::uint32_t* word : pending) *word += hitStep;
  return state;
}

void renderIFS(std::uint32_t* buf, int w, int h) {
  setRandomState(renderChaosGame(*current, randomState(), buf, w, h));
}
