// The kernels of the SBR QMF banks (ISO/IEC 14496-3 4.6.18.4): the
// modulations of both banks through complex FFTs of 32 points, eight slots
// side by side (lane l of row i being element i of slot l, so that every
// step runs over the lanes), their windows, and the transposes between a
// slot's row of bands and the lanes.
#pragma once

#include <cstdint>

namespace vellaac::primitives {

inline constexpr int kDct4Points = 64;
inline constexpr int kDct4Lanes = 8;

// Twiddles of the transforms, computed once (qmf_transform_tables_init).
struct QmfTransformTables {
    // z(n) = (x(2n) + i x(63 - 2n)) e^{-i pi (n + 1/4) / 64}, n < 32.
    alignas(32) float pre_re[32];
    alignas(32) float pre_im[32];
    // u(k) = Z(k) e^{-i pi k / 64}; X(2k) = Re u(k), X(63 - 2k) = -Im u(k).
    alignas(32) float post_re[32];
    alignas(32) float post_im[32];
    // The FFT's e^{-2 pi i j / 32}, j < 16.
    alignas(32) float fft_re[16];
    alignas(32) float fft_im[16];
    // The analysis: c(m) = (u(2m) - i u(2m + 1)) e^{-i pi m / 32}, its FFT D,
    // and X(k) = a(k) conj D(k) + b(k) D(31 - k) with a = t1 + t2 and b =
    // t1 - t2, t1(k) = e^{-i pi (2k + 1) / 256}, t2(k) = -i e^{i pi (2k + 1)
    // / 64} t1(k).
    alignas(32) float analysis_pre_re[32];
    alignas(32) float analysis_pre_im[32];
    alignas(32) float analysis_a_re[32];
    alignas(32) float analysis_a_im[32];
    alignas(32) float analysis_b_re[32];
    alignas(32) float analysis_b_im[32];
};
void qmf_transform_tables_init(QmfTransformTables* tables);

// The synthesis bank's modulation of eight slots: from the real parts re
// (64 rows of eight lanes, band k in row k) and the imaginary parts
// im_reversed (band k in row 63 - k), v(n) = 1/64 sum over k of X_re(k)
// cos(theta) - X_im(k) sin(theta), theta = pi (k + 1/2) (2n - 255) / 128,
// for n < 128 into v (128 rows of eight).  theta is the phase of a DCT-IV of
// 64 points at n, less pi (2k + 1): with C the DCT-IV of the real parts and
// S the DST-IV of the imaginary ones (the DCT-IV of the reversed parts, every
// other output negated), v(n) = (S(n) - C(n)) / 64 and v(127 - n) = (C(n) +
// S(n)) / 64.  Each DCT-IV goes through a complex FFT of 32 points.  The
// arrays are 32-byte aligned and apart.  The kernel this machine runs is
// cpu_variants().qmf_synthesis_64x8; every kernel gives the portable one's
// bits.
using QmfSynthesisFunction = void (*)(const QmfTransformTables& tables, const float* re,
                                      const float* im_reversed, float* v);
void qmf_synthesis_64x8_portable(const QmfTransformTables& tables, const float* re,
                                 const float* im_reversed, float* v);

// Blocks of eight by eight floats transposed: for b < blocks and i, j < 8,
// out[b * out_step + j * out_stride + i] = in[b * in_step + i * in_stride + j].
// Between slots, one row of bands each, and the rows of eight lanes that the
// DCT-IV takes and gives.
using QmfTransposeFunction = void (*)(const float* in, int in_stride, int in_step, float* out,
                                      int out_stride, int out_step, int blocks);
void qmf_transpose_portable(const float* in, int in_stride, int in_step, float* out, int out_stride,
                            int out_step, int blocks);

// The analysis bank's modulation of eight slots' windowed samples u (64
// rows of eight lanes): X(k) = 2 sum over n < 64 of u(n) e^{i pi (k + 1/2)
// (2n - 1/2) / 64} for k < 32, through one complex FFT of 32 points (the even
// and odd samples as one complex sequence, the halves told apart by the
// symmetry of a real input's spectrum).  re and im take 32 rows of eight.
using QmfAnalysisFunction = void (*)(const QmfTransformTables& tables, const float* u, float* re,
                                     float* im);
void qmf_analysis_64x8_portable(const QmfTransformTables& tables, const float* u, float* re,
                                float* im);

// The synthesis bank's window over its 1280 values v: out[j] = sum over
// i < 5 of v[256i + j] w[128i + j] + v[256i + 192 + j] w[128i + 64 + j],
// j < 64, summed from i = 0 on.
using QmfSynthesisWindowFunction = void (*)(const float* v, const float* w, float* out);
void qmf_synthesis_window_portable(const float* v, const float* w, float* out);
// The analysis bank's window over its 320 samples x: u[n] = x[n] w[n] +
// x[n + 64] w[n + 64] + ... + x[n + 256] w[n + 256], n < 64, summed in that
// order.
using QmfAnalysisWindowFunction = void (*)(const float* x, const float* w, float* u);
void qmf_analysis_window_portable(const float* x, const float* w, float* u);

}  // namespace vellaac::primitives
