#include "randomset/randomset.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "density/density.h"
#include "density/palette.h"
#include "density/sample.h"
#include "density/settings.h"
#include "ifs/params.h"
#include "keyframes/check.h"

namespace {

// SplitMix64 as a stream: the finaliser over the seed stepped by the golden ratio.
struct Stream {
  std::uint64_t state;
};

double uniform(Stream& s, double low, double high) {
  const std::uint64_t bits = splitmix64(s.state);
  s.state += 0x9E3779B97F4A7C15u;
  return low + (high - low) * unit(bits);
}

// A turn as its cosine and sine: a point drawn in the unit disc, made of
// length 1 (no cos or sin, whose last bits differ between libraries).
std::pair<double, double> turn(Stream& s) {
  for (;;) {
    const double x = uniform(s, -1, 1), y = uniform(s, -1, 1), r2 = x * x + y * y;
    if (r2 > 1e-4 && r2 <= 1) {
      const double r = std::sqrt(r2);
      return {x / r, y / r};
    }
  }
}

// A map turn * (s1, s2) * turn: its singular values are s1 and s2, and a
// mirrored one flips the second axis between the turns.
Param drawMap(Stream& s, bool mayMirror) {
  const double p = uniform(s, 0.21, 0.84), q0 = uniform(s, 0.21, 0.84);
  const auto [c1, s1] = turn(s);
  const auto [c2, s2] = turn(s);
  const double q = mayMirror && uniform(s, 0, 1) < 0.5 ? -q0 : q0;
  Param m;
  // The linear part as the matrix [a c; b d].
  m.a = c1 * p * c2 - s1 * q * s2;
  m.c = -c1 * p * s2 - s1 * q * c2;
  m.b = s1 * p * c2 + c1 * q * s2;
  m.d = -s1 * p * s2 + c1 * q * c2;
  m.e = uniform(s, -1, 1);
  m.f = uniform(s, -1, 1);
  return m;
}

ParamList drawSet(Stream& s) {
  ParamList set;
  set.count = 2 + static_cast<int>(uniform(s, 0, 5));
  // The first two maps never mirror: consecutive sets of a list then never
  // turn them opposite ways, which squashes the blend onto a line.
  double total = 0;
  for (int i = 0; i < set.count; ++i) {
    set.params[i] = drawMap(s, i >= 2);
    total += std::fabs(determinant(set.params[i]));
  }
  for (int i = 0; i < set.count; ++i) set.params[i].p = std::fabs(determinant(set.params[i])) / total;
  return set;
}

struct Point {
  double x, y;
};
using Polygon = std::vector<Point>;

double cross(Point o, Point a, Point b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); }

// The image of the set's rectangle under map m, counter-clockwise.
Polygon parallelogram(const ParamList& set, const Param& m) {
  const Point corners[4] = {{set.xbnd[0], set.ybnd[0]}, {set.xbnd[1], set.ybnd[0]},
                            {set.xbnd[1], set.ybnd[1]}, {set.xbnd[0], set.ybnd[1]}};
  Polygon image;
  for (const Point& p : corners) image.push_back({m.a * p.x + m.c * p.y + m.e, m.b * p.x + m.d * p.y + m.f});
  if (determinant(m) < 0) std::swap(image[1], image[3]);
  return image;
}

double area(const Polygon& polygon) {
  double twice = 0;
  for (std::size_t i = 0; i < polygon.size(); ++i) {
    const Point& a = polygon[i];
    const Point& b = polygon[(i + 1) % polygon.size()];
    twice += a.x * b.y - b.x * a.y;
  }
  return twice / 2;
}

// What of `subject` lies inside the convex counter-clockwise `clip`
// (Sutherland and Hodgman: cut by each of clip's edges in turn).
Polygon intersection(Polygon subject, const Polygon& clip) {
  for (std::size_t i = 0; i < clip.size() && !subject.empty(); ++i) {
    const Point& a = clip[i];
    const Point& b = clip[(i + 1) % clip.size()];
    Polygon kept;
    for (std::size_t j = 0; j < subject.size(); ++j) {
      const Point& p = subject[j];
      const Point& q = subject[(j + 1) % subject.size()];
      const double sp = cross(a, b, p), sq = cross(a, b, q);
      if (sp >= 0) kept.push_back(p);
      if ((sp >= 0) != (sq >= 0)) {
        const double t = sp / (sp - sq);
        kept.push_back({p.x + t * (q.x - p.x), p.y + t * (q.y - p.y)});
      }
    }
    subject = std::move(kept);
  }
  return subject;
}

// Whether one map's image of the rectangle covers nine tenths of another's:
// two maps then draw nearly the same part, and the picture is a blob.
bool overlaps(const ParamList& set) {
  std::vector<Polygon> images;
  for (int i = 0; i < set.count; ++i) images.push_back(parallelogram(set, set.params[i]));
  for (std::size_t i = 0; i < images.size(); ++i) {
    for (std::size_t j = 0; j < images.size(); ++j) {
      if (i != j && area(intersection(images[j], images[i])) > 0.9 * area(images[j])) return true;
    }
  }
  return false;
}

// The share of the default density picture's pixels that are not black.
double litShare(const ParamList& set, int jobs) {
  const DensitySettings settings;
  const std::optional<Palette> palette = builtinPalette(settings.palette);
  DensityImage image;
  renderDensity(image, set, randomPictureSide, randomPictureSide, settings, *palette, jobs);
  std::size_t lit = 0;
  for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
    lit += (image.rgba[i] | image.rgba[i + 1] | image.rgba[i + 2]) != 0;
  }
  return static_cast<double>(lit) / (static_cast<double>(randomPictureSide) * randomPictureSide);
}

}  // namespace

RandomSet randomSet(std::uint64_t seed, int jobs) {
  Stream s{seed};
  RandomSet kept;
  for (;;) {
    ++kept.draws;
    kept.set = drawSet(s);
    if (!frameAttractor(kept.set, Renderer::density)) continue;
    if (!pictureWarnings(kept.set, Renderer::window).empty() ||
        !pictureWarnings(kept.set, Renderer::density).empty() || overlaps(kept.set)) {
      continue;
    }
    kept.lit = litShare(kept.set, jobs);
    if (kept.lit >= leastLit) return kept;
  }
}

std::string randomSetComment(std::uint64_t seed) {
  return "random set " + std::to_string(seed) + ": ifsmorph-export --random " + std::to_string(seed) +
         " writes it again";
}

Param mutatedMap(const ParamList& set, int which, std::uint64_t seed) {
  Stream s{seed};
  // A turn without cos and sin: t = tan(angle / 2), up to 0.05 each way.
  const double t = uniform(s, -0.05, 0.05), scale = uniform(s, 0.95, 1.05);
  const double cosine = (1 - t * t) / (1 + t * t) * scale, sine = 2 * t / (1 + t * t) * scale;
  const double side = std::fmax(std::fabs(set.xbnd[1] - set.xbnd[0]), std::fabs(set.ybnd[1] - set.ybnd[0]));
  const double dx = uniform(s, -0.02, 0.02) * side, dy = uniform(s, -0.02, 0.02) * side;
  const Param& m = set.params[which];
  const double x = (set.xbnd[0] + set.xbnd[1]) / 2, y = (set.ybnd[0] + set.ybnd[1]) / 2;
  const double cx = m.a * x + m.c * y + m.e, cy = m.b * x + m.d * y + m.f;
  // The new map is q -> centre + R (m(q) - centre) + shift, R the turn and scale.
  Param out = m;
  out.a = cosine * m.a - sine * m.b;
  out.b = sine * m.a + cosine * m.b;
  out.c = cosine * m.c - sine * m.d;
  out.d = sine * m.c + cosine * m.d;
  out.e = cx + cosine * (m.e - cx) - sine * (m.f - cy) + dx;
  out.f = cy + sine * (m.e - cx) + cosine * (m.f - cy) + dy;
  return out;
}

std::uint64_t seedOf(const ParamList& set) {
  std::uint64_t hash = 0;
  const auto mix = [&hash](double value) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    hash = splitmix64(hash ^ bits);
  };
  for (int i = 0; i < set.count; ++i) {
    const Param& m = set.params[i];
    for (double v : {m.a, m.b, m.c, m.d, m.e, m.f, m.p}) mix(v);
  }
  for (double v : {set.xbnd[0], set.xbnd[1], set.ybnd[0], set.ybnd[1]}) mix(v);
  return hash % 1000000;
}
