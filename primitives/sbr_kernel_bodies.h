// The bodies of sbr_kernels.h, included by the baseline and the AVX2 source:
// loops over bands that the compiler vectorises to the width it is given,
// with no sum across bands, so each band's arithmetic is the same in both.
#pragma once

#include "primitives/sbr_kernels.h"

namespace vellaac::primitives {

namespace {

// The unnamed namespace gives each including source its own copy of these bodies. As ordinary
// inline functions the baseline and AVX2 builds would share one symbol, and the linker could keep
// the AVX2 code for both.
constexpr int kRow = kSbrRowBands;

// Adds to sums, so the caller clears its eight planes of 64 floats before the first call. Rows
// first - 2 and first - 1 must be readable, and bands may not exceed 64 or the planes would run
// into each other.
inline void sbr_covariance_body(const float* re, const float* im, int first, int end, int bands,
                                float* __restrict sums) {
    float* __restrict r01re = sums;
    float* __restrict r01im = sums + kRow;
    float* __restrict r02re = sums + 2 * kRow;
    float* __restrict r02im = sums + 3 * kRow;
    float* __restrict r12re = sums + 4 * kRow;
    float* __restrict r12im = sums + 5 * kRow;
    float* __restrict r11 = sums + 6 * kRow;
    float* __restrict r22 = sums + 7 * kRow;
    for (int n = first; n < end; ++n) {
        const float* __restrict x0r = re + n * kRow;
        const float* __restrict x0i = im + n * kRow;
        const float* __restrict x1r = re + (n - 1) * kRow;
        const float* __restrict x1i = im + (n - 1) * kRow;
        const float* __restrict x2r = re + (n - 2) * kRow;
        const float* __restrict x2i = im + (n - 2) * kRow;
        for (int p = 0; p < bands; ++p) {
            r01re[p] += x0r[p] * x1r[p] + x0i[p] * x1i[p];
            // The second factor is conjugated: x0 = 1 + 2i and x1 = 3 + 4i give 11 + 2i, the
            // imaginary part being 2 * 3 - 1 * 4.
            r01im[p] += x0i[p] * x1r[p] - x0r[p] * x1i[p];
            r02re[p] += x0r[p] * x2r[p] + x0i[p] * x2i[p];
            r02im[p] += x0i[p] * x2r[p] - x0r[p] * x2i[p];
            r12re[p] += x1r[p] * x2r[p] + x1i[p] * x2i[p];
            r12im[p] += x1i[p] * x2r[p] - x1r[p] * x2i[p];
            // A value times its own conjugate is real, so phi11 and phi22 need one plane each.
            r11[p] += x1r[p] * x1r[p] + x1i[p] * x1i[p];
            r22[p] += x2r[p] * x2r[p] + x2i[p] * x2i[p];
        }
    }
}

// Overwrites the target bands, unlike the summing kernels. Coefficients are indexed by x, not by
// band: with p0 = 3 and k0 = 32, x = 1 predicts band 33 from band 4 using entry 1 of each plane.
inline void sbr_patch_body(const float* low_re, const float* low_im, float* high_re, float* high_im,
                           int first, int end, int p0, int k0, int width,
                           const float* coefficients) {
    const float* __restrict a0r = coefficients;
    const float* __restrict a0i = coefficients + kRow;
    const float* __restrict a1r = coefficients + 2 * kRow;
    const float* __restrict a1i = coefficients + 3 * kRow;
    for (int l = first; l < end; ++l) {
        const float* __restrict x0r = low_re + l * kRow + p0;
        const float* __restrict x0i = low_im + l * kRow + p0;
        const float* __restrict x1r = low_re + (l - 1) * kRow + p0;
        const float* __restrict x1i = low_im + (l - 1) * kRow + p0;
        const float* __restrict x2r = low_re + (l - 2) * kRow + p0;
        const float* __restrict x2i = low_im + (l - 2) * kRow + p0;
        float* __restrict hr = high_re + l * kRow + k0;
        float* __restrict hi = high_im + l * kRow + k0;
        for (int x = 0; x < width; ++x) {
            // Evaluated left to right; regrouping the terms would change the rounding.
            hr[x] = x0r[x] + a0r[x] * x1r[x] - a0i[x] * x1i[x] + a1r[x] * x2r[x] - a1i[x] * x2i[x];
            hi[x] = x0i[x] + a0r[x] * x1i[x] + a0i[x] * x1r[x] + a1r[x] * x2i[x] + a1i[x] * x2r[x];
        }
    }
}

// A running sum without division: rows holding 3 + 4i and 1 add 26 to energies[m]. An empty row
// range leaves energies as it was.
inline void sbr_energies_body(const float* re, const float* im, int first, int end, int k0,
                              int bands, float* __restrict energies) {
    for (int l = first; l < end; ++l) {
        const float* __restrict r = re + l * kRow + k0;
        const float* __restrict i = im + l * kRow + k0;
        for (int m = 0; m < bands; ++m) energies[m] += r[m] * r[m] + i[m] * i[m];
    }
}

inline void sbr_adjust_row_body(float* __restrict re, float* __restrict im,
                                const SbrRowTerms& terms, int bands) {
    const float* __restrict gain = terms.gain;
    const float* __restrict noise = terms.noise;
    const float* __restrict mask = terms.mask;
    const float* __restrict table_re = terms.table_re;
    const float* __restrict table_im = terms.table_im;
    const float* __restrict sine_re = terms.sine_re;
    const float* __restrict sine_im = terms.sine_im;
    // Local copies of the phases spare the loop from reloading them after each float store.
    const float phase_re = terms.phase_re;
    const float phase_im = terms.phase_im;
    for (int m = 0; m < bands; ++m) {
        const float amplitude = noise[m] * mask[m];
        // The gain is real, so re and im never mix. Noise is masked by multiplication to keep the
        // loop free of branches, and the parentheses fix the rounding order.
        re[m] = re[m] * gain[m] + (sine_re[m] * phase_re + amplitude * table_re[m]);
        im[m] = im[m] * gain[m] + (sine_im[m] * phase_im + amplitude * table_im[m]);
    }
}

}  // namespace

}  // namespace vellaac::primitives
