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
    primitives::qmf_transform_tables_init(&t->transform);
}

// X(k) = 2 sum over n < 64 of u(n) e^{i pi (k + 1/2) (2n - 1/2) / 64}, k < 32
// (primitives/qmf_transform.h), for eight slots at a time, one in each lane.
void sbr_qmf_analysis(const SbrQmfTables& t, const float* input, int32_t slots,
                      SbrAnalysisState* state, float (*re)[kQmfBands], float (*im)[kQmfBands]) {
    const primitives::CpuVariants& cpu = primitives::cpu_variants();
    alignas(32) float u[kLanes][kPoints];
    alignas(32) LaneRows windowed;
    alignas(32) float c[32][kLanes];
    alignas(32) float s[32][kLanes];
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
        cpu.qmf_analysis_64x8(t.transform, windowed[0], c[0], s[0]);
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

// v(n) for n < 128 (primitives/qmf_transform.h), eight slots at a time
// through the transform; the window then takes them one by one.
void sbr_qmf_synthesis(const SbrQmfTables& t, const float (*re)[kQmfBands],
                       const float (*im)[kQmfBands], int32_t slots, SbrSynthesisState* state,
                       float* output) {
    const primitives::CpuVariants& cpu = primitives::cpu_variants();
    alignas(32) float pad[kLanes][kQmfBands];
    alignas(32) LaneRows xr;
    alignas(32) LaneRows xi_reversed;
    alignas(32) float v_lanes[2 * kPoints][kLanes];
    for (int32_t first = 0; first < slots; first += kLanes) {
        const int32_t lanes = slots - first < kLanes ? slots - first : kLanes;
        cpu.qmf_transpose(group_rows(re, first, lanes, pad), kQmfBands, kLanes, xr[0], kLanes,
                          kLanes * kLanes, kPoints / kLanes);
        // Band k of the imaginary parts to row 63 - k.
        cpu.qmf_transpose(group_rows(im, first, lanes, pad), kQmfBands, kLanes, xi_reversed[63],
                          -kLanes, -kLanes * kLanes, kPoints / kLanes);
        cpu.qmf_synthesis_64x8(t.transform, xr[0], xi_reversed[0], v_lanes[0]);
        // The group's slots go below the newest one, 128 values apart,
        // after the history moves up where there is no room below it.
        if (state->offset < kLanes * 128) {
            std::memmove(state->v + kSbrSynthesisRing - kSbrSynthesisHistory,
                         state->v + state->offset, sizeof(float) * kSbrSynthesisHistory);
            state->offset = kSbrSynthesisRing - kSbrSynthesisHistory;
        }
        float* newest = state->v + state->offset - 128;
        cpu.qmf_transpose(v_lanes[0], kLanes, kLanes * kLanes, newest, -128, kLanes,
                          2 * kPoints / kLanes);
        for (int32_t lane = 0; lane < lanes; ++lane) {
            cpu.qmf_synthesis_window(newest - 128 * lane, kSbrQmfWindow,
                                     output + 64 * (first + lane));
        }
        state->offset -= 128 * lanes;
    }
}

}  // namespace vellaac
