#include "render/render.h"

#include <cstddef>

#include "render/random.h"

namespace {
const ParamList* current = nullptr;
}  // namespace

void setCurrent(const ParamList& list) { current = &list; }

void renderIFS(std::uint32_t* buf, int w, int h) {
  const ParamList& list = *current;
  const double x0 = list.xbnd[0], x1 = list.xbnd[1];
  const double y0 = list.ybnd[0], y1 = list.ybnd[1];
  const double spanx = x1 - x0, spany = y1 - y0;
  const double fw = w, fh = h;
  // Only the first two maps take part, with equal odds.
  const Param maps[2] = {list.params[0], list.params[1]};
  constexpr double drawScale = 1.0 / 32768;  // exact: a draw becomes u in [0, 1)

  // A local copy of the generator: a global word could alias the buffer and
  // force a store and a reload on every plot.
  std::uint32_t state = randomState();
  state = advanceRandom(state);
  double x = randomValue(state) * drawScale * spanx + x0;
  state = advanceRandom(state);
  double y = randomValue(state) * drawScale * spany + y0;

  for (int i = 0; i < iterations; ++i) {
    state = advanceRandom(state);
    // u = value / 32768 is at least 0.5 exactly when the value's bit 14, which
    // is the state's bit 30, is set: pick the map without a branch.
    const Param& m = maps[(state >> 30) & 1];
    const double nx = m.a * x + m.c * y + m.e;
    const double ny = m.b * x + m.d * y + m.f;
    // Divide by the span, then scale to the buffer. A column counts when its
    // truncated value is above 0 and below w: column 0, row 0 and points on
    // the far edges are not plotted. "1 <= fx < w" says exactly that, and is
    // false for NaN and infinity, so no out-of-range value is ever converted.
    const double fx = (nx - x0) / spanx * fw;
    const double fy = (ny - y0) / spany * fh;
    if (fx >= 1 && fx < fw && fy >= 1 && fy < fh) {
      buf[static_cast<std::size_t>(fy) * static_cast<std::size_t>(w) +
          static_cast<std::size_t>(fx)] += hitStep;  // wraps modulo 2^32
    }
    x = nx;
    y = ny;
  }
  setRandomState(state);
}
