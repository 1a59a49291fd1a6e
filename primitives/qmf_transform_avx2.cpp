// The QMF banks' DCT-IV and windows compiled for AVX2: the bodies of
// qmf_kernels.h, whose eight-lane vectors become one AVX operation each.
#include "primitives/qmf_kernels.h"

namespace vellaac::primitives {

void qmf_synthesis_64x8_avx2(const QmfTransformTables& t, const float* re, const float* im_reversed,
                             float* v) {
    qmf_synthesis_body(t, re, im_reversed, v);
}

void qmf_analysis_64x8_avx2(const QmfTransformTables& t, const float* u, float* re, float* im) {
    qmf_analysis_body(t, u, re, im);
}

void qmf_synthesis_window_avx2(const float* v, const float* w, float* out) {
    qmf_synthesis_window_body(v, w, out);
}

void qmf_transpose_avx2(const float* in, int in_stride, int in_step, float* out, int out_stride,
                        int out_step, int blocks) {
    qmf_transpose_body(in, in_stride, in_step, out, out_stride, out_step, blocks);
}

void qmf_analysis_window_avx2(const float* x, const float* w, float* u) {
    qmf_analysis_window_body(x, w, u);
}

}  // namespace vellaac::primitives
