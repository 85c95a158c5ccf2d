#include "platform/sha_instructions.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <cpuid.h>
#include <immintrin.h>

namespace {

// The instructions keep the state as ABEF and CDGH and take four rounds' message words, each
// group of four made from the four before it.
__attribute__((target("sha,sse4.1,ssse3"))) void add_blocks(uint32_t state[8],
                                                            const unsigned char* data,
                                                            std::size_t blocks) {
  const __m128i byte_order = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
  __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state));
  __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4));
  const __m128i cdab = _mm_shuffle_epi32(dcba, 0xb1);
  const __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1b);
  __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
  __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xf0);
  for (std::size_t block = 0; block < blocks; ++block, data += 64) {
    const __m128i abef_before = abef, cdgh_before = cdgh;
    __m128i words[4];
    for (int i = 0; i < 4; ++i)
      words[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * i)),
                                  byte_order);
    for (int group = 0; group < 16; ++group) {
      __m128i& now = words[group % 4];
      __m128i with_round = _mm_add_epi32(
          now, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kSha256Rounds.data() + 4 * group)));
      cdgh = _mm_sha256rnds2_epu32(cdgh, abef, with_round);
      with_round = _mm_shuffle_epi32(with_round, 0x0e);
      abef = _mm_sha256rnds2_epu32(abef, cdgh, with_round);
      if (group < 12) {
        const __m128i& next = words[(group + 1) % 4];
        const __m128i& third = words[(group + 2) % 4];
        const __m128i& last = words[(group + 3) % 4];
        now = _mm_sha256msg2_epu32(
            _mm_add_epi32(_mm_sha256msg1_epu32(now, next), _mm_alignr_epi8(last, third, 4)), last);
      }
    }
    abef = _mm_add_epi32(abef, abef_before);
    cdgh = _mm_add_epi32(cdgh, cdgh_before);
  }
  const __m128i feba = _mm_shuffle_epi32(abef, 0x1b);
  const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xb1);
  dcba = _mm_blend_epi16(feba, dchg, 0xf0);
  hgfe = _mm_alignr_epi8(dchg, feba, 8);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), dcba);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), hgfe);
}

// SHA (leaf 7, EBX bit 29), SSE4.1 and SSSE3 (leaf 1, ECX bits 19 and 9), asked of the processor
// itself: every compiler we build with knows cpuid, not every one the names of these features.
bool processor_has_them() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & (1u << 19)) || !(c & (1u << 9))) return false;
  return __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & (1u << 29));
}

}  // namespace

bool sha256_blocks_by_processor(uint32_t state[8], const unsigned char* data, std::size_t blocks) {
  static const bool has_them = processor_has_them();
  if (!has_them) return false;
  add_blocks(state, data, blocks);
  return true;
}

#else

bool sha256_blocks_by_processor(uint32_t*, const unsigned char*, std::size_t) { return false; }

#endif
