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
static_assert(sizeof(Lanes) == sizeof(float) * kDct4Lanes);

constexpr int kHalf = kDct4Points / 2;

// The bit-reversed order of 0..31.
constexpr int bit_reverse(int i) {
    int r = 0;
    for (int b = 0; b < 5; ++b) r |= ((i >> b) & 1) << (4 - b);
    return r;
}

inline void dct4_body(const Dct4Tables& t, const float* in, float* out) {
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
    // Radix-2 decimation in time.
    for (int len = 2; len <= kHalf; len *= 2) {
        const int half = len / 2;
        const int step = kHalf / len;
        for (int start = 0; start < kHalf; start += len) {
            for (int j = 0; j < half; ++j) {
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
    // Post-twiddle, even outputs from the real parts, odd ones from the
    // imaginary parts.
    for (int k = 0; k < kHalf; ++k) {
        const float cr = t.post_re[k];
        const float ci = t.post_im[k];
        y[2 * k] = zr[k] * cr - zi[k] * ci;
        y[kDct4Points - 1 - 2 * k] = -(zr[k] * ci + zi[k] * cr);
    }
}

}  // namespace

}  // namespace vellaac::primitives
