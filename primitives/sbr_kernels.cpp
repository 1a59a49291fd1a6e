/*
 * Gives the per-band SBR loops external functions whose signatures match the header's kernel
 * types, so that they can be called through such pointers. Arguments pass through unchecked. The
 * covariance and energy kernels add to their output, the patch kernel overwrites it, and the
 * adjustment works in place.
 */
#include "primitives/sbr_kernels.h"

#include "primitives/sbr_kernel_bodies.h"

namespace vellaac::primitives {

void sbr_covariance_portable(const float* re, const float* im, int first, int end, int bands,
                             float* sums) {
    sbr_covariance_body(re, im, first, end, bands, sums);
}

void sbr_patch_portable(const float* low_re, const float* low_im, float* high_re, float* high_im,
                        int first, int end, int p0, int k0, int width, const float* coefficients) {
    sbr_patch_body(low_re, low_im, high_re, high_im, first, end, p0, k0, width, coefficients);
}

void sbr_energies_portable(const float* re, const float* im, int first, int end, int k0, int bands,
                           float* energies) {
    sbr_energies_body(re, im, first, end, k0, bands, energies);
}

void sbr_adjust_row_portable(float* re, float* im, const SbrRowTerms& terms, int bands) {
    sbr_adjust_row_body(re, im, terms, bands);
}

}  // namespace vellaac::primitives
