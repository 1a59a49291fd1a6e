// The inverse MDCT on eight AVX2 lanes.  Only this file is compiled for AVX2
// (no FMA: products and sums stay separately rounded), and it runs only where
// the processor has it, chosen when a transform is set up.
#include <immintrin.h>

#include "primitives/mdct_transform.h"

namespace {

struct Avx2Ops {
    static constexpr int kLanes = 8;
    using V = __m256;
    static V load(const float* p) { return _mm256_loadu_ps(p); }
    static void store(float* p, V a) { _mm256_storeu_ps(p, a); }
    static V set1(float x) { return _mm256_set1_ps(x); }
    static V add(V a, V b) { return _mm256_add_ps(a, b); }
    static V sub(V a, V b) { return _mm256_sub_ps(a, b); }
    static V mul(V a, V b) { return _mm256_mul_ps(a, b); }
    static V neg(V a) { return _mm256_xor_ps(a, _mm256_set1_ps(-0.0f)); }
    static V reverse(V a) {
        return _mm256_permutevar8x32_ps(a, _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0));
    }
    // Pairs of 64 bits into the order 0, 2, 1, 3.
    static V swap_middle(V a) {
        return _mm256_castpd_ps(
            _mm256_permute4x64_pd(_mm256_castps_pd(a), _MM_SHUFFLE(3, 1, 2, 0)));
    }
    // p[0], p[2], ..., p[14]
    static V load_even(const float* p) {
        return swap_middle(
            _mm256_shuffle_ps(_mm256_loadu_ps(p), _mm256_loadu_ps(p + 8), _MM_SHUFFLE(2, 0, 2, 0)));
    }
    // p[15], p[13], ..., p[1]
    static V load_odd_reversed(const float* p) {
        // The shuffle leaves p[1], p[3], p[9], p[11] | p[5], p[7], p[13], p[15].
        return _mm256_permutevar8x32_ps(
            _mm256_shuffle_ps(_mm256_loadu_ps(p), _mm256_loadu_ps(p + 8), _MM_SHUFFLE(3, 1, 3, 1)),
            _mm256_setr_epi32(7, 6, 3, 2, 5, 4, 1, 0));
    }
    // a[0], b[0], a[1], b[1], ... in lo then hi
    static void interleave(V a, V b, V* lo, V* hi) {
        const V l = _mm256_unpacklo_ps(a, b);  // a0 b0 a1 b1 | a4 b4 a5 b5
        const V h = _mm256_unpackhi_ps(a, b);  // a2 b2 a3 b3 | a6 b6 a7 b7
        *lo = _mm256_permute2f128_ps(l, h, 0x20);
        *hi = _mm256_permute2f128_ps(l, h, 0x31);
    }
    // The low halves of a and b, one after the other.
    static void store_low_halves(float* p, V a, V b) {
        _mm256_storeu_ps(p, _mm256_permute2f128_ps(a, b, 0x20));
    }
    // The high halves of a and b, one after the other.
    static void store_high_halves(float* p, V a, V b) {
        _mm256_storeu_ps(p, _mm256_permute2f128_ps(a, b, 0x31));
    }
    // The low half of low with the high half of high.
    static V keep_low_half(V low, V high) { return _mm256_blend_ps(high, low, 0x0F); }
    // p[4i + t] = r_t[i]
    static void store_transposed4(float* p, V r0, V r1, V r2, V r3) {
        // A 4 x 4 transpose within each 128-bit half: half h of row t then
        // holds outputs 16 h + 4 t ... 16 h + 4 t + 3.
        const V t0 = _mm256_unpacklo_ps(r0, r1);
        const V t1 = _mm256_unpacklo_ps(r2, r3);
        const V t2 = _mm256_unpackhi_ps(r0, r1);
        const V t3 = _mm256_unpackhi_ps(r2, r3);
        const V a = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(1, 0, 1, 0));
        const V b = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(3, 2, 3, 2));
        const V c = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(1, 0, 1, 0));
        const V d = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(3, 2, 3, 2));
        _mm256_storeu_ps(p, _mm256_permute2f128_ps(a, b, 0x20));
        _mm256_storeu_ps(p + 8, _mm256_permute2f128_ps(c, d, 0x20));
        _mm256_storeu_ps(p + 16, _mm256_permute2f128_ps(a, b, 0x31));
        _mm256_storeu_ps(p + 24, _mm256_permute2f128_ps(c, d, 0x31));
    }
};

}  // namespace

namespace vellaac::primitives::mdct {

void run_avx2(const IppsMDCTInvSpec_32f* setup, const float* src, float* dst, float* work) {
    Transform<Avx2Ops, SseOps>::run(setup, src, dst, work);
}

void run_avx2_general_plan(const IppsMDCTInvSpec_32f* setup, const float* src, float* dst,
                           float* work) {
    Transform<Avx2Ops, SseOps>::run_any(setup, src, dst, work);
}

}  // namespace vellaac::primitives::mdct
