#include "render/pixels.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <exception>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace {

// Zeroing one listed word, a store to a line of its own, costs about as much
// as filling this many words in a row (make bench, 500 x 500 and 1920 x 1080).
constexpr std::size_t wordsPerHit = 12;

}  // namespace

PixelBuffer& pixels() {
  static PixelBuffer buffer;
  return buffer;
}

bool resizeBuffer(PixelBuffer& buffer, int w, int h) {
  if (w < 0 || h < 0) return false;
  std::vector<std::uint32_t> fresh;
  try {
    // Made all zero, so the new buffer starts cleared.
    fresh.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
  } catch (const std::exception&) {  // too large for a vector, or for memory
    return false;
  }
  buffer.data = std::move(fresh);  // the old words are released here
  buffer.dataw = w;
  buffer.datah = h;
  buffer.rendered = false;
  buffer.hits.count = 0;
  return true;
}

#if defined(__SSE2__)
namespace {

// Words as they sit in memory: A B G R, red in the word's high byte.

// The red, green and blue bytes of four words, in order, in the low twelve
// bytes (the rest zero). SSSE3's byte shuffle does it in one instruction.
__attribute__((target("ssse3"))) inline __m128i rgbOfFourSsse3(__m128i words) {
  return _mm_shuffle_epi8(words,
                          _mm_setr_epi8(3, 2, 1, 7, 6, 5, 11, 10, 9, 15, 14, 13, -1, -1, -1, -1));
}

// The same with SSE2 alone: each word byte-reversed through 16-bit lanes,
// then alpha squeezed out of each half and the halves joined.
inline __m128i rgbOfFourSse2(__m128i words) {
  const __m128i zero = _mm_setzero_si128();
  const auto reverse = [](__m128i lanes) {
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(lanes, _MM_SHUFFLE(0, 1, 2, 3)),
                               _MM_SHUFFLE(0, 1, 2, 3));
  };
  const __m128i rgba = _mm_packus_epi16(reverse(_mm_unpacklo_epi8(words, zero)),
                                        reverse(_mm_unpackhi_epi8(words, zero)));
  const __m128i first = _mm_set_epi32(0, 0x00FFFFFF, 0, 0x00FFFFFF);
  const __m128i second = _mm_slli_epi64(first, 32);
  const __m128i six = _mm_or_si128(_mm_and_si128(rgba, first),
                                   _mm_srli_epi64(_mm_and_si128(rgba, second), 8));
  const __m128i low = _mm_set_epi32(0, 0, -1, -1);
  return _mm_or_si128(_mm_and_si128(six, low), _mm_srli_si128(_mm_andnot_si128(low, six), 2));
}

// Sixteen pixels at a time: four twelve-byte pieces joined into three
// 16-byte stores. Returns the pixels done.
template <__m128i (*rgbOfFour)(__m128i)>
__attribute__((always_inline)) inline std::size_t rgbSixteens(const std::uint32_t* words,
                                                             std::size_t w, std::uint8_t* out) {
  std::size_t x = 0;
  for (; x + 16 <= w; x += 16, out += 48) {
    const auto* in = reinterpret_cast<const __m128i*>(words + x);
    const __m128i a = rgbOfFour(_mm_loadu_si128(in)), b = rgbOfFour(_mm_loadu_si128(in + 1));
    const __m128i c = rgbOfFour(_mm_loadu_si128(in + 2)), d = rgbOfFour(_mm_loadu_si128(in + 3));
    auto* to = reinterpret_cast<__m128i*>(out);
    _mm_storeu_si128(to, _mm_or_si128(a, _mm_slli_si128(b, 12)));
    _mm_storeu_si128(to + 1, _mm_or_si128(_mm_srli_si128(b, 4), _mm_slli_si128(c, 8)));
    _mm_storeu_si128(to + 2, _mm_or_si128(_mm_srli_si128(c, 8), _mm_slli_si128(d, 4)));
  }
  return x;
}

__attribute__((target("ssse3"))) std::size_t rgbSixteensSsse3(const std::uint32_t* words,
                                                              std::size_t w, std::uint8_t* out) {
  return rgbSixteens<rgbOfFourSsse3>(words, w, out);
}

}  // namespace
#endif

void rgbRow(const PixelBuffer& buffer, int row, std::uint8_t* out) {
  const std::size_t w = static_cast<std::size_t>(buffer.dataw);
  const std::uint32_t* words =
      buffer.data.data() + static_cast<std::size_t>(buffer.datah - 1 - row) * w;
  std::size_t x = 0;
#if defined(__SSE2__)
  // The build targets no processor in particular, so SSSE3 is asked for at
  // run time. A 500 x 500 frame's rows take 0.12 ms with it and 0.33 ms with
  // SSE2 alone, against 0.85 ms for the loop below and 0.61 ms for four
  // pixels stored as three words and copied out (make bench, the SSE2 figure
  // from a build with -DIFSMORPH_NO_SSSE3).
#if !defined(IFSMORPH_NO_SSSE3)
  static const bool ssse3 = __builtin_cpu_supports("ssse3");
#else
  constexpr bool ssse3 = false;  // the SSE2 path's tests
#endif
  x = ssse3 ? rgbSixteensSsse3(words, w, out) : rgbSixteens<rgbOfFourSse2>(words, w, out);
  out += 3 * x;
#endif
  for (; x < w; ++x, out += 3) {
    const std::uint32_t word = words[x];
    out[0] = static_cast<std::uint8_t>(word >> 24);
    out[1] = static_cast<std::uint8_t>(word >> 16);
    out[2] = static_cast<std::uint8_t>(word >> 8);
  }
}

void clearBuffer(PixelBuffer& buffer) {
  std::fill(buffer.data.begin(), buffer.data.end(), 0u);
  buffer.hits.count = 0;
}

bool notesHits(const PixelBuffer& buffer) { return buffer.data.size() <= UINT32_MAX; }

void clearHits(PixelBuffer& buffer) {
  HitList& hits = buffer.hits;
  if (!notesHits(buffer) || hits.count * wordsPerHit >= buffer.data.size()) {
    clearBuffer(buffer);
    return;
  }
  std::uint32_t* data = buffer.data.data();
  for (std::size_t i = 0; i < hits.count; ++i) data[hits.words[i]] = 0;
  hits.count = 0;
}

bool allocData(int w, int h) {
  if (!resizeBuffer(pixels(), w, h)) return false;
  std::printf("dataw = %d\n", w);
  std::printf("datah = %d\n", h);
  return true;
}

void clearData() { clearBuffer(pixels()); }

void keepFreedMemory() {
#if defined(__GLIBC__)
  // Mapping is off altogether because its threshold cannot be raised past
  // 32 MB, less than a 3840 x 2160 picture.
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, INT_MAX);
#endif
}
