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

// Slots first.. of a group of eight (lanes of them real) as rows of bands,
// padded with zero rows where the group is short.
const float* group_rows(const float (*rows)[kQmfBands], int32_t first, int32_t lanes,
                        float (*pad)[kQmfBands]) {
    if (lanes == kLanes) return rows[first];
    std::memset(pad, 0, sizeof(float) * kQmfBands * kLanes);
    std::memcpy(pad, rows[first], sizeof(float) * kQmfBands * lanes);
    return pad[0];
}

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
// y' being y with the signs of the folded values and of y(0) turned.  Eight
// slots go through the transforms together, one in each lane.
void sbr_qmf_analysis(const SbrQmfTables& t, const float* input, int32_t slots,
                      SbrAnalysisState* state, float (*re)[kQmfBands], float (*im)[kQmfBands]) {
    const primitives::CpuVariants& cpu = primitives::cpu_variants();
    alignas(32) float u[kLanes][kPoints];
    alignas(32) LaneRows windowed;
    alignas(32) LaneRows y;
    alignas(32) LaneRows y_reversed;  // y' reversed: its DCT-IV is y''s DST-IV, odd outputs negated
    alignas(32) LaneRows c;
    alignas(32) LaneRows s;
    alignas(32) float out_re[kLanes][kQmfBands];
    alignas(32) float out_im[kLanes][kQmfBands];
    for (int32_t first = 0; first < slots; first += kLanes) {
        const int32_t lanes = slots - first < kLanes ? slots - first : kLanes;
        if (lanes < kLanes) std::memset(u, 0, sizeof(u));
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
            cpu.qmf_analysis_window(x, t.analysis_window, u[lane]);
        }
        cpu.qmf_transpose(u[0], kPoints, kLanes, windowed[0], kLanes, kLanes * kLanes,
                          kPoints / kLanes);
        for (int l = 0; l < kLanes; ++l) {
            y[0][l] = windowed[0][l];
            y_reversed[63][l] = -windowed[0][l];
        }
        for (int j = 1; j <= 32; ++j) {
            for (int l = 0; l < kLanes; ++l) {
                y[2 * j - 1][l] = windowed[j][l];
                y_reversed[64 - 2 * j][l] = windowed[j][l];
            }
        }
        for (int j = 1; j < 32; ++j) {
            for (int l = 0; l < kLanes; ++l) {
                y[2 * j][l] = -windowed[64 - j][l];
                y_reversed[63 - 2 * j][l] = windowed[64 - j][l];
            }
        }
        cpu.dct4_64x8(t.dct4, y[0], c[0]);
        cpu.dct4_64x8(t.dct4, y_reversed[0], s[0]);
        for (int k = 0; k < 32; ++k) {
            const float sign = k & 1 ? -2.0f : 2.0f;
            for (int l = 0; l < kLanes; ++l) {
                c[k][l] = 2 * c[k][l];
                s[k][l] = sign * s[k][l];
            }
        }
        // Back to one row of bands per slot: bands 0..31 (32 to 63 are left
        // alone).
        float* re_rows = lanes == kLanes ? re[first] : out_re[0];
        float* im_rows = lanes == kLanes ? im[first] : out_im[0];
        cpu.qmf_transpose(c[0], kLanes, kLanes * kLanes, re_rows, kQmfBands, kLanes, 32 / kLanes);
        cpu.qmf_transpose(s[0], kLanes, kLanes * kLanes, im_rows, kQmfBands, kLanes, 32 / kLanes);
        if (lanes < kLanes) {
            for (int32_t lane = 0; lane < lanes; ++lane) {
                std::memcpy(re[first + lane], out_re[lane], sizeof(float) * 32);
                std::memcpy(im[first + lane], out_im[lane], sizeof(float) * 32);
            }
        }
    }
}

// v(n) = 1/64 sum over k < 64 of X_re(k) cos(theta) - X_im(k) sin(theta),
// theta = pi (k + 1/2) (2n - 255) / 128, n < 128.  theta is the phase of a
// DCT-IV of 64 points at n, less pi (2k + 1): with C the DCT-IV of X_re and S
// the DST-IV of X_im, v(n) = (S(n) - C(n)) / 64 and v(127 - n) =
// (C(n) + S(n)) / 64 for n < 64.  Eight slots go through the transforms
// together; the window then takes them one by one.
void sbr_qmf_synthesis(const SbrQmfTables& t, const float (*re)[kQmfBands],
                       const float (*im)[kQmfBands], int32_t slots, SbrSynthesisState* state,
                       float* output) {
    const primitives::CpuVariants& cpu = primitives::cpu_variants();
    alignas(32) float pad[kLanes][kQmfBands];
    alignas(32) LaneRows xr;
    alignas(32) LaneRows xi_reversed;
    alignas(32) LaneRows c;
    alignas(32) LaneRows s;
    alignas(32) float v_lanes[2 * kPoints][kLanes];
    alignas(32) float v_rows[kLanes][2 * kPoints];
    for (int32_t first = 0; first < slots; first += kLanes) {
        const int32_t lanes = slots - first < kLanes ? slots - first : kLanes;
        cpu.qmf_transpose(group_rows(re, first, lanes, pad), kQmfBands, kLanes, xr[0], kLanes,
                          kLanes * kLanes, kPoints / kLanes);
        // Band k of the imaginary parts to row 63 - k.
        cpu.qmf_transpose(group_rows(im, first, lanes, pad), kQmfBands, kLanes, xi_reversed[63],
                          -kLanes, -kLanes * kLanes, kPoints / kLanes);
        cpu.dct4_64x8(t.dct4, xr[0], c[0]);
        cpu.dct4_64x8(t.dct4, xi_reversed[0], s[0]);
        for (int n = 0; n < 64; ++n) {
            for (int l = 0; l < kLanes; ++l) {
                const float cn = c[n][l];
                const float sn = n & 1 ? -s[n][l] : s[n][l];
                v_lanes[n][l] = (sn - cn) * (1.0f / 64);
                v_lanes[127 - n][l] = (cn + sn) * (1.0f / 64);
            }
        }
        cpu.qmf_transpose(v_lanes[0], kLanes, kLanes * kLanes, v_rows[0], 2 * kPoints, kLanes,
                          2 * kPoints / kLanes);
        for (int32_t lane = 0; lane < lanes; ++lane) {
            const int32_t l = first + lane;
            int32_t offset = state->offset - 128;
            if (offset < 0) {
                for (int n = 0; n < 1152; ++n) state->v[1280 + 128 + n] = state->v[n];
                offset = 1280;
            }
            float* v = state->v + offset;
            state->offset = offset;
            std::memcpy(v, v_rows[lane], sizeof(v_rows[lane]));
            cpu.qmf_synthesis_window(v, kSbrQmfWindow, output + 64 * l);
        }
    }
}

}  // namespace vellaac
