// HF generation of SBR (ISO/IEC 14496-3 4.6.18.6): the chirp factors of the
// noise bands, the second order linear prediction of each low band, and the
// patches that copy the whitened low bands up into the SBR range.
#pragma once

#include <cstdint>

#include "syntax/sbr_data.h"
#include "synthesis/sbr/sbr_qmf.h"

namespace vellaac {

// Slots of the low band buffer: t_HFGen = 8 of the previous frame before
// the frame's 32.
inline constexpr int32_t kSbrHistorySlots = 8;
inline constexpr int32_t kSbrBufferSlots = kSbrHistorySlots + kSbrSlots;
// The adjusted signal lags the low band buffer by t_HFAdj = 2 slots.
inline constexpr int32_t kSbrAdjustOffset = 2;

// A channel's sub-band samples: the analysed low bands (the current frame's
// slot l at row kSbrHistorySlots + l) and the generated and adjusted high
// bands, on the same rows.
struct SbrSubbands {
    alignas(32) float low_re[kSbrBufferSlots][kQmfBands];
    alignas(32) float low_im[kSbrBufferSlots][kQmfBands];
    alignas(32) float high_re[kSbrBufferSlots][kQmfBands];
    alignas(32) float high_im[kSbrBufferSlots][kQmfBands];
};

// The chirp factors and inverse filtering modes of the previous frame.
struct SbrChirpState {
    float bw[kSbrMaxNoiseBands];
    int32_t invf_mode[kSbrMaxNoiseBands];
};

// Generates the high bands kx..kx+m-1 for the slots of data's envelopes
// (rows kSbrAdjustOffset + 2 t_env(0) up to kSbrAdjustOffset + 2 t_env(L_E)),
// the other bands of those rows zero: the rows from kSbrHistorySlots on must
// be zero on entry (the SBR stage clears them as each frame moves on), those
// before are cleared here.
void sbr_hf_generation(const SbrFrequencyTables& tables, const SbrChannelData& data,
                       SbrChirpState* chirp, SbrSubbands* bands);

}  // namespace vellaac
