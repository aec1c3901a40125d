/*
 * Moves a batch of point chains through randomly picked maps and packs the points that land on the
 * grid into plots, in plain code and, where the build has it, SSE2. startChains makes the first
 * state, a fuse function advances it without plotting, and a walk function fills the caller's
 * buffer and returns the count. The state stays in Chains between calls, so successive walks carry
 * the same chains on. walkVariants lists what can run here.
 */
#include "density/walk.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

void fusePlain(Chains& s, const MapTable& table, std::size_t rounds) {
  for (std::size_t r = 0; r < rounds; ++r) {
    // Chains share no state, so without plots the order of the two loops cannot change the result.
    for (int k = 0; k < chains; ++k) stepChain(s, table, k);
  }
}

std::size_t walkPlain(Chains& s, const MapTable& table, const Landing& land, std::size_t rounds,
                      std::uint64_t* plots) {
  std::size_t count = 0;
  for (int group = 0; group < chains; group += groupChains) {
    for (std::size_t r = 0; r < rounds; ++r) {
      for (int k = group; k < group + groupChains; ++k) {
        stepChain(s, table, k);
        // A miss leaves count alone, so the next landing takes the same slot and the plots stay
        // packed.
        if (landChain(s, land, k, &plots[count])) ++count;
      }
    }
  }
  return count;
}

#if defined(__SSE2__)
// x and y of a chain side by side in one register.
struct Sse2Chains {
  __m128d point[chains];
  Chains& s;
  explicit Sse2Chains(Chains& chainsOf) : s(chainsOf) {
    for (int k = 0; k < chains; ++k) point[k] = _mm_set_pd(s.y[k], s.x[k]);
  }
  // Only the points are held apart; colours and generators change in s directly. Until this runs,
  // s.x and s.y are stale.
  ~Sse2Chains() {
    for (int k = 0; k < chains; ++k) {
      _mm_storel_pd(&s.x[k], point[k]);
      _mm_storeh_pd(&s.y[k], point[k]);
    }
  }
  Sse2Chains(const Sse2Chains&) = delete;
  Sse2Chains& operator=(const Sse2Chains&) = delete;

  void step(const MapTable& table, int k) {
    const MapTable::Map& m = table.maps[chooseMap(table, drawChain(s, k))];
    const __m128d px = _mm_unpacklo_pd(point[k], point[k]);
    const __m128d py = _mm_unpackhi_pd(point[k], point[k]);
    // Each load takes two neighbouring doubles, so Map must keep a, b, then c, d, then e, f
    // adjacent. Adding e last matches stepChain's rounding.
    point[k] = _mm_add_pd(_mm_add_pd(_mm_mul_pd(_mm_loadu_pd(&m.a), px), _mm_mul_pd(_mm_loadu_pd(&m.c), py)),
                          _mm_loadu_pd(&m.e));
    s.c[k] = table.keep * s.c[k] + m.shift;
  }
};

void fuseSse2(Chains& s, const MapTable& table, std::size_t rounds) {
  Sse2Chains v(s);
  for (std::size_t r = 0; r < rounds; ++r) {
    for (int k = 0; k < chains; ++k) v.step(table, k);
  }
}

std::size_t walkSse2(Chains& s, const MapTable& table, const Landing& land, std::size_t rounds,
                     std::uint64_t* plots) {
  Sse2Chains v(s);
  const __m128d origin = _mm_set_pd(land.top, land.left);
  const __m128d scale = _mm_set_pd(-land.scaleY, land.scaleX);
  const __m128d size = _mm_set_pd(land.height, land.width);
  std::size_t count = 0;
  for (int group = 0; group < chains; group += groupChains) {
    for (std::size_t r = 0; r < rounds; ++r) {
#pragma GCC unroll 4
      for (int k = group; k < group + groupChains; ++k) {
        v.step(table, k);
        const __m128d at = _mm_mul_pd(_mm_sub_pd(v.point[k], origin), scale);
        // Both 0 <= at < size (false for NaN), in one test.
        const __m128d inside = _mm_and_pd(_mm_cmpge_pd(at, _mm_setzero_pd()), _mm_cmplt_pd(at, size));
        if (_mm_movemask_pd(inside) == 3) {
          const __m128i cell = _mm_cvttpd_epi32(at);
          const auto column = static_cast<std::uint32_t>(_mm_cvtsi128_si32(cell));
          const auto row = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(cell, 1)));
          // The row is widened before the multiply so that large grids don't wrap at 32 bits. Row
          // 2, stride 100, column 5 and colour 0.5 give cell 205 and step 128: 205 * 256 + 128 =
          // 52608.
          plots[count++] = (std::uint64_t{row} * land.stride + column) << 8 | colourStep(s.c[k]);
        }
      }
    }
  }
  return count;
}
#endif

}  // namespace

Chains startChains(const ParamList& set, Generator g) {
  Chains s{};
  for (int k = 0; k < chains; ++k) {
    std::uint64_t any = 0;
    for (std::uint64_t(&word)[chains] : s.s) {
      word[k] = splitmix64(draw(g));
      any |= word[k];
    }
    if (any == 0) s.s[0][k] = 1;  // xoshiro's one state that never moves
    // The draws for x, y and colour advance the chain's own generator, so their order is part of
    // the result for a seed.
    s.x[k] = set.xbnd[0] + unit(drawChain(s, k)) * (set.xbnd[1] - set.xbnd[0]);
    s.y[k] = set.ybnd[0] + unit(drawChain(s, k)) * (set.ybnd[1] - set.ybnd[0]);
    s.c[k] = unit(drawChain(s, k));
  }
  return s;
}

const std::vector<WalkVariant>& walkVariants() {
  static const std::vector<WalkVariant> variants = [] {
    std::vector<WalkVariant> all{{"plain", fusePlain, walkPlain}};
#if defined(__SSE2__)
    all.push_back({"sse2", fuseSse2, walkSse2});
#endif
#if defined(IFSMORPH_WALK_AVX2)
    // Appended slowest first, since fastestWalk takes the last entry.
    if (__builtin_cpu_supports("avx2")) all.push_back(avx2Walk());
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
        __builtin_cpu_supports("avx512dq")) {
      all.push_back(avx512Walk());
    }
#endif
    return all;
  }();
  return variants;
}
