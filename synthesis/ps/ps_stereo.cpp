#include "synthesis/ps/ps_stereo.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "primitives/cpu_variants.h"
#include "synthesis/ps/ps_tables.h"

namespace vellaac {

const PsLayout kPsLayouts[2] = {
    {10, 3, 71, 20, 30, 42, 10, 11},
    {32, 5, 91, 34, 50, 62, 32, 17},
};

namespace {

// The decorrelator (8.6.4.5): the phase factor of the input and the
// fractional delays of the three all-pass links, in units of pi times the
// band's centre frequency, the links' delays in slots and coefficients.
constexpr double kPhiFraction = 0.39;
constexpr double kLinkFraction[kPsAllpassLinks] = {0.43, 0.75, 0.347};
constexpr int32_t kLinkDelay[kPsAllpassLinks] = {3, 4, 5};
constexpr float kLinkCoefficient[kPsAllpassLinks] = {0.65143905753106f, 0.56471812200776f,
                                                     0.48954165955695f};
constexpr float kDecaySlope = 0.05f;
constexpr int32_t kAllpassInputDelay = 2;
constexpr int32_t kLongDelay = 14;
constexpr int32_t kShortDelay = 1;
// The transient detector: peak decay, smoothing and impact.
constexpr float kPeakDecay = 0.76592833836465f;
constexpr float kSmooth = 0.25f;
constexpr float kTransientImpact = 1.5f;

// The 8-band filter of QMF band 0 in the 20-band layout gives six bands:
// its sub-bands in this order, the last two each joined with the sub-band
// that mirrors it at the band's upper edge.
constexpr int32_t kJoined20[6][2] = {{6, -1}, {7, -1}, {0, -1}, {1, -1}, {2, 5}, {3, 4}};

float centre(int32_t layout, int32_t k) {
    const PsLayout& l = kPsLayouts[layout];
    if (k < l.hybrid_bands) return layout ? kPsCentre34[k] : kPsCentre20[k];
    return static_cast<float>(k - l.hybrid_bands + l.split_qmf_bands) + 0.5f;
}

const int8_t* parameter_band(int32_t layout) {
    return layout ? kPsParameterBand34 : kPsParameterBand20;
}

// Sub-band q of a complex Q-band filter: the prototype modulated by
// exp(j 2 pi (q + 1/2) (n - 6) / Q); added to the taps of hybrid band i.
void add_complex_band(PsTables* t, int32_t layout, int32_t i, const float* prototype, int32_t bands,
                      int32_t q) {
    const double pi = std::acos(-1.0);
    for (int32_t n = 0; n < kPsHybridTaps; ++n) {
        const double phase = 2 * pi * (q + 0.5) * (n - 6) / bands;
        t->hybrid_re[layout][i][n] += static_cast<float>(prototype[n] * std::cos(phase));
        t->hybrid_im[layout][i][n] += static_cast<float>(prototype[n] * std::sin(phase));
    }
}

// The real two-band filter: q 0 the low-pass prototype, q 1 modulated by
// cos(pi (n - 6)).
void add_real_band(PsTables* t, int32_t i, int32_t q) {
    for (int32_t n = 0; n < kPsHybridTaps; ++n) {
        const float sign = q == 0 || (n - 6) % 2 == 0 ? 1.0f : -1.0f;
        t->hybrid_re[0][i][n] = kPsHybrid2Band20[n] * sign;
        t->hybrid_im[0][i][n] = 0;
    }
}

// Parameter indices of one envelope, given in src_n bands of a grid of
// grid bands (values past src_n are zero), on the layout's target bands;
// averages of indices are truncated as integers.
void map_parameters(const int32_t* src, int32_t src_n, int32_t grid, int32_t target, int32_t* out) {
    const auto v = [&](int32_t i) { return i < src_n ? src[i] : 0; };
    if (grid == target) {
        for (int32_t b = 0; b < target; ++b) out[b] = v(b);
    } else if (grid == 10 && target == 20) {
        for (int32_t b = 0; b < 20; ++b) out[b] = v(b / 2);
    } else if (grid == 10) {
        static constexpr int8_t kFrom10[34] = {0, 0, 0, 1, 1, 1, 2, 2, 2, 2, 3, 3, 4, 4, 4, 4, 5,
                                               5, 6, 6, 7, 7, 7, 7, 8, 8, 8, 8, 9, 9, 9, 9, 9, 9};
        for (int32_t b = 0; b < 34; ++b) out[b] = v(kFrom10[b]);
    } else if (grid == 20) {
        // 20 to 34: most bands copied, two the mean of two.
        static constexpr int8_t kFrom20[34] = {0,  0,  1,  2,  2,  3,  4,  4,  5,  5,  6,  7,
                                               8,  8,  9,  9,  10, 11, 12, 13, 14, 14, 15, 15,
                                               16, 16, 17, 17, 18, 18, 18, 18, 19, 19};
        for (int32_t b = 0; b < 34; ++b) out[b] = v(kFrom20[b]);
        out[1] = (v(0) + v(1)) / 2;
        out[4] = (v(2) + v(3)) / 2;
    } else {
        // 34 to 20.
        out[0] = (2 * v(0) + v(1)) / 3;
        out[1] = (v(1) + 2 * v(2)) / 3;
        out[2] = (2 * v(3) + v(4)) / 3;
        out[3] = (v(4) + 2 * v(5)) / 3;
        out[4] = (v(6) + v(7)) / 2;
        out[5] = (v(8) + v(9)) / 2;
        out[6] = v(10);
        out[7] = v(11);
        out[8] = (v(12) + v(13)) / 2;
        out[9] = (v(14) + v(15)) / 2;
        out[10] = v(16);
        out[11] = v(17);
        out[12] = v(18);
        out[13] = v(19);
        for (int32_t b = 14; b < 18; ++b) out[b] = (v(2 * b - 8) + v(2 * b - 7)) / 2;
        out[18] = (v(28) + v(29) + v(30) + v(31)) / 4;
        out[19] = (v(32) + v(33)) / 2;
    }
}

int32_t grid_bands(int32_t mode) {
    static constexpr int32_t kBands[3] = {10, 20, 34};
    return kBands[mode % 3];
}

// The mixing matrix of one parameter band from its intensity difference
// and coherence indices (8.6.4.6.2): procedure A for icc_mode 0..2, B for
// 3..5.
void mixing_matrix(int32_t iid, bool fine_iid, int32_t icc, bool procedure_b, float* h) {
    // Held parameters may come from a frame of the other quantisation.
    const int32_t limit = fine_iid ? 15 : 7;
    iid = std::clamp(iid, -limit, limit);
    const double c = fine_iid ? kPsIidFine[iid + 15] : kPsIidNormal[iid + 7];
    const double rho = kPsIccRho[std::clamp(icc, 0, 7)];
    if (!procedure_b) {
        const double c1 = std::sqrt(2 / (1 + c * c));
        const double c2 = std::sqrt(2 * c * c / (1 + c * c));
        const double alpha = 0.5 * std::acos(rho);
        const double beta = alpha * (c1 - c2) / std::sqrt(2.0);
        h[0] = static_cast<float>(c2 * std::cos(beta + alpha));
        h[1] = static_cast<float>(c1 * std::cos(beta - alpha));
        h[2] = static_cast<float>(c2 * std::sin(beta + alpha));
        h[3] = static_cast<float>(c1 * std::sin(beta - alpha));
        return;
    }
    const double pi = std::acos(-1.0);
    const double r = std::max(rho, 0.05);
    double alpha = 0.5 * std::atan2(2 * c * r, c * c - 1);
    const double m = c + 1 / c;
    const double mu = std::sqrt(1 + (4 * r * r - 4) / (m * m));
    const double gamma = std::atan(std::sqrt((1 - mu) / (1 + mu)));
    if (alpha < 0) alpha += pi / 2;
    const double s2 = std::sqrt(2.0);
    h[0] = static_cast<float>(s2 * std::cos(alpha) * std::cos(gamma));
    h[1] = static_cast<float>(s2 * std::sin(alpha) * std::cos(gamma));
    h[2] = static_cast<float>(-s2 * std::sin(alpha) * std::sin(gamma));
    h[3] = static_cast<float>(s2 * std::cos(alpha) * std::sin(gamma));
}

// The smoothed phase of a band (8.6.4.6.3): the phases of the last two
// envelopes and this one, weighted 1/4, 1/2 and 1; history holds the last
// two indices and is updated.
void smoothed_phase(int32_t* history, int32_t index, float* re, float* im) {
    const double step = std::acos(-1.0) / 4;
    const int32_t h0 = (*history >> 3) & 7;
    const int32_t h1 = *history & 7;
    const double x =
        0.25 * std::cos(step * h0) + 0.5 * std::cos(step * h1) + std::cos(step * index);
    const double y =
        0.25 * std::sin(step * h0) + 0.5 * std::sin(step * h1) + std::sin(step * index);
    const double phase = std::atan2(y, x);
    *re = static_cast<float>(std::cos(phase));
    *im = static_cast<float>(std::sin(phase));
    *history = (h1 << 3) | (index & 7);
}

// The transient attenuation of the decorrelated signal (8.6.4.5.3), per
// parameter band and slot, from the mono signal's power: by slot, the
// parameter bands side by side (each band's recursion runs over the slots
// in order, and the bands are independent).
void transient_gains(const PsLayout& l, const int8_t* band_of, PsState* st) {
    const int32_t bands = l.parameter_bands;
    // The power of every parameter band and slot: each sums its bands in
    // order, the slots side by side.
    float energy[kPsMaxBands][kSbrSlots];
    for (int32_t n = 0; n < kSbrSlots; ++n) {
        const float* s_re = st->delay_re[kPsMaxDelay + n];
        const float* s_im = st->delay_im[kPsMaxDelay + n];
        for (int32_t k = 0; k < l.bands; ++k) {
            energy[k][n] = s_re[k] * s_re[k] + s_im[k] * s_im[k];
        }
    }
    float power[kPsMaxParameterBands][kSbrSlots] = {};
    for (int32_t k = 0; k < l.bands; ++k) {
        float* p = power[band_of[k]];
        for (int32_t n = 0; n < kSbrSlots; ++n) p[n] += energy[k][n];
    }
    float* peak_decay = st->peak_decay;
    float* power_smooth = st->power_smooth;
    float* peak_diff_smooth = st->peak_diff_smooth;
    for (int32_t n = 0; n < kSbrSlots; ++n) {
        float* gain = st->gain[n];
        for (int32_t i = 0; i < bands; ++i) {
            const float p = power[i][n];
            peak_decay[i] = std::max(kPeakDecay * peak_decay[i], p);
            power_smooth[i] += kSmooth * (p - power_smooth[i]);
            peak_diff_smooth[i] += kSmooth * (peak_decay[i] - p - peak_diff_smooth[i]);
            const float limit = kTransientImpact * peak_diff_smooth[i];
            gain[i] = limit > power_smooth[i] ? power_smooth[i] / limit : 1.0f;
        }
    }
}

// The decorrelated signal d of every band (8.6.4.5.2): the bands above the
// all-pass range delayed, those in it through the all-pass chain, slot by
// slot with the bands side by side.
void decorrelate(const PsTables& t, int32_t layout, PsState* st) {
    const PsLayout& l = kPsLayouts[layout];
    const int8_t* band_of = parameter_band(layout);
    const int32_t bands = l.allpass_bands;
    // Each link (Q z^-d - a) / (1 - a Q z^-d) as w(n) = x(n) + a Q w(n - d),
    // y(n) = Q w(n - d) - a w(n); its coefficients by band.
    float a[kPsAllpassLinks][kPsMaxAllpassBands];
    float q_re[kPsAllpassLinks][kPsMaxAllpassBands];
    float q_im[kPsAllpassLinks][kPsMaxAllpassBands];
    for (int32_t m = 0; m < kPsAllpassLinks; ++m) {
        for (int32_t k = 0; k < bands; ++k) {
            a[m][k] = kLinkCoefficient[m] * t.decay[layout][k];
            q_re[m][k] = t.q_re[layout][k][m];
            q_im[m][k] = t.q_im[layout][k][m];
        }
        std::memmove(st->allpass_re[m][0], st->allpass_re[m][kSbrSlots],
                     sizeof(st->allpass_re[m][0]) * kPsMaxAllpassDelay);
        std::memmove(st->allpass_im[m][0], st->allpass_im[m][kSbrSlots],
                     sizeof(st->allpass_im[m][0]) * kPsMaxAllpassDelay);
    }
    const float* phi_re = t.phi_re[layout];
    const float* phi_im = t.phi_im[layout];
    // Its rows at least three slots apart: a link's stores never meet its
    // loads.
    const primitives::PsAllpassFunction allpass = primitives::cpu_variants().ps_allpass;
    for (int32_t n = 0; n < kSbrSlots; ++n) {
        float g[kPsMaxBands];
        for (int32_t k = 0; k < l.bands; ++k) g[k] = st->gain[n][band_of[k]];
        float* d_re = st->d_re[n];
        float* d_im = st->d_im[n];
        // Above the all-pass bands, a delay of 14 slots, then of one.
        const float* long_re = st->delay_re[kPsMaxDelay + n - kLongDelay];
        const float* long_im = st->delay_im[kPsMaxDelay + n - kLongDelay];
        for (int32_t k = bands; k < l.short_delay_band; ++k) {
            d_re[k] = g[k] * long_re[k];
            d_im[k] = g[k] * long_im[k];
        }
        const float* short_re = st->delay_re[kPsMaxDelay + n - kShortDelay];
        const float* short_im = st->delay_im[kPsMaxDelay + n - kShortDelay];
        for (int32_t k = l.short_delay_band; k < l.bands; ++k) {
            d_re[k] = g[k] * short_re[k];
            d_im[k] = g[k] * short_im[k];
        }
        float xr[kPsMaxAllpassBands];
        float xi[kPsMaxAllpassBands];
        const float* in_re = st->delay_re[kPsMaxDelay + n - kAllpassInputDelay];
        const float* in_im = st->delay_im[kPsMaxDelay + n - kAllpassInputDelay];
        for (int32_t k = 0; k < bands; ++k) {
            xr[k] = in_re[k] * phi_re[k] - in_im[k] * phi_im[k];
            xi[k] = in_re[k] * phi_im[k] + in_im[k] * phi_re[k];
        }
        for (int32_t m = 0; m < kPsAllpassLinks; ++m) {
            allpass(st->allpass_re[m][kPsMaxAllpassDelay + n - kLinkDelay[m]],
                    st->allpass_im[m][kPsMaxAllpassDelay + n - kLinkDelay[m]],
                    st->allpass_re[m][kPsMaxAllpassDelay + n],
                    st->allpass_im[m][kPsMaxAllpassDelay + n], xr, xi, q_re[m], q_im[m], a[m],
                    bands);
        }
        for (int32_t k = 0; k < bands; ++k) {
            d_re[k] = g[k] * xr[k];
            d_im[k] = g[k] * xi[k];
        }
    }
}

}  // namespace

void ps_tables_init(PsTables* t) {
    std::memset(static_cast<void*>(t), 0, sizeof(*t));
    // The 20-band layout: QMF band 0 into six, bands 1 and 2 into two each.
    for (int32_t i = 0; i < 6; ++i) {
        t->hybrid_qmf_band[0][i] = 0;
        for (int32_t q : kJoined20[i]) {
            if (q >= 0) add_complex_band(t, 0, i, kPsHybrid8Band20, 8, q);
        }
    }
    // In an odd QMF band the low-pass half is the band's upper half.
    t->hybrid_qmf_band[0][6] = 1;
    t->hybrid_qmf_band[0][7] = 1;
    t->hybrid_qmf_band[0][8] = 2;
    t->hybrid_qmf_band[0][9] = 2;
    add_real_band(t, 6, 1);
    add_real_band(t, 7, 0);
    add_real_band(t, 8, 0);
    add_real_band(t, 9, 1);
    // The 34-band layout: 12, 8, 4, 4 and 4 sub-bands in their order.
    const struct {
        const float* prototype;
        int32_t bands;
    } k34[kPsHybridQmfBands] = {{kPsHybrid12Band34, 12},
                                {kPsHybrid8Band34, 8},
                                {kPsHybrid4Band34, 4},
                                {kPsHybrid4Band34, 4},
                                {kPsHybrid4Band34, 4}};
    int32_t i = 0;
    for (int32_t p = 0; p < kPsHybridQmfBands; ++p) {
        for (int32_t q = 0; q < k34[p].bands; ++q, ++i) {
            t->hybrid_qmf_band[1][i] = p;
            add_complex_band(t, 1, i, k34[p].prototype, k34[p].bands, q);
        }
    }
    const double pi = std::acos(-1.0);
    for (int32_t layout = 0; layout < 2; ++layout) {
        const PsLayout& l = kPsLayouts[layout];
        for (int32_t k = 0; k < l.allpass_bands; ++k) {
            const double f = centre(layout, k);
            t->phi_re[layout][k] = static_cast<float>(std::cos(-pi * kPhiFraction * f));
            t->phi_im[layout][k] = static_cast<float>(std::sin(-pi * kPhiFraction * f));
            for (int32_t m = 0; m < kPsAllpassLinks; ++m) {
                t->q_re[layout][k][m] = static_cast<float>(std::cos(-pi * kLinkFraction[m] * f));
                t->q_im[layout][k][m] = static_cast<float>(std::sin(-pi * kLinkFraction[m] * f));
            }
            const float decay = 1.0f - kDecaySlope * static_cast<float>(k - l.decay_cutoff);
            t->decay[layout][k] = std::clamp(decay, 0.0f, 1.0f);
        }
    }
}

void ps_hybrid_analysis(const PsTables& t, int32_t layout, int32_t band, const float* in_re,
                        const float* in_im, int32_t slots, float* out_re, float* out_im) {
    const float* hr = t.hybrid_re[layout][band];
    const float* hi = t.hybrid_im[layout][band];
    // out(n) = sum of h(j) in(n + 6 - j), j from 0 on; in[i] is slot i - 6.
    // The slots side by side, tap by tap.
    for (int32_t n = 0; n < slots; ++n) {
        out_re[n] = 0;
        out_im[n] = 0;
    }
    for (int32_t j = 0; j < kPsHybridTaps; ++j) {
        const float* xr = in_re + 12 - j;
        const float* xi = in_im + 12 - j;
        const float h_re = hr[j];
        const float h_im = hi[j];
        for (int32_t n = 0; n < slots; ++n) {
            out_re[n] += h_re * xr[n] - h_im * xi[n];
            out_im[n] += h_re * xi[n] + h_im * xr[n];
        }
    }
}

void ps_stereo(const PsTables& t, const PsData& ps, PsState* st, const float (*ahead_re)[kQmfBands],
               const float (*ahead_im)[kQmfBands], float (*re)[kQmfBands], float (*im)[kQmfBands],
               float (*right_re)[kQmfBands], float (*right_im)[kQmfBands]) {
    const int32_t layout =
        (ps.enable_iid && ps.iid_mode % 3 == 2) || (ps.enable_icc && ps.icc_mode % 3 == 2) ? 1 : 0;
    const PsLayout& l = kPsLayouts[layout];
    const int8_t* band_of = parameter_band(layout);
    bool restart = false;
    if (layout != st->layout) {
        // The bands change: the filters' memories and the mixing start over.
        std::memset(st->delay_re, 0, sizeof(st->delay_re));
        std::memset(st->delay_im, 0, sizeof(st->delay_im));
        std::memset(st->allpass_re, 0, sizeof(st->allpass_re));
        std::memset(st->allpass_im, 0, sizeof(st->allpass_im));
        std::memset(st->peak_decay, 0, sizeof(st->peak_decay));
        std::memset(st->power_smooth, 0, sizeof(st->power_smooth));
        std::memset(st->peak_diff_smooth, 0, sizeof(st->peak_diff_smooth));
        st->layout = layout;
        restart = true;
    }

    // The mono signal by band: the split QMF bands through the hybrid
    // filters (six slots of history and six ahead), the others as they are.
    for (int32_t p = 0; p < kPsHybridQmfBands; ++p) {
        float* xr = st->hybrid_in_re[p];
        float* xi = st->hybrid_in_im[p];
        std::memmove(xr, xr + kSbrSlots, sizeof(float) * 2 * kPsLookahead);
        std::memmove(xi, xi + kSbrSlots, sizeof(float) * 2 * kPsLookahead);
        for (int32_t s = kPsLookahead; s < kSbrSlots + kPsLookahead; ++s) {
            const bool ahead = s >= kSbrSlots;
            xr[s + kPsLookahead] = ahead ? ahead_re[s - kSbrSlots][p] : re[s][p];
            xi[s + kPsLookahead] = ahead ? ahead_im[s - kSbrSlots][p] : im[s][p];
        }
    }
    // This frame's slots follow the last kPsMaxDelay of the previous one.
    std::memmove(st->delay_re[0], st->delay_re[kSbrSlots], sizeof(st->delay_re[0]) * kPsMaxDelay);
    std::memmove(st->delay_im[0], st->delay_im[kSbrSlots], sizeof(st->delay_im[0]) * kPsMaxDelay);
    for (int32_t k = 0; k < l.hybrid_bands; ++k) {
        const int32_t p = t.hybrid_qmf_band[layout][k];
        float out_re[kSbrSlots];
        float out_im[kSbrSlots];
        ps_hybrid_analysis(t, layout, k, st->hybrid_in_re[p], st->hybrid_in_im[p], kSbrSlots,
                           out_re, out_im);
        for (int32_t n = 0; n < kSbrSlots; ++n) {
            st->delay_re[kPsMaxDelay + n][k] = out_re[n];
            st->delay_im[kPsMaxDelay + n][k] = out_im[n];
        }
    }
    const size_t unsplit = sizeof(float) * (l.bands - l.hybrid_bands);
    for (int32_t n = 0; n < kSbrSlots; ++n) {
        std::memcpy(st->delay_re[kPsMaxDelay + n] + l.hybrid_bands, re[n] + l.split_qmf_bands,
                    unsplit);
        std::memcpy(st->delay_im[kPsMaxDelay + n] + l.hybrid_bands, im[n] + l.split_qmf_bands,
                    unsplit);
    }
    transient_gains(l, band_of, st);
    decorrelate(t, layout, st);

    // The mixing, envelope by envelope, its matrix interpolated from the
    // previous envelope's over the slots up to the envelope's border.
    for (int32_t n = 0; n < kSbrSlots; ++n) {
        std::fill_n(re[n], l.split_qmf_bands, 0.0f);
        std::fill_n(im[n], l.split_qmf_bands, 0.0f);
        std::fill_n(right_re[n], l.split_qmf_bands, 0.0f);
        std::fill_n(right_im[n], l.split_qmf_bands, 0.0f);
    }
    const primitives::PsMixFunction mix = primitives::cpu_variants().ps_mix;
    const int32_t iid_grid = grid_bands(ps.iid_mode);
    const bool fine = ps.iid_mode >= 3;
    const bool procedure_b = ps.icc_mode >= 3;
    for (int32_t e = 0; e < ps.num_env; ++e) {
        int32_t iid[kPsMaxParameterBands];
        int32_t icc[kPsMaxParameterBands];
        map_parameters(ps.iid_par[e], ps.nr_iid_par,
                       ps.nr_iid_par ? ps.nr_iid_par : l.parameter_bands, l.parameter_bands, iid);
        map_parameters(ps.icc_par[e], ps.nr_icc_par,
                       ps.nr_icc_par ? ps.nr_icc_par : l.parameter_bands, l.parameter_bands, icc);
        float h_re[4][kPsMaxParameterBands];
        float h_im[4][kPsMaxParameterBands] = {};
        for (int32_t b = 0; b < l.parameter_bands; ++b) {
            float h[4];
            mixing_matrix(iid[b], fine, icc[b], procedure_b, h);
            for (int32_t i = 0; i < 4; ++i) h_re[i][b] = h[i];
        }
        if (ps.enable_ipdopd) {
            int32_t ipd[kPsMaxParameterBands];
            int32_t opd[kPsMaxParameterBands];
            map_parameters(ps.ipd_par[e], ps.nr_ipdopd_par, iid_grid, l.parameter_bands, ipd);
            map_parameters(ps.opd_par[e], ps.nr_ipdopd_par, iid_grid, l.parameter_bands, opd);
            for (int32_t b = 0; b < l.ipd_bands; ++b) {
                float opd_re, opd_im, ipd_re, ipd_im;
                smoothed_phase(&st->opd_history[b], opd[b], &opd_re, &opd_im);
                smoothed_phase(&st->ipd_history[b], ipd[b], &ipd_re, &ipd_im);
                // h11 and h21 turn by the OPD, h12 and h22 by OPD - IPD.
                const float adj_re = opd_re * ipd_re + opd_im * ipd_im;
                const float adj_im = opd_im * ipd_re - opd_re * ipd_im;
                const float rot_re[4] = {opd_re, adj_re, opd_re, adj_re};
                const float rot_im[4] = {opd_im, adj_im, opd_im, adj_im};
                for (int32_t i = 0; i < 4; ++i) {
                    h_im[i][b] = h_re[i][b] * rot_im[i];
                    h_re[i][b] *= rot_re[i];
                }
            }
        }
        if (restart) {
            std::memcpy(st->h_re, h_re, sizeof(h_re));
            std::memcpy(st->h_im, h_im, sizeof(h_im));
            restart = false;
        }
        const int32_t start = ps.border_position[e];
        const int32_t stop = ps.border_position[e + 1];
        const float width = 1.0f / static_cast<float>(stop - start);
        // Each band's matrix at the envelope's start and its step per slot:
        // the real parts of h11, h12, h21, h22, then their imaginary parts.
        float g[8][kPsMaxBands];
        float step[8][kPsMaxBands];
        for (int32_t k = 0; k < l.bands; ++k) {
            const int32_t b = band_of[k];
            // A band of negative frequencies turns the other way.
            const float sign = ps.enable_ipdopd && centre(layout, k) < 0 ? -1.0f : 1.0f;
            for (int32_t i = 0; i < 4; ++i) {
                g[i][k] = st->h_re[i][b];
                g[4 + i][k] = sign * st->h_im[i][b];
                step[i][k] = (h_re[i][b] - g[i][k]) * width;
                step[4 + i][k] = (sign * h_im[i][b] - g[4 + i][k]) * width;
            }
        }
        // Slot by slot, the bands side by side, then into the QMF rows: the
        // hybrid synthesis sums a split QMF band's sub-bands in order.
        for (int32_t n = start + 1; n <= stop; ++n) {
            const float f = static_cast<float>(n - start);
            float out[4][kPsMaxBands];
            mix(g[0], step[0], f, st->delay_re[kPsMaxDelay + n], st->delay_im[kPsMaxDelay + n],
                st->d_re[n], st->d_im[n], out[0], l.bands, kPsMaxBands);
            const float* out_lr = out[0];
            const float* out_li = out[1];
            const float* out_rr = out[2];
            const float* out_ri = out[3];
            for (int32_t k = 0; k < l.hybrid_bands; ++k) {
                const int32_t p = t.hybrid_qmf_band[layout][k];
                re[n][p] += out_lr[k];
                im[n][p] += out_li[k];
                right_re[n][p] += out_rr[k];
                right_im[n][p] += out_ri[k];
            }
            const size_t bytes = sizeof(float) * (l.bands - l.hybrid_bands);
            std::memcpy(re[n] + l.split_qmf_bands, out_lr + l.hybrid_bands, bytes);
            std::memcpy(im[n] + l.split_qmf_bands, out_li + l.hybrid_bands, bytes);
            std::memcpy(right_re[n] + l.split_qmf_bands, out_rr + l.hybrid_bands, bytes);
            std::memcpy(right_im[n] + l.split_qmf_bands, out_ri + l.hybrid_bands, bytes);
        }
        std::memcpy(st->h_re, h_re, sizeof(h_re));
        std::memcpy(st->h_im, h_im, sizeof(h_im));
    }
}

}  // namespace vellaac
