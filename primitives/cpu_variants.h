// The instruction-set variants of the primitives, as one table filled once,
// when the first decoder is set up: the portable and SSE2 code everywhere,
// AVX2 kernels where the build has them (64-bit x86) and the processor runs
// them.  Every kernel gives the same bits as its portable counterpart; the
// unit tests check each against it.
#pragma once

#include "primitives/types.h"

struct IppsMDCTInvSpec_32f;

namespace vellaac_primitives {

namespace mdct {
// Runs the transform of a spec on an aligned work area.
using RunFunction = void (*)(const IppsMDCTInvSpec_32f* setup, const float* src, float* dst,
                             float* work);
}  // namespace mdct

struct CpuVariants {
    bool avx2;
    // dst[i] = table[src[i]] * gain, the table indexed from its middle;
    // every |src[i]| lies within it.
    void (*pow43_lookup)(const Ipp16s* src, Ipp32f* dst, int len, Ipp32f gain, const Ipp32f* table);
    // The eight-lane inverse MDCT, or null.
    mdct::RunFunction mdct_avx2;
};

// The variants this machine uses.
const CpuVariants& Cpu();
// The portable kernels only, the reference for the tests.
const CpuVariants& PortableVariants();

}  // namespace vellaac_primitives
