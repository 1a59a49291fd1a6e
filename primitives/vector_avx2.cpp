// The 4/3-power lookup on eight AVX2 lanes: the same table entries times the
// same gain as the portable loop, eight at a time through a gather or, for
// the small values nearly all lines hold, through permutes of the band's
// first sixteen products.
#include <immintrin.h>

#include "primitives/cpu_variants.h"
#include "primitives/types.h"

namespace vellaac::primitives {

namespace {

inline void lookup(const Ipp16s* src, Ipp32f* dst, int len, Ipp32f gain, const Ipp32f* table) {
    const __m256 g = _mm256_set1_ps(gain);
    int i = 0;
    for (; i + 16 <= len; i += 16) {  // two steps an iteration, as in stretch
        for (int h = 0; h < 16; h += 8) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + h));
            const __m256 v = _mm256_i32gather_ps(table, _mm256_cvtepi16_epi32(x), 4);
            _mm256_storeu_ps(dst + i + h, _mm256_mul_ps(v, g));
        }
    }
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

}  // namespace

void pow43_lookup_avx2(const Ipp16s* src, Ipp32f* dst, int len, Ipp32f gain, const Ipp32f* table) {
    lookup(src, dst, len, gain, table);
}

namespace {

// The products table[k] * gain of a band for k < 16, formed once per band.
// The scaled power of a value of at most 15 is one of them, picked by two
// permutes, with the sign bit of the value put back: table[-x] is table[x]
// with its sign bit set, and rounding to nearest is symmetric, so
// table[-x] * gain is table[x] * gain with its sign bit set, bit for bit.
struct SmallPowers {
    __m256 low;   // k < 8
    __m256 high;  // 8 <= k < 16
};

inline __m256 small_power(__m256i x, __m256i magnitude, const SmallPowers& p) {
    // Bit 3 of the magnitude, moved to the sign, picks the high eight.
    const __m256 v = _mm256_blendv_ps(_mm256_permutevar8x32_ps(p.low, magnitude),
                                      _mm256_permutevar8x32_ps(p.high, magnitude),
                                      _mm256_castsi256_ps(_mm256_slli_epi32(magnitude, 28)));
    const __m256i sign = _mm256_and_si256(x, _mm256_set1_epi32(static_cast<int>(0x80000000u)));
    return _mm256_or_ps(v, _mm256_castsi256_ps(sign));
}

// Eight values to their scaled powers, or false where one lies beyond the
// table.  Values of at most 15 -- nearly all -- by permutes, the rest by a
// gather.
inline bool scaled8(__m256i x, const Ipp32f* table, const SmallPowers& p, __m256 g, __m256* v) {
    const __m256i a = _mm256_abs_epi32(x);
    if (_mm256_testz_si256(a, _mm256_set1_epi32(~15))) {
        *v = small_power(x, a, p);
        return true;
    }
    if (!_mm256_testz_si256(a, _mm256_set1_epi32(~8191))) return false;
    *v = _mm256_mul_ps(_mm256_i32gather_ps(table, x, 4), g);
    return true;
}

// One band of one window; false where a value lies beyond the table (the
// band's lines then hold nothing of meaning).
inline bool band_of_window(const Ipp16s* q, Ipp32f* out, int len, Ipp32f gain, const Ipp32f* table,
                           const SmallPowers& p) {
    const __m256 g = _mm256_set1_ps(gain);
    int i = 0;
    __m256 v;
    for (; i + 8 <= len; i += 8) {
        const __m256i x =
            _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q + i)));
        if (!scaled8(x, table, p, g, &v)) return false;
        _mm256_storeu_ps(out + i, v);
    }
    if (i + 4 <= len) {
        // The upper four lanes hold index 0.
        const __m256i x =
            _mm256_cvtepi16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(q + i)));
        if (!scaled8(x, table, p, g, &v)) return false;
        _mm_storeu_ps(out + i, _mm256_castps256_ps128(v));
        i += 4;
    }
    for (; i < len; ++i) {
        if (q[i] > 8191 || q[i] < -8191) return false;
        out[i] = table[q[i]] * gain;
    }
    return true;
}

}  // namespace

int pow43_group_avx2(const Ipp16s* src, Ipp32f* dst, const Ipp32s* bandOffset, const Ipp32f* gain,
                     int bands, int windows, const Ipp32f* table) {
    const __m256 low = _mm256_loadu_ps(table);
    const __m256 high = _mm256_loadu_ps(table + 8);
    for (int b = 0; b < bands; ++b) {
        const int start = bandOffset[b];
        const int width = bandOffset[b + 1] - start;
        if (width <= 0) continue;
        const __m256 g = _mm256_set1_ps(gain[b]);
        const SmallPowers p = {_mm256_mul_ps(low, g), _mm256_mul_ps(high, g)};
        const Ipp16s* q = src + windows * start;
        for (int j = 0; j < windows; ++j, q += width) {
            if (!band_of_window(q, dst + 128 * j + start, width, gain[b], table, p)) return b;
        }
    }
    return bands;
}

int pow43_bands_avx2(const Ipp16s* src, Ipp32f* dst, const Ipp32s* bandOffset, const Ipp32f* gain,
                     int bands, const Ipp32f* table) {
    return pow43_group_avx2(src, dst, bandOffset, gain, bands, 1, table);
}

namespace {

template <int kMode, bool kOverlap>
void stretch(float* y, float* keep, const float* w, const float* overlap, int n) {
    int i = 0;
    // Two steps an iteration: the loop's own count and branch are a third of
    // a step's instructions.
    for (; i + 16 <= n; i += 16) {
        for (int h = 0; h < 16; h += 8) {
            __m256 v = kMode == kWindowApply
                           ? _mm256_mul_ps(_mm256_loadu_ps(y + i + h), _mm256_loadu_ps(w + i + h))
                       : kMode == kWindowClear ? _mm256_setzero_ps()
                                               : _mm256_loadu_ps(y + i + h);
            if (kOverlap) v = _mm256_add_ps(v, _mm256_loadu_ps(overlap + i + h));
            _mm256_storeu_ps(y + i + h, v);
            _mm256_storeu_ps(keep + i + h, v);
        }
    }
    for (; i + 8 <= n; i += 8) {
        __m256 v = kMode == kWindowApply
                       ? _mm256_mul_ps(_mm256_loadu_ps(y + i), _mm256_loadu_ps(w + i))
                   : kMode == kWindowClear ? _mm256_setzero_ps()
                                           : _mm256_loadu_ps(y + i);
        if (kOverlap) v = _mm256_add_ps(v, _mm256_loadu_ps(overlap + i));
        _mm256_storeu_ps(y + i, v);
        _mm256_storeu_ps(keep + i, v);
    }
    for (; i < n; ++i) {
        float v = kMode == kWindowApply ? y[i] * w[i] : kMode == kWindowClear ? 0.0f : y[i];
        if (kOverlap) v = v + overlap[i];
        y[i] = v;
        keep[i] = v;
    }
}

}  // namespace

void window_stretch_avx2(float* y, float* keep, const float* w, const float* overlap, int n,
                         int mode) {
    const bool add = overlap != nullptr;
    switch (mode) {
        case kWindowApply:
            return add ? stretch<kWindowApply, true>(y, keep, w, overlap, n)
                       : stretch<kWindowApply, false>(y, keep, w, overlap, n);
        case kWindowClear:
            return add ? stretch<kWindowClear, true>(y, keep, w, overlap, n)
                       : stretch<kWindowClear, false>(y, keep, w, overlap, n);
        default:
            return add ? stretch<kWindowNone, true>(y, keep, w, overlap, n)
                       : stretch<kWindowNone, false>(y, keep, w, overlap, n);
    }
}

void ms_butterfly_avx2(float* l, float* r, int len) {
    int i = 0;
    for (; i + 8 <= len; i += 8) {
        const __m256 a = _mm256_loadu_ps(l + i);
        const __m256 c = _mm256_loadu_ps(r + i);
        _mm256_storeu_ps(l + i, _mm256_add_ps(a, c));
        _mm256_storeu_ps(r + i, _mm256_sub_ps(a, c));
    }
    if (i + 4 <= len) {
        const __m128 a = _mm_loadu_ps(l + i);
        const __m128 c = _mm_loadu_ps(r + i);
        _mm_storeu_ps(l + i, _mm_add_ps(a, c));
        _mm_storeu_ps(r + i, _mm_sub_ps(a, c));
        i += 4;
    }
    for (; i < len; ++i) {
        const float a = l[i];
        const float c = r[i];
        l[i] = a + c;
        r[i] = a - c;
    }
}

namespace {

// k steps of the generator at once: g -> multiplier * g + increment, mod 2^32.
struct NoiseJump {
    uint32_t multiplier;
    uint32_t increment;
};

constexpr NoiseJump noise_jump(int k) {
    NoiseJump j{1u, 0u};
    for (int i = 0; i < k; ++i) {
        j = {j.multiplier * kNoiseMultiplier, j.increment * kNoiseMultiplier + kNoiseIncrement};
    }
    return j;
}

}  // namespace

void noise_fill_avx2(uint32_t* generator, Ipp16s* r, int n) {
    if (n <= 0) return;
    // Lane j holds the generator j + 1 steps on; eight steps move every lane
    // on by eight.  Integer products wrap as the scalar ones do.
    constexpr NoiseJump kEight = noise_jump(8);
    static constexpr NoiseJump kLanes[8] = {noise_jump(1), noise_jump(2), noise_jump(3),
                                            noise_jump(4), noise_jump(5), noise_jump(6),
                                            noise_jump(7), noise_jump(8)};
    alignas(32) uint32_t multipliers[8];
    alignas(32) uint32_t increments[8];
    for (int j = 0; j < 8; ++j) {
        multipliers[j] = kLanes[j].multiplier;
        increments[j] = kLanes[j].increment;
    }
    const __m256i g = _mm256_set1_epi32(static_cast<int>(*generator));
    __m256i state = _mm256_add_epi32(
        _mm256_mullo_epi32(g, _mm256_load_si256(reinterpret_cast<const __m256i*>(multipliers))),
        _mm256_load_si256(reinterpret_cast<const __m256i*>(increments)));
    const __m256i step_multiplier = _mm256_set1_epi32(static_cast<int>(kEight.multiplier));
    const __m256i step_increment = _mm256_set1_epi32(static_cast<int>(kEight.increment));
    int i = 0;
    alignas(32) uint32_t last[8];
    for (;;) {
        const __m256i values = _mm256_srai_epi32(state, 16);  // g >> 16 as a signed 16-bit value
        const int left = n - i;
        if (left >= 8) {
            const __m128i packed = _mm_packs_epi32(_mm256_castsi256_si128(values),
                                                   _mm256_extracti128_si256(values, 1));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(r + i), packed);
            i += 8;
            if (i == n) {
                _mm256_store_si256(reinterpret_cast<__m256i*>(last), state);
                *generator = last[7];
                return;
            }
            state = _mm256_add_epi32(_mm256_mullo_epi32(state, step_multiplier), step_increment);
            continue;
        }
        _mm256_store_si256(reinterpret_cast<__m256i*>(last), state);
        for (int j = 0; j < left; ++j) r[i + j] = static_cast<Ipp16s>(last[j] >> 16);
        *generator = last[left - 1];
        return;
    }
}

int64_t sum_of_squares_avx2(const Ipp16s* r, int n) {
    // Pairs of squares summed by madd: at most 2^31, so exact as unsigned
    // 32-bit numbers, then added up in 64 bits.
    __m256i sum = _mm256_setzero_si256();
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r + i));
        const __m256i pairs = _mm256_madd_epi16(x, x);
        sum = _mm256_add_epi64(sum, _mm256_cvtepu32_epi64(_mm256_castsi256_si128(pairs)));
        sum = _mm256_add_epi64(sum, _mm256_cvtepu32_epi64(_mm256_extracti128_si256(pairs, 1)));
    }
    __m128i half = _mm_add_epi64(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
    if (i + 8 <= n) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + i));
        const __m128i pairs = _mm_madd_epi16(x, x);
        half = _mm_add_epi64(half, _mm_cvtepu32_epi64(pairs));
        half = _mm_add_epi64(half, _mm_cvtepu32_epi64(_mm_unpackhi_epi64(pairs, pairs)));
        i += 8;
    }
    if (i + 4 <= n) {
        const __m128i x = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(r + i));
        half = _mm_add_epi64(half, _mm_cvtepu32_epi64(_mm_madd_epi16(x, x)));
        i += 4;
    }
    int64_t total = _mm_cvtsi128_si64(half) + _mm_extract_epi64(half, 1);
    for (; i < n; ++i) total += static_cast<int32_t>(r[i]) * r[i];
    return total;
}

void scale_to_float_avx2(const Ipp16s* r, int n, double scale, Ipp32f* x) {
    const __m256d s = _mm256_set1_pd(scale);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i v =
            _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r + i)));
        const __m128 lo =
            _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(v)), s));
        const __m128 hi =
            _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(v, 1)), s));
        _mm256_storeu_ps(x + i, _mm256_set_m128(hi, lo));
    }
    if (i + 4 <= n) {
        const __m128i v =
            _mm_cvtepi16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(r + i)));
        _mm_storeu_ps(x + i, _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_cvtepi32_pd(v), s)));
        i += 4;
    }
    for (; i < n; ++i) x[i] = static_cast<float>(r[i] * scale);
}

}  // namespace vellaac::primitives
