// The parametric stereo band loops compiled for AVX2: the bodies of
// ps_kernel_bodies.h, vectorised eight bands at a time.
#include "primitives/ps_kernel_bodies.h"
#include "primitives/ps_kernels.h"

namespace vellaac::primitives {

void ps_allpass_avx2(const float* past_re, const float* past_im, float* now_re, float* now_im,
                     float* x_re, float* x_im, const float* q_re, const float* q_im, const float* a,
                     int bands) {
    ps_allpass_body(past_re, past_im, now_re, now_im, x_re, x_im, q_re, q_im, a, bands);
}

void ps_mix_avx2(const float* start, const float* step, float f, const float* s_re,
                 const float* s_im, const float* d_re, const float* d_im, float* out, int bands,
                 int stride) {
    ps_mix_body(start, step, f, s_re, s_im, d_re, d_im, out, bands, stride);
}

}  // namespace vellaac::primitives
