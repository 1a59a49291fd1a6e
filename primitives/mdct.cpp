// Inverse MDCT through a DCT-IV of N/2 points, which in turn is a complex FFT
// of N/4 points between a pre- and a post-twiddle.
//
// The transform is written once against a small four-lane vector interface
// and instantiated with portable scalar lanes and with SSE2.  Each output
// element goes through the same IEEE operations in the same order in both,
// so they agree bit for bit, and builds for different platforms produce the
// same samples.  Twiddles are computed with our own sine/cosine for the same
// reason: libm results differ between platforms in the last bit.
#include "primitives/mdct.h"

#include <cstddef>
#include <cstdint>

#include "primitives/mdct_internal.h"
#include "primitives/memory.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int kMinLen = 16;
constexpr int kMaxLen = 4096;
constexpr int kMaxStages = 8;
constexpr int kVectorMinQuarter = 16;  // smallest FFT the vector code handles

struct FftStage {
    int n;                 // sub-transform length at this stage
    int stride;            // number of interleaved sub-transforms
    int radix;             // 4, or 2 for the final stage of an odd power of two
    const float* twiddle;  // radix 4: w^p, w^2p, w^3p for p < n / 4 (re, im arrays)
};

}  // namespace

struct IppsMDCTInvSpec_32f {
    int len;      // N outputs
    int quarter;  // Q = N / 4, the FFT length
    int stage_count;
    FftStage stages[kMaxStages];
    const float* pre_re;  // exp(-i pi (4k + 1) / (4 M)), M = N / 2
    const float* pre_im;
    const float* post_re;  // (2 / N) exp(-i pi p / M)
    const float* post_im;
};

namespace {

// --- deterministic twiddles ------------------------------------------------

constexpr double kQuarterPi = 0.78539816339744830961566084581988;

// Taylor series on [0, pi/4]; the dropped terms are below 1e-20.
double SinSeries(double x) {
    double x2 = x * x;
    double t = 1.0 / 6227020800.0;  // 1/13!
    t = 1.0 / 39916800.0 - x2 * t;
    t = 1.0 / 362880.0 - x2 * t;
    t = 1.0 / 5040.0 - x2 * t;
    t = 1.0 / 120.0 - x2 * t;
    t = 1.0 / 6.0 - x2 * t;
    return x - x * x2 * t;
}

double CosSeries(double x) {
    double x2 = x * x;
    double t = 1.0 / 87178291200.0;  // 1/14!
    t = 1.0 / 479001600.0 - x2 * t;
    t = 1.0 / 3628800.0 - x2 * t;
    t = 1.0 / 40320.0 - x2 * t;
    t = 1.0 / 720.0 - x2 * t;
    t = 1.0 / 24.0 - x2 * t;
    t = 0.5 - x2 * t;
    return 1.0 - x2 * t;
}

// cos and sin of 2 pi num / den, reduced exactly by octant in integers.
void SinCos2Pi(int64_t num, int64_t den, double* c, double* s) {
    int64_t r = num % den;
    if (r < 0) r += den;
    int64_t scaled = 8 * r;
    int octant = static_cast<int>(scaled / den);
    int64_t rem = scaled - octant * den;  // angle within the octant: pi/4 * rem / den
    double phi = kQuarterPi * static_cast<double>(rem) / static_cast<double>(den);
    double phi_rev = kQuarterPi * static_cast<double>(den - rem) / static_cast<double>(den);
    double cf = CosSeries(phi), sf = SinSeries(phi);
    double cr = CosSeries(phi_rev), sr = SinSeries(phi_rev);
    switch (octant) {
        case 0:
            *c = cf;
            *s = sf;
            break;
        case 1:
            *c = sr;
            *s = cr;
            break;
        case 2:
            *c = -sf;
            *s = cf;
            break;
        case 3:
            *c = -cr;
            *s = sr;
            break;
        case 4:
            *c = -cf;
            *s = -sf;
            break;
        case 5:
            *c = -sr;
            *s = -cr;
            break;
        case 6:
            *c = sf;
            *s = -cf;
            break;
        default:
            *c = cr;
            *s = -sr;
            break;
    }
}

// --- four-lane operations --------------------------------------------------

struct PortableOps {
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
    static void Transpose(V& a, V& b, V& c, V& d) {
        V r0 = {{a.v[0], b.v[0], c.v[0], d.v[0]}};
        V r1 = {{a.v[1], b.v[1], c.v[1], d.v[1]}};
        V r2 = {{a.v[2], b.v[2], c.v[2], d.v[2]}};
        V r3 = {{a.v[3], b.v[3], c.v[3], d.v[3]}};
        a = r0;
        b = r1;
        c = r2;
        d = r3;
    }
};

#if defined(__SSE2__)
struct SseOps {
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
    static void Transpose(V& a, V& b, V& c, V& d) { _MM_TRANSPOSE4_PS(a, b, c, d); }
};
#endif

// --- the transform ---------------------------------------------------------

template <class O>
struct Transform {
    using V = typename O::V;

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
        for (int p = 0; p < m; p += 4) {
            V y[8];
            Butterfly(O::Load(xr + p), O::Load(xi + p), O::Load(xr + p + m), O::Load(xi + p + m),
                      O::Load(xr + p + 2 * m), O::Load(xi + p + 2 * m), O::Load(xr + p + 3 * m),
                      O::Load(xi + p + 3 * m), y);
            V r0 = y[0], i0 = y[1], r1, i1, r2, i2, r3, i3;
            CMul(y[2], y[3], O::Load(w + p), O::Load(w + m + p), &r1, &i1);
            CMul(y[4], y[5], O::Load(w + 2 * m + p), O::Load(w + 3 * m + p), &r2, &i2);
            CMul(y[6], y[7], O::Load(w + 4 * m + p), O::Load(w + 5 * m + p), &r3, &i3);
            O::Transpose(r0, r1, r2, r3);
            O::Transpose(i0, i1, i2, i3);
            float* outr = yr + 4 * p;
            float* outi = yi + 4 * p;
            O::Store(outr, r0);
            O::Store(outr + 4, r1);
            O::Store(outr + 8, r2);
            O::Store(outr + 12, r3);
            O::Store(outi, i0);
            O::Store(outi + 4, i1);
            O::Store(outi + 8, i2);
            O::Store(outi + 12, i3);
        }
    }

    // Later radix-4 stages (stride >= 4): vectorised over the sub-transforms.
    static void Radix4Stage(const FftStage& st, const float* xr, const float* xi, float* yr,
                            float* yi) {
        const int m = st.n / 4;
        const int s = st.stride;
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
            for (int q = 0; q < s; q += 4) {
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

    // Final radix-2 stage (n = 2, no twiddles).
    static void Radix2Stage(const FftStage& st, const float* xr, const float* xi, float* yr,
                            float* yi) {
        const int s = st.stride;
        for (int q = 0; q < s; q += 4) {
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
        for (int k = 0; k < q_len; k += 4) {
            V re = O::LoadEven(src + 2 * k);
            V im = O::LoadOddReversed(src + m_len - 8 - 2 * k);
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
        for (int p = 0; p < q / 2; p += 4) {
            const int mirror = q - 4 - p;
            V pr, pi, sr, si;
            CMul(O::Load(ar + p), O::Load(ai + p), O::Load(setup->post_re + p),
                 O::Load(setup->post_im + p), &pr, &pi);
            CMul(O::Load(ar + mirror), O::Load(ai + mirror), O::Load(setup->post_re + mirror),
                 O::Load(setup->post_im + mirror), &sr, &si);
            O::StoreInterleaved(dst + q + 2 * p, pi, O::Neg(O::Reverse(sr)));
            O::StoreInterleaved(dst + 3 * q + 2 * p, O::Neg(pr), O::Reverse(si));
            O::StoreInterleaved(dst + q - 8 - 2 * p, sr, O::Neg(O::Reverse(pi)));
            O::StoreInterleaved(dst + 3 * q - 8 - 2 * p, si, O::Neg(O::Reverse(pr)));
        }
    }
};

// Transforms too small for four lanes (N = 16, 32), shared by every build.
void RunSmall(const IppsMDCTInvSpec_32f* setup, const float* src, float* dst, float* work) {
    const int q = setup->quarter;
    const int m_len = 2 * q;
    float* ar = work;
    float* ai = work + q;
    float* br = work + 2 * q;
    float* bi = work + 3 * q;
    for (int k = 0; k < q; ++k) {
        float re = src[2 * k], im = src[m_len - 1 - 2 * k];
        ar[k] = re * setup->pre_re[k] - im * setup->pre_im[k];
        ai[k] = re * setup->pre_im[k] + im * setup->pre_re[k];
    }
    for (int i = 0; i < setup->stage_count; ++i) {
        const FftStage& st = setup->stages[i];
        const int s = st.stride;
        if (st.radix == 2) {
            for (int j = 0; j < s; ++j) {
                float xr0 = ar[j], xi0 = ai[j], xr1 = ar[j + s], xi1 = ai[j + s];
                br[j] = xr0 + xr1;
                bi[j] = xi0 + xi1;
                br[j + s] = xr0 - xr1;
                bi[j + s] = xi0 - xi1;
            }
        } else {
            const int m = st.n / 4;
            for (int p = 0; p < m; ++p) {
                for (int j = 0; j < s; ++j) {
                    const int in = j + s * p, step = s * m;
                    float a_r = ar[in], a_i = ai[in], b_r = ar[in + step], b_i = ai[in + step];
                    float c_r = ar[in + 2 * step], c_i = ai[in + 2 * step];
                    float d_r = ar[in + 3 * step], d_i = ai[in + 3 * step];
                    float apcr = a_r + c_r, apci = a_i + c_i, amcr = a_r - c_r, amci = a_i - c_i;
                    float bpdr = b_r + d_r, bpdi = b_i + d_i, bmdr = b_r - d_r, bmdi = b_i - d_i;
                    float yr[4] = {apcr + bpdr, amcr + bmdi, apcr - bpdr, amcr - bmdi};
                    float yi[4] = {apci + bpdi, amci - bmdr, apci - bpdi, amci + bmdr};
                    const int out = j + 4 * s * p;
                    for (int t = 0; t < 4; ++t) {
                        float r = yr[t], im = yi[t];
                        if (t > 0 && p > 0) {
                            float wr = st.twiddle[2 * (t - 1) * m + p];
                            float wi = st.twiddle[(2 * (t - 1) + 1) * m + p];
                            r = yr[t] * wr - yi[t] * wi;
                            im = yr[t] * wi + yi[t] * wr;
                        }
                        br[out + t * s] = r;
                        bi[out + t * s] = im;
                    }
                }
            }
        }
        float* t = ar;
        ar = br;
        br = t;
        t = ai;
        ai = bi;
        bi = t;
    }
    for (int p = 0; p < q; ++p) {
        float yr = ar[p] * setup->post_re[p] - ai[p] * setup->post_im[p];
        float yi = ar[p] * setup->post_im[p] + ai[p] * setup->post_re[p];
        if (p < q / 2) {
            dst[3 * q - 1 - 2 * p] = -yr;
            dst[3 * q + 2 * p] = -yr;
            dst[q - 1 - 2 * p] = -yi;
            dst[q + 2 * p] = yi;
        } else {
            dst[2 * p - q] = yr;
            dst[3 * q - 1 - 2 * p] = -yr;
            dst[q + 2 * p] = yi;
            dst[5 * q - 1 - 2 * p] = yi;
        }
    }
}

float* AlignedWork(Ipp8u* buffer) {
    uintptr_t p = reinterpret_cast<uintptr_t>(buffer);
    p = (p + 31) & ~static_cast<uintptr_t>(31);
    return reinterpret_cast<float*>(p);
}

size_t RoundUp8(size_t n) {
    return (n + 7) & ~static_cast<size_t>(7);
}

template <class O>
IppStatus Dispatch(const Ipp32f* src, Ipp32f* dst, const IppsMDCTInvSpec_32f* setup,
                   Ipp8u* buffer) {
    if (!src || !dst || !setup || !buffer) return ippStsNullPtrErr;
    float* work = AlignedWork(buffer);
    if (setup->quarter < kVectorMinQuarter) {
        RunSmall(setup, src, dst, work);
    } else {
        Transform<O>::Run(setup, src, dst, work);
    }
    return ippStsNoErr;
}

}  // namespace

IppStatus ippsMDCTInvInitAlloc_32f(IppsMDCTInvSpec_32f** setup, int len) {
    if (!setup) return ippStsNullPtrErr;
    *setup = nullptr;
    if (len < kMinLen || len > kMaxLen || (len & (len - 1)) != 0) return ippStsSizeErr;
    const int q = len / 4;
    const int m = len / 2;

    // Stage plan of the Stockham FFT: radix 4 down to n = 4 or n = 2.
    FftStage stages[kMaxStages] = {};
    int stage_count = 0;
    size_t twiddle_floats = 0;
    for (int n = q, s = 1; n > 1;) {
        FftStage& st = stages[stage_count++];
        st.n = n;
        st.stride = s;
        st.radix = n >= 4 ? 4 : 2;
        if (st.radix == 4 && n > 4) twiddle_floats += RoundUp8(6 * static_cast<size_t>(n / 4));
        n /= st.radix;
        s *= st.radix;
    }

    const size_t header = (sizeof(IppsMDCTInvSpec_32f) + 31) & ~static_cast<size_t>(31);
    const size_t floats = 4 * RoundUp8(q) + twiddle_floats;
    Ipp8u* block = ippsMalloc_8u(static_cast<int>(header + floats * sizeof(float)));
    if (!block) return ippStsMemAllocErr;
    auto* s = reinterpret_cast<IppsMDCTInvSpec_32f*>(block);
    float* data = reinterpret_cast<float*>(block + header);

    s->len = len;
    s->quarter = q;
    s->stage_count = stage_count;
    float* pre_re = data;
    float* pre_im = pre_re + RoundUp8(q);
    float* post_re = pre_im + RoundUp8(q);
    float* post_im = post_re + RoundUp8(q);
    float* tw = post_im + RoundUp8(q);
    const double scale = 2.0 / len;
    for (int k = 0; k < q; ++k) {
        double c, sn;
        SinCos2Pi(-(4 * k + 1), 8 * m, &c, &sn);
        pre_re[k] = static_cast<float>(c);
        pre_im[k] = static_cast<float>(sn);
        SinCos2Pi(-k, 2 * m, &c, &sn);
        post_re[k] = static_cast<float>(scale * c);
        post_im[k] = static_cast<float>(scale * sn);
    }
    for (int i = 0; i < stage_count; ++i) {
        FftStage& st = stages[i];
        st.twiddle = nullptr;
        if (st.radix != 4 || st.n == 4) continue;
        const int quarter_n = st.n / 4;
        for (int j = 1; j <= 3; ++j) {
            for (int p = 0; p < quarter_n; ++p) {
                double c, sn;
                SinCos2Pi(-static_cast<int64_t>(j) * p, st.n, &c, &sn);
                tw[2 * (j - 1) * quarter_n + p] = static_cast<float>(c);
                tw[(2 * (j - 1) + 1) * quarter_n + p] = static_cast<float>(sn);
            }
        }
        st.twiddle = tw;
        tw += RoundUp8(6 * static_cast<size_t>(quarter_n));
    }
    for (int i = 0; i < stage_count; ++i) s->stages[i] = stages[i];
    s->pre_re = pre_re;
    s->pre_im = pre_im;
    s->post_re = post_re;
    s->post_im = post_im;
    *setup = s;
    return ippStsNoErr;
}

IppStatus ippsMDCTInvFree_32f(IppsMDCTInvSpec_32f* setup) {
    ippsFree(setup);
    return ippStsNoErr;
}

IppStatus ippsMDCTInvGetBufSize_32f(const IppsMDCTInvSpec_32f* setup, int* size) {
    if (!setup || !size) return ippStsNullPtrErr;
    // Two split-complex arrays of Q points, plus slack to align them.
    *size = 4 * setup->quarter * static_cast<int>(sizeof(float)) + 32;
    return ippStsNoErr;
}

IppStatus ippsMDCTInv_32f(const Ipp32f* src, Ipp32f* dst, const IppsMDCTInvSpec_32f* setup,
                          Ipp8u* buffer) {
#if defined(__SSE2__)
    return Dispatch<SseOps>(src, dst, setup, buffer);
#else
    return Dispatch<PortableOps>(src, dst, setup, buffer);
#endif
}

namespace vellaac_primitives {

bool MdctInvHasVectorPath() {
#if defined(__SSE2__)
    return true;
#else
    return false;
#endif
}

IppStatus MdctInvPortable(const Ipp32f* src, Ipp32f* dst, const IppsMDCTInvSpec_32f* setup,
                          Ipp8u* buffer) {
    return Dispatch<PortableOps>(src, dst, setup, buffer);
}

}  // namespace vellaac_primitives
