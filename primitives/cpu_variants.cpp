/*
 * Supplies the plain C++ kernels and gathers kernels into tables of function pointers.
 * portable_variants holds the reference set; chosen_variants copies it and, where the build and
 * the processor both allow, overwrites its entries with AVX2 versions; cpu_variants hands out that
 * result, or a checking table made from it. Each table is a function-local static, so it is filled
 * on the first call, once even with several threads, and the returned reference stays valid
 * afterwards. The kernels keep no state of their own: the noise generator's state, for one,
 * belongs to the caller.
 */
#include "primitives/cpu_variants.h"

#include "primitives/kernel_check.h"
#include "primitives/vector.h"

namespace vellaac::primitives {

namespace {

// No range check here: src[i] = -3 reads table[-3], so the caller must have screened the values,
// as pow43_group_portable does.
void pow43_lookup_portable(const Ipp16s* src, Ipp32f* dst, int len, Ipp32f gain,
                           const Ipp32f* table) {
    for (int i = 0; i < len; ++i) dst[i] = table[src[i]] * gain;
}

// Takes each band in two passes, a scan over all its windows and then the writing, so a band that
// fails the scan is left untouched here.
int pow43_group_portable(const Ipp16s* src, Ipp32f* dst, const Ipp32s* bandOffset,
                         const Ipp32f* gain, int bands, int windows, const Ipp32f* table) {
    constexpr int kLimit = 8191;
    for (int b = 0; b < bands; ++b) {
        const int start = bandOffset[b];
        const int width = bandOffset[b + 1] - start;
        if (width <= 0) continue;
        const Ipp16s* q = src + windows * start;
        int any = 0;
        bool beyond = false;
        for (int i = 0; i < windows * width; ++i) {
            // The OR stays zero only if every value is zero, since a negative value sets bits too.
            any |= q[i];
            beyond |= q[i] > kLimit || q[i] < -kLimit;
        }
        if (beyond) return b;
        for (int j = 0; j < windows; ++j) {
            float* out = dst + 128 * j + start;
            if (any == 0) {
                // Multiplying keeps the bits a lookup would give: a negative gain yields -0 and an
                // infinite one NaN, where a plain 0.0f would differ.
                const float zero = 0.0f * gain[b];
                for (int i = 0; i < width; ++i) out[i] = zero;
            } else {
                pow43_lookup_portable(q + j * width, out, width, gain[b], table);
            }
        }
    }
    // Skipped empty bands count as done, so a return equal to bands means that no value was out of
    // range.
    return bands;
}

// With one window the interleaving vanishes: source and destination both start at bandOffset[b].
int pow43_bands_portable(const Ipp16s* src, Ipp32f* dst, const Ipp32s* bandOffset,
                         const Ipp32f* gain, int bands, const Ipp32f* table) {
    return pow43_group_portable(src, dst, bandOffset, gain, bands, 1, table);
}

// Mode and overlap are template arguments, so the loop carries no test per sample. w is read only
// for kWindowApply and overlap only when kOverlap is set; otherwise either may be null.
template <int kMode, bool kOverlap>
void stretch(float* y, float* keep, const float* w, const float* overlap, int n) {
    for (int i = 0; i < n; ++i) {
        float v = kMode == kWindowApply ? y[i] * w[i] : kMode == kWindowClear ? 0.0f : y[i];
        // overlap[i] is read before keep[i] is written, so in this loop the two may be the same
        // array.
        if (kOverlap) v = v + overlap[i];
        y[i] = v;
        keep[i] = v;
    }
}

void window_stretch_portable(float* y, float* keep, const float* w, const float* overlap, int n,
                             int mode) {
    const bool add = overlap != nullptr;
    switch (mode) {
        case kWindowApply:
            return add ? stretch<kWindowApply, true>(y, keep, w, overlap, n)
                       : stretch<kWindowApply, false>(y, keep, w, overlap, n);
        case kWindowClear:
            return add ? stretch<kWindowClear, true>(y, keep, w, overlap, n)
                       : stretch<kWindowClear, false>(y, keep, w, overlap, n);
        // Any mode other than the two above is treated as kWindowNone.
        default:
            return add ? stretch<kWindowNone, true>(y, keep, w, overlap, n)
                       : stretch<kWindowNone, false>(y, keep, w, overlap, n);
    }
}

void ms_butterfly_portable(float* l, float* r, int len) {
    for (int i = 0; i < len; ++i) {
        // Both inputs are read before either is stored: 3 and 1 give 4 and 2, whereas using the
        // new l[i] would give 3 for the difference.
        const float a = l[i];
        const float c = r[i];
        l[i] = a + c;
        r[i] = a - c;
    }
}

// Works on a local copy of the state and stores it back after the loop, so successive calls
// continue one sequence and n = 0 leaves it unchanged.
void noise_fill_portable(uint32_t* generator, Ipp16s* r, int n) {
    uint32_t g = *generator;
    for (int i = 0; i < n; ++i) {
        // Unsigned arithmetic wraps modulo 2^32, as the generator needs. From state 0 the first
        // step gives 1013904223, whose upper half is the sample 15470.
        g = g * kNoiseMultiplier + kNoiseIncrement;
        r[i] = static_cast<Ipp16s>(g >> 16);
    }
    *generator = g;
}

int64_t sum_of_squares_portable(const Ipp16s* r, int n) {
    // One square can reach 2^30, which fits 32 bits, but two of them already exceed a signed
    // 32-bit sum.
    int64_t sum = 0;
    for (int i = 0; i < n; ++i) sum += static_cast<int32_t>(r[i]) * r[i];
    return sum;
}

void scale_to_float_portable(const Ipp16s* r, int n, double scale, Ipp32f* x) {
    // The 16-bit value converts to double exactly; multiplying in float instead could change the
    // last bit of the result.
    for (int i = 0; i < n; ++i) x[i] = static_cast<float>(r[i] * scale);
}

}  // namespace

#if VELLAAC_HAVE_AVX2_VARIANT
// vector_avx2.cpp and mdct_avx2.cpp
void pow43_lookup_avx2(const Ipp16s* src, Ipp32f* dst, int len, Ipp32f gain, const Ipp32f* table);
// These are declared outside the unnamed namespace because their definitions live in other source
// files. Each signature must match its pointer in CpuVariants, or the assignments in
// chosen_variants do not compile.
void window_stretch_avx2(float* y, float* keep, const float* w, const float* overlap, int n,
                         int mode);
int pow43_bands_avx2(const Ipp16s* src, Ipp32f* dst, const Ipp32s* bandOffset, const Ipp32f* gain,
                     int bands, const Ipp32f* table);
int pow43_group_avx2(const Ipp16s* src, Ipp32f* dst, const Ipp32s* bandOffset, const Ipp32f* gain,
                     int bands, int windows, const Ipp32f* table);
void ms_butterfly_avx2(float* l, float* r, int len);
void noise_fill_avx2(uint32_t* generator, Ipp16s* r, int n);
int64_t sum_of_squares_avx2(const Ipp16s* r, int n);
void scale_to_float_avx2(const Ipp16s* r, int n, double scale, Ipp32f* x);
namespace mdct {
void run_avx2(const IppsMDCTInvSpec_32f* setup, const float* src, float* dst, float* work);
}
// qmf_transform_avx2.cpp
void qmf_synthesis_64x8_avx2(const QmfTransformTables& tables, const float* re,
                             const float* im_reversed, float* v);
void qmf_analysis_64x8_avx2(const QmfTransformTables& t, const float* u, float* re, float* im);
void qmf_synthesis_window_avx2(const float* v, const float* w, float* out);
void qmf_analysis_window_avx2(const float* x, const float* w, float* u);
// ps_kernels_avx2.cpp
void ps_allpass_avx2(const float* past_re, const float* past_im, float* now_re, float* now_im,
                     float* x_re, float* x_im, const float* q_re, const float* q_im, const float* a,
                     int bands);
void ps_mix_avx2(const float* start, const float* step, float f, const float* s_re,
                 const float* s_im, const float* d_re, const float* d_im, float* out, int bands,
                 int stride);
// sbr_kernels_avx2.cpp
void sbr_covariance_avx2(const float* re, const float* im, int first, int end, int bands,
                         float* sums);
void sbr_patch_avx2(const float* low_re, const float* low_im, float* high_re, float* high_im,
                    int first, int end, int p0, int k0, int width, const float* coefficients);
void sbr_energies_avx2(const float* re, const float* im, int first, int end, int k0, int bands,
                       float* energies);
void sbr_adjust_row_avx2(float* re, float* im, const SbrRowTerms& terms, int bands);
void qmf_transpose_avx2(const float* in, int in_stride, int in_step, float* out, int out_stride,
                        int out_step, int blocks);
#endif

const CpuVariants& portable_variants() {
    // Designated initializers must follow the order of the fields in CpuVariants, and a pointer
    // field left out would silently be null.
    static const CpuVariants kPortable = {
        .avx2 = false,
        .pow43_lookup = pow43_lookup_portable,
        .pow43_bands = pow43_bands_portable,
        .pow43_group = pow43_group_portable,
        .window_stretch = window_stretch_portable,
        .ms_butterfly = ms_butterfly_portable,
        .noise_fill = noise_fill_portable,
        .sum_of_squares = sum_of_squares_portable,
        .scale_to_float = scale_to_float_portable,
        .mdct_avx2 = nullptr,
        .qmf_synthesis_64x8 = qmf_synthesis_64x8_portable,
        .qmf_analysis_64x8 = qmf_analysis_64x8_portable,
        .qmf_synthesis_window = qmf_synthesis_window_portable,
        .qmf_analysis_window = qmf_analysis_window_portable,
        .qmf_transpose = qmf_transpose_portable,
        .sbr_covariance = sbr_covariance_portable,
        .sbr_patch = sbr_patch_portable,
        .sbr_energies = sbr_energies_portable,
        .sbr_adjust_row = sbr_adjust_row_portable,
        .ps_allpass = ps_allpass_portable,
        .ps_mix = ps_mix_portable,
    };
    return kPortable;
}

const CpuVariants& chosen_variants() {
    static const CpuVariants kVariants = [] {
        // The tables the kernels read are built with the table of kernels.
        prepare_pow43_tables();
        // A copy, so the reference table stays portable and any entry not replaced below keeps its
        // portable kernel.
        CpuVariants v = portable_variants();
#if VELLAAC_HAVE_AVX2_VARIANT
        // The build flag only says the kernels were compiled in; running them on a processor
        // without AVX2 would raise an illegal instruction.
        if (__builtin_cpu_supports("avx2")) {
            v.avx2 = true;
            v.pow43_lookup = pow43_lookup_avx2;
            v.pow43_bands = pow43_bands_avx2;
            v.pow43_group = pow43_group_avx2;
            v.window_stretch = window_stretch_avx2;
            v.ms_butterfly = ms_butterfly_avx2;
            v.noise_fill = noise_fill_avx2;
            v.sum_of_squares = sum_of_squares_avx2;
            v.scale_to_float = scale_to_float_avx2;
            // The one entry without a portable kernel in the table: it stays null unless this
            // branch runs, so users must test it before calling.
            v.mdct_avx2 = mdct::run_avx2;
            v.qmf_synthesis_64x8 = qmf_synthesis_64x8_avx2;
            v.qmf_analysis_64x8 = qmf_analysis_64x8_avx2;
            v.qmf_synthesis_window = qmf_synthesis_window_avx2;
            v.qmf_analysis_window = qmf_analysis_window_avx2;
            v.qmf_transpose = qmf_transpose_avx2;
            v.sbr_covariance = sbr_covariance_avx2;
            v.sbr_patch = sbr_patch_avx2;
            v.sbr_energies = sbr_energies_avx2;
            v.sbr_adjust_row = sbr_adjust_row_avx2;
            v.ps_allpass = ps_allpass_avx2;
            v.ps_mix = ps_mix_avx2;
        }
#endif
        return v;
    }();
    return kVariants;
}

const CpuVariants& cpu_variants() {
    // The check mode is queried once, at the first call, and a later change has no effect. Both
    // arms go through chosen_variants, so the pow43 tables are ready before any kernel is handed
    // out.
    static const CpuVariants kVariants =
        kernel_check_requested() ? checking_variants(chosen_variants()) : chosen_variants();
    return kVariants;
}

}  // namespace vellaac::primitives
