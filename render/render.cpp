#include "render/render.h"

#include <cstddef>

#include "render/landing.h"
#include "render/random.h"

namespace {

const ParamList* current = nullptr;

// A map's six coefficients in a line of the cache of their own, so that the
// map's address is the chosen bit shifted into place.
struct alignas(64) Map {
  double a, b, c, d, e, f;
};

Map mapOf(const Param& p) { return {p.a, p.b, p.c, p.d, p.e, p.f}; }

// The loop of renderChaosGame from the start point on, for buffers of at
// least one word. Plots run plotDelay iterations behind the points they
// belong to, through `queue`: by the time a plot's turn comes its address is
// long known, so the load of its word starts at once and a cache miss has
// time to resolve before it holds up the chain. The sums are the same in any
// order. `queue[i & mask]` is the word plotted at iteration i: a ring of
// plotDelay entries (mask plotDelay - 1), or the caller's hit list (mask all
// ones), which then keeps the word of every iteration.
template <typename Index>
void chaosGame(const ParamList& list, std::uint32_t& state, double x, double y,
               std::uint32_t* buf, int w, int h, Index* queue, std::size_t mask) {
  const double x0 = list.xbnd[0], y0 = list.ybnd[0];
  const Scale scale = makeScale(x0, y0, list.xbnd[1] - x0, list.ybnd[1] - y0, w, h);
  // Only the first two maps take part, with equal odds.
  const Map maps[2] = {mapOf(list.params[0]), mapOf(list.params[1])};
  // A point that lands nowhere is plotted on word 0, which no hit reaches
  // (column 0 is never plotted), and so are the queue's first entries; the
  // word is put back afterwards. Every iteration does the same work, with no
  // branch.
  const std::uint32_t first = buf[0];
  for (int i = 0; i < plotDelay; ++i) queue[i] = 0;

  for (int i = 0; i < iterations; ++i) {
    state = advanceRandom(state);
    const Map& m = maps[chosenMap(state)];
    // The chain that bounds the loop: each point needs the one before. What
    // follows only reads the new point, off the chain.
    const double nx = m.a * x + m.c * y + m.e;
    const double ny = m.b * x + m.d * y + m.f;
    x = nx;
    y = ny;

    buf[queue[i & mask]] += hitStep;  // wraps modulo 2^32
    queue[(i + plotDelay) & mask] = static_cast<Index>(land(scale, nx, ny));
  }
  for (int i = iterations; i < iterations + plotDelay; ++i) buf[queue[i & mask]] += hitStep;
  buf[0] = first;
}

}  // namespace

void setCurrent(const ParamList& list) { current = &list; }

Point startPoint(const ParamList& list, std::uint32_t& state) {
  const double x0 = list.xbnd[0], y0 = list.ybnd[0];
  constexpr double drawScale = 1.0 / 32768;  // exact: a draw becomes u in [0, 1)
  state = advanceRandom(state);
  const double x = randomValue(state) * drawScale * (list.xbnd[1] - x0) + x0;
  state = advanceRandom(state);
  return {x, randomValue(state) * drawScale * (list.ybnd[1] - y0) + y0};
}

std::uint32_t frameRandomState(std::uint64_t frame) {
  // The product wraps modulo 2^64, a multiple of the period, so it stays exact.
  return skipRandom(freshRandomState, frame * static_cast<std::uint64_t>(drawsPerRender));
}

std::uint32_t renderChaosGame(const ParamList& list, std::uint32_t state, std::uint32_t* buf,
                              int w, int h, HitList* hits) {
  const auto [x, y] = startPoint(list, state);
  if (w == 0 || h == 0) {  // nothing to plot; the draws are taken all the same
    for (int i = 0; i < iterations; ++i) state = advanceRandom(state);
  } else if (hits) {
    chaosGame(list, state, x, y, buf, w, h, hits->words.data() + hits->count, ~std::size_t{0});
    hits->count += notesPerRender;
  } else {
    std::size_t ring[plotDelay];
    chaosGame(list, state, x, y, buf, w, h, ring, plotDelay - 1);
  }
  return state;
}

void renderIFS(std::uint32_t* buf, int w, int h) {
  setRandomState(renderChaosGame(*current, randomState(), buf, w, h));
}

void renderIFS(PixelBuffer& buffer) {
  HitList* hits = nullptr;
  if (notesHits(buffer)) {
    hits = &buffer.hits;
    if (hits->words.size() < hits->count + notesPerRender) {
      hits->words.resize(hits->count + notesPerRender);
    }
  }
  setRandomState(renderChaosGame(*current, randomState(), buffer.data.data(), buffer.dataw,
                                 buffer.datah, hits));
}
