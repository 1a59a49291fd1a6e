// Constant tables of spectral band replication (ISO/IEC 14496-3 4.6.18),
// generated from data/tables by tools/tablegen/gen_tables.py.
#pragma once

#include <cstdint>

namespace vellaac {

// The QMF bank window c(n), n = 0..639, with its printed signs.
extern const float kSbrQmfWindow[640];
// The noise table V(n), n = 0..511: real and imaginary parts apart, each
// with entries 0..63 again after entry 511, so that 64 bands from any entry
// read on without wrapping.
extern const float kSbrNoiseRe[576];
extern const float kSbrNoiseIm[576];
// The offsets of k0 for bs_start_freq 0..15, one row per output rate class:
// 16000, 22050, 24000, 32000, 44100..64000 and above 64000 Hz.
extern const int8_t kSbrStartOffset[6][16];
// The limiter's gains for bs_limiter_gains 0..3.
extern const float kSbrLimiterGain[4];
// The gain smoothing filter h_smooth(0..4), newest slot first.
extern const float kSbrSmoothingFilter[5];

}  // namespace vellaac
