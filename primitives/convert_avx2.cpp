// Float to 16-bit PCM on eight AVX2 lanes: the same clamp and rounding as
// the SSE2 kernel, sixteen samples of each channel per step.
#include <immintrin.h>

#include "primitives/convert_kernels.h"

namespace vellaac::primitives {

namespace {

// As the SSE2 kernel: NaN cleared, clamped so that cvtps never overflows,
// rounded by the default MXCSR mode; the 16-bit pack then saturates exactly
// at the clamped ends.
inline __m256i to_pcm8(__m256 v) {
    v = _mm256_and_ps(v, _mm256_cmp_ps(v, v, _CMP_ORD_Q));
    v = _mm256_min_ps(_mm256_max_ps(v, _mm256_set1_ps(-32768.0f)), _mm256_set1_ps(32767.0f));
    return _mm256_cvtps_epi32(v);
}

}  // namespace

void join_avx2(const float* l, const float* r, int len, Ipp16s* dst) {
    int i = 0;
    if (r == nullptr) {
        for (; i + 16 <= len; i += 16) {
            // The pack works within 128-bit halves: samples 0-3, 8-11, 4-7,
            // 12-15, put back in order by 64-bit quarters.
            const __m256i packed = _mm256_packs_epi32(to_pcm8(_mm256_loadu_ps(l + i)),
                                                      to_pcm8(_mm256_loadu_ps(l + i + 8)));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i),
                                _mm256_permute4x64_epi64(packed, _MM_SHUFFLE(3, 1, 2, 0)));
        }
        for (; i < len; ++i) dst[i] = to_pcm(l[i]);
        return;
    }
    for (; i + 16 <= len; i += 16) {
        // Halves hold samples 0-3, 8-11 | 4-7, 12-15 of a channel, so the
        // in-half interleave yields samples 0-7 and 8-15 in order.
        const __m256i left = _mm256_packs_epi32(to_pcm8(_mm256_loadu_ps(l + i)),
                                                to_pcm8(_mm256_loadu_ps(l + i + 8)));
        const __m256i right = _mm256_packs_epi32(to_pcm8(_mm256_loadu_ps(r + i)),
                                                 to_pcm8(_mm256_loadu_ps(r + i + 8)));
        __m256i* out = reinterpret_cast<__m256i*>(dst + 2 * i);
        _mm256_storeu_si256(out, _mm256_unpacklo_epi16(left, right));
        _mm256_storeu_si256(out + 1, _mm256_unpackhi_epi16(left, right));
    }
    for (; i < len; ++i) {
        dst[2 * i] = to_pcm(l[i]);
        dst[2 * i + 1] = to_pcm(r[i]);
    }
}

}  // namespace vellaac::primitives
