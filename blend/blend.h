#pragma once

#include <vector>

#include "blend/timing.h"
#include "ifs/params.h"

// How the exporter moves between keyframes. Linear and linear is the
// window's morph, bit for bit.
struct BlendOptions {
  // linear: every number in a straight line. polar: each map's linear part
  // as a turn times a stretch, M = R(theta) * S, theta along the shorter arc
  // and S through its logarithm, so the determinant moves geometrically and
  // never passes through 0; the rectangle's centre linearly and its size
  // geometrically, widened where the blended set's attractor needs more room
  // than it gives, with the margins its keyframes leave round their own (so
  // that a set that fits its keyframes' rectangles fits those between them).
  enum class Kind { linear, polar };
  // linear: each transition on its own. smooth: a Catmull-Rom curve through
  // every keyframe, so the motion has no corner at one.
  enum class Curve { linear, smooth };
  Kind kind = Kind::linear;
  Curve curve = Curve::linear;
  MorphTiming timing;
};

// The parameter set shown at `position` of the cycle through `keys` (at
// least one; ParamSequence::keys): a frame number, or any real time between
// frames, wrapped round the cycle both ways. `out` keeps the first
// keyframe's map count, as the window does; maps a keyframe does not give
// blend as zero maps, and maps past the count are zero.
void paramsAt(ParamList& out, const std::vector<ParamList>& keys, double position,
              const BlendOptions& options);

// The same, at a place already found with blendPointAt. Where t is 0 (a
// keyframe's own frame and its held frames) every option but linear and
// linear gives the keyframe bit for bit; linear and linear gives the
// window's A*1 + B*0, equal as numbers.
void blendAt(ParamList& out, const std::vector<ParamList>& keys, BlendPoint at,
             const BlendOptions& options);

// The smallest rectangle around the attractor of the set's drawn maps
// (those of positive weight, or all when none has one), to within 1/1000 of
// its size: the images of the maps' fixed points under compositions of the
// maps, the largest pieces split first. A pure and nearly continuous
// function of the numbers, so a camera that follows it does not shake.
// False when the maps do not shrink the plane (no attractor to frame).
struct Box {
  double x[2], y[2];
};
bool attractorBox(Box& box, const ParamList& set);

// Uniform Catmull-Rom between p1 (t = 0) and p2 (t = 1), with p0 and p3 the
// points before and after; exactly p1 and p2 at its ends.
double catmullRom(double p0, double p1, double p2, double p3, double t);
