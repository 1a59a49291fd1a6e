#include "primitives/qmf_transform.h"

#include <cmath>

#include "primitives/qmf_kernels.h"

namespace vellaac::primitives {

void dct4_tables_init(Dct4Tables* t) {
    const double pi = std::acos(-1.0);
    for (int n = 0; n < 32; ++n) {
        t->pre_re[n] = static_cast<float>(std::cos(-pi * (n + 0.25) / 64));
        t->pre_im[n] = static_cast<float>(std::sin(-pi * (n + 0.25) / 64));
        t->post_re[n] = static_cast<float>(std::cos(-pi * n / 64));
        t->post_im[n] = static_cast<float>(std::sin(-pi * n / 64));
    }
    for (int j = 0; j < 16; ++j) {
        t->fft_re[j] = static_cast<float>(std::cos(-2 * pi * j / 32));
        t->fft_im[j] = static_cast<float>(std::sin(-2 * pi * j / 32));
    }
}

void dct4_64x8_portable(const Dct4Tables& t, const float* in, float* out) {
    dct4_body(t, in, out);
}

void qmf_synthesis_window_portable(const float* v, const float* w, float* out) {
    qmf_synthesis_window_body(v, w, out);
}

void qmf_transpose_portable(const float* in, int in_stride, int in_step, float* out, int out_stride,
                            int out_step, int blocks) {
    qmf_transpose_body(in, in_stride, in_step, out, out_stride, out_step, blocks);
}

void qmf_analysis_window_portable(const float* x, const float* w, float* u) {
    qmf_analysis_window_body(x, w, u);
}

}  // namespace vellaac::primitives
