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

#include "primitives/kernel_check.h"
#include "primitives/mdct_internal.h"
#include "primitives/mdct_transform.h"
#include "primitives/memory.h"

namespace {

using vellaac::primitives::mdct::kMaxStages;
// Lengths 16 to 4096 give FFTs of 4 to 1024 points. The longest needs five radix-4 stages, which
// fits the kMaxStages entries of a plan.
constexpr int kMinLen = 16;
constexpr int kMaxLen = 4096;
// The first vector stage walks p over a quarter of the FFT, four lanes at a time, so it needs at
// least 16 points. The 4 and 8 point FFTs go to run_small.
constexpr int kVectorMinQuarter = 16;  // smallest FFT the vector code handles

// --- deterministic twiddles ------------------------------------------------

constexpr double kQuarterPi = 0.78539816339744830961566084581988;

// Taylor series on [0, pi/4]; the dropped terms are below 1e-20.
double sin_series(double x) {
    double x2 = x * x;
    // Horner evaluation from the highest term inwards. Subtracting at each step produces the
    // alternating signs, and the fixed order of operations is part of what keeps the twiddles
    // reproducible.
    double t = 1.0 / 6227020800.0;  // 1/13!
    t = 1.0 / 39916800.0 - x2 * t;
    t = 1.0 / 362880.0 - x2 * t;
    t = 1.0 / 5040.0 - x2 * t;
    t = 1.0 / 120.0 - x2 * t;
    t = 1.0 / 6.0 - x2 * t;
    return x - x * x2 * t;
}

double cos_series(double x) {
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
void sin_cos_2pi(int64_t num, int64_t den, double* c, double* s) {
    // The remainder takes the sign of num, and the set-up passes negative angles: -13 of 64 leaves
    // -13, which becomes 51.
    int64_t r = num % den;
    if (r < 0) r += den;
    // For 51 of 64, scaled is 408, so the octant is 6 and rem is 24: the angle is 270 degrees plus
    // 45 * 24 / 64 = 16.875 degrees.
    int64_t scaled = 8 * r;
    int octant = static_cast<int>(scaled / den);
    int64_t rem = scaled - octant * den;  // angle within the octant: pi/4 * rem / den
    double phi = kQuarterPi * static_cast<double>(rem) / static_cast<double>(den);
    // The distance to the next octant boundary, taken from the integer difference so that no
    // rounded angles are subtracted. Both angles stay within [0, pi/4], where the series hold.
    double phi_rev = kQuarterPi * static_cast<double>(den - rem) / static_cast<double>(den);
    double cf = cos_series(phi), sf = sin_series(phi);
    double cr = cos_series(phi_rev), sr = sin_series(phi_rev);
    // Even octants measure phi forward from a multiple of 90 degrees, odd ones measure phi_rev
    // back from the next multiple. In octant 1 the angle is 90 degrees - phi_rev, so its cosine is
    // sin(phi_rev).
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

// Transforms too small for four lanes (N = 16, 32), shared by every build.
// As the vector code, it alternates between the work area and the first
// 2 Q floats of dst, ending in the work area.
void run_small(const IppsMDCTInvSpec_32f* setup, const float* src, float* dst, float* work) {
    const int q = setup->quarter;
    const int m_len = 2 * q;
    const bool odd = setup->stage_count % 2 != 0;
    // Each stage swaps the two areas, so the parity of the stage count decides the start. Four
    // points take one stage, from dst to work; eight take two, from work through dst and back. The
    // result must end in work because the post-twiddle scatters its writes over dst while still
    // reading ar and ai.
    float* ar = odd ? dst : work;
    float* ai = ar + q;
    float* br = odd ? work : dst;
    float* bi = br + q;
    for (int k = 0; k < q; ++k) {
        // Even-indexed inputs going up pair with odd-indexed ones going down: for q = 4, k = 1
        // takes src[2] and src[5].
        float re = src[2 * k], im = src[m_len - 1 - 2 * k];
        ar[k] = re * setup->pre_re[k] - im * setup->pre_im[k];
        ai[k] = re * setup->pre_im[k] + im * setup->pre_re[k];
    }
    for (int i = 0; i < setup->stage_count; ++i) {
        const FftStage& st = setup->stages[i];
        const int s = st.stride;
        // Radix 2 occurs only as the last stage, with n = 2, so there is a single group and no
        // twiddle.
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
                    // The four inputs of a butterfly lie a quarter of the array apart, while its
                    // outputs below lie s apart in a block of 4 * s per p. This reordering at
                    // every stage leaves the result in natural order without a bit-reversal pass.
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
                        // Output 0 has no table row, and p = 0 has the twiddle 1. The test also
                        // protects the n = 4 stage, whose twiddle pointer is null and whose only p
                        // is 0.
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
        // What was just written becomes the next stage's input; after the last swap ar and ai
        // point at the final result.
        float* t = ar;
        ar = br;
        br = t;
        t = ai;
        ai = bi;
        bi = t;
    }
    // Each p fills four outputs, and together they cover all 4 * q exactly once. With q = 4, p = 0
    // writes 11, 12, 3 and 4, and p = 2 writes 0, 7, 8 and 15. The index q - 1 - 2 * p would turn
    // negative from p = q / 2 on, hence the second branch.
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

// Moves forward by at most 31 bytes, which the 32 extra bytes reported by
// ippsMDCTInvGetBufSize_32f cover.
float* aligned_work(Ipp8u* buffer) {
    uintptr_t p = reinterpret_cast<uintptr_t>(buffer);
    p = (p + 31) & ~static_cast<uintptr_t>(31);
    return reinterpret_cast<float*>(p);
}

// Eight floats are 32 bytes, so rounding every table's length this way keeps the next table at a
// multiple of 32 bytes from the start of the block.
size_t round_up8(size_t n) {
    return (n + 7) & ~static_cast<size_t>(7);
}

template <class O>
void run_with(const IppsMDCTInvSpec_32f* setup, const float* src, float* dst, float* work) {
    // The lane type plays no part for lengths 16 and 32, so every variant gives the same result
    // there by construction.
    if (setup->quarter < kVectorMinQuarter) {
        run_small(setup, src, dst, work);
    } else {
        Transform<O>::run(setup, src, dst, work);
    }
}

template <class O>
void run_general_plan_with(const IppsMDCTInvSpec_32f* setup, const float* src, float* dst,
                           float* work) {
    if (setup->quarter < kVectorMinQuarter) {
        run_small(setup, src, dst, work);
    } else {
        Transform<O>::run_any(setup, src, dst, work);
    }
}

#if defined(__SSE2__)
using NativeOps = SseOps;
#else
using NativeOps = PortableOps;
#endif

// The widest variant this machine runs for a transform of q FFT points.
vellaac::primitives::mdct::RunFunction chosen_run(int q) {
    // A null entry means there is no eight-lane kernel to use. A transform below its minimum size
    // also falls back to the four-lane code.
    const auto avx2 = vellaac::primitives::chosen_variants().mdct_avx2;
    if (avx2 != nullptr && q >= vellaac::primitives::mdct::kAvx2MinQuarter) return avx2;
    return run_with<NativeOps>;
}

// The check mode's transform: the chosen variant, then the portable one.
void run_checking(const IppsMDCTInvSpec_32f* setup, const float* src, float* dst, float* work) {
    using namespace vellaac::primitives;
    // Only dst is compared. The work area may legitimately end up different, since the eight-lane
    // 64 point plan keeps its last stage in registers. The longest dst is 4096 floats, 16384
    // bytes, well within what the check keeps.
    const CheckedSpan spans[] = {{dst, sizeof(float) * static_cast<size_t>(setup->len)}};
    // This must ask chosen_run again rather than call setup->run, which in check mode is this very
    // function and would recurse without end.
    run_beside_portable(
        "inverse MDCT", spans, 1, [&] { chosen_run(setup->quarter)(setup, src, dst, work); },
        [&] { run_with<PortableOps>(setup, src, dst, work); });
}

vellaac::primitives::mdct::RunFunction choose_run(int q) {
    return vellaac::primitives::kernel_check_requested() ? run_checking : chosen_run(q);
}

IppStatus run_checked(vellaac::primitives::mdct::RunFunction run, const Ipp32f* src, Ipp32f* dst,
                      const IppsMDCTInvSpec_32f* setup, Ipp8u* buffer) {
    // These tests must come before the call: ippsMDCTInv_32f passes a null run when setup is null.
    if (!src || !dst || !setup || !buffer) return ippStsNullPtrErr;
    run(setup, src, dst, aligned_work(buffer));
    return ippStsNoErr;
}

}  // namespace

// Header, twiddle tables and stage plan share one allocation, which the caller owns and releases
// with ippsMDCTInvFree_32f. On failure *setup is left null, and it is set only once the structure
// is complete.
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
    // n * s stays equal to q throughout. For len = 2048 the lengths are 512, 128, 32, 8, 2 with
    // strides 1, 4, 16, 64, 256, the last stage being radix 2.
    for (int n = q, s = 1; n > 1;) {
        FftStage& st = stages[stage_count++];
        st.n = n;
        st.stride = s;
        st.radix = n >= 4 ? 4 : 2;
        // These counts must match what the filling loop below consumes, or the tables would run
        // past the block. Six rows of n / 4 hold three twiddles as separate real and imaginary
        // parts.
        if (st.radix == 4 && n > 4) twiddle_floats += round_up8(6 * static_cast<size_t>(n / 4));
        // The paired copy stores each of those six rows in four lanes per p, hence 24 floats per
        // p.
        if (st.radix == 4 && n > 4 && s == 4) twiddle_floats += 24 * static_cast<size_t>(n / 4);
        n /= st.radix;
        s *= st.radix;
    }

    const size_t header = (sizeof(IppsMDCTInvSpec_32f) + 31) & ~static_cast<size_t>(31);
    const size_t floats = 4 * round_up8(q) + twiddle_floats;
    Ipp8u* block = ippsMalloc_8u(static_cast<int>(header + floats * sizeof(float)));
    if (!block) return ippStsMemAllocErr;
    auto* s = reinterpret_cast<IppsMDCTInvSpec_32f*>(block);
    float* data = reinterpret_cast<float*>(block + header);

    s->len = len;
    s->quarter = q;
    s->stage_count = stage_count;
    float* pre_re = data;
    float* pre_im = pre_re + round_up8(q);
    float* post_re = pre_im + round_up8(q);
    float* post_im = post_re + round_up8(q);
    float* tw = post_im + round_up8(q);
    // Folding the 2/N factor into the post-twiddle spares the transform a separate scaling step.
    const double scale = 2.0 / len;
    for (int k = 0; k < q; ++k) {
        double c, sn;
        // A fraction of a full turn: -(4k + 1) / (8M) of 2 pi is the -pi (4k + 1) / (4M) of the
        // pre-twiddle.
        sin_cos_2pi(-(4 * k + 1), 8 * m, &c, &sn);
        pre_re[k] = static_cast<float>(c);
        pre_im[k] = static_cast<float>(sn);
        sin_cos_2pi(-k, 2 * m, &c, &sn);
        post_re[k] = static_cast<float>(scale * c);
        post_im[k] = static_cast<float>(scale * sn);
    }
    for (int i = 0; i < stage_count; ++i) {
        FftStage& st = stages[i];
        st.twiddle = nullptr;
        st.paired = nullptr;
        // With n = 4 the only p is 0, so no table is stored and both pointers stay null. The plan
        // loop above reserves nothing for this case either.
        if (st.radix != 4 || st.n == 4) continue;
        const int quarter_n = st.n / 4;
        for (int j = 1; j <= 3; ++j) {
            for (int p = 0; p < quarter_n; ++p) {
                double c, sn;
                sin_cos_2pi(-static_cast<int64_t>(j) * p, st.n, &c, &sn);
                // Row 2(j - 1) holds the real parts and the row after it the imaginary ones. For n
                // = 16, j = 2 and p = 3 go to tw[11] and tw[15].
                tw[2 * (j - 1) * quarter_n + p] = static_cast<float>(c);
                tw[(2 * (j - 1) + 1) * quarter_n + p] = static_cast<float>(sn);
            }
        }
        st.twiddle = tw;
        tw += round_up8(6 * static_cast<size_t>(quarter_n));
        st.paired = nullptr;
        if (st.stride != 4) continue;
        // The eight-lane layout of the stride-4 stage, copied from above.
        float* pair = tw;
        // Each pair of p takes 6 rows of 8 lanes, 48 floats, so the kernel finds its pair at 24 *
        // p. Lanes 0 to 3 repeat the value for p and lanes 4 to 7 that for p + 1. Here quarter_n
        // is a power of two of at least 2, so p + 1 stays inside the row.
        for (int p = 0; p < quarter_n; p += 2) {
            for (int row = 0; row < 6; ++row) {
                for (int lane = 0; lane < 8; ++lane) {
                    *pair++ = st.twiddle[row * quarter_n + p + lane / 4];
                }
            }
        }
        st.paired = tw;
        tw = pair;
    }
    // Entries past stage_count stay unset in the allocated block, so loops over the plan must stop
    // at stage_count.
    for (int i = 0; i < stage_count; ++i) s->stages[i] = stages[i];
    s->pre_re = pre_re;
    s->pre_im = pre_im;
    s->post_re = post_re;
    s->post_im = post_im;
    // The choice is made once here and kept in the structure, so later calls to ippsMDCTInv_32f do
    // not look up the processor again.
    s->run = choose_run(q);
    *setup = s;
    return ippStsNoErr;
}

IppStatus ippsMDCTInvFree_32f(IppsMDCTInvSpec_32f* setup) {
    // The tables live in the same block as the structure, so this one call releases them too.
    ippsFree(setup);
    return ippStsNoErr;
}

// For len = 2048 this reports 2 * 512 * 4 + 32 = 4128 bytes.
IppStatus ippsMDCTInvGetBufSize_32f(const IppsMDCTInvSpec_32f* setup, int* size) {
    if (!setup || !size) return ippStsNullPtrErr;
    // One split-complex array of Q points, plus slack to align it; the
    // transform's other array is the first half of dst.
    *size = 2 * setup->quarter * static_cast<int>(sizeof(float)) + 32;
    return ippStsNoErr;
}

IppStatus ippsMDCTInv_32f(const Ipp32f* src, Ipp32f* dst, const IppsMDCTInvSpec_32f* setup,
                          Ipp8u* buffer) {
    return run_checked(setup ? setup->run : nullptr, src, dst, setup, buffer);
}

namespace vellaac::primitives {

bool mdct_inv_has_variant(MdctVariant variant) {
    switch (variant) {
        case MdctVariant::kPortable:
            return true;
        case MdctVariant::kSse2:
#if defined(__SSE2__)
            return true;
#else
            return false;
#endif
        case MdctVariant::kAvx2:
            return cpu_variants().mdct_avx2 != nullptr;
    }
    // Reached only for a value outside the enumerators, which counts as not available.
    return false;
}

IppStatus mdct_inv_with(MdctVariant variant, const Ipp32f* src, Ipp32f* dst,
                        const IppsMDCTInvSpec_32f* setup, Ipp8u* buffer) {
    // Availability is tested before the pointers, so a variant that cannot run reports
    // ippStsSizeErr even when a pointer is null.
    if (!mdct_inv_has_variant(variant)) return ippStsSizeErr;
    mdct::RunFunction run = run_with<PortableOps>;
#if defined(__SSE2__)
    if (variant == MdctVariant::kSse2) run = run_with<SseOps>;
#endif
    if (variant == MdctVariant::kAvx2) {
        // setup may still be null here; the fallback is then picked without reading it, and
        // run_checked returns the null pointer status. The kernel stored in the setup is bypassed,
        // and with it the check mode.
        run = setup && setup->quarter >= mdct::kAvx2MinQuarter ? cpu_variants().mdct_avx2
                                                               : run_with<NativeOps>;
    }
    return run_checked(run, src, dst, setup, buffer);
}

IppStatus mdct_inv_with_general_plan(MdctVariant variant, const Ipp32f* src, Ipp32f* dst,
                                     const IppsMDCTInvSpec_32f* setup, Ipp8u* buffer) {
    if (!mdct_inv_has_variant(variant)) return ippStsSizeErr;
    mdct::RunFunction run = run_general_plan_with<PortableOps>;
#if defined(__SSE2__)
    if (variant == MdctVariant::kSse2) run = run_general_plan_with<SseOps>;
#endif
    if (variant == MdctVariant::kAvx2) {
        // The four-lane code is the default because run_avx2_general_plan is declared only in
        // builds that have the eight-lane variant, and it takes over only from its minimum size
        // up.
        run = run_general_plan_with<NativeOps>;
#if VELLAAC_HAVE_AVX2_VARIANT
        if (setup && setup->quarter >= mdct::kAvx2MinQuarter) run = mdct::run_avx2_general_plan;
#endif
    }
    return run_checked(run, src, dst, setup, buffer);
}

// Settled when compiling, without regard to length: it is true with SSE2 even though lengths 16
// and 32 run the scalar code.
bool mdct_inv_has_vector_path() {
#if defined(__SSE2__)
    return true;
#else
    return false;
#endif
}

IppStatus mdct_inv_portable(const Ipp32f* src, Ipp32f* dst, const IppsMDCTInvSpec_32f* setup,
                            Ipp8u* buffer) {
    return mdct_inv_with(MdctVariant::kPortable, src, dst, setup, buffer);
}

}  // namespace vellaac::primitives
