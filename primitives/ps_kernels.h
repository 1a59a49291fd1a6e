// The loops of parametric stereo (ISO/IEC 14496-3 8.6.4) that run across a
// slot's bands: one link of the decorrelator's all-pass chain and the
// mixing of the mono and decorrelated signals.  Each is one body compiled
// for the baseline and for AVX2, every band on its own in the same order in
// both, so the variants agree bit for bit; the kernels this machine runs are
// in cpu_variants().
#pragma once

namespace vellaac::primitives {

// One all-pass link for bands k < bands: p = Q past (complex), w = x + a p,
// now = w, x = p - a w; q_re, q_im and a by band.
using PsAllpassFunction = void (*)(const float* past_re, const float* past_im, float* now_re,
                                   float* now_im, float* x_re, float* x_im, const float* q_re,
                                   const float* q_im, const float* a, int bands);
void ps_allpass_portable(const float* past_re, const float* past_im, float* now_re, float* now_im,
                         float* x_re, float* x_im, const float* q_re, const float* q_im,
                         const float* a, int bands);

// The mixing of one slot's bands k < bands: with h_i = start_i + step_i f
// (complex, i < 4; start and step hold the real parts of h_0..h_3 then their
// imaginary parts, stride floats apart), left = h_0 s + h_2 d and right =
// h_1 s + h_3 d; out holds left re, left im, right re, right im, stride
// apart.
using PsMixFunction = void (*)(const float* start, const float* step, float f, const float* s_re,
                               const float* s_im, const float* d_re, const float* d_im, float* out,
                               int bands, int stride);
void ps_mix_portable(const float* start, const float* step, float f, const float* s_re,
                     const float* s_im, const float* d_re, const float* d_im, float* out, int bands,
                     int stride);

}  // namespace vellaac::primitives
