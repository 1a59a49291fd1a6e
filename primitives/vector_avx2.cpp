// The 4/3-power lookup on eight AVX2 lanes: the same table entries times the
// same gain as the portable loop, eight at a time through a gather.
#include <immintrin.h>

#include "primitives/types.h"

namespace vellaac_primitives {

void Pow43LookupAvx2(const Ipp16s* src, Ipp32f* dst, int len, Ipp32f gain, const Ipp32f* table) {
    const __m256 g = _mm256_set1_ps(gain);
    int i = 0;
    for (; i + 8 <= len; i += 8) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        const __m256 v = _mm256_i32gather_ps(table, _mm256_cvtepi16_epi32(x), 4);
        _mm256_storeu_ps(dst + i, _mm256_mul_ps(v, g));
    }
    if (i + 4 <= len) {
        const __m128i x = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + i));
        const __m128 v = _mm_i32gather_ps(table, _mm_cvtepi16_epi32(x), 4);
        _mm_storeu_ps(dst + i, _mm_mul_ps(v, _mm_set1_ps(gain)));
        i += 4;
    }
    for (; i < len; ++i) dst[i] = table[src[i]] * gain;
}

}  // namespace vellaac_primitives
