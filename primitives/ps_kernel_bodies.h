// The bodies of ps_kernels.h, included by the baseline and the AVX2 source:
// loops over bands that the compiler vectorises to the width it is given,
// with no sum across bands.
#pragma once

#include "primitives/ps_kernels.h"

namespace vellaac::primitives {

namespace {

// Runs complex arithmetic on split real and imaginary arrays, band by band. The first loop
// advances one recursive link: it reads the old state from past, stores the new state in now and
// replaces x in place, so the next link can take the same x as its input. The second loop applies
// interpolated complex gains to two signals and writes both output channels. The __restrict
// pointers bind callers to pass arrays that don't overlap, so now can't be the same buffer as
// past.
inline void ps_allpass_body(const float* __restrict past_re, const float* __restrict past_im,
                            float* __restrict now_re, float* __restrict now_im,
                            float* __restrict x_re, float* __restrict x_im,
                            const float* __restrict q_re, const float* __restrict q_im,
                            const float* __restrict a, int bands) {
    for (int k = 0; k < bands; ++k) {
        const float pr = past_re[k] * q_re[k] - past_im[k] * q_im[k];
        const float pi = past_re[k] * q_im[k] + past_im[k] * q_re[k];
        const float w_re = x_re[k] + a[k] * pr;
        const float w_im = x_im[k] + a[k] * pi;
        now_re[k] = w_re;
        now_im[k] = w_im;
        // Feeds back the new w, not the old x. With real values a = 0.5, p = 1 and x = 2, w is 2.5
        // and x becomes 1 - 1.25 = -0.25.
        x_re[k] = pr - a[k] * w_re;
        x_im[k] = pi - a[k] * w_im;
    }
}

inline void ps_mix_body(const float* __restrict start, const float* __restrict step, float f,
                        const float* __restrict s_re, const float* __restrict s_im,
                        const float* __restrict d_re, const float* __restrict d_im,
                        float* __restrict out, int bands, int stride) {
    // bands must not exceed stride, or one row of out would run into the next.
    const float* g0r = start;
    const float* g1r = start + stride;
    const float* g2r = start + 2 * stride;
    const float* g3r = start + 3 * stride;
    const float* g0i = start + 4 * stride;
    const float* g1i = start + 5 * stride;
    const float* g2i = start + 6 * stride;
    const float* g3i = start + 7 * stride;
    const float* t0r = step;
    const float* t1r = step + stride;
    const float* t2r = step + 2 * stride;
    const float* t3r = step + 3 * stride;
    const float* t0i = step + 4 * stride;
    const float* t1i = step + 5 * stride;
    const float* t2i = step + 6 * stride;
    const float* t3i = step + 7 * stride;
    float* lr = out;
    float* li = out + stride;
    float* rr = out + 2 * stride;
    float* ri = out + 3 * stride;
    for (int k = 0; k < bands; ++k) {
        // Gains are computed afresh from f, so no rounding error builds up between calls: start
        // 0.5, step 0.01 and f = 3 give 0.53.
        const float m0r = g0r[k] + t0r[k] * f;
        const float m0i = g0i[k] + t0i[k] * f;
        const float m1r = g1r[k] + t1r[k] * f;
        const float m1i = g1i[k] + t1i[k] * f;
        const float m2r = g2r[k] + t2r[k] * f;
        const float m2i = g2i[k] + t2i[k] * f;
        const float m3r = g3r[k] + t3r[k] * f;
        const float m3i = g3i[k] + t3i[k] * f;
        const float sr = s_re[k], si = s_im[k];
        const float dr = d_re[k], di = d_im[k];
        // With m0i and m2i zero this reduces to plain real gains on s and d.
        lr[k] = m0r * sr - m0i * si + m2r * dr - m2i * di;
        li[k] = m0r * si + m0i * sr + m2r * di + m2i * dr;
        rr[k] = m1r * sr - m1i * si + m3r * dr - m3i * di;
        ri[k] = m1r * si + m1i * sr + m3r * di + m3i * dr;
    }
}

}  // namespace

}  // namespace vellaac::primitives
