// Parametric stereo (ISO/IEC 14496-3 8.6.4): the hybrid analysis of the
// mono QMF signal, the decorrelator with its all-pass chain and transient
// attenuation, the mixing of the mono and decorrelated signals by the
// frame's parameters, and the hybrid synthesis back to two QMF signals.
#pragma once

#include <cstdint>

#include "syntax/sbr_data.h"
#include "synthesis/sbr/sbr_qmf.h"

namespace vellaac {

// The hybrid filters are 13 taps long, centred: each output slot needs the
// six QMF slots after it, which SBR's own delay provides.
inline constexpr int32_t kPsLookahead = 6;
inline constexpr int32_t kPsHybridTaps = 13;
inline constexpr int32_t kPsHybridInputSlots = kSbrSlots + 2 * kPsLookahead;
inline constexpr int32_t kPsHybridQmfBands = 5;  // QMF bands split by the hybrid filters (34 bands)
inline constexpr int32_t kPsMaxHybridBands = 32;
inline constexpr int32_t kPsMaxBands = 91;  // hybrid bands and the QMF bands above them
inline constexpr int32_t kPsMaxAllpassBands = 50;
inline constexpr int32_t kPsAllpassLinks = 3;
inline constexpr int32_t kPsMaxDelay = 14;
inline constexpr int32_t kPsMaxAllpassDelay = 5;

// The two layouts: 10 hybrid bands over QMF bands 0..2 for parameters of 10
// or 20 bands, 32 over QMF bands 0..4 for 34.
struct PsLayout {
    int32_t hybrid_bands;
    int32_t split_qmf_bands;  // QMF bands 0..split_qmf_bands-1 are split
    int32_t bands;            // hybrid bands plus the QMF bands above them
    int32_t parameter_bands;
    int32_t allpass_bands;     // bands decorrelated by the all-pass chain
    int32_t short_delay_band;  // first band delayed by one slot (else 14)
    int32_t decay_cutoff;      // first band whose all-pass coefficients decay
    int32_t ipd_bands;         // parameter bands that carry phases
};
extern const PsLayout kPsLayouts[2];

// What is computed once per decoder: each hybrid band's filter (the
// prototype modulated to the band, two of them summed where the 20-band
// layout joins sub-bands) and the decorrelator's phase factors.
struct PsTables {
    int32_t hybrid_qmf_band[2][kPsMaxHybridBands];
    float hybrid_re[2][kPsMaxHybridBands][kPsHybridTaps];
    float hybrid_im[2][kPsMaxHybridBands][kPsHybridTaps];
    float phi_re[2][kPsMaxAllpassBands];
    float phi_im[2][kPsMaxAllpassBands];
    float q_re[2][kPsMaxAllpassBands][kPsAllpassLinks];
    float q_im[2][kPsMaxAllpassBands][kPsAllpassLinks];
    float decay[2][kPsMaxAllpassBands];  // a(m) scale by band
};
void ps_tables_init(PsTables* tables);

// The hybrid analysis of one QMF band's slots: out(n) for n = 0..slots-1
// from in(n - 6 .. n + 6), which in holds from in[0] = slot -6 on
// (slots + 12 values).
void ps_hybrid_analysis(const PsTables& tables, int32_t layout, int32_t hybrid_band,
                        const float* in_re, const float* in_im, int32_t slots, float* out_re,
                        float* out_im);

// What the stage carries from frame to frame, and its work area.
struct PsState {
    int32_t layout;  // of the last frame: 0 for 10/20 bands, 1 for 34
    // QMF bands 0..4 of the mono signal, slot -6 of this frame at index 0.
    float hybrid_in_re[kPsHybridQmfBands][kPsHybridInputSlots];
    float hybrid_in_im[kPsHybridQmfBands][kPsHybridInputSlots];
    // The mono signal by slot, its bands side by side: the last kPsMaxDelay
    // slots before this frame's, then this frame's.
    float delay_re[kPsMaxDelay + kSbrSlots][kPsMaxBands];
    float delay_im[kPsMaxDelay + kSbrSlots][kPsMaxBands];
    // Each all-pass link's last kPsMaxAllpassDelay slots before this frame's,
    // then this frame's, the bands of a slot side by side.
    float allpass_re[kPsAllpassLinks][kPsMaxAllpassDelay + kSbrSlots][kPsMaxAllpassBands];
    float allpass_im[kPsAllpassLinks][kPsMaxAllpassDelay + kSbrSlots][kPsMaxAllpassBands];
    float peak_decay[kPsMaxParameterBands];
    float power_smooth[kPsMaxParameterBands];
    float peak_diff_smooth[kPsMaxParameterBands];
    // The mixing matrix at the end of the last envelope, by parameter band:
    // h11, h12, h21, h22, real and imaginary.
    float h_re[4][kPsMaxParameterBands];
    float h_im[4][kPsMaxParameterBands];
    // The last two phase indices of each band, for the phase smoothing.
    int32_t ipd_history[kPsMaxParameterBands];
    int32_t opd_history[kPsMaxParameterBands];
    // Work area: the decorrelated signal and the transient gains by slot,
    // bands side by side.
    float d_re[kSbrSlots][kPsMaxBands];
    float d_im[kSbrSlots][kPsMaxBands];
    float gain[kSbrSlots][kPsMaxParameterBands];
};

// Turns the mono QMF signal (re, im: kSbrSlots rows of 64 bands) into the
// left (in place) and right (right_re, right_im) signals.  ahead_re and
// ahead_im hold the kPsLookahead slots after the frame for the QMF bands
// below 5 (bands of the low range, which SBR has analysed already).
void ps_stereo(const PsTables& tables, const PsData& ps, PsState* state,
               const float (*ahead_re)[kQmfBands], const float (*ahead_im)[kQmfBands],
               float (*re)[kQmfBands], float (*im)[kQmfBands], float (*right_re)[kQmfBands],
               float (*right_im)[kQmfBands]);

}  // namespace vellaac
