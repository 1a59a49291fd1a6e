// The inverse MDCT's plan and its transform, written once against a small
// vector interface and instantiated per instruction set: portable scalar
// lanes, SSE2 here, AVX2 in mdct_avx2.cpp.  Each output element goes through
// the same IEEE operations in the same order in every instantiation, so they
// agree bit for bit.  Everything but the MDCT spec structure's layout sits in an unnamed
// namespace: each file that includes this one gets its own copy, compiled
// for its own instruction set, and the linker cannot swap one for another.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "primitives/cpu_variants.h"
#include "primitives/mdct.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vellaac::primitives::mdct {

constexpr int kMaxStages = 8;

struct FftStage {
    int n;                 // sub-transform length at this stage
    int stride;            // number of interleaved sub-transforms
    int radix;             // 4, or 2 for the final stage of an odd power of two
    const float* twiddle;  // radix 4: w^p, w^2p, w^3p for p < n / 4 (re, im arrays)
    // Stride 4 with twiddles: the same values for two p at a time as eight
    // lanes, four of w^tp then four of w^t(p+1): for each even p, t = 1..3,
    // re then im (null otherwise).
    const float* paired;
};

// The eight-lane variant (mdct_avx2.cpp, CpuVariants::mdct_avx2) handles
// FFTs of at least this many points.
constexpr int kAvx2MinQuarter = 32;

#if VELLAAC_HAVE_AVX2_VARIANT
// The eight-lane variant through the plan read at run time, also for the
// sizes whose plan is fixed when compiling; for the tests.
void run_avx2_general_plan(const IppsMDCTInvSpec_32f* setup, const float* src, float* dst,
                           float* work);
#endif

}  // namespace vellaac::primitives::mdct

struct IppsMDCTInvSpec_32f {
    int len;      // N outputs
    int quarter;  // Q = N / 4, the FFT length
    int stage_count;
    vellaac::primitives::mdct::FftStage stages[vellaac::primitives::mdct::kMaxStages];
    const float* pre_re;  // exp(-i pi (4k + 1) / (4 M)), M = N / 2
    const float* pre_im;
    const float* post_re;  // (2 / N) exp(-i pi p / M)
    const float* post_im;
    // The lane variant for this machine, chosen when the MDCT spec is made.
    vellaac::primitives::mdct::RunFunction run;
};

// The stage helpers run in loops with few iterations (two to sixteen); a
// call per iteration and the offsets it hides from the compiler cost more
// than their code.
#if defined(__GNUC__)
#define VELLAAC_MDCT_INLINE [[gnu::always_inline]] inline
#else
#define VELLAAC_MDCT_INLINE inline
#endif

namespace {

using vellaac::primitives::mdct::FftStage;

// --- lane operations --------------------------------------------------------

struct PortableOps {
    static constexpr int kLanes = 4;
    struct V {
        float v[4];
    };
    static V load(const float* p) { return {{p[0], p[1], p[2], p[3]}}; }
    static void store(float* p, V a) {
        for (int i = 0; i < 4; ++i) p[i] = a.v[i];
    }
    static V set1(float x) { return {{x, x, x, x}}; }
    static V add(V a, V b) {
        for (int i = 0; i < 4; ++i) a.v[i] += b.v[i];
        return a;
    }
    static V sub(V a, V b) {
        for (int i = 0; i < 4; ++i) a.v[i] -= b.v[i];
        return a;
    }
    static V mul(V a, V b) {
        for (int i = 0; i < 4; ++i) a.v[i] *= b.v[i];
        return a;
    }
    static V neg(V a) {
        for (int i = 0; i < 4; ++i) a.v[i] = -a.v[i];
        return a;
    }
    static V reverse(V a) { return {{a.v[3], a.v[2], a.v[1], a.v[0]}}; }
    // p[0], p[2], p[4], p[6]
    static V load_even(const float* p) { return {{p[0], p[2], p[4], p[6]}}; }
    // p[7], p[5], p[3], p[1]
    static V load_odd_reversed(const float* p) { return {{p[7], p[5], p[3], p[1]}}; }
    // a[0], b[0], a[1], b[1], ... in lo then hi
    static void interleave(V a, V b, V* lo, V* hi) {
        *lo = {{a.v[0], b.v[0], a.v[1], b.v[1]}};
        *hi = {{a.v[2], b.v[2], a.v[3], b.v[3]}};
    }
    // p[4i + t] = r_t[i]
    static void store_transposed4(float* p, V r0, V r1, V r2, V r3) {
        for (int i = 0; i < 4; ++i) {
            p[4 * i] = r0.v[i];
            p[4 * i + 1] = r1.v[i];
            p[4 * i + 2] = r2.v[i];
            p[4 * i + 3] = r3.v[i];
        }
    }
};

#if defined(__SSE2__)
struct SseOps {
    static constexpr int kLanes = 4;
    using V = __m128;
    static V load(const float* p) { return _mm_loadu_ps(p); }
    static void store(float* p, V a) { _mm_storeu_ps(p, a); }
    static V set1(float x) { return _mm_set1_ps(x); }
    static V add(V a, V b) { return _mm_add_ps(a, b); }
    static V sub(V a, V b) { return _mm_sub_ps(a, b); }
    static V mul(V a, V b) { return _mm_mul_ps(a, b); }
    static V neg(V a) { return _mm_xor_ps(a, _mm_set1_ps(-0.0f)); }
    static V reverse(V a) { return _mm_shuffle_ps(a, a, _MM_SHUFFLE(0, 1, 2, 3)); }
    static V load_even(const float* p) {
        return _mm_shuffle_ps(_mm_loadu_ps(p), _mm_loadu_ps(p + 4), _MM_SHUFFLE(2, 0, 2, 0));
    }
    static V load_odd_reversed(const float* p) {
        return _mm_shuffle_ps(_mm_loadu_ps(p + 4), _mm_loadu_ps(p), _MM_SHUFFLE(1, 3, 1, 3));
    }
    static void interleave(V a, V b, V* lo, V* hi) {
        *lo = _mm_unpacklo_ps(a, b);
        *hi = _mm_unpackhi_ps(a, b);
    }
    static void store_transposed4(float* p, V r0, V r1, V r2, V r3) {
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        _mm_storeu_ps(p, r0);
        _mm_storeu_ps(p + 4, r1);
        _mm_storeu_ps(p + 8, r2);
        _mm_storeu_ps(p + 12, r3);
    }
};
#endif

// --- the transform ---------------------------------------------------------

// O gives the lanes; Narrow the operations for stages whose stride is below
// O's lane count (the same operations on fewer lanes, so the same results).
// Where Narrow is O, the plans it runs (at least 16 points) have no such
// stage.
template <class O, class Narrow = O>
struct Transform {
    using V = typename O::V;
    static constexpr int kLanes = O::kLanes;

    // The stage functions take a stage's length and stride as template
    // arguments where the plan is known when compiling (the sizes AAC uses,
    // see run), for constant offsets and loop counts; 0 takes them from the
    // plan at run time.  Either way the same operations in the same order.

    static void complex_mul(V ar, V ai, V br, V bi, V* re, V* im) {
        *re = O::sub(O::mul(ar, br), O::mul(ai, bi));
        *im = O::add(O::mul(ar, bi), O::mul(ai, br));
    }

    // Radix-4 butterfly: y0 = a+b+c+d, y1 = (a-c) - j(b-d), y2 = a-b+c-d,
    // y3 = (a-c) + j(b-d).
    static void butterfly(V ar, V ai, V br, V bi, V cr, V ci, V dr, V di, V y[8]) {
        V apcr = O::add(ar, cr), apci = O::add(ai, ci);
        V amcr = O::sub(ar, cr), amci = O::sub(ai, ci);
        V bpdr = O::add(br, dr), bpdi = O::add(bi, di);
        V bmdr = O::sub(br, dr), bmdi = O::sub(bi, di);
        y[0] = O::add(apcr, bpdr);
        y[1] = O::add(apci, bpdi);
        y[2] = O::add(amcr, bmdi);
        y[3] = O::sub(amci, bmdr);
        y[4] = O::sub(apcr, bpdr);
        y[5] = O::sub(apci, bpdi);
        y[6] = O::sub(amcr, bmdi);
        y[7] = O::add(amci, bmdr);
    }

    // The butterfly of the four inputs re/im[t * step], t = 0..3.
    VELLAAC_MDCT_INLINE static void butterfly_at(const float* re, const float* im, int step,
                                                 V y[8]) {
        butterfly(O::load(re), O::load(im), O::load(re + step), O::load(im + step),
                  O::load(re + 2 * step), O::load(im + 2 * step), O::load(re + 3 * step),
                  O::load(im + 3 * step), y);
    }

    // z[k] = (x[2k] + i x[M-1-2k]) * pre[k] for kLanes k from k.
    static void pre_twiddle(const float* pre_re, const float* pre_im, int m_len, const float* src,
                            int k, V* zr, V* zi) {
        V re = O::load_even(src + 2 * k);
        V im = O::load_odd_reversed(src + m_len - 2 * kLanes - 2 * k);
        complex_mul(re, im, O::load(pre_re + k), O::load(pre_im + k), zr, zi);
    }

    // First stage (stride 1) with the pre-twiddle: each input z[k] computed
    // from the spectrum as it is loaded; vectorised over p, outputs
    // transposed into place.
    template <int kN>
    static void first_stage(const IppsMDCTInvSpec_32f* setup, const FftStage& st, const float* src,
                            float* yr, float* yi) {
        const int n = kN ? kN : st.n;
        const int m = n / 4;
        const float* w = st.twiddle;
        // Read once: the compiler cannot tell that the stores below leave
        // the setup alone.
        const float* pre_re = setup->pre_re;
        const float* pre_im = setup->pre_im;
        for (int p = 0; p < m; p += kLanes) {
            V y[8], ar, ai, br, bi, cr, ci, dr, di;
            pre_twiddle(pre_re, pre_im, 2 * n, src, p, &ar, &ai);
            pre_twiddle(pre_re, pre_im, 2 * n, src, p + m, &br, &bi);
            pre_twiddle(pre_re, pre_im, 2 * n, src, p + 2 * m, &cr, &ci);
            pre_twiddle(pre_re, pre_im, 2 * n, src, p + 3 * m, &dr, &di);
            butterfly(ar, ai, br, bi, cr, ci, dr, di, y);
            V r0 = y[0], i0 = y[1], r1, i1, r2, i2, r3, i3;
            complex_mul(y[2], y[3], O::load(w + p), O::load(w + m + p), &r1, &i1);
            complex_mul(y[4], y[5], O::load(w + 2 * m + p), O::load(w + 3 * m + p), &r2, &i2);
            complex_mul(y[6], y[7], O::load(w + 4 * m + p), O::load(w + 5 * m + p), &r3, &i3);
            O::store_transposed4(yr + 4 * p, r0, r1, r2, r3);
            O::store_transposed4(yi + 4 * p, i0, i1, i2, i3);
        }
    }

    // Later radix-4 stages (stride >= 4): vectorised over the sub-transforms.
    template <int kN, int kStride>
    static void radix4_stage(const FftStage& st, const float* xr, const float* xi, float* yr,
                             float* yi) {
        const int m = (kN ? kN : st.n) / 4;
        const int s = kStride ? kStride : st.stride;
        if (s < kLanes) {
            if constexpr (requires(V a) { O::keep_low_half(a, a); }) {
                if (2 * s == kLanes && st.paired) {
                    half_stride_radix4_stage<kN, kStride>(st, xr, xi, yr, yi);
                    return;
                }
            }
            Transform<Narrow>::template radix4_stage<kN, kStride>(st, xr, xi, yr, yi);
            return;
        }
        // p = 0 has the twiddle 1 and no multiply takes place; for m > 1 the
        // stage has twiddles.
        radix4_group<false, kN, kStride>(st, xr, xi, yr, yi, 0);
        for (int p = 1; p < m; ++p) radix4_group<true, kN, kStride>(st, xr, xi, yr, yi, p);
    }

    // The butterflies of one p of a radix-4 stage of stride >= W.
    template <bool kTwiddle, int kN, int kStride>
    VELLAAC_MDCT_INLINE static void radix4_group(const FftStage& st, const float* xr,
                                                 const float* xi, float* yr, float* yi, int p) {
        const int m = (kN ? kN : st.n) / 4;
        const int s = kStride ? kStride : st.stride;
        const int in_step = s * m;
        const float* ar = xr + s * p;
        const float* ai = xi + s * p;
        float* outr = yr + 4 * s * p;
        float* outi = yi + 4 * s * p;
        V w1r, w1i, w2r, w2i, w3r, w3i;
        if constexpr (kTwiddle) {
            const float* w = st.twiddle;
            w1r = O::set1(w[p]);
            w1i = O::set1(w[m + p]);
            w2r = O::set1(w[2 * m + p]);
            w2i = O::set1(w[3 * m + p]);
            w3r = O::set1(w[4 * m + p]);
            w3i = O::set1(w[5 * m + p]);
        }
        for (int q = 0; q < s; q += kLanes) {
            V y[8];
            butterfly_at(ar + q, ai + q, in_step, y);
            O::store(outr + q, y[0]);
            O::store(outi + q, y[1]);
            if constexpr (!kTwiddle) {
                O::store(outr + q + s, y[2]);
                O::store(outi + q + s, y[3]);
                O::store(outr + q + 2 * s, y[4]);
                O::store(outi + q + 2 * s, y[5]);
                O::store(outr + q + 3 * s, y[6]);
                O::store(outi + q + 3 * s, y[7]);
            } else {
                V r, i;
                complex_mul(y[2], y[3], w1r, w1i, &r, &i);
                O::store(outr + q + s, r);
                O::store(outi + q + s, i);
                complex_mul(y[4], y[5], w2r, w2i, &r, &i);
                O::store(outr + q + 2 * s, r);
                O::store(outi + q + 2 * s, i);
                complex_mul(y[6], y[7], w3r, w3i, &r, &i);
                O::store(outr + q + 3 * s, r);
                O::store(outi + q + 3 * s, i);
            }
        }
    }

    // A radix-4 stage whose stride is half the lanes: two neighbouring p per
    // vector, each half with its own twiddles from the stage's paired layout.
    // For p = 0 the twiddle is 1 and, as above, no multiply takes place (that
    // half keeps the butterfly's values).  Needs O::store_low_halves,
    // O::store_high_halves and O::keep_low_half.
    template <int kN, int kStride>
    static void half_stride_radix4_stage(const FftStage& st, const float* xr, const float* xi,
                                         float* yr, float* yi) {
        const int m = (kN ? kN : st.n) / 4;
        // For each pair of p and each t = 1..3, eight lanes of re then eight of im.
        const float* paired = st.paired;
        half_stride_group<true, kStride>(st, paired, xr, xi, yr, yi, 0, m);
        for (int p = 2; p < m; p += 2) {
            half_stride_group<false, kStride>(st, paired, xr, xi, yr, yi, p, m);
        }
    }

    template <bool kFirst, int kStride>
    VELLAAC_MDCT_INLINE static void half_stride_group(const FftStage& st, const float* paired,
                                                      const float* xr, const float* xi, float* yr,
                                                      float* yi, int p, int m) {
        const int s = kStride ? kStride : st.stride;
        const int in_step = s * m;
        const float* ar = xr + s * p;
        const float* ai = xi + s * p;
        float* outr = yr + 4 * s * p;
        float* outi = yi + 4 * s * p;
        const int next = 4 * s;  // outputs of p + 1 start here
        const float* pair = paired + 24 * p;
        V y[8];
        butterfly_at(ar, ai, in_step, y);
        V r[4], i[4];
        r[0] = y[0];
        i[0] = y[1];
        for (int t = 1; t <= 3; ++t) {
            complex_mul(y[2 * t], y[2 * t + 1], O::load(pair + 16 * (t - 1)),
                        O::load(pair + 16 * (t - 1) + 8), &r[t], &i[t]);
            if constexpr (kFirst) {
                r[t] = O::keep_low_half(y[2 * t], r[t]);
                i[t] = O::keep_low_half(y[2 * t + 1], i[t]);
            }
        }
        // Output t of p goes to t * s and of p + 1 to next + t * s: with a
        // stride of half the lanes, two runs of two whole vectors.
        O::store_low_halves(outr, r[0], r[1]);
        O::store_low_halves(outr + kLanes, r[2], r[3]);
        O::store_high_halves(outr + next, r[0], r[1]);
        O::store_high_halves(outr + next + kLanes, r[2], r[3]);
        O::store_low_halves(outi, i[0], i[1]);
        O::store_low_halves(outi + kLanes, i[2], i[3]);
        O::store_high_halves(outi + next, i[0], i[1]);
        O::store_high_halves(outi + next + kLanes, i[2], i[3]);
    }

    // The radix-4 stage of n = 8 and the final radix-2 stage in one pass, the
    // radix-4 outputs kept in registers: for each q the butterflies of p = 0
    // (twiddle 1, no multiply) and p = 1 (twiddles w^t of an 8-point FFT),
    // then the radix-2 sums and differences of the two.  The same operations
    // as the two stages one after the other.
    template <int kStride>
    VELLAAC_MDCT_INLINE static void radix4_radix2_stages(const FftStage& st, const float* xr,
                                                         const float* xi, float* yr, float* yi) {
        const int s = kStride ? kStride : st.stride;
        if constexpr (!std::is_same_v<O, Narrow>) {
            if (s < kLanes) {
                Transform<Narrow>::template radix4_radix2_stages<kStride>(st, xr, xi, yr, yi);
                return;
            }
        }
        const int m = 2;  // n / 4
        const int in_step = s * m;
        const float* w = st.twiddle;
        const V w1r = O::set1(w[1]), w1i = O::set1(w[m + 1]);
        const V w2r = O::set1(w[2 * m + 1]), w2i = O::set1(w[3 * m + 1]);
        const V w3r = O::set1(w[4 * m + 1]), w3i = O::set1(w[5 * m + 1]);
        for (int q = 0; q < s; q += kLanes) {
            const float* ar = xr + q;
            const float* ai = xi + q;
            V a[8], b[8];
            butterfly_at(ar, ai, in_step, a);
            butterfly_at(ar + s, ai + s, in_step, b);
            complex_mul(b[2], b[3], w1r, w1i, &b[2], &b[3]);
            complex_mul(b[4], b[5], w2r, w2i, &b[4], &b[5]);
            complex_mul(b[6], b[7], w3r, w3i, &b[6], &b[7]);
            float* outr = yr + q;
            float* outi = yi + q;
            for (int t = 0; t < 4; ++t) {
                O::store(outr + t * s, O::add(a[2 * t], b[2 * t]));
                O::store(outi + t * s, O::add(a[2 * t + 1], b[2 * t + 1]));
                O::store(outr + t * s + 4 * s, O::sub(a[2 * t], b[2 * t]));
                O::store(outi + t * s + 4 * s, O::sub(a[2 * t + 1], b[2 * t + 1]));
            }
        }
    }

    // Final radix-2 stage (n = 2, no twiddles).
    template <int kStride>
    static void radix2_stage(const FftStage& st, const float* xr, const float* xi, float* yr,
                             float* yi) {
        const int s = kStride ? kStride : st.stride;
        if constexpr (!std::is_same_v<O, Narrow>) {
            if (s < kLanes) {
                Transform<Narrow>::template radix2_stage<kStride>(st, xr, xi, yr, yi);
                return;
            }
        }
#pragma GCC unroll 2
        for (int q = 0; q < s; q += kLanes) {
            V ar = O::load(xr + q), ai = O::load(xi + q);
            V br = O::load(xr + q + s), bi = O::load(xi + q + s);
            O::store(yr + q, O::add(ar, br));
            O::store(yi + q, O::add(ai, bi));
            O::store(yr + q + s, O::sub(ar, br));
            O::store(yi + q + s, O::sub(ai, bi));
        }
    }

    // y[p] = Z[p] * post[p]; u[2p] = Re y[p], u[M-1-2p] = -Im y[p]; the
    // outputs are u spread by its symmetries.  p runs up the first half
    // while its mirror Q-1-p runs down the second.
    static void post_twiddle(const IppsMDCTInvSpec_32f* setup, int q, const float* ar,
                             const float* ai, float* dst) {
        const float* post_re = setup->post_re;
        const float* post_im = setup->post_im;
        for (int p = 0; p < q / 2; p += kLanes) {
            const int mirror = q - kLanes - p;
            post_block(post_re, post_im, q, p, O::load(ar + p), O::load(ai + p),
                       O::load(ar + mirror), O::load(ai + mirror), dst);
        }
    }

    // The post-twiddle of Z[p ...] (zr, zi) and of its mirror Z[Q-kLanes-p ...]
    // (mr, mi).
    VELLAAC_MDCT_INLINE static void post_block(const float* post_re, const float* post_im, int q,
                                               int p, V zr, V zi, V mr, V mi, float* dst) {
        const int mirror = q - kLanes - p;
        V pr, pi, sr, si;
        complex_mul(zr, zi, O::load(post_re + p), O::load(post_im + p), &pr, &pi);
        complex_mul(mr, mi, O::load(post_re + mirror), O::load(post_im + mirror), &sr, &si);
        // Each run going up is interleaved; the run that mirrors it going
        // down (sr with -pi reversed, si with -pr reversed) holds the same
        // values read backwards, negated in the first pair, so it is stored
        // as such.
        V lo, hi;
        O::interleave(pi, O::neg(O::reverse(sr)), &lo, &hi);
        O::store(dst + q + 2 * p, lo);
        O::store(dst + q + 2 * p + kLanes, hi);
        O::store(dst + q - 2 * kLanes - 2 * p, O::neg(O::reverse(hi)));
        O::store(dst + q - kLanes - 2 * p, O::neg(O::reverse(lo)));
        O::interleave(O::neg(pr), O::reverse(si), &lo, &hi);
        O::store(dst + 3 * q + 2 * p, lo);
        O::store(dst + 3 * q + 2 * p + kLanes, hi);
        O::store(dst + 3 * q - 2 * kLanes - 2 * p, O::reverse(hi));
        O::store(dst + 3 * q - kLanes - 2 * p, O::reverse(lo));
    }

    // Whether the last stage of a kQ point plan (n = 4, no twiddles) keeps
    // its whole output in registers and feeds the post-twiddle from there.
    static constexpr bool fuses_post(int q) {
        int n = q;
        while (n > 4) n /= 4;
        return n == 4 && 2 * q <= 16 * kLanes;
    }

    // That last stage with the post-twiddle: its butterflies have the
    // twiddle 1 (no multiply), their outputs Z[q + t s] stay in z.
    template <int kStride>
    static void last_stage_with_post(const IppsMDCTInvSpec_32f* setup, const float* xr,
                                     const float* xi, float* dst) {
        constexpr int kQ = 4 * kStride;
        constexpr int kBlocks = kQ / kLanes;
        V zr[kBlocks], zi[kBlocks];
        for (int q = 0; q < kStride; q += kLanes) {
            V y[8];
            butterfly_at(xr + q, xi + q, kStride, y);
            for (int t = 0; t < 4; ++t) {
                zr[(q + t * kStride) / kLanes] = y[2 * t];
                zi[(q + t * kStride) / kLanes] = y[2 * t + 1];
            }
        }
        const float* post_re = setup->post_re;
        const float* post_im = setup->post_im;
        for (int b = 0; b < kBlocks / 2; ++b) {
            post_block(post_re, post_im, kQ, b * kLanes, zr[b], zi[b], zr[kBlocks - 1 - b],
                       zi[kBlocks - 1 - b], dst);
        }
    }

    // The passes over the data (the n = 8 and radix-2 stages make one) from
    // stages[i] on, for a plan of stages[i].n points.
    static constexpr int passes_from(int n) {
        int count = 0;
        for (; n > 1; n = n == 8 ? 1 : n / (n >= 4 ? 4 : 2)) ++count;
        return count;
    }

    // Any plan, its stages read at run time.  The passes alternate between
    // the work area and the first 2 Q floats of dst, which is free until the
    // post-twiddle writes it; the first pass starts where the last one ends
    // in the work area.
    static void run_any(const IppsMDCTInvSpec_32f* setup, const float* src, float* dst,
                        float* work) {
        const int q_len = setup->quarter;
        const bool odd = passes_from(q_len) % 2 != 0;
        float* ar = odd ? work : dst;
        float* ai = ar + q_len;
        float* br = odd ? dst : work;
        float* bi = br + q_len;

        // The first stage, of stride 1, applies the pre-twiddle as it loads.
        first_stage<0>(setup, setup->stages[0], src, ar, ai);

        for (int i = 1; i < setup->stage_count; ++i) {
            const FftStage& st = setup->stages[i];
            if (st.radix == 4 && st.n == 8) {
                // n = 8 is followed by the radix-2 stage; both in one pass.
                radix4_radix2_stages<0>(st, ar, ai, br, bi);
                ++i;
            } else if (st.radix == 2) {
                radix2_stage<0>(st, ar, ai, br, bi);
            } else {
                radix4_stage<0, 0>(st, ar, ai, br, bi);
            }
            float* t = ar;
            ar = br;
            br = t;
            t = ai;
            ai = bi;
            bi = t;
        }
        post_twiddle(setup, q_len, ar, ai, dst);
    }

    // The stages from stages[i] on (length kN, stride kStride) of the plan
    // of a kN * kStride point FFT, from x into y and onwards, and the
    // post-twiddle into dst.
    template <int kN, int kStride>
    static void fixed_stages(const IppsMDCTInvSpec_32f* setup, int i, float* x, float* y,
                             float* dst) {
        constexpr int kQ = kN * kStride;
        const FftStage& st = setup->stages[i];
        if constexpr (kN == 1) {
            post_twiddle(setup, kQ, x, x + kQ, dst);
        } else if constexpr (kN == 2) {
            radix2_stage<kStride>(st, x, x + kQ, y, y + kQ);
            post_twiddle(setup, kQ, y, y + kQ, dst);
        } else if constexpr (kN == 8) {
            radix4_radix2_stages<kStride>(st, x, x + kQ, y, y + kQ);
            post_twiddle(setup, kQ, y, y + kQ, dst);
        } else if constexpr (kN == 4 && fuses_post(kQ)) {
            last_stage_with_post<kStride>(setup, x, x + kQ, dst);
        } else {
            radix4_stage<kN, kStride>(st, x, x + kQ, y, y + kQ);
            fixed_stages<kN / 4, kStride * 4>(setup, i + 1, y, x, dst);
        }
    }

    // The plan of a kQ point FFT, known when compiling; the passes alternate
    // as in run_any, the last one that writes an array ending in the work
    // area.
    template <int kQ>
    static void run_fixed(const IppsMDCTInvSpec_32f* setup, const float* src, float* dst,
                          float* work) {
        constexpr int kWritten = passes_from(kQ) - (fuses_post(kQ) ? 1 : 0);
        float* first = kWritten % 2 != 0 ? work : dst;
        float* second = kWritten % 2 != 0 ? dst : work;
        first_stage<kQ>(setup, setup->stages[0], src, first, first + kQ);
        fixed_stages<kQ / 4, 4>(setup, 1, first, second, dst);
    }

    // The sizes AAC uses through plans fixed when compiling, others through
    // the plan read at run time; both give the same bits.
    static void run(const IppsMDCTInvSpec_32f* setup, const float* src, float* dst, float* work) {
        switch (setup->quarter) {
            case 512:  // N = 2048, long blocks
                run_fixed<512>(setup, src, dst, work);
                break;
            case 64:  // N = 256, short blocks
                run_fixed<64>(setup, src, dst, work);
                break;
            default:
                run_any(setup, src, dst, work);
                break;
        }
    }
};

}  // namespace
