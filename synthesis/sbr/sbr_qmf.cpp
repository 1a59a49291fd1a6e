#include "synthesis/sbr/sbr_qmf.h"

#include <cstring>

#include "primitives/cpu_variants.h"
#include "synthesis/sbr/sbr_tables.h"

namespace vellaac {

namespace {

constexpr int kLanes = primitives::kDct4Lanes;
constexpr int kPoints = primitives::kDct4Points;

// Rows of eight lanes, one transform's input or output in each lane.
using LaneRows = float[kPoints][kLanes];

}  // namespace

void sbr_qmf_tables_init(SbrQmfTables* t) {
    for (int n = 0; n < 320; ++n) t->analysis_window[n] = kSbrQmfWindow[2 * n];
    primitives::dct4_tables_init(&t->dct4);
}

// X(k) = 2 sum over n < 64 of u(n) e^{i pi (k + 1/2) (2n - 1/2) / 64}, k < 32.
// With m = 2n - 1 the phase is that of a DCT-IV of 64 points at m: u(n)
// goes to y(2n - 1), u(0) to y(0) (m = -1 gives the same cosine as m = 0, the
// opposite sine), and m beyond 63 folds to 127 - m with the cosine negated
// and the sine kept.  Re X(k) = 2 DCT-IV(y)(k), Im X(k) = 2 DST-IV(y')(k),
// y' being y with the signs of the folded values and of y(0) turned.
void sbr_qmf_analysis(const SbrQmfTables& t, const float* input, int32_t slots,
                      SbrAnalysisState* state, float (*re)[kQmfBands], float (*im)[kQmfBands]) {
    const primitives::Dct4Function dct4 = primitives::cpu_variants().dct4_64x8;
    alignas(32) LaneRows y;
    alignas(32)
        LaneRows y_reversed;  // y' reversed: its DCT-IV is the DST-IV of y', odd outputs negated
    alignas(32) LaneRows c;
    alignas(32) LaneRows s;
    for (int32_t first = 0; first < slots; first += kLanes) {
        const int32_t lanes = slots - first < kLanes ? slots - first : kLanes;
        if (lanes < kLanes) {
            std::memset(y, 0, sizeof(y));
            std::memset(y_reversed, 0, sizeof(y_reversed));
        }
        for (int32_t lane = 0; lane < lanes; ++lane) {
            const int32_t l = first + lane;
            // x(0..319), newest first, lies at state->x + offset; the copy
            // 320 further on keeps every window contiguous.
            int32_t offset = state->offset - 32;
            if (offset < 0) {
                for (int n = 0; n < 288; ++n) state->x[320 + 32 + n] = state->x[n];
                offset = 320;
            }
            float* x = state->x + offset;
            for (int n = 0; n < 32; ++n) x[n] = input[32 * l + 31 - n];
            state->offset = offset;
            const float* w = t.analysis_window;
            float u[64];
            for (int n = 0; n < 64; ++n) {
                u[n] = x[n] * w[n] + x[n + 64] * w[n + 64] + x[n + 128] * w[n + 128] +
                       x[n + 192] * w[n + 192] + x[n + 256] * w[n + 256];
            }
            y[0][lane] = u[0];
            y_reversed[63][lane] = -u[0];
            for (int j = 1; j <= 32; ++j) {
                y[2 * j - 1][lane] = u[j];
                y_reversed[64 - 2 * j][lane] = u[j];
            }
            for (int j = 1; j < 32; ++j) {
                y[2 * j][lane] = -u[64 - j];
                y_reversed[63 - 2 * j][lane] = u[64 - j];
            }
        }
        dct4(t.dct4, &y[0][0], &c[0][0]);
        dct4(t.dct4, &y_reversed[0][0], &s[0][0]);
        for (int32_t lane = 0; lane < lanes; ++lane) {
            const int32_t l = first + lane;
            for (int k = 0; k < 32; ++k) {
                re[l][k] = 2 * c[k][lane];
                im[l][k] = (k & 1 ? -2 : 2) * s[k][lane];
            }
        }
    }
}

// v(n) = 1/64 sum over k < 64 of X_re(k) cos(theta) - X_im(k) sin(theta),
// theta = pi (k + 1/2) (2n - 255) / 128, n < 128.  theta is the phase of a
// DCT-IV of 64 points at n, less pi (2k + 1): with C the DCT-IV of X_re and S
// the DST-IV of X_im, v(n) = (S(n) - C(n)) / 64 and v(127 - n) =
// (C(n) + S(n)) / 64 for n < 64.
void sbr_qmf_synthesis(const SbrQmfTables& t, const float (*re)[kQmfBands],
                       const float (*im)[kQmfBands], int32_t slots, SbrSynthesisState* state,
                       float* output) {
    const primitives::Dct4Function dct4 = primitives::cpu_variants().dct4_64x8;
    alignas(32) LaneRows xr;
    alignas(32) LaneRows xi_reversed;
    alignas(32) LaneRows c;
    alignas(32) LaneRows s;
    for (int32_t first = 0; first < slots; first += kLanes) {
        const int32_t lanes = slots - first < kLanes ? slots - first : kLanes;
        if (lanes < kLanes) {
            std::memset(xr, 0, sizeof(xr));
            std::memset(xi_reversed, 0, sizeof(xi_reversed));
        }
        for (int32_t lane = 0; lane < lanes; ++lane) {
            const int32_t l = first + lane;
            for (int k = 0; k < 64; ++k) {
                xr[k][lane] = re[l][k];
                xi_reversed[63 - k][lane] = im[l][k];
            }
        }
        dct4(t.dct4, &xr[0][0], &c[0][0]);
        dct4(t.dct4, &xi_reversed[0][0], &s[0][0]);
        for (int32_t lane = 0; lane < lanes; ++lane) {
            const int32_t l = first + lane;
            int32_t offset = state->offset - 128;
            if (offset < 0) {
                for (int n = 0; n < 1152; ++n) state->v[1280 + 128 + n] = state->v[n];
                offset = 1280;
            }
            float* v = state->v + offset;
            state->offset = offset;
            for (int n = 0; n < 64; ++n) {
                const float cn = c[n][lane];
                const float sn = n & 1 ? -s[n][lane] : s[n][lane];
                v[n] = (sn - cn) * (1.0f / 64);
                v[127 - n] = (cn + sn) * (1.0f / 64);
            }
            float out[64] = {};
            for (int i = 0; i < 5; ++i) {
                const float* a = v + 256 * i;
                const float* b = v + 256 * i + 192;
                const float* wa = kSbrQmfWindow + 128 * i;
                const float* wb = kSbrQmfWindow + 128 * i + 64;
                for (int j = 0; j < 64; ++j) out[j] += a[j] * wa[j] + b[j] * wb[j];
            }
            for (int j = 0; j < 64; ++j) output[64 * l + j] = out[j];
        }
    }
}

}  // namespace vellaac
