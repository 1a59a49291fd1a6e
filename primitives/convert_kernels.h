// The float to 16-bit kernels behind ippsJoin_32f16s_D2L, one per
// instruction set, and the hook the unit tests use to hold each against the
// portable one.
#pragma once

#include <cmath>

#include "primitives/types.h"

namespace vellaac::primitives {

// One sample: NaN gives 0, the rest is rounded to nearest (ties to even, the
// default mode) and saturated.
inline Ipp16s to_pcm(float v) {
    if (!(v == v)) return 0;  // NaN
    if (v >= 32767.0f) return 32767;
    if (v <= -32768.0f) return -32768;
    return static_cast<Ipp16s>(std::nearbyint(v));
}

// One channel (r null: dst[i] = l[i]) or two interleaved (dst[2i] = l[i],
// dst[2i + 1] = r[i]), each sample as ToPcm.
using JoinFunction = void (*)(const float* l, const float* r, int len, Ipp16s* dst);

enum class JoinVariant { kPortable, kSse2, kAvx2 };

// The kernel of a variant, or null when this build or machine cannot run it.
JoinFunction join_kernel(JoinVariant variant);

}  // namespace vellaac::primitives
