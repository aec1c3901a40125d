#pragma once

// Where a point of the plane lands in the buffer: divide by the span, then
// scale to the buffer, truncate toward zero. A column counts when its
// truncated value is above 0 and below the width (column 0 and the far edge
// are not plotted), a row likewise; a value that is not finite or does not
// fit an int lands nowhere. land() gives the word's index, row * width +
// column, or 0 for nowhere: column 0 is never plotted, so no hit has index 0.

#include <climits>
#include <cstddef>

#if defined(__SSE2__)

#include <emmintrin.h>

// x and y side by side: one division for both.
struct Scale {
  __m128d low, span, size;
  __m128i limit;  // width and height, biased as below
  std::size_t width;
};

// 0 < v < size is (v - 1) < (size - 1) unsigned, which SSE2's signed compare
// says after adding 0x7FFFFFFF (that is, subtracting 1 and flipping the top
// bit) to both sides.
inline __m128i biased(__m128i v) { return _mm_add_epi32(v, _mm_set1_epi32(0x7FFFFFFF)); }

inline Scale makeScale(double x0, double y0, double spanX, double spanY, int w, int h) {
  // Only the two low lanes (column, row) are ever read.
  return {_mm_set_pd(y0, x0), _mm_set_pd(spanY, spanX), _mm_set_pd(h, w),
          biased(_mm_set_epi32(0, 0, h, w)), static_cast<std::size_t>(w)};
}

inline std::size_t land(const Scale& s, double x, double y) {
  const __m128d scaled = _mm_mul_pd(_mm_div_pd(_mm_sub_pd(_mm_set_pd(y, x), s.low), s.span), s.size);
  // Truncation gives INT_MIN for NaN, infinity and anything outside the int
  // range, which the test refuses like any column below 1: no branch needed.
  const __m128i truncated = _mm_cvttpd_epi32(scaled);
  const __m128i ok = _mm_cmpgt_epi32(s.limit, biased(truncated));
  // Column and row both, or both 0.
  const __m128i both = _mm_and_si128(ok, _mm_shuffle_epi32(ok, _MM_SHUFFLE(2, 3, 0, 1)));
  const __m128i kept = _mm_and_si128(truncated, both);
  const auto column = static_cast<unsigned>(_mm_cvtsi128_si32(kept));
  const auto row = static_cast<unsigned>(_mm_cvtsi128_si32(_mm_shuffle_epi32(kept, 1)));
  return row * s.width + column;
}

#else

struct Scale {
  double x0, y0, spanX, spanY, w, h;
  std::size_t width;
};

inline Scale makeScale(double x0, double y0, double spanX, double spanY, int w, int h) {
  return {x0, y0, spanX, spanY, static_cast<double>(w), static_cast<double>(h),
          static_cast<std::size_t>(w)};
}

inline std::size_t land(const Scale& s, double x, double y) {
  const double sx = (x - s.x0) / s.spanX * s.w;
  const double sy = (y - s.y0) / s.spanY * s.h;
  // "1 <= scaled < size" is exactly "truncated value above 0 and below the
  // size", and false for NaN: only values that fit are converted.
  const bool inside = (sx >= 1) & (sx < s.w) & (sy >= 1) & (sy < s.h);
  const auto column = static_cast<std::size_t>(inside ? sx : 0.0);
  const auto row = static_cast<std::size_t>(inside ? sy : 0.0);
  return row * s.width + column;
}

#endif
