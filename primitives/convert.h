// Float to 16-bit PCM conversion, and float PCM at full scale.
#pragma once

#include "primitives/types.h"

// Interleaves nChannels planar float channels of chanLen samples into dst:
// dst[i * nChannels + c] = src[c][i], rounded to nearest (ties to even) and
// saturated to -32768..32767.  nChannels 0 writes nothing.
IppStatus ippsJoin_32f16s_D2L(const Ipp32f* const* src, int nChannels, int chanLen, Ipp16s* dst);

namespace vellaac::primitives {

// The decoder's samples, on the 16-bit scale, as float PCM of full scale
// ±1.0 (divided by 32768, neither rounded nor clipped), channels planar
// channels of length samples interleaved into dst: dst[i * channels + c] =
// src[c][i] / 32768.  The library and the media object give float PCM
// through this one conversion, so that theirs agree bit for bit.
void join_float_pcm(const float* const* src, int channels, int length, float* dst);

}  // namespace vellaac::primitives
