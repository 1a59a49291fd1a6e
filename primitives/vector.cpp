#include "primitives/vector.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "primitives/cpu_variants.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Cube root of a positive integer by Newton's method in double, started above
// the root so that the iterates fall monotonically.  Only IEEE basic
// operations are used, so the result does not depend on the platform's libm.
double cube_root(int x) {
    double y = 1.0;
    while (y * y * y < x) y *= 2.0;
    for (int i = 0; i < 100; ++i) {
        double next = y - (y * y * y - x) / (3.0 * y * y);
        if (!(next < y)) break;
        y = next;
    }
    return y;
}

float pow43(int magnitude) {
    if (magnitude == 0) return 0.0f;
    return static_cast<float>(magnitude * cube_root(magnitude));
}

constexpr int kPow43TableSize = 8192;  // covers every AAC quantised value

const std::array<float, kPow43TableSize>& pow43_table() {
    static const std::array<float, kPow43TableSize> kTable = [] {
        std::array<float, kPow43TableSize> t{};
        for (int i = 0; i < kPow43TableSize; ++i) t[i] = pow43(i);
        return t;
    }();
    return kTable;
}

// 2^e as a double for -1022 <= e <= 1023, built from its bit pattern.
double power_of_two(int e) {
    uint64_t bits = static_cast<uint64_t>(e + 1023) << 52;
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// 2^(r/4), r = 0..3, each the double nearest to the exact value.
constexpr double kQuarterPowers[4] = {1.0, 1.18920711500272106672, 1.41421356237309504880,
                                      1.68179283050742908606};

float scale_factor_gain(int64_t e) {
    const int64_t whole = e >> 2;  // floor(e / 4): the shift is arithmetic
    const int r = static_cast<int>(e & 3);
    // Beyond these the float result is 0 or infinity whatever the fraction;
    // clamping keeps the exponent arithmetic in range.
    if (whole > 200) return static_cast<float>(kQuarterPowers[r] * power_of_two(200));
    if (whole < -200) return 0.0f;
    return static_cast<float>(kQuarterPowers[r] * power_of_two(static_cast<int>(whole)));
}

}  // namespace

IppStatus ippsZero_8u(Ipp8u* dst, int len) {
    if (!dst) return ippStsNullPtrErr;
    if (len < 0) return ippStsSizeErr;
    if (len > 0) std::memset(dst, 0, static_cast<size_t>(len));
    return ippStsNoErr;
}

IppStatus ippsZero_16s(Ipp16s* dst, int len) {
    if (!dst) return ippStsNullPtrErr;
    if (len < 0) return ippStsSizeErr;
    if (len > 0) std::memset(dst, 0, static_cast<size_t>(len) * sizeof(Ipp16s));
    return ippStsNoErr;
}

IppStatus ippsZero_32f(Ipp32f* dst, int len) {
    if (!dst) return ippStsNullPtrErr;
    if (len < 0) return ippStsSizeErr;
    for (int i = 0; i < len; ++i) dst[i] = 0.0f;
    return ippStsNoErr;
}

IppStatus ippsCopy_32f(const Ipp32f* src, Ipp32f* dst, int len) {
    if (!src || !dst) return ippStsNullPtrErr;
    if (len < 0) return ippStsSizeErr;
    if (len > 0) std::memmove(dst, src, static_cast<size_t>(len) * sizeof(Ipp32f));
    return ippStsNoErr;
}

IppStatus ippsAdd_32f_I(const Ipp32f* src, Ipp32f* srcDst, int len) {
    if (!src || !srcDst) return ippStsNullPtrErr;
    if (len <= 0) return ippStsSizeErr;
    for (int i = 0; i < len; ++i) srcDst[i] += src[i];
    return ippStsNoErr;
}

IppStatus ippsMul_32f_I(const Ipp32f* src, Ipp32f* srcDst, int len) {
    if (!src || !srcDst) return ippStsNullPtrErr;
    if (len <= 0) return ippStsSizeErr;
    for (int i = 0; i < len; ++i) srcDst[i] *= src[i];
    return ippStsNoErr;
}

IppStatus ippsMulC_32f_I(Ipp32f val, Ipp32f* srcDst, int len) {
    if (!srcDst) return ippStsNullPtrErr;
    if (len <= 0) return ippStsSizeErr;
    if (val == 0.0f) {
        // Clearing must not turn stale infinities or NaNs into NaN.
        for (int i = 0; i < len; ++i) srcDst[i] = 0.0f;
        return ippStsNoErr;
    }
    for (int i = 0; i < len; ++i) srcDst[i] *= val;
    return ippStsNoErr;
}

IppStatus ippsPow43_16s32f(const Ipp16s* src, Ipp32f* dst, int len) {
    if (!src || !dst) return ippStsNullPtrErr;
    if (len <= 0) return ippStsSizeErr;
    const float* table = pow43_table().data();
    // Values beyond the table only come from saturated escapes, so the main
    // pass stays branch-free and a second pass fixes the rare large ones.
    int beyond = 0;
    for (int i = 0; i < len; ++i) {
        const int x = src[i];
        const int magnitude = x < 0 ? -x : x;
        beyond |= magnitude >= kPow43TableSize;
        const float y = table[magnitude < kPow43TableSize ? magnitude : 0];
        uint32_t bits;
        std::memcpy(&bits, &y, sizeof bits);
        bits |= static_cast<uint32_t>(x < 0) << 31;
        std::memcpy(&dst[i], &bits, sizeof bits);
    }
    if (beyond) {
        for (int i = 0; i < len; ++i) {
            const int x = src[i];
            const int magnitude = x < 0 ? -x : x;
            if (magnitude >= kPow43TableSize) dst[i] = x < 0 ? -pow43(magnitude) : pow43(magnitude);
        }
    }
    return ippStsNoErr;
}

namespace {

// The gains of the exponents that scale factors, noise energies and
// intensity positions take in practice, computed once by ScaleFactorGain.
constexpr int kGainTableLow = -512;
constexpr int kGainTableSize = 1024;

const float* gain_table() {
    static const std::array<float, kGainTableSize> kTable = [] {
        std::array<float, kGainTableSize> t{};
        for (int i = 0; i < kGainTableSize; ++i) t[i] = scale_factor_gain(kGainTableLow + i);
        return t;
    }();
    return kTable.data();
}

}  // namespace

IppStatus ippsCalcSF_16s32f(const Ipp16s* src, int offset, Ipp32f* dst, int len) {
    if (!src || !dst) return ippStsNullPtrErr;
    if (len <= 0) return ippStsSizeErr;
    const float* table = gain_table();
    for (int i = 0; i < len; ++i) {
        const int64_t e = static_cast<int64_t>(src[i]) - offset;
        const uint64_t index = static_cast<uint64_t>(e - kGainTableLow);
        dst[i] = index < kGainTableSize ? table[index] : scale_factor_gain(e);
    }
    return ippStsNoErr;
}

IppStatus ippsApplySF_32f_I(Ipp32f* srcDst, const Ipp32f* sf, const Ipp32s* bandOffset,
                            int bandsNumber) {
    if (!srcDst || !sf || !bandOffset) return ippStsNullPtrErr;
    if (bandsNumber <= 0) return ippStsSizeErr;
    for (int b = 0; b < bandsNumber; ++b) {
        float gain = sf[b];
        int start = bandOffset[b] < 0 ? 0 : bandOffset[b];
        for (int k = start; k < bandOffset[b + 1]; ++k) srcDst[k] *= gain;
    }
    return ippStsNoErr;
}

namespace vellaac::primitives {

namespace {

constexpr int kSignedLimit = kPow43TableSize - 1;

// The signed powers, -8191^(4/3) .. 8191^(4/3), indexed from the middle: each
// the unsigned entry with its sign bit set for a negative value, exactly as
// ippsPow43_16s32f forms them.
const float* signed_pow43_table() {
    static const std::array<float, 2 * kPow43TableSize - 1> kTable = [] {
        std::array<float, 2 * kPow43TableSize - 1> t{};
        const auto& magnitudes = pow43_table();
        for (int i = 1; i < kPow43TableSize; ++i) {
            t[kSignedLimit + i] = magnitudes[i];
            t[kSignedLimit - i] = -magnitudes[i];
        }
        t[kSignedLimit] = magnitudes[0];  // +0: zero has no sign bit
        return t;
    }();
    return kTable.data() + kSignedLimit;
}

// What a run of quantised values holds: nothing but zeros, values within the
// table, or some beyond it (saturated escapes).
enum class Content { kZero, kTable, kBeyond };

Content classify(const Ipp16s* src, int len) {
    unsigned beyond = 0;
    int any = 0;
    int i = 0;
#if defined(__SSE2__)
    if (len >= 8) {
        const __m128i high = _mm_set1_epi16(static_cast<short>(kSignedLimit));
        const __m128i low = _mm_set1_epi16(static_cast<short>(-kSignedLimit));
        __m128i values = _mm_setzero_si128();
        __m128i outside = _mm_setzero_si128();
        for (; i + 8 <= len; i += 8) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
            values = _mm_or_si128(values, x);
            outside = _mm_or_si128(outside,
                                   _mm_or_si128(_mm_cmpgt_epi16(x, high), _mm_cmplt_epi16(x, low)));
        }
        any = _mm_movemask_epi8(_mm_cmpeq_epi16(values, _mm_setzero_si128())) != 0xffff;
        beyond = _mm_movemask_epi8(outside) != 0;
    }
#endif
    for (; i < len; ++i) {
        beyond |= static_cast<unsigned>(src[i] + kSignedLimit) > 2u * kSignedLimit;
        any |= src[i];
    }
    return beyond ? Content::kBeyond : any ? Content::kTable : Content::kZero;
}

void pow43_scaled_run(const Ipp16s* src, Ipp32f* dst, int len, Ipp32f gain, const float* table,
                      const vellaac::primitives::CpuVariants& cpu) {
    switch (classify(src, len)) {
        case Content::kZero: {
            const float zero = 0.0f * gain;
            for (int i = 0; i < len; ++i) dst[i] = zero;
            break;
        }
        case Content::kTable:
            cpu.pow43_lookup(src, dst, len, gain, table);
            break;
        case Content::kBeyond:
            for (int i = 0; i < len; ++i) {
                const int x = src[i];
                const int magnitude = x < 0 ? -x : x;
                dst[i] = magnitude < kPow43TableSize
                             ? table[x] * gain
                             : (x < 0 ? -pow43(magnitude) : pow43(magnitude)) * gain;
            }
            break;
    }
}

}  // namespace

void pow43_scaled(const Ipp16s* src, Ipp32f* dst, int len, Ipp32f gain) {
    if (len > 0) pow43_scaled_run(src, dst, len, gain, signed_pow43_table(), cpu_variants());
}

void pow43_scaled_group(const Ipp16s* src, Ipp32f* dst, const Ipp32s* bandOffset,
                        const Ipp32f* gain, int bands, int windows) {
    const float* table = signed_pow43_table();
    const CpuVariants& cpu = cpu_variants();
    // The kernel takes the bands up to the first saturated escape (nearly
    // always all of them); the rest go window by window with their checks.
    for (int b = cpu.pow43_group(src, dst, bandOffset, gain, bands, windows, table); b < bands;
         ++b) {
        const int start = bandOffset[b];
        const int width = bandOffset[b + 1] - start;
        if (width <= 0) continue;
        const Ipp16s* q = src + windows * start;
        for (int j = 0; j < windows; ++j) {
            pow43_scaled_run(q + j * width, dst + 128 * j + start, width, gain[b], table, cpu);
        }
    }
}

void pow43_scaled_bands(const Ipp16s* src, Ipp32f* dst, const Ipp32s* bandOffset,
                        const Ipp32f* gain, int bands) {
    pow43_scaled_group(src, dst, bandOffset, gain, bands, 1);
}

}  // namespace vellaac::primitives

namespace vellaac::primitives {

void prepare_pow43_tables() {
    signed_pow43_table();
    gain_table();
}

}  // namespace vellaac::primitives
