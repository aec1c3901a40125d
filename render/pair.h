#pragma once

// A point of the plane as one pair of doubles, so that the chaos game moves x
// and y with one instruction each where the processor has two-lane doubles.
// Each lane is plain IEEE double arithmetic: results are those of the scalar
// expressions, bit for bit.

#if defined(__SSE2__)

#include <emmintrin.h>

struct Pair {
  __m128d v;  // lane 0: x, lane 1: y
};

inline Pair makePair(double x, double y) { return {_mm_set_pd(y, x)}; }
inline Pair operator+(Pair p, Pair q) { return {_mm_add_pd(p.v, q.v)}; }
inline Pair operator-(Pair p, Pair q) { return {_mm_sub_pd(p.v, q.v)}; }
inline Pair operator*(Pair p, Pair q) { return {_mm_mul_pd(p.v, q.v)}; }
inline Pair operator/(Pair p, Pair q) { return {_mm_div_pd(p.v, q.v)}; }
inline Pair bothX(Pair p) { return {_mm_unpacklo_pd(p.v, p.v)}; }
inline Pair bothY(Pair p) { return {_mm_unpackhi_pd(p.v, p.v)}; }

// low <= p < high in both lanes; false where a lane is NaN.
inline bool within(Pair p, Pair low, Pair high) {
  const __m128d inside = _mm_and_pd(_mm_cmpge_pd(p.v, low.v), _mm_cmplt_pd(p.v, high.v));
  return _mm_movemask_pd(inside) == 3;
}

// Both lanes truncated toward zero; only for values known to fit an int.
inline void truncate(Pair p, int& x, int& y) {
  const __m128i both = _mm_cvttpd_epi32(p.v);
  x = _mm_cvtsi128_si32(both);
  y = _mm_cvtsi128_si32(_mm_shuffle_epi32(both, 1));
}

#else

struct Pair {
  double x, y;
};

inline Pair makePair(double x, double y) { return {x, y}; }
inline Pair operator+(Pair p, Pair q) { return {p.x + q.x, p.y + q.y}; }
inline Pair operator-(Pair p, Pair q) { return {p.x - q.x, p.y - q.y}; }
inline Pair operator*(Pair p, Pair q) { return {p.x * q.x, p.y * q.y}; }
inline Pair operator/(Pair p, Pair q) { return {p.x / q.x, p.y / q.y}; }
inline Pair bothX(Pair p) { return {p.x, p.x}; }
inline Pair bothY(Pair p) { return {p.y, p.y}; }

inline bool within(Pair p, Pair low, Pair high) {
  return p.x >= low.x && p.x < high.x && p.y >= low.y && p.y < high.y;
}

inline void truncate(Pair p, int& x, int& y) {
  x = static_cast<int>(p.x);
  y = static_cast<int>(p.y);
}

#endif
