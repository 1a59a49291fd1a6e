// Element-wise vector operations and the AAC quantisation helpers.
//
// All operations return ippStsNullPtrErr for null pointers and ippStsSizeErr
// for len <= 0 (ippsZero_* and ippsCopy_32f accept len 0 as a no-op).
#pragma once

#include "primitives/types.h"

IppStatus ippsZero_8u(Ipp8u* dst, int len);
IppStatus ippsZero_16s(Ipp16s* dst, int len);
IppStatus ippsZero_32f(Ipp32f* dst, int len);
IppStatus ippsCopy_32f(const Ipp32f* src, Ipp32f* dst, int len);

// srcDst[i] += src[i]
IppStatus ippsAdd_32f_I(const Ipp32f* src, Ipp32f* srcDst, int len);
// srcDst[i] *= src[i]
IppStatus ippsMul_32f_I(const Ipp32f* src, Ipp32f* srcDst, int len);
// srcDst[i] *= val (val 0 clears)
IppStatus ippsMulC_32f_I(Ipp32f val, Ipp32f* srcDst, int len);

// dst[i] = sign(src[i]) * |src[i]|^(4/3), the AAC inverse quantiser.
IppStatus ippsPow43_16s32f(const Ipp16s* src, Ipp32f* dst, int len);
// dst[i] = 2^((src[i] - offset) / 4), the AAC scale factor gain.
IppStatus ippsCalcSF_16s32f(const Ipp16s* src, int offset, Ipp32f* dst, int len);
// For band b < bandsNumber: srcDst[k] *= sf[b] for bandOffset[b] <= k < bandOffset[b + 1].
IppStatus ippsApplySF_32f_I(Ipp32f* srcDst, const Ipp32f* sf, const Ipp32s* bandOffset,
                            int bandsNumber);

namespace vellaac::primitives {

// Builds the power and gain tables behind the inverse quantiser now rather
// than at the first frame; the first set-up calls it.
void prepare_pow43_tables();

// dst[i] = ippsPow43_16s32f's value of src[i] times gain, the product rounded
// once: the same result as ippsPow43_16s32f followed by ippsApplySF_32f_I on
// one band, in a single pass.  len may be 0.
void pow43_scaled(const Ipp16s* src, Ipp32f* dst, int len, Ipp32f gain);
// The same band by band: lines bandOffset[b] <= k < bandOffset[b + 1] of src
// and dst with gain[b], for b < bands (a band ending before it starts is
// skipped).
void pow43_scaled_bands(const Ipp16s* src, Ipp32f* dst, const Ipp32s* bandOffset,
                        const Ipp32f* gain, int bands);
// The same for a group of windows short windows as the bitstream carries
// them, band-interleaved: band b of window j is the width = bandOffset[b + 1]
// - bandOffset[b] values from src[windows * bandOffset[b] + j * width],
// scaled by gain[b] into dst[128 * j + bandOffset[b]] onwards, so that dst
// holds the group in window order.  windows 1 is pow43_scaled_bands.
void pow43_scaled_group(const Ipp16s* src, Ipp32f* dst, const Ipp32s* bandOffset,
                        const Ipp32f* gain, int bands, int windows);

}  // namespace vellaac::primitives
