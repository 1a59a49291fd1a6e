/*
 * Runs each chosen CPU kernel beside the portable one and stops the process when their results
 * differ. checking_variants fills a kernel table with the wrappers below, which have the kernels'
 * own signatures, so callers need no change. A wrapper describes the memory its kernel writes as
 * spans and hands both calls to run_beside_portable, or to run_bands when the kernel reports the
 * band it stopped at. The check helpers pack those spans back to back into flat buffers of bounded
 * size. The second run needs the inputs of the first, so memory that a kernel reads and writes
 * must be among the spans.
 */
#include "primitives/kernel_check.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vellaac::primitives {

namespace check {

// Whether the spans, packed end to end, fit a buffer of kCheckBytes. save has no bound of its own,
// so this test must come first.
bool fits(const CheckedSpan* spans, int count) {
    size_t total = 0;
    for (int i = 0; i < count; ++i) total += spans[i].bytes;
    return total <= kCheckBytes;
}

// Packs the spans in order with no gaps or headers; restore and compare find each one again only
// by walking the same spans with the same sizes.
void save(const CheckedSpan* spans, int count, unsigned char* to) {
    for (int i = 0; i < count; ++i) {
        // The size test keeps memcpy from being called with a null pointer, which is not allowed
        // even for zero bytes.
        if (spans[i].bytes > 0) std::memcpy(to, spans[i].data, spans[i].bytes);
        to += spans[i].bytes;
    }
}

void restore(const CheckedSpan* spans, int count, const unsigned char* from) {
    // In reverse, so that spans that overlap end as they began.
    size_t at = 0;
    // Finds the end of the packed data, from which the loop below steps back. With spans of 16 and
    // 8 bytes, at goes from 24 to 16 for the second span, then to 0 for the first.
    for (int i = 0; i < count; ++i) at += spans[i].bytes;
    for (int i = count - 1; i >= 0; --i) {
        at -= spans[i].bytes;
        if (spans[i].bytes > 0) std::memcpy(spans[i].data, from + at, spans[i].bytes);
    }
}

// Holds what the spans contain now against a packed copy. The test is on bytes and not on float
// values: 0.0 and -0.0 differ, while NaNs with equal bits agree.
void compare(const char* kernel, const CheckedSpan* spans, int count, const unsigned char* from) {
    for (int i = 0; i < count; ++i) {
        if (spans[i].bytes > 0 && std::memcmp(spans[i].data, from, spans[i].bytes) != 0) {
            mismatch(kernel);
        }
        from += spans[i].bytes;
    }
}

// Does not return, so callers go on after a test knowing that the two results agreed.
void mismatch(const char* kernel) {
    // A diagnostic mode's last word: the process stops here.
    std::fprintf(stderr,
                 "VELLAAC_CHECK_KERNELS: the chosen %s kernel differs from the portable one\n",
                 kernel);
    std::abort();
}

}  // namespace check

// The environment is read at the first call only, and later changes to it have no effect. Only the
// exact value "1" asks for the check; an unset variable, "0" or "true" does not.
bool kernel_check_requested() {
    static const bool kRequested = [] {
        const char* value = std::getenv("VELLAAC_CHECK_KERNELS");
        return value != nullptr && std::strcmp(value, "1") == 0;
    }();
    return kRequested;
}

namespace {

// A negative n would turn into a huge size_t, so it gives an empty span as zero does.
CheckedSpan floats(float* p, int n) {
    return {p, n > 0 ? sizeof(float) * static_cast<size_t>(n) : 0};
}

// Must lead to the kernels themselves: if this table held the wrappers below, each would call
// itself without end.
const CpuVariants& chosen() {
    return chosen_variants();
}

const CpuVariants& portable() {
    return portable_variants();
}

// The lines of dst that a band kernel may write: from the first band's start
// to the end of the last, in each of windows windows of 128; empty when the
// offsets are out of the frame (the call is then run unchecked).
CheckedSpan band_span(Ipp32f* dst, const Ipp32s* bandOffset, int bands, int windows) {
    if (bands <= 0 || windows <= 0) return {dst, 0};
    int end = 0;
    // Reads bands + 1 offsets, the last being the end of the last band. Taking the largest one
    // covers the lines even if the offsets do not ascend.
    for (int b = 0; b <= bands; ++b) {
        // One byte more than a buffer holds, so that check::fits refuses the span and the null
        // pointer is never followed.
        if (bandOffset[b] < 0) return {nullptr, check::kCheckBytes + 1};
        end = bandOffset[b] > end ? bandOffset[b] : end;
    }
    // One run from dst across the windows, taking in the lines between them. With 8 windows and an
    // end of 112 it is 128 * 7 + 112 = 1008 floats.
    return floats(dst, 128 * (windows - 1) + end);
}

void pow43_lookup(const Ipp16s* src, Ipp32f* dst, int len, Ipp32f gain, const Ipp32f* table) {
    const CheckedSpan spans[] = {floats(dst, len)};
    run_beside_portable(
        "pow43_lookup", spans, 1, [&] { chosen().pow43_lookup(src, dst, len, gain, table); },
        [&] { portable().pow43_lookup(src, dst, len, gain, table); });
}

// The band kernels stop at a band with a value beyond the table, whose lines
// each may have written in part: both must stop at the same band, and the
// lines of the bands before it must agree.
template <class Chosen, class Portable>
int run_bands(const char* kernel, Ipp32f* dst, const Ipp32s* bandOffset, int bands, int windows,
              Chosen&& run_chosen, Portable&& run_portable) {
    const CheckedSpan whole = band_span(dst, bandOffset, bands, windows);
    // With no room to keep the lines, only the chosen kernel runs and its result stands.
    if (!check::fits(&whole, 1)) return run_chosen();
    unsigned char before[check::kCheckBytes];
    unsigned char after[check::kCheckBytes];
    check::save(&whole, 1, before);
    // The order matters: the chosen kernel's output is set aside in after, then dst is put back so
    // that the portable kernel starts from the same contents. dst is left with the portable
    // result.
    const int a = run_chosen();
    check::save(&whole, 1, after);
    check::restore(&whole, 1, before);
    const int b = run_portable();
    if (a != b) check::mismatch(kernel);
    // No band stopped the kernels, so the whole span can be compared, including lines between
    // windows that neither should have changed.
    if (b == bands) {
        check::compare(kernel, &whole, 1, after);
        return b;
    }
    // Window by window, the lines below the band that stopped them.
    const CheckedSpan lines = band_span(dst, bandOffset, b, 1);
    for (int j = 0; j < windows; ++j) {
        const CheckedSpan window = {dst + 128 * j, lines.bytes};
        // The packed copy starts at dst, so window j lies 128 * j floats into it. With offsets 0,
        // 4, 8, 16 and b = 2, window 1 compares 32 bytes from byte 512 on.
        check::compare(kernel, &window, 1, after + sizeof(float) * 128 * j);
    }
    return b;
}

int pow43_group(const Ipp16s* src, Ipp32f* dst, const Ipp32s* bandOffset, const Ipp32f* gain,
                int bands, int windows, const Ipp32f* table) {
    return run_bands(
        "pow43_group", dst, bandOffset, bands, windows,
        [&] { return chosen().pow43_group(src, dst, bandOffset, gain, bands, windows, table); },
        [&] { return portable().pow43_group(src, dst, bandOffset, gain, bands, windows, table); });
}

int pow43_bands(const Ipp16s* src, Ipp32f* dst, const Ipp32s* bandOffset, const Ipp32f* gain,
                int bands, const Ipp32f* table) {
    return run_bands(
        "pow43_bands", dst, bandOffset, bands, 1,
        [&] { return chosen().pow43_bands(src, dst, bandOffset, gain, bands, table); },
        [&] { return portable().pow43_bands(src, dst, bandOffset, gain, bands, table); });
}

void window_stretch(float* y, float* keep, const float* w, const float* overlap, int n, int mode) {
    // Both arrays are outputs, so a difference in what is left in keep counts as much as one in y.
    const CheckedSpan spans[] = {floats(y, n), floats(keep, n)};
    run_beside_portable(
        "window_stretch", spans, 2, [&] { chosen().window_stretch(y, keep, w, overlap, n, mode); },
        [&] { portable().window_stretch(y, keep, w, overlap, n, mode); });
}

void ms_butterfly(float* l, float* r, int len) {
    // The kernel works in place: the spans hold its inputs as well as its results, and a second
    // run on the first's output would compute something else.
    const CheckedSpan spans[] = {floats(l, len), floats(r, len)};
    run_beside_portable(
        "ms_butterfly", spans, 2, [&] { chosen().ms_butterfly(l, r, len); },
        [&] { portable().ms_butterfly(l, r, len); });
}

void noise_fill(uint32_t* generator, Ipp16s* r, int n) {
    // The generator's state is a span too: both runs must start from the same state and also leave
    // the same one behind for the next call.
    const CheckedSpan spans[] = {{generator, sizeof *generator},
                                 {r, n > 0 ? sizeof(Ipp16s) * static_cast<size_t>(n) : 0}};
    run_beside_portable(
        "noise_fill", spans, 2, [&] { chosen().noise_fill(generator, r, n); },
        [&] { portable().noise_fill(generator, r, n); });
}

int64_t sum_of_squares(const Ipp16s* r, int n) {
    // Nothing is written here, so the two return values are compared directly, with no spans and
    // no limit on n.
    const int64_t a = chosen().sum_of_squares(r, n);
    const int64_t b = portable().sum_of_squares(r, n);
    if (a != b) check::mismatch("sum_of_squares");
    return b;
}

void scale_to_float(const Ipp16s* r, int n, double scale, Ipp32f* x) {
    const CheckedSpan spans[] = {floats(x, n)};
    run_beside_portable(
        "scale_to_float", spans, 1, [&] { chosen().scale_to_float(r, n, scale, x); },
        [&] { portable().scale_to_float(r, n, scale, x); });
}

void qmf_synthesis_64x8(const QmfTransformTables& tables, const float* re, const float* im_reversed,
                        float* v) {
    // The size is fixed by the transform: 8 slots of 128 floats, 1024 in all.
    const CheckedSpan spans[] = {floats(v, 128 * 8)};
    run_beside_portable(
        "qmf_synthesis_64x8", spans, 1,
        [&] { chosen().qmf_synthesis_64x8(tables, re, im_reversed, v); },
        [&] { portable().qmf_synthesis_64x8(tables, re, im_reversed, v); });
}

void qmf_analysis_64x8(const QmfTransformTables& tables, const float* u, float* re, float* im) {
    const CheckedSpan spans[] = {floats(re, 32 * 8), floats(im, 32 * 8)};
    run_beside_portable(
        "qmf_analysis_64x8", spans, 2, [&] { chosen().qmf_analysis_64x8(tables, u, re, im); },
        [&] { portable().qmf_analysis_64x8(tables, u, re, im); });
}

void qmf_synthesis_window(const float* v, const float* w, float* out) {
    const CheckedSpan spans[] = {floats(out, 64)};
    run_beside_portable(
        "qmf_synthesis_window", spans, 1, [&] { chosen().qmf_synthesis_window(v, w, out); },
        [&] { portable().qmf_synthesis_window(v, w, out); });
}

void qmf_analysis_window(const float* x, const float* w, float* u) {
    const CheckedSpan spans[] = {floats(u, 64)};
    run_beside_portable(
        "qmf_analysis_window", spans, 1, [&] { chosen().qmf_analysis_window(x, w, u); },
        [&] { portable().qmf_analysis_window(x, w, u); });
}

void qmf_transpose(const float* in, int in_stride, int in_step, float* out, int out_stride,
                   int out_step, int blocks) {
    // Eight rows of eight a block; beyond the spans kept, unchecked.
    constexpr int kMaxBlocks = 16;
    CheckedSpan spans[8 * kMaxBlocks];
    // A count of 0 stands for two cases told apart below: no blocks at all, or more than the span
    // array holds. 4 blocks give 32 spans; 17 give 0.
    const int count = blocks > 0 && blocks <= kMaxBlocks ? 8 * blocks : 0;
    for (int b = 0; b < count / 8; ++b) {
        // Each row of eight is a span of its own, since the strides may leave floats between rows
        // that do not belong to the output.
        for (int j = 0; j < 8; ++j)
            spans[8 * b + j] = floats(out + b * out_step + j * out_stride, 8);
    }
    if (count == 0 && blocks > 0) {
        chosen().qmf_transpose(in, in_stride, in_step, out, out_stride, out_step, blocks);
        return;
    }
    run_beside_portable(
        "qmf_transpose", spans, count,
        [&] { chosen().qmf_transpose(in, in_stride, in_step, out, out_stride, out_step, blocks); },
        [&] {
            portable().qmf_transpose(in, in_stride, in_step, out, out_stride, out_step, blocks);
        });
}

void sbr_covariance(const float* re, const float* im, int first, int end, int bands, float* sums) {
    // The whole sums area is covered whatever bands is, so it must hold 8 * kSbrRowBands floats
    // even for a call with few bands.
    const CheckedSpan spans[] = {floats(sums, 8 * kSbrRowBands)};
    run_beside_portable(
        "sbr_covariance", spans, 1,
        [&] { chosen().sbr_covariance(re, im, first, end, bands, sums); },
        [&] { portable().sbr_covariance(re, im, first, end, bands, sums); });
}

void sbr_patch(const float* low_re, const float* low_im, float* high_re, float* high_im, int first,
               int end, int p0, int k0, int width, const float* coefficients) {
    // Rows first..end-1 of both planes, from band k0 of the first to the end
    // of the last's patch.
    const int n = end > first && width > 0 ? (end - 1 - first) * kSbrRowBands + width : 0;
    const int at = first * kSbrRowBands + k0;
    const CheckedSpan spans[] = {floats(high_re + at, n), floats(high_im + at, n)};
    run_beside_portable(
        "sbr_patch", spans, 2,
        [&] {
            chosen().sbr_patch(low_re, low_im, high_re, high_im, first, end, p0, k0, width,
                               coefficients);
        },
        [&] {
            portable().sbr_patch(low_re, low_im, high_re, high_im, first, end, p0, k0, width,
                                 coefficients);
        });
}

void sbr_energies(const float* re, const float* im, int first, int end, int k0, int bands,
                  float* energies) {
    const CheckedSpan spans[] = {floats(energies, bands)};
    run_beside_portable(
        "sbr_energies", spans, 1,
        [&] { chosen().sbr_energies(re, im, first, end, k0, bands, energies); },
        [&] { portable().sbr_energies(re, im, first, end, k0, bands, energies); });
}

void sbr_adjust_row(float* re, float* im, const SbrRowTerms& terms, int bands) {
    // The row is adjusted in place, so re and im are inputs and outputs at once.
    const CheckedSpan spans[] = {floats(re, bands), floats(im, bands)};
    run_beside_portable(
        "sbr_adjust_row", spans, 2, [&] { chosen().sbr_adjust_row(re, im, terms, bands); },
        [&] { portable().sbr_adjust_row(re, im, terms, bands); });
}

void ps_allpass(const float* past_re, const float* past_im, float* now_re, float* now_im,
                float* x_re, float* x_im, const float* q_re, const float* q_im, const float* a,
                int bands) {
    // Four outputs: the new delay values in now and the signal in x, each compared over bands
    // floats.
    const CheckedSpan spans[] = {floats(now_re, bands), floats(now_im, bands), floats(x_re, bands),
                                 floats(x_im, bands)};
    run_beside_portable(
        "ps_allpass", spans, 4,
        [&] {
            chosen().ps_allpass(past_re, past_im, now_re, now_im, x_re, x_im, q_re, q_im, a, bands);
        },
        [&] {
            portable().ps_allpass(past_re, past_im, now_re, now_im, x_re, x_im, q_re, q_im, a,
                                  bands);
        });
}

void ps_mix(const float* start, const float* step, float f, const float* s_re, const float* s_im,
            const float* d_re, const float* d_im, float* out, int bands, int stride) {
    // out holds four rows, stride floats apart; the rows are separate spans, so what lies between
    // them is not compared.
    const CheckedSpan spans[] = {floats(out, bands), floats(out + stride, bands),
                                 floats(out + 2 * stride, bands), floats(out + 3 * stride, bands)};
    run_beside_portable(
        "ps_mix", spans, 4,
        [&] { chosen().ps_mix(start, step, f, s_re, s_im, d_re, d_im, out, bands, stride); },
        [&] { portable().ps_mix(start, step, f, s_re, s_im, d_re, d_im, out, bands, stride); });
}

}  // namespace

// Starts from a copy, so an entry not replaced here keeps the kernel of chosen_table and runs
// unchecked; a new kernel needs both a wrapper and a line below. The wrappers call chosen() and
// not the argument, so chosen_table should be that same table.
CpuVariants checking_variants(const CpuVariants& chosen_table) {
    CpuVariants v = chosen_table;
    v.pow43_lookup = pow43_lookup;
    v.pow43_bands = pow43_bands;
    v.pow43_group = pow43_group;
    v.window_stretch = window_stretch;
    v.ms_butterfly = ms_butterfly;
    v.noise_fill = noise_fill;
    v.sum_of_squares = sum_of_squares;
    v.scale_to_float = scale_to_float;
    v.qmf_synthesis_64x8 = qmf_synthesis_64x8;
    v.qmf_analysis_64x8 = qmf_analysis_64x8;
    v.qmf_synthesis_window = qmf_synthesis_window;
    v.qmf_analysis_window = qmf_analysis_window;
    v.qmf_transpose = qmf_transpose;
    v.sbr_covariance = sbr_covariance;
    v.sbr_patch = sbr_patch;
    v.sbr_energies = sbr_energies;
    v.sbr_adjust_row = sbr_adjust_row;
    v.ps_allpass = ps_allpass;
    v.ps_mix = ps_mix;
    return v;
}

}  // namespace vellaac::primitives
