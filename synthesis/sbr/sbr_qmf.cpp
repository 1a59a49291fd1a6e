#include "synthesis/sbr/sbr_qmf.h"

#include <cmath>

#include "synthesis/sbr/sbr_tables.h"

namespace vellaac::synthesis {

void sbr_qmf_tables_init(SbrQmfTables* t) {
    const double pi = std::acos(-1.0);
    for (int k = 0; k < 32; ++k) {
        for (int n = 0; n < 64; ++n) {
            const double phase = pi * (k + 0.5) * (2 * n - 0.5) / 64;
            t->analysis_cos[k][n] = static_cast<float>(2 * std::cos(phase));
            t->analysis_sin[k][n] = static_cast<float>(2 * std::sin(phase));
        }
    }
    for (int n = 0; n < 128; ++n) {
        for (int k = 0; k < 64; ++k) {
            const double phase = pi * (k + 0.5) * (2 * n - 255) / 128;
            t->synthesis_cos[n][k] = static_cast<float>(std::cos(phase) / 64);
            t->synthesis_sin[n][k] = static_cast<float>(std::sin(phase) / 64);
        }
    }
}

void sbr_qmf_analysis(const SbrQmfTables& t, const float* input, int32_t slots,
                      SbrAnalysisState* state, float (*re)[kQmfBands], float (*im)[kQmfBands]) {
    for (int32_t l = 0; l < slots; ++l) {
        // x(0..319), newest first, lies at state->x + offset; the copy 320
        // further on keeps every window contiguous.
        int32_t offset = state->offset - 32;
        if (offset < 0) {
            for (int n = 0; n < 288; ++n) state->x[320 + 32 + n] = state->x[n];
            offset = 320;
        }
        float* x = state->x + offset;
        for (int n = 0; n < 32; ++n) x[n] = input[32 * l + 31 - n];
        state->offset = offset;
        float u[64];
        for (int n = 0; n < 64; ++n) {
            u[n] = x[n] * kSbrQmfWindow[2 * n] + x[n + 64] * kSbrQmfWindow[2 * (n + 64)] +
                   x[n + 128] * kSbrQmfWindow[2 * (n + 128)] +
                   x[n + 192] * kSbrQmfWindow[2 * (n + 192)] +
                   x[n + 256] * kSbrQmfWindow[2 * (n + 256)];
        }
        for (int k = 0; k < 32; ++k) {
            float sr = 0;
            float si = 0;
            for (int n = 0; n < 64; ++n) {
                sr += u[n] * t.analysis_cos[k][n];
                si += u[n] * t.analysis_sin[k][n];
            }
            re[l][k] = sr;
            im[l][k] = si;
        }
    }
}

void sbr_qmf_synthesis(const SbrQmfTables& t, const float (*re)[kQmfBands],
                       const float (*im)[kQmfBands], int32_t slots, SbrSynthesisState* state,
                       float* output) {
    for (int32_t l = 0; l < slots; ++l) {
        int32_t offset = state->offset - 128;
        if (offset < 0) {
            for (int n = 0; n < 1152; ++n) state->v[1280 + 128 + n] = state->v[n];
            offset = 1280;
        }
        float* v = state->v + offset;
        state->offset = offset;
        for (int n = 0; n < 128; ++n) {
            float s = 0;
            for (int k = 0; k < 64; ++k) {
                s += re[l][k] * t.synthesis_cos[n][k] - im[l][k] * t.synthesis_sin[n][k];
            }
            v[n] = s;
        }
        float* out = output + 64 * l;
        for (int j = 0; j < 64; ++j) {
            float s = 0;
            for (int i = 0; i < 5; ++i) {
                s += v[256 * i + j] * kSbrQmfWindow[128 * i + j] +
                     v[256 * i + 192 + j] * kSbrQmfWindow[128 * i + 64 + j];
            }
            out[j] = s;
        }
    }
}

}  // namespace vellaac::synthesis
