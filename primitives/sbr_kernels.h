// The loops of SBR's HF generation and adjustment (ISO/IEC 14496-3 4.6.18.6,
// 4.6.18.7) that run across bands: sub-band rows of 64 bands, real and
// imaginary planes apart.  Each is one body compiled for the baseline and for
// AVX2; every band is computed on its own in the same order in both, so the
// variants agree bit for bit.  The kernels this machine runs are in
// cpu_variants().
#pragma once

namespace vellaac::primitives {

inline constexpr int kSbrRowBands = 64;

// The covariances of the linear prediction of bands 0..bands-1, summed over
// rows first..end-1 of re and im (rows of 64 bands, each row's two
// predecessors read too): sums[0..7][p] += phi01 re, phi01 im, phi02 re,
// phi02 im, phi12 re, phi12 im, phi11, phi22, with phi(i, j) of row n the
// product x(n - i) conj(x(n - j)).
using SbrCovarianceFunction = void (*)(const float* re, const float* im, int first, int end,
                                       int bands, float* sums);
void sbr_covariance_portable(const float* re, const float* im, int first, int end, int bands,
                             float* sums);

// A patch's rows first..end-1: high(l, k0 + x) = low(l, p0 + x) + a0 low(l -
// 1, p0 + x) + a1 low(l - 2, p0 + x), complex, for x < width; coefficients
// holds a0 re, a0 im, a1 re, a1 im by x, 64 apart.
using SbrPatchFunction = void (*)(const float* low_re, const float* low_im, float* high_re,
                                  float* high_im, int first, int end, int p0, int k0, int width,
                                  const float* coefficients);
void sbr_patch_portable(const float* low_re, const float* low_im, float* high_re, float* high_im,
                        int first, int end, int p0, int k0, int width, const float* coefficients);

// energies[m] += re(l, k0 + m)^2 + im(l, k0 + m)^2 over rows first..end-1,
// m < bands.
using SbrEnergiesFunction = void (*)(const float* re, const float* im, int first, int end, int k0,
                                     int bands, float* energies);
void sbr_energies_portable(const float* re, const float* im, int first, int end, int k0, int bands,
                           float* energies);

// One adjusted row, m < bands: re[m] = re[m] gain[m] + (sine_re[m] phase_re
// + noise[m] mask[m] table_re[m]), im[m] likewise with sine_im, phase_im and
// table_im.  mask is 1 where noise is added and 0 where it is not;
// terms.sine_re and terms.sine_im are the sinusoids' amplitudes, the latter
// with the sign of its band.
struct SbrRowTerms {
    const float* gain;
    const float* noise;
    const float* mask;
    const float* table_re;
    const float* table_im;
    const float* sine_re;
    const float* sine_im;
    float phase_re;
    float phase_im;
};
using SbrAdjustRowFunction = void (*)(float* re, float* im, const SbrRowTerms& terms, int bands);
void sbr_adjust_row_portable(float* re, float* im, const SbrRowTerms& terms, int bands);

}  // namespace vellaac::primitives
