#include "primitives/cpu_variants.h"

namespace vellaac_primitives {

namespace {

void Pow43LookupPortable(const Ipp16s* src, Ipp32f* dst, int len, Ipp32f gain,
                         const Ipp32f* table) {
    for (int i = 0; i < len; ++i) dst[i] = table[src[i]] * gain;
}

}  // namespace

#if VELLAAC_HAVE_AVX2_VARIANT
// vector_avx2.cpp and mdct_avx2.cpp
void Pow43LookupAvx2(const Ipp16s* src, Ipp32f* dst, int len, Ipp32f gain, const Ipp32f* table);
namespace mdct {
void RunAvx2(const IppsMDCTInvSpec_32f* setup, const float* src, float* dst, float* work);
}
#endif

const CpuVariants& PortableVariants() {
    static const CpuVariants portable = {false, Pow43LookupPortable, nullptr};
    return portable;
}

const CpuVariants& Cpu() {
    static const CpuVariants variants = [] {
        CpuVariants v = PortableVariants();
#if VELLAAC_HAVE_AVX2_VARIANT
        if (__builtin_cpu_supports("avx2")) {
            v.avx2 = true;
            v.pow43_lookup = Pow43LookupAvx2;
            v.mdct_avx2 = mdct::RunAvx2;
        }
#endif
        return v;
    }();
    return variants;
}

}  // namespace vellaac_primitives
