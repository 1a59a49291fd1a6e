// HF adjustment of SBR (ISO/IEC 14496-3 4.6.18.7): the energies of the
// generated bands estimated per envelope, the gains that give them the
// transmitted envelope, limited per limiter band and boosted, smoothed over
// time, and the noise floor and sinusoids added.
#pragma once

#include <cstdint>

#include "syntax/sbr_data.h"
#include "synthesis/sbr/sbr_envelope.h"
#include "synthesis/sbr/sbr_hf_generation.h"

namespace vellaac {

// What the adjustment carries from frame to frame.
struct SbrAdjustState {
    // The smoothing input of the last 4 slots, by band m - kx, in a ring:
    // slot history_start is the oldest.
    float gain_history[4][kSbrMaxBands];
    float noise_history[4][kSbrMaxBands];
    int32_t history_start;
    int32_t history_valid;               // cleared on reset: refilled from the next gains
    int32_t noise_index;                 // into the noise table, 0..511
    int32_t sine_index;                  // phase of the sinusoids, 0..3
    int32_t sine_present[kSbrMaxBands];  // a sinusoid in the last envelope, by QMF band
    int32_t transient_at_end;            // the previous frame's l_A was its L_E
};

// Adjusts the high bands of data's envelopes in place (the rows
// sbr_hf_generation wrote) with the dequantised energies.
void sbr_hf_adjustment(const SbrFrequencyTables& tables, const SbrHeader& header,
                       const SbrChannelData& data, const SbrEnergies& energies,
                       SbrAdjustState* state, SbrSubbands* bands);

}  // namespace vellaac
