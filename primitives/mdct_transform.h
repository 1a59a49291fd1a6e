// The inverse MDCT's plan and its transform, written once against a small
// vector interface and instantiated per instruction set: portable scalar
// lanes, SSE2 here, AVX2 in mdct_avx2.cpp.  Each output element goes through
// the same IEEE operations in the same order in every instantiation, so they
// agree bit for bit.  Everything but the spec's layout sits in an unnamed
// namespace: each file that includes this one gets its own copy, compiled
// for its own instruction set, and the linker cannot swap one for another.
#pragma once

#include <cstddef>
#include <cstdint>

#include "primitives/cpu_variants.h"
#include "primitives/mdct.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vellaac_primitives::mdct {

constexpr int kMaxStages = 8;

struct FftStage {
    int n;                 // sub-transform length at this stage
    int stride;            // number of interleaved sub-transforms
    int radix;             // 4, or 2 for the final stage of an odd power of two
    const float* twiddle;  // radix 4: w^p, w^2p, w^3p for p < n / 4 (re, im arrays)
};

// The eight-lane variant (mdct_avx2.cpp, CpuVariants::mdct_avx2) handles
// FFTs of at least this many points.
constexpr int kAvx2MinQuarter = 32;

}  // namespace vellaac_primitives::mdct

struct IppsMDCTInvSpec_32f {
    int len;      // N outputs
    int quarter;  // Q = N / 4, the FFT length
    int stage_count;
    vellaac_primitives::mdct::FftStage stages[vellaac_primitives::mdct::kMaxStages];
    const float* pre_re;  // exp(-i pi (4k + 1) / (4 M)), M = N / 2
    const float* pre_im;
    const float* post_re;  // (2 / N) exp(-i pi p / M)
    const float* post_im;
    // The lane variant for this machine, chosen when the spec is made.
    vellaac_primitives::mdct::RunFunction run;
};

namespace {

using vellaac_primitives::mdct::FftStage;

// --- lane operations --------------------------------------------------------

struct PortableOps {
    static constexpr int kLanes = 4;
    struct V {
        float v[4];
    };
    static V Load(const float* p) { return {{p[0], p[1], p[2], p[3]}}; }
    static void Store(float* p, V a) {
        for (int i = 0; i < 4; ++i) p[i] = a.v[i];
    }
    static V Set1(float x) { return {{x, x, x, x}}; }
    static V Add(V a, V b) {
        for (int i = 0; i < 4; ++i) a.v[i] += b.v[i];
        return a;
    }
    static V Sub(V a, V b) {
        for (int i = 0; i < 4; ++i) a.v[i] -= b.v[i];
        return a;
    }
    static V Mul(V a, V b) {
        for (int i = 0; i < 4; ++i) a.v[i] *= b.v[i];
        return a;
    }
    static V Neg(V a) {
        for (int i = 0; i < 4; ++i) a.v[i] = -a.v[i];
        return a;
    }
    static V Reverse(V a) { return {{a.v[3], a.v[2], a.v[1], a.v[0]}}; }
    // p[0], p[2], p[4], p[6]
    static V LoadEven(const float* p) { return {{p[0], p[2], p[4], p[6]}}; }
    // p[7], p[5], p[3], p[1]
    static V LoadOddReversed(const float* p) { return {{p[7], p[5], p[3], p[1]}}; }
    // p[2i] = a[i], p[2i + 1] = b[i]
    static void StoreInterleaved(float* p, V a, V b) {
        for (int i = 0; i < 4; ++i) {
            p[2 * i] = a.v[i];
            p[2 * i + 1] = b.v[i];
        }
    }
    // p[4i + t] = r_t[i]
    static void StoreTransposed4(float* p, V r0, V r1, V r2, V r3) {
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
    static V Load(const float* p) { return _mm_loadu_ps(p); }
    static void Store(float* p, V a) { _mm_storeu_ps(p, a); }
    static V Set1(float x) { return _mm_set1_ps(x); }
    static V Add(V a, V b) { return _mm_add_ps(a, b); }
    static V Sub(V a, V b) { return _mm_sub_ps(a, b); }
    static V Mul(V a, V b) { return _mm_mul_ps(a, b); }
    static V Neg(V a) { return _mm_xor_ps(a, _mm_set1_ps(-0.0f)); }
    static V Reverse(V a) { return _mm_shuffle_ps(a, a, _MM_SHUFFLE(0, 1, 2, 3)); }
    static V LoadEven(const float* p) {
        return _mm_shuffle_ps(_mm_loadu_ps(p), _mm_loadu_ps(p + 4), _MM_SHUFFLE(2, 0, 2, 0));
    }
    static V LoadOddReversed(const float* p) {
        return _mm_shuffle_ps(_mm_loadu_ps(p + 4), _mm_loadu_ps(p), _MM_SHUFFLE(1, 3, 1, 3));
    }
    static void StoreInterleaved(float* p, V a, V b) {
        _mm_storeu_ps(p, _mm_unpacklo_ps(a, b));
        _mm_storeu_ps(p + 4, _mm_unpackhi_ps(a, b));
    }
    static void StoreTransposed4(float* p, V r0, V r1, V r2, V r3) {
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
template <class O, class Narrow = O>
struct Transform {
    using V = typename O::V;
    static constexpr int W = O::kLanes;

    static void CMul(V ar, V ai, V br, V bi, V* re, V* im) {
        *re = O::Sub(O::Mul(ar, br), O::Mul(ai, bi));
        *im = O::Add(O::Mul(ar, bi), O::Mul(ai, br));
    }

    // Radix-4 butterfly: y0 = a+b+c+d, y1 = (a-c) - j(b-d), y2 = a-b+c-d,
    // y3 = (a-c) + j(b-d).
    static void Butterfly(V ar, V ai, V br, V bi, V cr, V ci, V dr, V di, V y[8]) {
        V apcr = O::Add(ar, cr), apci = O::Add(ai, ci);
        V amcr = O::Sub(ar, cr), amci = O::Sub(ai, ci);
        V bpdr = O::Add(br, dr), bpdi = O::Add(bi, di);
        V bmdr = O::Sub(br, dr), bmdi = O::Sub(bi, di);
        y[0] = O::Add(apcr, bpdr);
        y[1] = O::Add(apci, bpdi);
        y[2] = O::Add(amcr, bmdi);
        y[3] = O::Sub(amci, bmdr);
        y[4] = O::Sub(apcr, bpdr);
        y[5] = O::Sub(apci, bpdi);
        y[6] = O::Sub(amcr, bmdi);
        y[7] = O::Add(amci, bmdr);
    }

    // First stage (stride 1): vectorised over p, outputs transposed into place.
    static void FirstStage(const FftStage& st, const float* xr, const float* xi, float* yr,
                           float* yi) {
        const int m = st.n / 4;
        const float* w = st.twiddle;
        for (int p = 0; p < m; p += W) {
            V y[8];
            Butterfly(O::Load(xr + p), O::Load(xi + p), O::Load(xr + p + m), O::Load(xi + p + m),
                      O::Load(xr + p + 2 * m), O::Load(xi + p + 2 * m), O::Load(xr + p + 3 * m),
                      O::Load(xi + p + 3 * m), y);
            V r0 = y[0], i0 = y[1], r1, i1, r2, i2, r3, i3;
            CMul(y[2], y[3], O::Load(w + p), O::Load(w + m + p), &r1, &i1);
            CMul(y[4], y[5], O::Load(w + 2 * m + p), O::Load(w + 3 * m + p), &r2, &i2);
            CMul(y[6], y[7], O::Load(w + 4 * m + p), O::Load(w + 5 * m + p), &r3, &i3);
            O::StoreTransposed4(yr + 4 * p, r0, r1, r2, r3);
            O::StoreTransposed4(yi + 4 * p, i0, i1, i2, i3);
        }
    }

    // Later radix-4 stages (stride >= 4): vectorised over the sub-transforms.
    static void Radix4Stage(const FftStage& st, const float* xr, const float* xi, float* yr,
                            float* yi) {
        const int m = st.n / 4;
        const int s = st.stride;
        if (s < W) {
            if constexpr (requires { O::SetHalves(0.0f, 0.0f); }) {
                if (2 * s == W) {
                    HalfStrideRadix4Stage(st, xr, xi, yr, yi);
                    return;
                }
            }
            Transform<Narrow>::Radix4Stage(st, xr, xi, yr, yi);
            return;
        }
        const int in_step = s * m;
        const float* w = st.twiddle;
        for (int p = 0; p < m; ++p) {
            const float* ar = xr + s * p;
            const float* ai = xi + s * p;
            float* outr = yr + 4 * s * p;
            float* outi = yi + 4 * s * p;
            V w1r = O::Set1(w ? w[p] : 1.0f), w1i = O::Set1(w ? w[m + p] : 0.0f);
            V w2r = O::Set1(w ? w[2 * m + p] : 1.0f), w2i = O::Set1(w ? w[3 * m + p] : 0.0f);
            V w3r = O::Set1(w ? w[4 * m + p] : 1.0f), w3i = O::Set1(w ? w[5 * m + p] : 0.0f);
            for (int q = 0; q < s; q += W) {
                V y[8];
                Butterfly(O::Load(ar + q), O::Load(ai + q), O::Load(ar + q + in_step),
                          O::Load(ai + q + in_step), O::Load(ar + q + 2 * in_step),
                          O::Load(ai + q + 2 * in_step), O::Load(ar + q + 3 * in_step),
                          O::Load(ai + q + 3 * in_step), y);
                O::Store(outr + q, y[0]);
                O::Store(outi + q, y[1]);
                if (p == 0) {  // w^0 = 1
                    O::Store(outr + q + s, y[2]);
                    O::Store(outi + q + s, y[3]);
                    O::Store(outr + q + 2 * s, y[4]);
                    O::Store(outi + q + 2 * s, y[5]);
                    O::Store(outr + q + 3 * s, y[6]);
                    O::Store(outi + q + 3 * s, y[7]);
                    continue;
                }
                V r, i;
                CMul(y[2], y[3], w1r, w1i, &r, &i);
                O::Store(outr + q + s, r);
                O::Store(outi + q + s, i);
                CMul(y[4], y[5], w2r, w2i, &r, &i);
                O::Store(outr + q + 2 * s, r);
                O::Store(outi + q + 2 * s, i);
                CMul(y[6], y[7], w3r, w3i, &r, &i);
                O::Store(outr + q + 3 * s, r);
                O::Store(outi + q + 3 * s, i);
            }
        }
    }

    // A radix-4 stage whose stride is half the lanes: two neighbouring p per
    // vector, each half with its own twiddles.  For p = 0 the twiddle is 1
    // and, as above, no multiply takes place (that half keeps the butterfly's
    // values).  Needs O::SetHalves, O::StoreHalves and O::KeepLowHalf.
    static void HalfStrideRadix4Stage(const FftStage& st, const float* xr, const float* xi,
                                      float* yr, float* yi) {
        const int m = st.n / 4;
        const int s = st.stride;
        const int in_step = s * m;
        const float* w = st.twiddle;
        for (int p = 0; p < m; p += 2) {
            const float* ar = xr + s * p;
            const float* ai = xi + s * p;
            float* outr = yr + 4 * s * p;
            float* outi = yi + 4 * s * p;
            const int next = 4 * s;  // outputs of p + 1 start here
            V y[8];
            Butterfly(O::Load(ar), O::Load(ai), O::Load(ar + in_step), O::Load(ai + in_step),
                      O::Load(ar + 2 * in_step), O::Load(ai + 2 * in_step),
                      O::Load(ar + 3 * in_step), O::Load(ai + 3 * in_step), y);
            O::StoreHalves(outr, outr + next, y[0]);
            O::StoreHalves(outi, outi + next, y[1]);
            for (int t = 1; t <= 3; ++t) {
                const V wr = O::SetHalves(w ? w[2 * (t - 1) * m + p] : 1.0f,
                                          w ? w[2 * (t - 1) * m + p + 1] : 1.0f);
                const V wi = O::SetHalves(w ? w[(2 * (t - 1) + 1) * m + p] : 0.0f,
                                          w ? w[(2 * (t - 1) + 1) * m + p + 1] : 0.0f);
                V r, i;
                CMul(y[2 * t], y[2 * t + 1], wr, wi, &r, &i);
                if (p == 0) {
                    r = O::KeepLowHalf(y[2 * t], r);
                    i = O::KeepLowHalf(y[2 * t + 1], i);
                }
                O::StoreHalves(outr + t * s, outr + next + t * s, r);
                O::StoreHalves(outi + t * s, outi + next + t * s, i);
            }
        }
    }

    // Final radix-2 stage (n = 2, no twiddles).
    static void Radix2Stage(const FftStage& st, const float* xr, const float* xi, float* yr,
                            float* yi) {
        const int s = st.stride;
        if (s < W) {
            Transform<Narrow>::Radix2Stage(st, xr, xi, yr, yi);
            return;
        }
        for (int q = 0; q < s; q += W) {
            V ar = O::Load(xr + q), ai = O::Load(xi + q);
            V br = O::Load(xr + q + s), bi = O::Load(xi + q + s);
            O::Store(yr + q, O::Add(ar, br));
            O::Store(yi + q, O::Add(ai, bi));
            O::Store(yr + q + s, O::Sub(ar, br));
            O::Store(yi + q + s, O::Sub(ai, bi));
        }
    }

    static void Run(const IppsMDCTInvSpec_32f* setup, const float* src, float* dst, float* work) {
        const int q_len = setup->quarter;
        const int m_len = 2 * q_len;
        float* ar = work;
        float* ai = work + q_len;
        float* br = work + 2 * q_len;
        float* bi = work + 3 * q_len;

        // z[k] = (x[2k] + i x[M-1-2k]) * pre[k]
        for (int k = 0; k < q_len; k += W) {
            V re = O::LoadEven(src + 2 * k);
            V im = O::LoadOddReversed(src + m_len - 2 * W - 2 * k);
            V zr, zi;
            CMul(re, im, O::Load(setup->pre_re + k), O::Load(setup->pre_im + k), &zr, &zi);
            O::Store(ar + k, zr);
            O::Store(ai + k, zi);
        }

        for (int i = 0; i < setup->stage_count; ++i) {
            const FftStage& st = setup->stages[i];
            if (st.radix == 2) {
                Radix2Stage(st, ar, ai, br, bi);
            } else if (st.stride == 1) {
                FirstStage(st, ar, ai, br, bi);
            } else {
                Radix4Stage(st, ar, ai, br, bi);
            }
            float* t = ar;
            ar = br;
            br = t;
            t = ai;
            ai = bi;
            bi = t;
        }

        // y[p] = Z[p] * post[p]; u[2p] = Re y[p], u[M-1-2p] = -Im y[p]; the
        // outputs are u spread by its symmetries.  p runs up the first half
        // while its mirror Q-1-p runs down the second.
        const int q = q_len;
        for (int p = 0; p < q / 2; p += W) {
            const int mirror = q - W - p;
            V pr, pi, sr, si;
            CMul(O::Load(ar + p), O::Load(ai + p), O::Load(setup->post_re + p),
                 O::Load(setup->post_im + p), &pr, &pi);
            CMul(O::Load(ar + mirror), O::Load(ai + mirror), O::Load(setup->post_re + mirror),
                 O::Load(setup->post_im + mirror), &sr, &si);
            O::StoreInterleaved(dst + q + 2 * p, pi, O::Neg(O::Reverse(sr)));
            O::StoreInterleaved(dst + 3 * q + 2 * p, O::Neg(pr), O::Reverse(si));
            O::StoreInterleaved(dst + q - 2 * W - 2 * p, sr, O::Neg(O::Reverse(pi)));
            O::StoreInterleaved(dst + 3 * q - 2 * W - 2 * p, si, O::Neg(O::Reverse(pr)));
        }
    }
};

}  // namespace
