#include "blend/blend.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <queue>
#include <vector>

namespace {

using Curve = BlendOptions::Curve;

constexpr double pi = 3.14159265358979323846;

// The numbers a group (one map, or one side of the rectangle) is blended in,
// for the four keyframes of the chain around the transition: the one
// before, its two ends, and the one after.
template <std::size_t n>
using Chain = std::array<std::array<double, n>, 4>;

template <std::size_t n>
std::array<double, n> follow(const Chain<n>& chain, double t, Curve curve) {
  // s * A + t * B as the window has it, so that linear and linear is its blend bit for bit.
  const double s = 1.0 - t;
  std::array<double, n> out{};
  for (std::size_t i = 0; i < n; ++i) {
    out[i] = curve == Curve::linear
                 ? chain[1][i] * s + chain[2][i] * t
                 : catmullRom(chain[0][i], chain[1][i], chain[2][i], chain[3][i], t);
  }
  return out;
}

bool sameSign(double a, double b) { return (a > 0 && b > 0) || (a < 0 && b < 0); }

template <std::size_t n>
bool allFinite(const std::array<double, n>& terms) {
  for (double v : terms) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

// The chain in polar terms, if the transition's two ends have sizes
// (determinants or widths) of one sign; false when it must be linear. An
// outer keyframe of the other sign has no polar terms of this kind: it is
// put on the line through the two ends, as the open end of a curve is.
// With `angle`, term 0 is an angle, unwrapped along the chain so that each
// step takes the shorter arc.
template <std::size_t n, class Terms>
bool polarChain(Chain<n>& chain, const std::array<double, 4>& sizes, bool angle, Terms terms) {
  if (!sameSign(sizes[1], sizes[2])) return false;
  chain[1] = terms(1);
  chain[2] = terms(2);
  // A map so near to singular that its logarithm overflows is blended linearly.
  if (!allFinite(chain[1]) || !allFinite(chain[2])) return false;
  auto unwrap = [angle](std::array<double, n>& point, double from) {
    if (angle) point[0] = from + std::remainder(point[0] - from, 2 * pi);
  };
  unwrap(chain[2], chain[1][0]);
  auto outer = [&](std::size_t at, std::size_t end, std::size_t other) {
    if (sameSign(sizes[at], sizes[end])) {
      chain[at] = terms(at);
      unwrap(chain[at], chain[end][0]);
      if (allFinite(chain[at])) return;
    }
    for (std::size_t i = 0; i < n; ++i) chain[at][i] = 2 * chain[end][i] - chain[other][i];
  };
  outer(0, 1, 2);
  outer(3, 2, 1);
  return true;
}

// A symmetric 2x2 matrix [[xx, xy], [xy, yy]].
struct Symmetric {
  double xx, xy, yy;
};

// Both work on S = m*I + D with D = [[h, q], [q, -h]] traceless, D^2 = r^2*I:
// then f(S) = (f(m + r) + f(m - r))/2 * I + (f(m + r) - f(m - r))/(2r) * D,
// the eigen-decomposition in closed form, with no division by a small gap
// between the eigenvalues.

// log S of a symmetric positive definite S whose determinant is `det`.
Symmetric logOf(const Symmetric& s, double det) {
  const double m = (s.xx + s.yy) / 2, h = (s.xx - s.yy) / 2, r = std::hypot(h, s.xy);
  // log(m + r) - log(m - r) = 2 atanh(r / m); its limit over 2r is 1/m.
  const double k = r > 0 ? std::atanh(r / m) / r : 1 / m;
  const double mean = std::log(det) / 2;
  return {mean + k * h, k * s.xy, mean - k * h};
}

Symmetric expOf(const Symmetric& l) {
  const double m = (l.xx + l.yy) / 2, h = (l.xx - l.yy) / 2, r = std::hypot(h, l.xy);
  const double scale = std::exp(m);
  const double c = scale * std::cosh(r), k = scale * (r > 0 ? std::sinh(r) / r : 1);
  return {c + k * h, k * l.xy, c - k * h};
}

// A map in polar terms: theta, log S (xx, xy, yy), e, f, p. With `mirrored`
// (a negative determinant) M = M' * diag(1, -1) and M' is split instead.
std::array<double, 7> polarTerms(const Param& m, bool mirrored) {
  const double c = mirrored ? -m.c : m.c, d = mirrored ? -m.d : m.d;
  const double theta = std::atan2(m.b - c, m.a + d);
  const double cs = std::cos(theta), sn = std::sin(theta);
  // S = R(-theta) * M', symmetric by the choice of theta (its corners
  // cs c + sn d and cs b - sn a are equal).
  const Symmetric s{cs * m.a + sn * m.b, cs * c + sn * d, cs * d - sn * c};
  const Symmetric l = logOf(s, std::fabs(determinant(m)));
  return {theta, l.xx, l.xy, l.yy, m.e, m.f, m.p};
}

Param fromPolar(const std::array<double, 7>& v, bool mirrored) {
  const Symmetric s = expOf({v[1], v[2], v[3]});
  const double cs = std::cos(v[0]), sn = std::sin(v[0]);
  // M' = R(theta) * S, then M = M' * diag(1, -1) for a mirror.
  const double a = cs * s.xx - sn * s.xy, b = sn * s.xx + cs * s.xy;
  const double c = cs * s.xy - sn * s.yy, d = sn * s.xy + cs * s.yy;
  return Param{a, b, mirrored ? -c : c, mirrored ? -d : d, v[4], v[5], v[6]};
}

Param blendMap(const std::array<const Param*, 4>& keys, double t, const BlendOptions& options) {
  if (options.kind == BlendOptions::Kind::polar) {
    std::array<double, 4> dets{};
    for (std::size_t j = 0; j < 4; ++j) dets[j] = determinant(*keys[j]);
    const bool mirrored = dets[1] < 0;
    Chain<7> chain{};
    if (polarChain(chain, dets, true,
                   [&](std::size_t j) { return polarTerms(*keys[j], mirrored); })) {
      return fromPolar(follow(chain, t, options.curve), mirrored);
    }
  }
  Chain<7> chain{};
  for (std::size_t j = 0; j < 4; ++j) {
    const Param& m = *keys[j];
    chain[j] = {m.a, m.b, m.c, m.d, m.e, m.f, m.p};
  }
  const auto v = follow(chain, t, options.curve);
  return Param{v[0], v[1], v[2], v[3], v[4], v[5], v[6]};
}

// One side of the rectangle, low and high: under polar its centre and the
// logarithm of its size, so that a zoom runs at one speed on a log scale.
void blendSide(double out[2], const std::array<const double*, 4>& keys, double t,
               const BlendOptions& options) {
  if (options.kind == BlendOptions::Kind::polar) {
    std::array<double, 4> sizes{};
    for (std::size_t j = 0; j < 4; ++j) sizes[j] = keys[j][1] - keys[j][0];
    const double sign = sizes[1] < 0 ? -1 : 1;
    Chain<2> chain{};
    const auto terms = [&](std::size_t j) {
      return std::array<double, 2>{(keys[j][0] + keys[j][1]) / 2, std::log(std::fabs(sizes[j]))};
    };
    if (polarChain(chain, sizes, false, terms)) {
      const auto v = follow(chain, t, options.curve);
      const double half = sign * std::exp(v[1]) / 2;
      out[0] = v[0] - half;
      out[1] = v[0] + half;
      return;
    }
  }
  Chain<2> chain{};
  for (std::size_t j = 0; j < 4; ++j) chain[j] = {keys[j][0], keys[j][1]};
  const auto v = follow(chain, t, options.curve);
  out[0] = v[0];
  out[1] = v[1];
}

// Pieces of the attractor split until each is below this share of it, or
// there are this many.
constexpr double finestPiece = 1e-3;
constexpr std::size_t mostPieces = std::size_t{1} << 16;

// A composition of maps: x' = a x + c y + e, y' = b x + d y + f, and how
// much it can stretch (its Frobenius norm, at least its largest).
struct Piece {
  Param m;
  double size;
  bool operator<(const Piece& other) const { return size < other.size; }
};

Param compose(const Param& outer, const Param& inner) {
  return Param{outer.a * inner.a + outer.c * inner.b, outer.b * inner.a + outer.d * inner.b,
               outer.a * inner.c + outer.c * inner.d, outer.b * inner.c + outer.d * inner.d,
               outer.a * inner.e + outer.c * inner.f + outer.e, outer.b * inner.e + outer.d * inner.f + outer.f, 0};
}

double stretchOf(const Param& m) { return std::sqrt(m.a * m.a + m.b * m.b + m.c * m.c + m.d * m.d); }

// The most room past the attractor's box that widening leaves, in units of
// the box's size: enough for the picture's filter at any size.
constexpr double widestMargin = 0.05;

// Widens one axis of the blended rectangle `out` to hold the blended set's
// attractor box `box` with the margins each keyframe leaves round its own
// (in units of its box's size, at most widestMargin, blended as the maps
// are): a turn or a stretch mid-way that grows the set past the rectangle
// widens it, and one that fits is left as it is. At a keyframe the margins
// lie within its own rectangle, so the morph has no jump there. Only
// between keyframes that show their whole attractor on that axis: one that
// shows a detail of it zooms as its rectangles say.
void widenSide(double out[2], const std::array<const double*, 4>& rects, const std::array<const double*, 4>& boxes,
               const double* box, double t, const BlendOptions& options) {
  Chain<2> chain{};
  for (std::size_t j = 0; j < 4; ++j) {
    const double size = boxes[j][1] - boxes[j][0];
    const double rect = rects[j][1] - rects[j][0];
    // A flat attractor (a line) gives no scale on that axis; a mirrored rectangle is left as it is.
    if (!(size > 1e-9 * std::fabs(rect)) || !(rect > 0)) return;
    const double low = (boxes[j][0] - rects[j][0]) / size, high = (rects[j][1] - boxes[j][1]) / size;
    // A transition from or to a detail of a set (a zoom) is the rectangles' own.
    if ((j == 1 || j == 2) && (low < 0 || high < 0)) return;
    chain[j] = {std::clamp(low, 0.0, widestMargin), std::clamp(high, 0.0, widestMargin)};
  }
  const double size = box[1] - box[0];
  if (!(size > 0) || !(out[1] > out[0])) return;
  const auto v = follow(chain, t, options.curve);
  const double low = box[0] - v[0] * size, high = box[1] + v[1] * size;
  if (std::isfinite(low) && std::isfinite(high)) {
    out[0] = std::min(out[0], low);
    out[1] = std::max(out[1], high);
  }
}

}  // namespace

bool attractorBox(Box& box, const ParamList& set) {
  std::vector<Param> maps;
  for (int j = 0; j < set.count; ++j) {
    if (set.params[j].p > 0) maps.push_back(set.params[j]);
  }
  if (maps.empty()) maps.assign(set.params.begin(), set.params.begin() + set.count);
  if (maps.empty()) return false;
  // Each map's fixed point, x = A x + t: a point of the attractor.
  std::vector<std::array<double, 2>> seeds;
  for (const Param& m : maps) {
    const double det = (1 - m.a) * (1 - m.d) - m.c * m.b;
    if (!(std::fabs(det) > 1e-12)) return false;
    seeds.push_back({((1 - m.d) * m.e + m.c * m.f) / det, (m.b * m.e + (1 - m.a) * m.f) / det});
  }
  box = {{seeds[0][0], seeds[0][0]}, {seeds[0][1], seeds[0][1]}};
  const auto add = [&box](const Param& m, const std::array<double, 2>& p) {
    const double x = m.a * p[0] + m.c * p[1] + m.e, y = m.b * p[0] + m.d * p[1] + m.f;
    box.x[0] = std::min(box.x[0], x);
    box.x[1] = std::max(box.x[1], x);
    box.y[0] = std::min(box.y[0], y);
    box.y[1] = std::max(box.y[1], y);
  };
  std::priority_queue<Piece> pieces;
  pieces.push({Param{1, 0, 0, 1, 0, 0, 0}, 1});
  std::size_t split = 0;
  while (!pieces.empty() && pieces.top().size > finestPiece && split < mostPieces) {
    const Piece piece = pieces.top();
    pieces.pop();
    ++split;
    for (const Param& m : maps) {
      const Param into = compose(piece.m, m);
      for (const auto& seed : seeds) add(into, seed);
      pieces.push({into, stretchOf(into)});
    }
  }
  // Pieces as large as the whole are left: the maps do not shrink it.
  const bool shrinks = pieces.empty() || pieces.top().size < 1;
  return shrinks && std::isfinite(box.x[0] + box.x[1] + box.y[0] + box.y[1]);
}

double catmullRom(double p0, double p1, double p2, double p3, double t) {
  // 0.5 * (2 p1 + (p2 - p0) t + (2 p0 - 5 p1 + 4 p2 - p3) t^2 + (3 p1 - p0 - 3 p2 + p3) t^3),
  // in the Hermite basis with tangents (p2 - p0)/2 and (p3 - p1)/2: the basis
  // is exactly 1 and 0s at both ends, so the curve meets p1 and p2 exactly.
  const double toEnd = t * t * (3 - 2 * t), rest = 1 - t;
  const double outgoing = t * rest * rest, incoming = t * t * (t - 1);
  return (1 - toEnd) * p1 + toEnd * p2 + (outgoing * (p2 - p0) + incoming * (p3 - p1)) / 2;
}

void blendAt(ParamList& out, const std::vector<ParamList>& keys, BlendPoint at,
             const BlendOptions& options) {
  const std::size_t n = keys.size();
  const ParamList& from = keys[at.key];
  out.count = keys[0].count;
  out.params = {};
  const bool window = options.kind == BlendOptions::Kind::linear && options.curve == Curve::linear;
  if (at.t == 0 && !window) {
    for (int i = 0; i < out.count; ++i) out.params[i] = from.params[i];
    for (int i = 0; i < 2; ++i) {
      out.xbnd[i] = from.xbnd[i];
      out.ybnd[i] = from.ybnd[i];
    }
    return;
  }
  const std::array<const ParamList*, 4> chain{&keys[(at.key + n - 1) % n], &from,
                                              &keys[(at.key + 1) % n], &keys[(at.key + 2) % n]};
  for (int i = 0; i < out.count; ++i) {
    out.params[i] = blendMap(
        {&chain[0]->params[i], &chain[1]->params[i], &chain[2]->params[i], &chain[3]->params[i]},
        at.t, options);
  }
  blendSide(out.xbnd, {chain[0]->xbnd, chain[1]->xbnd, chain[2]->xbnd, chain[3]->xbnd}, at.t, options);
  blendSide(out.ybnd, {chain[0]->ybnd, chain[1]->ybnd, chain[2]->ybnd, chain[3]->ybnd}, at.t, options);
  if (options.kind != BlendOptions::Kind::polar) return;
  std::array<Box, 4> boxes{};
  Box box{};
  if (!attractorBox(box, out)) return;
  for (std::size_t j = 0; j < 4; ++j) {
    // The keyframe as its own frame draws it: with the blend's maps.
    ParamList key = *chain[j];
    key.count = out.count;
    if (!attractorBox(boxes[j], key)) return;
  }
  widenSide(out.xbnd, {chain[0]->xbnd, chain[1]->xbnd, chain[2]->xbnd, chain[3]->xbnd},
            {boxes[0].x, boxes[1].x, boxes[2].x, boxes[3].x}, box.x, at.t, options);
  widenSide(out.ybnd, {chain[0]->ybnd, chain[1]->ybnd, chain[2]->ybnd, chain[3]->ybnd},
            {boxes[0].y, boxes[1].y, boxes[2].y, boxes[3].y}, box.y, at.t, options);
}

void paramsAt(ParamList& out, const std::vector<ParamList>& keys, double position,
              const BlendOptions& options) {
  blendAt(out, keys, blendPointAt(position, keys.size(), options.timing), options);
}
