// Parametric stereo (ISO/IEC 14496-3 8.6.4): the hybrid analysis of the
// mono QMF signal, the decorrelator with its all-pass chain and transient
// attenuation, the mixing of the mono and decorrelated signals by the
// frame's parameters, and the hybrid synthesis back to two QMF signals.
#pragma once

#include <cstdint>

#include "decoder/types/sbr_data.h"
#include "synthesis/sbr/sbr_qmf.h"

namespace vellaac::synthesis {

// What the stage carries from frame to frame.
struct PsState {
    int32_t frames;
};

// Turns the mono QMF signal (re, im: kSbrSlots rows of 64 bands) into the
// left (in place) and right (right_re, right_im) signals.
void ps_stereo(const PsData& ps, PsState* state, float (*re)[kQmfBands], float (*im)[kQmfBands],
               float (*right_re)[kQmfBands], float (*right_im)[kQmfBands]);

}  // namespace vellaac::synthesis
