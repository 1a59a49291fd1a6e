#include "primitives/cpu_variants.h"

#include "primitives/vector.h"

namespace vellaac_primitives {

namespace {

void Pow43LookupPortable(const Ipp16s* src, Ipp32f* dst, int len, Ipp32f gain,
                         const Ipp32f* table) {
    for (int i = 0; i < len; ++i) dst[i] = table[src[i]] * gain;
}

int Pow43BandsPortable(const Ipp16s* src, Ipp32f* dst, const Ipp32s* bandOffset, const Ipp32f* gain,
                       int bands, const Ipp32f* table) {
    constexpr int kLimit = 8191;
    for (int b = 0; b < bands; ++b) {
        const int start = bandOffset[b];
        const int len = bandOffset[b + 1] - start;
        int any = 0;
        bool beyond = false;
        for (int i = 0; i < len; ++i) {
            any |= src[start + i];
            beyond |= src[start + i] > kLimit || src[start + i] < -kLimit;
        }
        if (beyond) return b;
        if (any == 0) {
            const float zero = 0.0f * gain[b];
            for (int i = 0; i < len; ++i) dst[start + i] = zero;
        } else {
            Pow43LookupPortable(src + start, dst + start, len, gain[b], table);
        }
    }
    return bands;
}

template <int kMode, bool kOverlap>
void Stretch(float* y, float* keep, const float* w, const float* overlap, int n) {
    for (int i = 0; i < n; ++i) {
        float v = kMode == kWindowApply ? y[i] * w[i] : kMode == kWindowClear ? 0.0f : y[i];
        if (kOverlap) v = v + overlap[i];
        y[i] = v;
        keep[i] = v;
    }
}

void WindowStretchPortable(float* y, float* keep, const float* w, const float* overlap, int n,
                           int mode) {
    const bool add = overlap != nullptr;
    switch (mode) {
        case kWindowApply:
            return add ? Stretch<kWindowApply, true>(y, keep, w, overlap, n)
                       : Stretch<kWindowApply, false>(y, keep, w, overlap, n);
        case kWindowClear:
            return add ? Stretch<kWindowClear, true>(y, keep, w, overlap, n)
                       : Stretch<kWindowClear, false>(y, keep, w, overlap, n);
        default:
            return add ? Stretch<kWindowNone, true>(y, keep, w, overlap, n)
                       : Stretch<kWindowNone, false>(y, keep, w, overlap, n);
    }
}

}  // namespace

#if VELLAAC_HAVE_AVX2_VARIANT
// vector_avx2.cpp and mdct_avx2.cpp
void Pow43LookupAvx2(const Ipp16s* src, Ipp32f* dst, int len, Ipp32f gain, const Ipp32f* table);
void WindowStretchAvx2(float* y, float* keep, const float* w, const float* overlap, int n,
                       int mode);
int Pow43BandsAvx2(const Ipp16s* src, Ipp32f* dst, const Ipp32s* bandOffset, const Ipp32f* gain,
                   int bands, const Ipp32f* table);
namespace mdct {
void RunAvx2(const IppsMDCTInvSpec_32f* setup, const float* src, float* dst, float* work);
}
#endif

const CpuVariants& PortableVariants() {
    static const CpuVariants portable = {false, Pow43LookupPortable, Pow43BandsPortable,
                                         WindowStretchPortable, nullptr};
    return portable;
}

const CpuVariants& Cpu() {
    static const CpuVariants variants = [] {
        // The tables the kernels read are built with the table of kernels.
        PreparePow43Tables();
        CpuVariants v = PortableVariants();
#if VELLAAC_HAVE_AVX2_VARIANT
        if (__builtin_cpu_supports("avx2")) {
            v.avx2 = true;
            v.pow43_lookup = Pow43LookupAvx2;
            v.pow43_bands = Pow43BandsAvx2;
            v.window_stretch = WindowStretchAvx2;
            v.mdct_avx2 = mdct::RunAvx2;
        }
#endif
        return v;
    }();
    return variants;
}

}  // namespace vellaac_primitives
