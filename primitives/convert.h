// Float to 16-bit PCM conversion.
#pragma once

#include "primitives/types.h"

// Interleaves nChannels planar float channels of chanLen samples into dst:
// dst[i * nChannels + c] = src[c][i], rounded to nearest (ties to even) and
// saturated to -32768..32767.  nChannels 0 writes nothing.
IppStatus ippsJoin_32f16s_D2L(const Ipp32f* const* src, int nChannels, int chanLen, Ipp16s* dst);
