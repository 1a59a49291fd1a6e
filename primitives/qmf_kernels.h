// The DCT-IV of qmf_transform.h as one inline body, compiled once for the
// baseline and once for AVX2.  Its values are vectors of the eight lanes
// (GCC's vector extension: two SSE operations each on the baseline, one AVX
// operation with AVX2), every operation element by element, so each lane's
// products and sums are rounded in the same order in both and the variants
// agree bit for bit.
#pragma once

#include "primitives/qmf_transform.h"

namespace vellaac::primitives {

namespace {

typedef float Lanes __attribute__((vector_size(32), aligned(32), may_alias));
// The same for data that may lie on any float's boundary.
typedef float UnalignedLanes __attribute__((vector_size(32), aligned(4), may_alias));
static_assert(sizeof(Lanes) == sizeof(float) * kDct4Lanes);

constexpr int kHalf = kDct4Points / 2;

// The bit-reversed order of 0..31.
constexpr int bit_reverse(int i) {
    int r = 0;
    for (int b = 0; b < 5; ++b) r |= ((i >> b) & 1) << (4 - b);
    return r;
}

// The radix-2 FFT of 32 points, decimation in time, on data in bit-reversed
// order: Z(k) = sum over n of z(n) e^{-2 pi i n k / 32}.
inline void fft32_body(const QmfTransformTables& t, Lanes* zr, Lanes* zi) {
    for (int len = 2; len <= kHalf; len *= 2) {
        const int half = len / 2;
        const int step = kHalf / len;
        for (int start = 0; start < kHalf; start += len) {
            // The first butterfly of a group turns by e^0 = 1: no products.
            {
                const int a = start;
                const int b = a + half;
                const Lanes xr = zr[b];
                const Lanes xi = zi[b];
                zr[b] = zr[a] - xr;
                zi[b] = zi[a] - xi;
                zr[a] = zr[a] + xr;
                zi[a] = zi[a] + xi;
            }
            for (int j = 1; j < half; ++j) {
                const float wr = t.fft_re[j * step];
                const float wi = t.fft_im[j * step];
                const int a = start + j;
                const int b = a + half;
                const Lanes xr = zr[b] * wr - zi[b] * wi;
                const Lanes xi = zr[b] * wi + zi[b] * wr;
                zr[b] = zr[a] - xr;
                zi[b] = zi[a] - xi;
                zr[a] = zr[a] + xr;
                zi[a] = zi[a] + xi;
            }
        }
    }
}

inline void dct4_body(const QmfTransformTables& t, const float* in, float* out) {
    const Lanes* x = reinterpret_cast<const Lanes*>(in);
    Lanes* y = reinterpret_cast<Lanes*>(out);
    Lanes zr[kHalf];
    Lanes zi[kHalf];
    // Pre-twiddle into bit-reversed order.
    for (int n = 0; n < kHalf; ++n) {
        const Lanes a = x[2 * n];
        const Lanes b = x[kDct4Points - 1 - 2 * n];
        const float cr = t.pre_re[n];
        const float ci = t.pre_im[n];
        zr[bit_reverse(n)] = a * cr - b * ci;
        zi[bit_reverse(n)] = a * ci + b * cr;
    }
    fft32_body(t, zr, zi);
    // Post-twiddle, even outputs from the real parts, odd ones from the
    // imaginary parts.
    for (int k = 0; k < kHalf; ++k) {
        const float cr = t.post_re[k];
        const float ci = t.post_im[k];
        y[2 * k] = zr[k] * cr - zi[k] * ci;
        y[kDct4Points - 1 - 2 * k] = -(zr[k] * ci + zi[k] * cr);
    }
}

inline void qmf_synthesis_body(const QmfTransformTables& t, const float* re,
                               const float* im_reversed, float* out) {
    Lanes c[kDct4Points];
    Lanes s[kDct4Points];
    dct4_body(t, re, reinterpret_cast<float*>(c));
    dct4_body(t, im_reversed, reinterpret_cast<float*>(s));
    Lanes* v = reinterpret_cast<Lanes*>(out);
    const float scale = 1.0f / 64;
    for (int n = 0; n < kDct4Points; n += 2) {
        const Lanes even = s[n];
        v[n] = (even - c[n]) * scale;
        v[127 - n] = (c[n] + even) * scale;
        const Lanes odd = -s[n + 1];
        v[n + 1] = (odd - c[n + 1]) * scale;
        v[126 - n] = (c[n + 1] + odd) * scale;
    }
}

inline void qmf_analysis_body(const QmfTransformTables& t, const float* in, float* out_re,
                              float* out_im) {
    const Lanes* u = reinterpret_cast<const Lanes*>(in);
    Lanes* xr = reinterpret_cast<Lanes*>(out_re);
    Lanes* xi = reinterpret_cast<Lanes*>(out_im);
    Lanes zr[kHalf];
    Lanes zi[kHalf];
    for (int m = 0; m < kHalf; ++m) {
        const Lanes a = u[2 * m];
        const Lanes b = u[2 * m + 1];
        const float pr = t.analysis_pre_re[m];
        const float pi = t.analysis_pre_im[m];
        zr[bit_reverse(m)] = a * pr + b * pi;
        zi[bit_reverse(m)] = a * pi - b * pr;
    }
    fft32_body(t, zr, zi);
    // X(k) = (t1 + t2) A + (t1 - t2) B, A = conj D(k), B = D(31 - k).
    for (int k = 0; k < kHalf; ++k) {
        const Lanes ar = zr[k];
        const Lanes ai = -zi[k];
        const Lanes br = zr[kHalf - 1 - k];
        const Lanes bi = zi[kHalf - 1 - k];
        const float ur = t.analysis_a_re[k];
        const float ui = t.analysis_a_im[k];
        const float wr = t.analysis_b_re[k];
        const float wi = t.analysis_b_im[k];
        xr[k] = ur * ar - ui * ai + (wr * br - wi * bi);
        xi[k] = ur * ai + ui * ar + (wr * bi + wi * br);
    }
}

// Blocks of eight by eight floats transposed through shuffles within and
// across the vectors' halves, as the AVX unpack, shuffle and permute do.
inline void qmf_transpose_body(const float* in, int in_stride, int in_step, float* out,
                               int out_stride, int out_step, int blocks) {
    for (int b = 0; b < blocks; ++b) {
        Lanes r[8];
        for (int i = 0; i < 8; ++i) {
            r[i] = *reinterpret_cast<const UnalignedLanes*>(in + b * in_step + i * in_stride);
        }
        Lanes t[8];
        for (int i = 0; i < 4; ++i) {
            t[2 * i] = __builtin_shufflevector(r[2 * i], r[2 * i + 1], 0, 8, 1, 9, 4, 12, 5, 13);
            t[2 * i + 1] =
                __builtin_shufflevector(r[2 * i], r[2 * i + 1], 2, 10, 3, 11, 6, 14, 7, 15);
        }
        Lanes u[8];
        for (int i = 0; i < 2; ++i) {
            const Lanes& a = t[4 * i];
            const Lanes& b1 = t[4 * i + 1];
            const Lanes& c = t[4 * i + 2];
            const Lanes& d = t[4 * i + 3];
            u[4 * i] = __builtin_shufflevector(a, c, 0, 1, 8, 9, 4, 5, 12, 13);
            u[4 * i + 1] = __builtin_shufflevector(a, c, 2, 3, 10, 11, 6, 7, 14, 15);
            u[4 * i + 2] = __builtin_shufflevector(b1, d, 0, 1, 8, 9, 4, 5, 12, 13);
            u[4 * i + 3] = __builtin_shufflevector(b1, d, 2, 3, 10, 11, 6, 7, 14, 15);
        }
        for (int j = 0; j < 4; ++j) {
            float* low = out + b * out_step + j * out_stride;
            float* high = out + b * out_step + (j + 4) * out_stride;
            *reinterpret_cast<UnalignedLanes*>(low) =
                __builtin_shufflevector(u[j], u[j + 4], 0, 1, 2, 3, 8, 9, 10, 11);
            *reinterpret_cast<UnalignedLanes*>(high) =
                __builtin_shufflevector(u[j], u[j + 4], 4, 5, 6, 7, 12, 13, 14, 15);
        }
    }
}

inline void qmf_synthesis_window_body(const float* v, const float* w, float* out) {
    for (int j = 0; j < 64; j += kDct4Lanes) {
        constexpr int kOrder[5] = {0, 4, 1, 3, 2};
        Lanes sum = {};
        for (const int i : kOrder) {
            const Lanes a = *reinterpret_cast<const UnalignedLanes*>(v + 256 * i + j);
            const Lanes b = *reinterpret_cast<const UnalignedLanes*>(v + 256 * i + 192 + j);
            const Lanes wa = *reinterpret_cast<const UnalignedLanes*>(w + 128 * i + j);
            const Lanes wb = *reinterpret_cast<const UnalignedLanes*>(w + 128 * i + 64 + j);
            sum += a * wa + b * wb;
        }
        *reinterpret_cast<UnalignedLanes*>(out + j) = sum;
    }
}

inline void qmf_analysis_window_body(const float* x, const float* w, float* u) {
    for (int n = 0; n < 64; n += kDct4Lanes) {
        Lanes sum = *reinterpret_cast<const UnalignedLanes*>(x + n) *
                    *reinterpret_cast<const UnalignedLanes*>(w + n);
        for (int i = 1; i < 5; ++i) {
            sum += *reinterpret_cast<const UnalignedLanes*>(x + 64 * i + n) *
                   *reinterpret_cast<const UnalignedLanes*>(w + 64 * i + n);
        }
        *reinterpret_cast<UnalignedLanes*>(u + n) = sum;
    }
}

}  // namespace

}  // namespace vellaac::primitives
