// The instruction-set variants of the primitives, as one table filled once,
// when the first decoder is set up: the portable and SSE2 code everywhere,
// AVX2 kernels where the build has them (64-bit x86) and the processor runs
// them.  Every kernel gives the same bits as its portable counterpart; the
// unit tests check each against it.
#pragma once

#include <cstdint>

#include "primitives/ps_kernels.h"
#include "primitives/qmf_transform.h"
#include "primitives/sbr_kernels.h"
#include "primitives/types.h"

struct IppsMDCTInvSpec_32f;

namespace vellaac::primitives {

namespace mdct {
// Runs the transform of a spec on an aligned work area.
using RunFunction = void (*)(const IppsMDCTInvSpec_32f* setup, const float* src, float* dst,
                             float* work);
}  // namespace mdct

// The noise generator's constants (those of Numerical Recipes).
inline constexpr uint32_t kNoiseMultiplier = 1664525u;
inline constexpr uint32_t kNoiseIncrement = 1013904223u;

inline constexpr int kWindowNone = 0;
inline constexpr int kWindowApply = 1;
inline constexpr int kWindowClear = 2;

struct CpuVariants {
    bool avx2;
    // dst[i] = table[src[i]] * gain, the table indexed from its middle;
    // every |src[i]| lies within it.
    void (*pow43_lookup)(const Ipp16s* src, Ipp32f* dst, int len, Ipp32f gain, const Ipp32f* table);
    // The same band by band, lines bandOffset[b] <= k < bandOffset[b + 1]
    // with gain[b], b < bands; table[0] is +0, so a band of zeros gives
    // 0 * gain[b], looked up or not, and table[-x] is table[x] with its sign
    // bit set.  A band ending before it starts is skipped.  Stops at the first
    // band with a value beyond the table and returns the bands done before
    // it; that band's lines may have been written in part.
    int (*pow43_bands)(const Ipp16s* src, Ipp32f* dst, const Ipp32s* bandOffset, const Ipp32f* gain,
                       int bands, const Ipp32f* table);
    // The same for a group of windows windows of 128 lines, its values
    // band-interleaved as a short-window group arrives: band b of window j
    // is the width = bandOffset[b + 1] - bandOffset[b] values from
    // src[windows * bandOffset[b] + j * width], written to
    // dst[128 * j + bandOffset[b]] onwards.  windows 1 is pow43_bands.
    int (*pow43_group)(const Ipp16s* src, Ipp32f* dst, const Ipp32s* bandOffset, const Ipp32f* gain,
                       int bands, int windows, const Ipp32f* table);
    // One stretch of synthesis in a pass: v = y[i] * w[i] (kWindowApply),
    // y[i] (kWindowNone) or 0 (kWindowClear), then v + overlap[i] where
    // overlap is not null; v is stored to y[i] and keep[i].  Each product
    // and sum rounded on its own.
    void (*window_stretch)(float* y, float* keep, const float* w, const float* overlap, int n,
                           int mode);
    // The mid/side butterfly: l[i], r[i] = l[i] + r[i], l[i] - r[i] for
    // i < len; l and r do not overlap.
    void (*ms_butterfly)(float* l, float* r, int len);
    // n values of the noise generator, the 32-bit LCG g = g * 1664525 +
    // 1013904223: each step's g >> 16 as a 16-bit value into r[i]; *generator
    // ends n steps on.
    void (*noise_fill)(uint32_t* generator, Ipp16s* r, int n);
    // The sum of r[i]^2, i < n, exact.
    int64_t (*sum_of_squares)(const Ipp16s* r, int n);
    // x[i] = float(double(r[i]) * scale), each product and conversion rounded
    // on its own.
    void (*scale_to_float)(const Ipp16s* r, int n, double scale, Ipp32f* x);
    // The eight-lane inverse MDCT, or null.
    mdct::RunFunction mdct_avx2;
    // Eight DCT-IVs of 64 points side by side, for the SBR QMF banks.
    QmfSynthesisFunction qmf_synthesis_64x8;
    QmfAnalysisFunction qmf_analysis_64x8;
    // The windows of the SBR QMF banks.
    QmfSynthesisWindowFunction qmf_synthesis_window;
    QmfAnalysisWindowFunction qmf_analysis_window;
    QmfTransposeFunction qmf_transpose;
    // SBR's loops across bands.
    SbrCovarianceFunction sbr_covariance;
    SbrPatchFunction sbr_patch;
    SbrEnergiesFunction sbr_energies;
    SbrAdjustRowFunction sbr_adjust_row;
    // Parametric stereo's loops across bands.
    PsAllpassFunction ps_allpass;
    PsMixFunction ps_mix;
};

// The variants this machine uses: chosen_variants(), or with the check mode
// (primitives/kernel_check.h) kernels that run those beside the portable ones.
const CpuVariants& cpu_variants();
// The kernels chosen for this machine.
const CpuVariants& chosen_variants();
// The portable kernels only, the reference for the tests.
const CpuVariants& portable_variants();

}  // namespace vellaac::primitives
