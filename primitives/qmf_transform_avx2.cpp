// The QMF banks' DCT-IV compiled for AVX2: the body of qmf_kernels.h, whose
// loops over eight lanes become one eight-lane operation each.
#include "primitives/qmf_kernels.h"

namespace vellaac::primitives {

void dct4_64x8_avx2(const Dct4Tables& t, const float* in, float* out) {
    dct4_body(t, in, out);
}

}  // namespace vellaac::primitives
