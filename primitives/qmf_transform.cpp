/*
 * Fills the twiddle tables that the synthesis and analysis modulations take, and gives the shared
 * kernel bodies their portable entry points. The tables must be filled before either modulation
 * runs; the windows and the transpose take none. Each wrapper passes its arguments straight on, so
 * alignment, overlap and sizes are the caller's to get right.
 */
#include "primitives/qmf_transform.h"

#include <cmath>

#include "primitives/qmf_kernels.h"

namespace vellaac::primitives {

void qmf_transform_tables_init(QmfTransformTables* t) {
    const double pi = std::acos(-1.0);
    for (int n = 0; n < 32; ++n) {
        // Angles are worked in double and rounded to float once. The quarter offset makes entry 0
        // the phase -pi / 256, not 1.
        t->pre_re[n] = static_cast<float>(std::cos(-pi * (n + 0.25) / 64));
        t->pre_im[n] = static_cast<float>(std::sin(-pi * (n + 0.25) / 64));
        t->post_re[n] = static_cast<float>(std::cos(-pi * n / 64));
        t->post_im[n] = static_cast<float>(std::sin(-pi * n / 64));
    }
    // Half a turn is enough: the factor for j + 16 is the negative of entry j.
    for (int j = 0; j < 16; ++j) {
        t->fft_re[j] = static_cast<float>(std::cos(-2 * pi * j / 32));
        t->fft_im[j] = static_cast<float>(std::sin(-2 * pi * j / 32));
    }
    for (int k = 0; k < 32; ++k) {
        t->analysis_pre_re[k] = static_cast<float>(std::cos(-pi * k / 32));
        t->analysis_pre_im[k] = static_cast<float>(std::sin(-pi * k / 32));
        // t1 and t2 are angles here, not the header's complex factors: k = 0 gives -pi / 256 and
        // -125 pi / 256.
        const double t1 = -pi * (2 * k + 1) / 256;
        // -i e^{i a} e^{i t1} = e^{i (a + t1 - pi / 2)}
        const double t2 = pi * (2 * k + 1) / 64 + t1 - pi / 2;
        t->analysis_a_re[k] = static_cast<float>(std::cos(t1) + std::cos(t2));
        t->analysis_a_im[k] = static_cast<float>(std::sin(t1) + std::sin(t2));
        t->analysis_b_re[k] = static_cast<float>(std::cos(t1) - std::cos(t2));
        t->analysis_b_im[k] = static_cast<float>(std::sin(t1) - std::sin(t2));
    }
}

void qmf_synthesis_64x8_portable(const QmfTransformTables& t, const float* re,
                                 const float* im_reversed, float* v) {
    qmf_synthesis_body(t, re, im_reversed, v);
}

void qmf_analysis_64x8_portable(const QmfTransformTables& t, const float* u, float* re, float* im) {
    qmf_analysis_body(t, u, re, im);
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
