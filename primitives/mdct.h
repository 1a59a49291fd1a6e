// Inverse MDCT of the sizes AAC uses, computed through a complex FFT.
#pragma once

#include "primitives/types.h"

struct IppsMDCTInvSpec_32f;

// Creates the transform of len outputs (len / 2 inputs).  len must be a power
// of two from 16 to 4096; AAC uses 2048 and 256.
IppStatus ippsMDCTInvInitAlloc_32f(IppsMDCTInvSpec_32f** setup, int len);
IppStatus ippsMDCTInvFree_32f(IppsMDCTInvSpec_32f* setup);
// Bytes of work area that ippsMDCTInv_32f needs for this transform.
IppStatus ippsMDCTInvGetBufSize_32f(const IppsMDCTInvSpec_32f* setup, int* size);

// dst[n] = (2/N) * sum_k src[k] * cos(pi / (2N) * (2n + 1 + N/2) * (2k + 1)),
// 0 <= n < N, 0 <= k < N/2: the IMDCT of ISO/IEC 14496-3 4.6.11 including its
// 2/N factor.  buffer is a work area of the size reported above, aligned to
// 32 bytes; src, dst and buffer must not overlap (dst serves as a second
// work area until the outputs are written).
IppStatus ippsMDCTInv_32f(const Ipp32f* src, Ipp32f* dst, const IppsMDCTInvSpec_32f* setup,
                          Ipp8u* buffer);
