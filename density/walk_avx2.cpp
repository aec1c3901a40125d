// The walk in AVX2 registers. Only these functions are built for AVX2 (and
// not for fused multiply-adds), by their target attribute: the inline
// functions of the headers stay built for any x86-64, so the copy the linker
// keeps runs everywhere. The rest of the program calls this only where the
// processor has AVX2.
#include <immintrin.h>

#include "density/walk.h"

#define IFSMORPH_AVX2 __attribute__((target("avx2")))

namespace {

// Two chains a register of points, (x, y) of chain 2i low and of chain
// 2i + 1 high, and four a register of colour coordinates.
struct Avx2Chains {
  __m256d point[chains / 2];
  __m256d colour[chains / 4];
  Chains& s;
  IFSMORPH_AVX2 explicit Avx2Chains(Chains& chainsOf) : s(chainsOf) {
    for (int i = 0; i < chains / 2; ++i) {
      point[i] = _mm256_set_pd(s.y[2 * i + 1], s.x[2 * i + 1], s.y[2 * i], s.x[2 * i]);
    }
    for (int i = 0; i < chains / 4; ++i) colour[i] = _mm256_loadu_pd(&s.c[4 * i]);
  }
  IFSMORPH_AVX2 ~Avx2Chains() {
    alignas(32) double xy[4];
    for (int i = 0; i < chains / 2; ++i) {
      _mm256_store_pd(xy, point[i]);
      s.x[2 * i] = xy[0];
      s.y[2 * i] = xy[1];
      s.x[2 * i + 1] = xy[2];
      s.y[2 * i + 1] = xy[3];
    }
    for (int i = 0; i < chains / 4; ++i) _mm256_storeu_pd(&s.c[4 * i], colour[i]);
  }
  Avx2Chains(const Avx2Chains&) = delete;
  Avx2Chains& operator=(const Avx2Chains&) = delete;

  // A round: each chain in turn draws and picks its map, then all move.
  IFSMORPH_AVX2 void step(const MapTable& table) {
    const MapTable::Map* m[chains];
    for (int k = 0; k < chains; ++k) m[k] = &table.maps[chooseMap(table, draw(s.g))];
    for (int i = 0; i < chains / 2; ++i) {
      const MapTable::Map& low = *m[2 * i];
      const MapTable::Map& high = *m[2 * i + 1];
      const __m256d ab = _mm256_loadu2_m128d(&high.a, &low.a);
      const __m256d cd = _mm256_loadu2_m128d(&high.c, &low.c);
      const __m256d ef = _mm256_loadu2_m128d(&high.e, &low.e);
      const __m256d px = _mm256_unpacklo_pd(point[i], point[i]);
      const __m256d py = _mm256_unpackhi_pd(point[i], point[i]);
      point[i] = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(ab, px), _mm256_mul_pd(cd, py)), ef);
    }
    const __m256d keep = _mm256_set1_pd(table.keep);
    for (int i = 0; i < chains / 4; ++i) {
      const __m256d shift = _mm256_set_pd(m[4 * i + 3]->shift, m[4 * i + 2]->shift, m[4 * i + 1]->shift, m[4 * i]->shift);
      colour[i] = _mm256_add_pd(_mm256_mul_pd(keep, colour[i]), shift);
    }
  }
};

IFSMORPH_AVX2 void fuseAvx2(Chains& s, const MapTable& table, std::size_t rounds) {
  Avx2Chains v(s);
  for (std::size_t r = 0; r < rounds; ++r) v.step(table);
}

IFSMORPH_AVX2 std::size_t walkAvx2(Chains& s, const MapTable& table, const Landing& land, std::size_t rounds,
                     std::uint64_t* plots, std::uintptr_t prefetch) {
  Avx2Chains v(s);
  const __m256d origin = _mm256_set_pd(land.top, land.left, land.top, land.left);
  const __m256d scale = _mm256_set_pd(-land.scaleY, land.scaleX, -land.scaleY, land.scaleX);
  const __m256d size = _mm256_set_pd(land.height, land.width, land.height, land.width);
  const __m256d steps = _mm256_set1_pd(paletteSteps - 1);
  const __m256d half = _mm256_set1_pd(0.5);
  std::size_t count = 0;
  for (std::size_t r = 0; r < rounds; ++r) {
    v.step(table);
    alignas(16) std::int32_t cells[chains * 2];
    alignas(16) std::int32_t colours[chains];
    int inside[chains / 2];
    for (int i = 0; i < chains / 2; ++i) {
      const __m256d at = _mm256_mul_pd(_mm256_sub_pd(v.point[i], origin), scale);
      // 0 <= at < size in every lane (false for NaN).
      inside[i] = _mm256_movemask_pd(
          _mm256_and_pd(_mm256_cmp_pd(at, _mm256_setzero_pd(), _CMP_GE_OQ), _mm256_cmp_pd(at, size, _CMP_LT_OQ)));
      _mm_store_si128(reinterpret_cast<__m128i*>(&cells[4 * i]), _mm256_cvttpd_epi32(at));
    }
    for (int i = 0; i < chains / 4; ++i) {
      _mm_store_si128(reinterpret_cast<__m128i*>(&colours[4 * i]),
                      _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(v.colour[i], steps), half)));
    }
    for (int k = 0; k < chains; ++k) {
      if ((inside[k / 2] >> (2 * (k % 2)) & 3) != 3) continue;
      const auto column = static_cast<std::uint32_t>(cells[2 * k]);
      const auto row = static_cast<std::uint32_t>(cells[2 * k + 1]);
      plots[count] = (std::uint64_t{row} * land.stride + column) << 8 | static_cast<std::uint32_t>(colours[k]);
      fetchCell(prefetch, plots[count++]);
    }
  }
  return count;
}

}  // namespace

WalkVariant avx2Walk() { return {"avx2", fuseAvx2, walkAvx2}; }
