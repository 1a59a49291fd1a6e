// Envelope and noise floor decoding of SBR (ISO/IEC 14496-3 4.6.18.3.3 to
// 4.6.18.3.5): the delta-coded values of a frame accumulated over frequency
// or time against the previous envelope, and dequantised to energies, for
// one channel or for a coupled pair.
#pragma once

#include <cstdint>

#include "syntax/sbr_data.h"

namespace vellaac {

// A frame's dequantised values: envelope energies per envelope and band of
// its resolution, noise floor ratios per noise envelope and noise band.
struct SbrEnergies {
    float env[kSbrMaxEnvelopes][kSbrMaxBands];
    float noise[kSbrMaxNoiseEnvelopes][kSbrMaxNoiseBands];
};

// Replaces the delta-coded values of data with absolute indices, against
// history, which then holds this frame's last envelope.  balance says data
// is the second channel of a coupled pair, whose balances are coded in
// steps of two (every value read, start values included, counts double).
// Returns false when an index leaves the range the dequantisation takes, or
// when time deltas refer to a history that was lost.
bool sbr_decode_deltas(const SbrFrequencyTables& tables, bool balance, SbrChannelData* data,
                       SbrEnvelopeHistory* history);

// Dequantises one uncoupled channel's absolute indices.
void sbr_dequantize(const SbrFrequencyTables& tables, const SbrChannelData& data, SbrEnergies* out);
// Dequantises a coupled pair: data0 holds the sum levels, data1 the
// balances; both channels' energies come from both.
void sbr_dequantize_coupled(const SbrFrequencyTables& tables, const SbrChannelData& data0,
                            const SbrChannelData& data1, SbrEnergies* out0, SbrEnergies* out1);

}  // namespace vellaac
