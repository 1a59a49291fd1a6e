#include "synthesis/sbr/sbr_hf_generation.h"

#include <cmath>
#include <cstring>

#include "primitives/cpu_variants.h"

namespace vellaac {
namespace {

// newBw by the new (row) and previous (column) inverse filtering mode.
constexpr float kNewBw[4][4] = {
    {0.0f, 0.6f, 0.0f, 0.0f},
    {0.6f, 0.75f, 0.75f, 0.75f},
    {0.9f, 0.9f, 0.9f, 0.9f},
    {0.98f, 0.98f, 0.98f, 0.98f},
};

struct Complex {
    float re;
    float im;
};

// The prediction coefficients alpha0 and alpha1 of low bands 0..bands-1
// from the covariances over the frame's 32 slots plus 6 (4.6.18.6.2).  The
// covariances of all bands are summed side by side, slot by slot, each band
// in the order of its own sum.
void prediction(const SbrSubbands& s, int32_t bands, Complex* alpha0, Complex* alpha1) {
    // phi(i, j) = sum over n of x(n - i) conj(x(n - j)), n from 2 to 39 on
    // the buffer's rows.
    float sums[8][kQmfBands] = {};
    primitives::cpu_variants().sbr_covariance(s.low_re[0], s.low_im[0], kSbrAdjustOffset,
                                              kSbrBufferSlots, bands, sums[0]);
    const float* r01re = sums[0];
    const float* r01im = sums[1];
    const float* r02re = sums[2];
    const float* r02im = sums[3];
    const float* r12re = sums[4];
    const float* r12im = sums[5];
    const float* r11 = sums[6];
    const float* r22 = sums[7];
    for (int32_t p = 0; p < bands; ++p) {
        const Complex r01 = {r01re[p], r01im[p]};
        const Complex r02 = {r02re[p], r02im[p]};
        const Complex r12 = {r12re[p], r12im[p]};
        Complex& a0 = alpha0[p];
        Complex& a1 = alpha1[p];
        const float det = r11[p] * r22[p] - (r12.re * r12.re + r12.im * r12.im) / (1.0f + 1e-6f);
        a1 = {0, 0};
        if (det != 0) {
            // (phi01 phi12 - phi02 phi11) / det
            a1.re = (r01.re * r12.re - r01.im * r12.im - r02.re * r11[p]) / det;
            a1.im = (r01.im * r12.re + r01.re * r12.im - r02.im * r11[p]) / det;
        }
        a0 = {0, 0};
        if (r11[p] != 0) {
            // -(phi01 + alpha1 conj(phi12)) / phi11
            a0.re = -(r01.re + a1.re * r12.re + a1.im * r12.im) / r11[p];
            a0.im = -(r01.im + a1.im * r12.re - a1.re * r12.im) / r11[p];
        }
        const float m0 = a0.re * a0.re + a0.im * a0.im;
        const float m1 = a1.re * a1.re + a1.im * a1.im;
        if (m0 >= 16.0f || m1 >= 16.0f) {
            a0 = {0, 0};
            a1 = {0, 0};
        }
    }
}

}  // namespace

void sbr_hf_generation(const SbrFrequencyTables& t, const SbrChannelData& d, SbrChirpState* chirp,
                       SbrSubbands* s) {
    float bw[kSbrMaxNoiseBands];
    for (int32_t q = 0; q < t.n_q; ++q) {
        const float new_bw = kNewBw[d.invf_mode[q] & 3][chirp->invf_mode[q] & 3];
        const float prev = chirp->bw[q];
        float value =
            new_bw < prev ? 0.75f * new_bw + 0.25f * prev : 0.90625f * new_bw + 0.09375f * prev;
        if (value < 0.015625f) value = 0;
        if (value > 0.99609375f) value = 0.99609375f;
        bw[q] = value;
        chirp->bw[q] = value;
        chirp->invf_mode[q] = d.invf_mode[q];
    }
    for (int32_t q = t.n_q; q < kSbrMaxNoiseBands; ++q) {
        chirp->bw[q] = 0;
        chirp->invf_mode[q] = 0;
    }

    // The rows from kSbrHistorySlots on were cleared when the last frame
    // moved on; those before still hold its values.
    const int32_t first = kSbrAdjustOffset + 2 * d.t_env[0];
    const int32_t end = kSbrAdjustOffset + 2 * d.t_env[d.num_env];
    for (int32_t l = first; l < end && l < kSbrHistorySlots; ++l) {
        for (int32_t k = 0; k < kQmfBands; ++k) {
            s->high_re[l][k] = 0;
            s->high_im[l][k] = 0;
        }
    }
    // The low bands the patches copy from (all below k0), each predicted
    // once however many patches use it.
    int32_t sources = 0;
    for (int32_t patch = 0; patch < t.num_patches; ++patch) {
        const int32_t top = t.patch_start_subband[patch] + t.patch_num_subbands[patch];
        if (top > sources) sources = top;
    }
    Complex alpha0[kQmfBands];
    Complex alpha1[kQmfBands];
    prediction(*s, sources, alpha0, alpha1);
    // Patch by patch, each band's coefficients scaled by the chirp factor of
    // its noise band, then row by row across the patch's bands, which are
    // contiguous at both ends.
    int32_t k = t.kx;
    int32_t q = 0;
    for (int32_t patch = 0; patch < t.num_patches; ++patch) {
        const int32_t width = t.patch_num_subbands[patch];
        const int32_t p0 = t.patch_start_subband[patch];
        const int32_t k0 = k;
        float coefficients[4][kQmfBands];
        for (int32_t x = 0; x < width; ++x, ++k) {
            while (q + 1 < t.n_q && t.f_noise[q + 1] <= k) ++q;
            const float g = bw[q];
            const Complex a0 = alpha0[p0 + x];
            const Complex a1 = alpha1[p0 + x];
            coefficients[0][x] = a0.re * g;
            coefficients[1][x] = a0.im * g;
            coefficients[2][x] = a1.re * g * g;
            coefficients[3][x] = a1.im * g * g;
        }
        primitives::cpu_variants().sbr_patch(s->low_re[0], s->low_im[0], s->high_re[0],
                                             s->high_im[0], first, end, p0, k0, width,
                                             coefficients[0]);
    }
}

}  // namespace vellaac
