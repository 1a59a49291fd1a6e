// The SBR stage of one channel element (ISO/IEC 14496-3 4.6.18): each
// channel's 1024 core samples analysed into 32 QMF bands, the high bands
// generated and adjusted from the element's SBR record where the frame
// carried a usable one, and the 64-band synthesis at twice the core's rate.
// An element without a usable record passes through the two banks alone, so
// that every channel of a stream has the same rate and delay.  A single
// channel element that carries parametric stereo (8.6.4) makes its second
// channel from the first between the banks.
#pragma once

#include <cstdint>

#include "syntax/sbr_data.h"
#include "synthesis/ps/ps_stereo.h"
#include "synthesis/sbr/sbr_envelope.h"
#include "synthesis/sbr/sbr_hf_adjustment.h"
#include "synthesis/sbr/sbr_hf_generation.h"
#include "synthesis/sbr/sbr_qmf.h"

namespace vellaac {

// Samples of a channel per frame after SBR.
inline constexpr int32_t kSbrFrameSamples = 2048;

// What one channel carries from frame to frame.
struct SbrChannelState {
    SbrAnalysisState analysis;
    SbrSynthesisState synthesis;
    SbrSubbands bands;
    SbrChirpState chirp;
    SbrAdjustState adjust;
    SbrEnergies energies;
    int32_t carried_rows;  // rows after kSbrAdjustOffset still the previous frame's
    int32_t carried_kx;
    int32_t carried_m;
};

// The parametric stereo of a stream: the stage's state and the synthesis
// bank of the channel it makes.
struct SbrStereoState {
    PsState ps;
    SbrSynthesisState synthesis;
};

// The QMF rows of one channel before synthesis, and those of the channel
// parametric stereo makes.
struct SbrWork {
    alignas(32) float x_re[kSbrSlots][kQmfBands];
    alignas(32) float x_im[kSbrSlots][kQmfBands];
    alignas(32) float right_re[kSbrSlots][kQmfBands];
    alignas(32) float right_im[kSbrSlots][kQmfBands];
};

// Parametric stereo for sbr_element: the tables, the frame's parameters (a
// frame without ps_data holds the last ones) and the stream's stereo state;
// right takes the second channel's kSbrFrameSamples.
struct SbrStereo {
    const PsTables* tables;
    const PsData* data;
    SbrStereoState* state;
    float* right;
};

// Runs SBR over the channels (1 or 2) of one element: core[c] holds channel
// c's 1024 samples, state[c] its history, out[c] takes its kSbrFrameSamples.
// record is used when not null, present and of channels channels, header
// being the header state it was parsed with; otherwise the element is
// upsampled.  stereo, when not null, makes a mono element stereo.
void sbr_element(const SbrQmfTables& qmf, const SbrHeaderState& header, const SbrElement* record,
                 int32_t channels, const float* const* core, SbrChannelState* const* state,
                 float* const* out, const SbrStereo* stereo, SbrWork* work);

}  // namespace vellaac
