// The complex QMF banks of SBR (ISO/IEC 14496-3 4.6.18.4): the 32-band
// analysis of the core's output and the 64-band synthesis at twice its
// rate.  Sub-band samples are kept as separate real and imaginary planes,
// one row of 64 bands per QMF slot.  Both modulations are computed through
// FFTs of 32 points (primitives/qmf_transform.h), eight slots at a time.
#pragma once

#include <cstdint>

#include "primitives/qmf_transform.h"

namespace vellaac {

inline constexpr int32_t kQmfBands = 64;

// What both banks compute once per decoder: the analysis window's even
// taps, and the twiddles of the DCT-IV both reduce to.
struct SbrQmfTables {
    alignas(32) float analysis_window[320];  // c(2n)
    primitives::QmfTransformTables transform;
};
void sbr_qmf_tables_init(SbrQmfTables* tables);

// The filter states: the last input samples of the analysis bank, twice
// over so that a window never wraps; and the values v of the synthesis
// bank in a buffer that holds the 1152 a slot's window reaches back over and
// four groups of eight slots below them, moved up once every fourth group
// (once a frame).
inline constexpr int32_t kSbrSynthesisHistory = 1152;
inline constexpr int32_t kSbrSynthesisRing = kSbrSynthesisHistory + 4 * 8 * 128;
struct SbrAnalysisState {
    alignas(32) float x[2 * 320];
    int32_t offset;
};
struct SbrSynthesisState {
    alignas(32) float v[kSbrSynthesisRing];
    int32_t offset;  // where the newest slot's 128 values begin
};

// Analyses 32 * slots input samples into slots rows of 32 bands (bands 32
// to 63 of each row are left alone).
void sbr_qmf_analysis(const SbrQmfTables& tables, const float* input, int32_t slots,
                      SbrAnalysisState* state, float (*re)[kQmfBands], float (*im)[kQmfBands]);
// Synthesises slots rows of 64 bands into 64 * slots output samples.
void sbr_qmf_synthesis(const SbrQmfTables& tables, const float (*re)[kQmfBands],
                       const float (*im)[kQmfBands], int32_t slots, SbrSynthesisState* state,
                       float* output);

}  // namespace vellaac
