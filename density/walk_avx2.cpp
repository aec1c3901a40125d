// The walk in AVX2 registers, four chains a register: their generators,
// map choices, points and plots side by side, with AVX2's instructions or
// AVX-512's. Only these functions are built for AVX2 or AVX-512 (and not
// for fused multiply-adds), by their target attribute: the inline functions
// of the headers stay built for any x86-64, so the copy the linker keeps
// runs everywhere. The rest of the program calls each only where the
// processor has its instructions.
#include <immintrin.h>

#include <cstdint>

#include "density/walk.h"

#define IFSMORPH_AVX2 __attribute__((target("avx2")))
// AVX-512's instructions on AVX2's registers: rotations, conversions to
// 64-bit integers, masks of compares and a permute by index, so that a step
// takes a fifth fewer instructions (not the wide registers: a chain's plots
// stay in the order of the other variants).
#define IFSMORPH_AVX512 __attribute__((target("avx2,avx512f,avx512vl,avx512dq")))

namespace {

static_assert(groupChains == 4, "a group is a register of four chains");
constexpr std::size_t groups = chains / groupChains;

// For each mask of lanes that land, the 32-bit halves of those lanes moved
// down to the front, in order.
struct Packing {
  alignas(32) std::int32_t lanes[16][8];
};

constexpr Packing packing() {
  Packing p{};
  for (std::size_t mask = 0; mask < 16; ++mask) {
    std::size_t to = 0;
    for (int lane = 0; lane < 4; ++lane) {
      if ((mask >> lane & 1) == 0) continue;
      p.lanes[mask][2 * to] = 2 * lane;
      p.lanes[mask][2 * to + 1] = 2 * lane + 1;
      ++to;
    }
  }
  return p;
}

constexpr Packing packed = packing();

IFSMORPH_AVX2 inline __m256i rotl(__m256i v, int k) {
  return _mm256_or_si256(_mm256_slli_epi64(v, k), _mm256_srli_epi64(v, 64 - k));
}

// One group of four chains, lane i chain 4 g + i: `Registers` registers of
// four maps hold each of the maps' numbers.
template <int Registers>
struct Group {
  // The limits a set of up to 4 Registers maps has, those past its own
  // above any draw.
  static constexpr int limits = 4 * Registers - 1 < maxMaps - 1 ? 4 * Registers - 1 : maxMaps - 1;
  __m256d x, y, c;
  __m256i s0, s1, s2, s3;
  __m256d column[7][Registers];
  __m256i limit[limits];

  IFSMORPH_AVX2 Group(const Chains& all, std::size_t g, const MapTable& table)
      : x(_mm256_loadu_pd(&all.x[4 * g])),
        y(_mm256_loadu_pd(&all.y[4 * g])),
        c(_mm256_loadu_pd(&all.c[4 * g])),
        s0(load(all.s[0], g)),
        s1(load(all.s[1], g)),
        s2(load(all.s[2], g)),
        s3(load(all.s[3], g)) {
    for (std::size_t n = 0; n < 7; ++n) {
      for (std::size_t r = 0; r < static_cast<std::size_t>(Registers); ++r) {
        column[n][r] = _mm256_loadu_pd(&table.column[n][4 * r]);
      }
    }
    for (int i = 0; i < limits; ++i) {
      limit[i] = _mm256_set1_epi64x(i < table.count - 1 ? static_cast<long long>(table.limit[i]) : INT64_MAX);
    }
  }

  static IFSMORPH_AVX2 __m256i load(const std::uint64_t (&word)[chains], std::size_t g) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&word[4 * g]));
  }
  static IFSMORPH_AVX2 void store(std::uint64_t (&word)[chains], std::size_t g, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(&word[4 * g]), v);
  }

  IFSMORPH_AVX2 void storeInto(Chains& all, std::size_t g) const {
    _mm256_storeu_pd(&all.x[4 * g], x);
    _mm256_storeu_pd(&all.y[4 * g], y);
    _mm256_storeu_pd(&all.c[4 * g], c);
    store(all.s[0], g, s0);
    store(all.s[1], g, s1);
    store(all.s[2], g, s2);
    store(all.s[3], g, s3);
  }

  // Each lane's next draw, as drawChain() does it.
  IFSMORPH_AVX2 __m256i draw() {
    const __m256i times5 = _mm256_add_epi64(_mm256_slli_epi64(s1, 2), s1);
    const __m256i turned = rotl(times5, 7);
    const __m256i result = _mm256_add_epi64(_mm256_slli_epi64(turned, 3), turned);
    const __m256i t = _mm256_slli_epi64(s1, 17);
    s2 = _mm256_xor_si256(s2, s0);
    s3 = _mm256_xor_si256(s3, s1);
    s1 = _mm256_xor_si256(s1, s2);
    s0 = _mm256_xor_si256(s0, s3);
    s2 = _mm256_xor_si256(s2, t);
    s3 = rotl(s3, 45);
    return result;
  }

  // Moves the chains by the maps their draws pick.
  IFSMORPH_AVX2 void step(__m256d keep) {
    // The map: the limits at or below the draw's top 53 bits, which are
    // below 2^63, so a signed compare does; each limit above takes one off.
    const __m256i at = _mm256_srli_epi64(draw(), 11);
    __m256i map = _mm256_set1_epi64x(limits);
    for (int i = 0; i < limits; ++i) map = _mm256_add_epi64(map, _mm256_cmpgt_epi64(limit[i], at));
    // Its place within its register of four, as the two 32-bit halves to take.
    const __m256i twice = _mm256_slli_epi64(_mm256_and_si256(map, _mm256_set1_epi64x(3)), 1);
    const __m256i halves =
        _mm256_or_si256(twice, _mm256_slli_epi64(_mm256_add_epi64(twice, _mm256_set1_epi64x(1)), 32));
    __m256d number[7];
    for (int n = 0; n < 7; ++n) {
      number[n] = _mm256_castsi256_pd(_mm256_permutevar8x32_epi32(_mm256_castpd_si256(column[n][0]), halves));
      for (int r = 1; r < Registers; ++r) {
        const __m256d later = _mm256_castsi256_pd(_mm256_cmpgt_epi64(map, _mm256_set1_epi64x(4 * r - 1)));
        const __m256d next =
            _mm256_castsi256_pd(_mm256_permutevar8x32_epi32(_mm256_castpd_si256(column[n][r]), halves));
        number[n] = _mm256_blendv_pd(number[n], next, later);
      }
    }
    const __m256d nx =
        _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(number[0], x), _mm256_mul_pd(number[2], y)), number[4]);
    const __m256d ny =
        _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(number[1], x), _mm256_mul_pd(number[3], y)), number[5]);
    x = nx;
    y = ny;
    c = _mm256_add_pd(_mm256_mul_pd(keep, c), number[6]);
  }

  // draw() and step() with AVX-512's instructions: the same numbers.
  IFSMORPH_AVX512 __m256i drawVl() {
    const __m256i result = _mm256_rol_epi64(_mm256_add_epi64(_mm256_slli_epi64(s1, 2), s1), 7);
    const __m256i t = _mm256_slli_epi64(s1, 17);
    s2 = _mm256_xor_si256(s2, s0);
    s3 = _mm256_xor_si256(s3, s1);
    s1 = _mm256_xor_si256(s1, s2);
    s0 = _mm256_xor_si256(s0, s3);
    s2 = _mm256_xor_si256(s2, t);
    s3 = _mm256_rol_epi64(s3, 45);
    return _mm256_add_epi64(_mm256_slli_epi64(result, 3), result);
  }

  IFSMORPH_AVX512 void stepVl(__m256d keep) {
    const __m256i at = _mm256_srli_epi64(drawVl(), 11);
    __m256i map = _mm256_set1_epi64x(limits);
    for (int i = 0; i < limits; ++i) map = _mm256_add_epi64(map, _mm256_cmpgt_epi64(limit[i], at));
    // Maps 0-3 by one permute, 0-7 by one of two registers, 8-11 over them.
    __m256d number[7];
    const __mmask8 high = Registers > 2 ? _mm256_cmpgt_epi64_mask(map, _mm256_set1_epi64x(7)) : 0;
    for (int n = 0; n < 7; ++n) {
      if constexpr (Registers == 1) {
        number[n] = _mm256_permutexvar_pd(map, column[n][0]);
      } else {
        number[n] = _mm256_permutex2var_pd(column[n][0], map, column[n][1]);
      }
      if constexpr (Registers > 2) number[n] = _mm256_mask_permutexvar_pd(number[n], high, map, column[n][2]);
    }
    const __m256d nx =
        _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(number[0], x), _mm256_mul_pd(number[2], y)), number[4]);
    const __m256d ny =
        _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(number[1], x), _mm256_mul_pd(number[3], y)), number[5]);
    x = nx;
    y = ny;
    c = _mm256_add_pd(_mm256_mul_pd(keep, c), number[6]);
  }
};

// What a walk needs of the map table and the landing, four lanes each.
struct Frame {
  __m256d keep, left, top, scaleX, scaleY, width, height;
  __m256i stride;

  IFSMORPH_AVX2 Frame(const MapTable& table, const Landing& land)
      : keep(_mm256_set1_pd(table.keep)),
        left(_mm256_set1_pd(land.left)),
        top(_mm256_set1_pd(land.top)),
        scaleX(_mm256_set1_pd(land.scaleX)),
        scaleY(_mm256_set1_pd(-land.scaleY)),
        width(_mm256_set1_pd(land.width)),
        height(_mm256_set1_pd(land.height)),
        stride(_mm256_set1_epi64x(static_cast<long long>(land.stride))) {}

  IFSMORPH_AVX2 __m256d column(__m256d x) const { return _mm256_mul_pd(_mm256_sub_pd(x, left), scaleX); }
  IFSMORPH_AVX2 __m256d row(__m256d y) const { return _mm256_mul_pd(_mm256_sub_pd(y, top), scaleY); }
  // The colour coordinate as a step before its truncation, as colourStep() has it.
  static IFSMORPH_AVX2 __m256d colourStep(__m256d c) {
    return _mm256_add_pd(_mm256_mul_pd(c, _mm256_set1_pd(paletteSteps - 1)), _mm256_set1_pd(0.5));
  }
  // The plots of the truncated rows, columns and colour steps, 64 bits a lane.
  IFSMORPH_AVX2 __m256i plot(__m256i row, __m256i column, __m256i colour) const {
    const __m256i cell = _mm256_add_epi64(_mm256_mul_epu32(row, stride), column);
    return _mm256_or_si256(_mm256_slli_epi64(cell, 8), colour);
  }
};

template <int Registers>
IFSMORPH_AVX2 void fuseWith(Chains& s, const MapTable& table, std::size_t rounds) {
  const __m256d keep = _mm256_set1_pd(table.keep);
  for (std::size_t g = 0; g < groups; ++g) {
    Group<Registers> v(s, g, table);
    for (std::size_t r = 0; r < rounds; ++r) v.step(keep);
    v.storeInto(s, g);
  }
}

template <int Registers>
IFSMORPH_AVX2 std::size_t walkWith(Chains& s, const MapTable& table, const Landing& land, std::size_t rounds,
                                   std::uint64_t* plots) {
  const Frame f(table, land);
  std::size_t count = 0;
  for (std::size_t g = 0; g < groups; ++g) {
    Group<Registers> v(s, g, table);
    for (std::size_t r = 0; r < rounds; ++r) {
      v.step(f.keep);
      // As landChain() has it: 0 <= column < width and 0 <= row < height.
      const __m256d column = f.column(v.x), row = f.row(v.y), zero = _mm256_setzero_pd();
      const __m256d inside = _mm256_and_pd(
          _mm256_and_pd(_mm256_cmp_pd(column, zero, _CMP_GE_OQ), _mm256_cmp_pd(column, f.width, _CMP_LT_OQ)),
          _mm256_and_pd(_mm256_cmp_pd(row, zero, _CMP_GE_OQ), _mm256_cmp_pd(row, f.height, _CMP_LT_OQ)));
      const int mask = _mm256_movemask_pd(inside);
      const __m256i plot = f.plot(_mm256_cvtepu32_epi64(_mm256_cvttpd_epi32(row)),
                                  _mm256_cvtepu32_epi64(_mm256_cvttpd_epi32(column)),
                                  _mm256_cvtepu32_epi64(_mm256_cvttpd_epi32(f.colourStep(v.c))));
      const __m256i order = _mm256_load_si256(reinterpret_cast<const __m256i*>(packed.lanes[mask]));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(plots + count), _mm256_permutevar8x32_epi32(plot, order));
      count += static_cast<std::size_t>(__builtin_popcount(static_cast<unsigned>(mask)));
    }
    v.storeInto(s, g);
  }
  return count;
}

template <int Registers>
IFSMORPH_AVX512 std::size_t walkVl(Chains& s, const MapTable& table, const Landing& land, std::size_t rounds,
                                   std::uint64_t* plots) {
  const Frame f(table, land);
  std::size_t count = 0;
  for (std::size_t g = 0; g < groups; ++g) {
    Group<Registers> v(s, g, table);
    for (std::size_t r = 0; r < rounds; ++r) {
      v.stepVl(f.keep);
      const __m256d column = f.column(v.x), row = f.row(v.y), zero = _mm256_setzero_pd();
      __mmask8 inside = _mm256_cmp_pd_mask(column, zero, _CMP_GE_OQ);
      inside = _mm256_mask_cmp_pd_mask(inside, column, f.width, _CMP_LT_OQ);
      inside = _mm256_mask_cmp_pd_mask(inside, row, zero, _CMP_GE_OQ);
      inside = _mm256_mask_cmp_pd_mask(inside, row, f.height, _CMP_LT_OQ);
      const __m256i plot =
          f.plot(_mm256_cvttpd_epu64(row), _mm256_cvttpd_epu64(column), _mm256_cvttpd_epu64(f.colourStep(v.c)));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(plots + count), _mm256_maskz_compress_epi64(inside, plot));
      count += static_cast<std::size_t>(__builtin_popcount(inside));
    }
    v.storeInto(s, g);
  }
  return count;
}

IFSMORPH_AVX512 std::size_t walkAvx512(Chains& s, const MapTable& table, const Landing& land, std::size_t rounds,
                                       std::uint64_t* plots) {
  if (table.count <= 4) return walkVl<1>(s, table, land, rounds, plots);
  if (table.count <= 8) return walkVl<2>(s, table, land, rounds, plots);
  return walkVl<3>(s, table, land, rounds, plots);
}

IFSMORPH_AVX2 void fuseAvx2(Chains& s, const MapTable& table, std::size_t rounds) {
  if (table.count <= 4) {
    fuseWith<1>(s, table, rounds);
  } else if (table.count <= 8) {
    fuseWith<2>(s, table, rounds);
  } else {
    fuseWith<3>(s, table, rounds);
  }
}

IFSMORPH_AVX2 std::size_t walkAvx2(Chains& s, const MapTable& table, const Landing& land, std::size_t rounds,
                                   std::uint64_t* plots) {
  if (table.count <= 4) return walkWith<1>(s, table, land, rounds, plots);
  if (table.count <= 8) return walkWith<2>(s, table, land, rounds, plots);
  return walkWith<3>(s, table, land, rounds, plots);
}

}  // namespace

WalkVariant avx2Walk() { return {"avx2", fuseAvx2, walkAvx2}; }

WalkVariant avx512Walk() { return {"avx512", fuseAvx2, walkAvx512}; }
