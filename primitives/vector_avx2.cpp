// The 4/3-power lookup on eight AVX2 lanes: the same table entries times the
// same gain as the portable loop, eight at a time through a gather.
#include <immintrin.h>

#include "primitives/cpu_variants.h"
#include "primitives/types.h"

namespace vellaac::primitives {

namespace {

// Inlined into the band loop, which would otherwise call it band by band.
// A band of zeros: 0 * gain in each of its len lines (a multiple of 4), as
// the lookup would give, without the lookups.
inline void fill_zero_band(Ipp32f* out, int len, Ipp32f gain) {
    const __m256 zero = _mm256_set1_ps(0.0f * gain);
    int i = 0;
    for (; i + 8 <= len; i += 8) _mm256_storeu_ps(out + i, zero);
    if (i < len) _mm_storeu_ps(out + i, _mm256_castps256_ps128(zero));
}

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

// The band loop that checks each band's range before its lookups, for runs
// that hold a value beyond the table.
int checked_bands(const Ipp16s* src, Ipp32f* dst, const Ipp32s* bandOffset, const Ipp32f* gain,
                  int bands, const Ipp32f* table) {
    const __m128i high = _mm_set1_epi16(8191);
    const __m128i low = _mm_set1_epi16(-8191);
    for (int b = 0; b < bands; ++b) {
        const int start = bandOffset[b];
        const int len = bandOffset[b + 1] - start;
        const Ipp16s* q = src + start;
        float* out = dst + start;
        // Whether the band holds a value and whether one lies beyond the
        // table: their or, and their largest and smallest, sixteen lines at
        // a time, then eight and four (bands are multiples of four).
        __m256i any16 = _mm256_setzero_si256();
        __m256i most16 = _mm256_setzero_si256();
        __m256i least16 = _mm256_setzero_si256();
        int i = 0;
        for (; i + 16 <= len; i += 16) {
            const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + i));
            any16 = _mm256_or_si256(any16, x);
            most16 = _mm256_max_epi16(most16, x);
            least16 = _mm256_min_epi16(least16, x);
        }
        __m128i any =
            _mm_or_si128(_mm256_castsi256_si128(any16), _mm256_extracti128_si256(any16, 1));
        __m128i most =
            _mm_max_epi16(_mm256_castsi256_si128(most16), _mm256_extracti128_si256(most16, 1));
        __m128i least =
            _mm_min_epi16(_mm256_castsi256_si128(least16), _mm256_extracti128_si256(least16, 1));
        if (i + 8 <= len) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + i));
            any = _mm_or_si128(any, x);
            most = _mm_max_epi16(most, x);
            least = _mm_min_epi16(least, x);
            i += 8;
        }
        if (i < len) {
            const __m128i x = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(q + i));
            any = _mm_or_si128(any, x);
            most = _mm_max_epi16(most, x);
            least = _mm_min_epi16(least, x);
        }
        const __m128i outside =
            _mm_or_si128(_mm_cmpgt_epi16(most, high), _mm_cmplt_epi16(least, low));
        if (!_mm_testz_si128(outside, outside)) return b;
        if (_mm_testz_si128(any, any)) {
            fill_zero_band(out, len, gain[b]);
            continue;
        }
        lookup(q, out, len, gain[b], table);
    }
    return bands;
}

// Whether every one of len values (a multiple of 4) lies within the table.
bool within_table(const Ipp16s* q, int len) {
    const __m256i high = _mm256_set1_epi16(8191);
    const __m256i low = _mm256_set1_epi16(-8191);
    __m256i most = _mm256_setzero_si256();
    __m256i least = _mm256_setzero_si256();
    int i = 0;
    for (; i + 16 <= len; i += 16) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + i));
        most = _mm256_max_epi16(most, x);
        least = _mm256_min_epi16(least, x);
    }
    for (; i < len; i += 4) {
        const __m256i x =
            _mm256_zextsi128_si256(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(q + i)));
        most = _mm256_max_epi16(most, x);
        least = _mm256_min_epi16(least, x);
    }
    const __m256i outside =
        _mm256_or_si256(_mm256_cmpgt_epi16(most, high), _mm256_cmpgt_epi16(low, least));
    return _mm256_testz_si256(outside, outside);
}

}  // namespace

int pow43_bands_avx2(const Ipp16s* src, Ipp32f* dst, const Ipp32s* bandOffset, const Ipp32f* gain,
                     int bands, const Ipp32f* table) {
    if (bands <= 0) return bands;
    // Saturated escapes are rare: one range check over all the bands, and
    // the band by band check only where it fails.
    if (!within_table(src + bandOffset[0], bandOffset[bands] - bandOffset[0])) {
        return checked_bands(src, dst, bandOffset, gain, bands, table);
    }
    for (int b = 0; b < bands; ++b) {
        const int start = bandOffset[b];
        const int len = bandOffset[b + 1] - start;
        const Ipp16s* q = src + start;
        float* out = dst + start;
        // A zero looks up table[0], +0, so a band of zeros gives 0 * gain
        // either way; narrow bands are looked up without the test.
        if (len >= 16) {
            __m256i any = _mm256_setzero_si256();
            int i = 0;
            for (; i + 16 <= len; i += 16) {
                any = _mm256_or_si256(any,
                                      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + i)));
            }
            for (; i < len; i += 4) {
                any = _mm256_or_si256(any, _mm256_zextsi128_si256(_mm_loadl_epi64(
                                               reinterpret_cast<const __m128i*>(q + i))));
            }
            if (_mm256_testz_si256(any, any)) {
                fill_zero_band(out, len, gain[b]);
                continue;
            }
        }
        lookup(q, out, len, gain[b], table);
    }
    return bands;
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

}  // namespace vellaac::primitives
