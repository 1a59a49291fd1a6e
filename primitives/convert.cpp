#include "primitives/convert.h"

#include <cstring>

#include "primitives/convert_kernels.h"
#include "primitives/cpu_variants.h"
#include "primitives/kernel_check.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vellaac::primitives {

#if VELLAAC_HAVE_AVX2_VARIANT
void join_avx2(const float* l, const float* r, int len, Ipp16s* dst);  // convert_avx2.cpp
#endif

namespace {

void join_portable(const float* l, const float* r, int len, Ipp16s* dst) {
    if (r == nullptr) {
        for (int i = 0; i < len; ++i) dst[i] = to_pcm(l[i]);
        return;
    }
    for (int i = 0; i < len; ++i) {
        dst[2 * i] = to_pcm(l[i]);
        dst[2 * i + 1] = to_pcm(r[i]);
    }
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

void join_sse2(const float* l, const float* r, int len, Ipp16s* dst) {
    int i = 0;
    if (r == nullptr) {
        for (; i + 8 <= len; i += 8) {
            __m128i a = to_pcm4(_mm_loadu_ps(l + i));
            __m128i b = to_pcm4(_mm_loadu_ps(l + i + 4));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packs_epi32(a, b));
        }
        for (; i < len; ++i) dst[i] = to_pcm(l[i]);
        return;
    }
    for (; i + 8 <= len; i += 8) {
        __m128i left =
            _mm_packs_epi32(to_pcm4(_mm_loadu_ps(l + i)), to_pcm4(_mm_loadu_ps(l + i + 4)));
        __m128i right =
            _mm_packs_epi32(to_pcm4(_mm_loadu_ps(r + i)), to_pcm4(_mm_loadu_ps(r + i + 4)));
        __m128i* out = reinterpret_cast<__m128i*>(dst + 2 * i);
        _mm_storeu_si128(out, _mm_unpacklo_epi16(left, right));
        _mm_storeu_si128(out + 1, _mm_unpackhi_epi16(left, right));
    }
    for (; i < len; ++i) {
        dst[2 * i] = to_pcm(l[i]);
        dst[2 * i + 1] = to_pcm(r[i]);
    }
}
#endif

// The widest kernel this machine runs, chosen once.
JoinFunction chosen_join() {
    static const JoinFunction kChosen = [] {
        JoinFunction f = join_kernel(JoinVariant::kAvx2);
        if (!f) f = join_kernel(JoinVariant::kSse2);
        return f ? f : join_portable;
    }();
    return kChosen;
}

// The check mode's conversion: the chosen kernel, then the portable one, a
// stretch of samples at a time.
void join_checking(const float* l, const float* r, int len, Ipp16s* dst) {
    constexpr int kStretch = 2048;
    const int width = r == nullptr ? 1 : 2;
    for (int at = 0; at < len; at += kStretch) {
        const int n = len - at < kStretch ? len - at : kStretch;
        const float* right = r == nullptr ? nullptr : r + at;
        Ipp16s* out = dst + static_cast<size_t>(width) * at;
        const CheckedSpan spans[] = {{out, sizeof(Ipp16s) * static_cast<size_t>(width * n)}};
        run_beside_portable(
            "16-bit conversion", spans, 1, [&] { chosen_join()(l + at, right, n, out); },
            [&] { join_portable(l + at, right, n, out); });
    }
}

JoinFunction native_join() {
    static const JoinFunction kNative = kernel_check_requested() ? join_checking : chosen_join();
    return kNative;
}

}  // namespace

void join_float_pcm(const float* const* src, int channels, int length, float* dst) {
    // A power of two: the product is the exact quotient.
    constexpr float kFullScale = 1.0f / 32768.0f;
    for (int i = 0; i < length; ++i) {
        for (int c = 0; c < channels; ++c) {
            dst[static_cast<size_t>(i) * channels + c] = src[c][i] * kFullScale;
        }
    }
}

JoinFunction join_kernel(JoinVariant variant) {
    switch (variant) {
        case JoinVariant::kPortable:
            return join_portable;
        case JoinVariant::kSse2:
#if defined(__SSE2__)
            return join_sse2;
#else
            return nullptr;
#endif
        case JoinVariant::kAvx2:
#if VELLAAC_HAVE_AVX2_VARIANT
            return cpu_variants().avx2 ? join_avx2 : nullptr;
#else
            return nullptr;
#endif
    }
    return nullptr;
}

}  // namespace vellaac::primitives

IppStatus ippsJoin_32f16s_D2L(const Ipp32f* const* src, int nChannels, int chanLen, Ipp16s* dst) {
    if (nChannels < 0 || chanLen < 0) return ippStsSizeErr;
    if (nChannels == 0 || chanLen == 0) return ippStsNoErr;
    if (!src || !dst) return ippStsNullPtrErr;
    for (int c = 0; c < nChannels; ++c) {
        if (!src[c]) return ippStsNullPtrErr;
    }
    const vellaac::primitives::JoinFunction join = vellaac::primitives::native_join();
    if (nChannels <= 2) {
        join(src[0], nChannels == 2 ? src[1] : nullptr, chanLen, dst);
        return ippStsNoErr;
    }
    // More channels: two at a time through the kernel into a block of
    // interleaved pairs (the last alone when the count is odd), each pair of
    // samples then put in its place in the frame.
    constexpr int kBlock = 256;
    Ipp16s block[2 * kBlock];
    for (int c = 0; c < nChannels; c += 2) {
        const bool pair = c + 1 < nChannels;
        for (int at = 0; at < chanLen; at += kBlock) {
            const int n = chanLen - at < kBlock ? chanLen - at : kBlock;
            join(src[c] + at, pair ? src[c + 1] + at : nullptr, n, block);
            Ipp16s* d = dst + static_cast<size_t>(at) * nChannels + c;
            if (pair) {
                for (int i = 0; i < n; ++i) {
                    std::memcpy(d + static_cast<size_t>(i) * nChannels, block + 2 * i,
                                2 * sizeof(Ipp16s));
                }
            } else {
                for (int i = 0; i < n; ++i) d[static_cast<size_t>(i) * nChannels] = block[i];
            }
        }
    }
    return ippStsNoErr;
}
