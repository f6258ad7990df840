#include "engine/core/Adler32.h"

#include <immintrin.h>
#include <zlib.h>

#include <algorithm>

namespace Core {

namespace {

// zlib's check of a stream's data (Adler-32): two sums modulo 65521, the bytes' and the running
// sums'.
constexpr uint32_t kAdlerModulus = 65521;

// The eight 32-bit lanes' sum.
__attribute__((target("avx2"))) uint64_t LaneSum(__m256i v) {
  alignas(32) uint32_t lanes[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), v);
  uint64_t total = 0;
  for (uint32_t lane : lanes) total += lane;
  return total;
}

// The same, 32 bytes at a time, for processors with the wide registers. Over a run of whole
// 32-byte pieces, a grows by every byte and b by 32 a for each piece (a as it stood before the
// piece) plus the piece's bytes weighted 32 down to 1; runs stay short enough for 32-bit sums.
__attribute__((target("avx2"))) uint32_t AdlerWide(uint32_t adler, const uint8_t* p, size_t n) {
  uint64_t a = adler & 0xffffu, b = adler >> 16;
  const __m256i weights = _mm256_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15,
                                           14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
  const __m256i ones = _mm256_set1_epi16(1);
  const __m256i zero = _mm256_setzero_si256();
  constexpr size_t kRun = 173;  // pieces: 5,536 bytes, within zlib's own bound for 32-bit sums
  while (n >= 32) {
    const size_t pieces = std::min(n / 32, kRun);
    __m256i bytes = zero, weighted = zero, before = zero;
    for (size_t k = 0; k < pieces; ++k) {
      const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * k));
      before = _mm256_add_epi32(before, bytes);
      bytes = _mm256_add_epi32(bytes, _mm256_sad_epu8(d, zero));
      weighted = _mm256_add_epi32(weighted, _mm256_madd_epi16(_mm256_maddubs_epi16(d, weights), ones));
    }
    b = (b + 32 * pieces * a + LaneSum(weighted) + 32 * LaneSum(before)) % kAdlerModulus;
    a = (a + LaneSum(bytes)) % kAdlerModulus;
    p += 32 * pieces;
    n -= 32 * pieces;
  }
  for (; n > 0; --n) {
    a += *p++;
    b += a;
  }
  return uint32_t((b % kAdlerModulus) << 16 | (a % kAdlerModulus));
}

}  // namespace

uint32_t Adler32(const uint8_t* p, size_t n) {
  static const bool wide = __builtin_cpu_supports("avx2");
  return wide ? AdlerWide(1, p, n) : uint32_t(adler32_z(adler32(0, nullptr, 0), p, n));
}

}  // namespace Core
