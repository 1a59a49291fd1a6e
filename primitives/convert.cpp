#include "primitives/convert.h"

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

inline Ipp16s to_pcm(float v) {
    if (!(v == v)) return 0;  // NaN
    if (v >= 32767.0f) return 32767;
    if (v <= -32768.0f) return -32768;
    // Default rounding mode: nearest, ties to even.
    return static_cast<Ipp16s>(std::nearbyint(v));
}

#if defined(__SSE2__)
// Four samples rounded (ties to even, the default MXCSR mode) to int32.  NaN
// is cleared first; clamping keeps cvtps out of its 0x80000000 overflow case,
// and the later 16-bit pack saturates exactly at the clamped ends.
inline __m128i to_pcm4(__m128 v) {
    const __m128 lo = _mm_set1_ps(-32768.0f);
    const __m128 hi = _mm_set1_ps(32767.0f);
    v = _mm_and_ps(v, _mm_cmpord_ps(v, v));
    v = _mm_min_ps(_mm_max_ps(v, lo), hi);
    return _mm_cvtps_epi32(v);
}
#endif

void join_mono(const float* s, int len, Ipp16s* dst) {
    int i = 0;
#if defined(__SSE2__)
    for (; i + 8 <= len; i += 8) {
        __m128i a = to_pcm4(_mm_loadu_ps(s + i));
        __m128i b = to_pcm4(_mm_loadu_ps(s + i + 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packs_epi32(a, b));
    }
#endif
    for (; i < len; ++i) dst[i] = to_pcm(s[i]);
}

void join_stereo(const float* l, const float* r, int len, Ipp16s* dst) {
    int i = 0;
#if defined(__SSE2__)
    for (; i + 8 <= len; i += 8) {
        __m128i left =
            _mm_packs_epi32(to_pcm4(_mm_loadu_ps(l + i)), to_pcm4(_mm_loadu_ps(l + i + 4)));
        __m128i right =
            _mm_packs_epi32(to_pcm4(_mm_loadu_ps(r + i)), to_pcm4(_mm_loadu_ps(r + i + 4)));
        __m128i* out = reinterpret_cast<__m128i*>(dst + 2 * i);
        _mm_storeu_si128(out, _mm_unpacklo_epi16(left, right));
        _mm_storeu_si128(out + 1, _mm_unpackhi_epi16(left, right));
    }
#endif
    for (; i < len; ++i) {
        dst[2 * i] = to_pcm(l[i]);
        dst[2 * i + 1] = to_pcm(r[i]);
    }
}

}  // namespace

IppStatus ippsJoin_32f16s_D2L(const Ipp32f* const* src, int nChannels, int chanLen, Ipp16s* dst) {
    if (nChannels < 0 || chanLen < 0) return ippStsSizeErr;
    if (nChannels == 0 || chanLen == 0) return ippStsNoErr;
    if (!src || !dst) return ippStsNullPtrErr;
    for (int c = 0; c < nChannels; ++c) {
        if (!src[c]) return ippStsNullPtrErr;
    }
    if (nChannels == 1) {
        join_mono(src[0], chanLen, dst);
    } else if (nChannels == 2) {
        join_stereo(src[0], src[1], chanLen, dst);
    } else {
        for (int c = 0; c < nChannels; ++c) {
            const float* s = src[c];
            Ipp16s* d = dst + c;
            for (int i = 0; i < chanLen; ++i) d[static_cast<size_t>(i) * nChannels] = to_pcm(s[i]);
        }
    }
    return ippStsNoErr;
}
