#include "synthesis/sbr/sbr_qmf.h"

#include <cmath>

#include "synthesis/sbr/sbr_tables.h"

namespace vellaac {

void sbr_qmf_tables_init(SbrQmfTables* t) {
    const double pi = std::acos(-1.0);
    for (int n = 0; n < 64; ++n) {
        for (int k = 0; k < 32; ++k) {
            const double phase = pi * (k + 0.5) * (2 * n - 0.5) / 64;
            t->analysis_cos[n][k] = static_cast<float>(2 * std::cos(phase));
            t->analysis_sin[n][k] = static_cast<float>(2 * std::sin(phase));
        }
    }
    for (int n = 0; n < 320; ++n) t->analysis_window[n] = kSbrQmfWindow[2 * n];
    for (int k = 0; k < 64; ++k) {
        for (int n = 0; n < 64; ++n) {
            const double phase = pi * (k + 0.5) * (2 * n - 255) / 128;
            t->synthesis_cos[k][n] = static_cast<float>(std::cos(phase) / 64);
            t->synthesis_sin[k][n] = static_cast<float>(std::sin(phase) / 64);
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
        const float* w = t.analysis_window;
        float u[64];
        for (int n = 0; n < 64; ++n) {
            u[n] = x[n] * w[n] + x[n + 64] * w[n + 64] + x[n + 128] * w[n + 128] +
                   x[n + 192] * w[n + 192] + x[n + 256] * w[n + 256];
        }
        float sr[32] = {};
        float si[32] = {};
        for (int n = 0; n < 64; ++n) {
            const float un = u[n];
            for (int k = 0; k < 32; ++k) {
                sr[k] += un * t.analysis_cos[n][k];
                si[k] += un * t.analysis_sin[n][k];
            }
        }
        for (int k = 0; k < 32; ++k) {
            re[l][k] = sr[k];
            im[l][k] = si[k];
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
        // v(n) = c(n) - s(n) with c the cosine and s the sine sums; with
        // (2n - 255) turned into -(2n - 255) - 256, v(127 - n) = -c(n) - s(n).
        float c[64] = {};
        float s[64] = {};
        for (int k = 0; k < 64; ++k) {
            const float xr = re[l][k];
            const float xi = im[l][k];
            for (int n = 0; n < 64; ++n) {
                c[n] += xr * t.synthesis_cos[k][n];
                s[n] += xi * t.synthesis_sin[k][n];
            }
        }
        for (int n = 0; n < 64; ++n) {
            v[n] = c[n] - s[n];
            v[127 - n] = -c[n] - s[n];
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

}  // namespace vellaac
