#include "synthesis/sbr/sbr_hf_generation.h"

#include <cmath>
#include <cstring>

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

// The prediction coefficients alpha0 and alpha1 of low band p from the
// covariances over the frame's 32 slots plus 6 (4.6.18.6.2).
void prediction(const SbrSubbands& s, int32_t p, Complex* alpha0, Complex* alpha1) {
    // phi(i, j) = sum over n of x(n - i) conj(x(n - j)), n from 2 to 39 on
    // the buffer's rows.
    float r11 = 0, r22 = 0;
    Complex r01 = {0, 0}, r02 = {0, 0}, r12 = {0, 0};
    for (int32_t n = kSbrAdjustOffset; n < kSbrBufferSlots; ++n) {
        const float x0r = s.low_re[n][p], x0i = s.low_im[n][p];
        const float x1r = s.low_re[n - 1][p], x1i = s.low_im[n - 1][p];
        const float x2r = s.low_re[n - 2][p], x2i = s.low_im[n - 2][p];
        r01.re += x0r * x1r + x0i * x1i;
        r01.im += x0i * x1r - x0r * x1i;
        r02.re += x0r * x2r + x0i * x2i;
        r02.im += x0i * x2r - x0r * x2i;
        r12.re += x1r * x2r + x1i * x2i;
        r12.im += x1i * x2r - x1r * x2i;
        r11 += x1r * x1r + x1i * x1i;
        r22 += x2r * x2r + x2i * x2i;
    }
    const float det = r11 * r22 - (r12.re * r12.re + r12.im * r12.im) / (1.0f + 1e-6f);
    *alpha1 = {0, 0};
    if (det != 0) {
        // (phi01 phi12 - phi02 phi11) / det
        alpha1->re = (r01.re * r12.re - r01.im * r12.im - r02.re * r11) / det;
        alpha1->im = (r01.im * r12.re + r01.re * r12.im - r02.im * r11) / det;
    }
    *alpha0 = {0, 0};
    if (r11 != 0) {
        // -(phi01 + alpha1 conj(phi12)) / phi11
        alpha0->re = -(r01.re + alpha1->re * r12.re + alpha1->im * r12.im) / r11;
        alpha0->im = -(r01.im + alpha1->im * r12.re - alpha1->re * r12.im) / r11;
    }
    const float m0 = alpha0->re * alpha0->re + alpha0->im * alpha0->im;
    const float m1 = alpha1->re * alpha1->re + alpha1->im * alpha1->im;
    if (m0 >= 16.0f || m1 >= 16.0f) {
        *alpha0 = {0, 0};
        *alpha1 = {0, 0};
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

    const int32_t first = kSbrAdjustOffset + 2 * d.t_env[0];
    const int32_t end = kSbrAdjustOffset + 2 * d.t_env[d.num_env];
    for (int32_t l = first; l < end; ++l) {
        std::memset(s->high_re[l], 0, sizeof(s->high_re[l]));
        std::memset(s->high_im[l], 0, sizeof(s->high_im[l]));
    }
    int32_t k = t.kx;
    int32_t q = 0;
    for (int32_t patch = 0; patch < t.num_patches; ++patch) {
        for (int32_t x = 0; x < t.patch_num_subbands[patch]; ++x, ++k) {
            const int32_t p = t.patch_start_subband[patch] + x;
            while (q + 1 < t.n_q && t.f_noise[q + 1] <= k) ++q;
            Complex a0, a1;
            prediction(*s, p, &a0, &a1);
            const float g = bw[q];
            a0 = {a0.re * g, a0.im * g};
            a1 = {a1.re * g * g, a1.im * g * g};
            for (int32_t l = first; l < end; ++l) {
                const float x0r = s->low_re[l][p], x0i = s->low_im[l][p];
                const float x1r = s->low_re[l - 1][p], x1i = s->low_im[l - 1][p];
                const float x2r = s->low_re[l - 2][p], x2i = s->low_im[l - 2][p];
                s->high_re[l][k] = x0r + a0.re * x1r - a0.im * x1i + a1.re * x2r - a1.im * x2i;
                s->high_im[l][k] = x0i + a0.re * x1i + a0.im * x1r + a1.re * x2i + a1.im * x2r;
            }
        }
    }
}

}  // namespace vellaac
