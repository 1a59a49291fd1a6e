#include "synthesis/sbr/sbr_hf_adjustment.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "primitives/cpu_variants.h"
#include "synthesis/sbr/sbr_tables.h"

namespace vellaac {
namespace {

constexpr float kEpsilon = 1e-12f;
constexpr float kMaxGain = 1e5f;
constexpr float kMaxBoost = 1.584893192f;

// One envelope's values by band m - kx, in the energy domain.
struct EnvelopeGains {
    float gain[kSbrMaxBands];
    float noise[kSbrMaxBands];
    float sine[kSbrMaxBands];
};

void envelope_gains(const SbrFrequencyTables& t, const SbrHeader& h, const SbrChannelData& d,
                    const SbrEnergies& energies, const SbrSubbands& s, int32_t e,
                    const int32_t* sine_index, bool noise_allowed, EnvelopeGains* out) {
    const int32_t kx = t.kx;
    const int32_t m_count = t.m;
    const int32_t* table = d.freq_res[e] ? t.f_high : t.f_low;
    const int32_t bands = d.freq_res[e] ? t.n_high : t.n_low;
    const int32_t first = kSbrAdjustOffset + 2 * d.t_env[e];
    const int32_t end = kSbrAdjustOffset + 2 * d.t_env[e + 1];
    const float slots = static_cast<float>(end - first);
    int32_t q_env = 0;
    while (q_env + 1 < d.num_noise && d.t_noise[q_env + 1] <= d.t_env[e]) ++q_env;

    float orig[kSbrMaxBands];
    float curr[kSbrMaxBands];
    float noise_ratio[kSbrMaxBands];
    int32_t sine_mapped[kSbrMaxBands];
    // The energy of every band over the envelope's slots, the bands summed
    // side by side, each in the order of its slots.
    float energies_by_band[kSbrMaxBands] = {};
    primitives::cpu_variants().sbr_energies(s.high_re[0], s.high_im[0], first, end, kx, m_count,
                                            energies_by_band);
    int32_t q = 0;
    for (int32_t b = 0; b < bands; ++b) {
        const int32_t lo = table[b] - kx;
        const int32_t hi = table[b + 1] - kx;
        int32_t sine_in_band = 0;
        for (int32_t m = lo; m < hi; ++m) sine_in_band |= sine_index[m];
        float band_energy = 0;
        for (int32_t m = lo; m < hi; ++m) {
            const float energy = energies_by_band[m];
            curr[m] = energy / slots;
            band_energy += energy;
            orig[m] = energies.env[e][b];
            sine_mapped[m] = sine_in_band;
            while (q + 1 < t.n_q && t.f_noise[q + 1] <= m + kx) ++q;
            noise_ratio[m] = energies.noise[q_env][q];
        }
        if (!h.bs_interpol_freq) {
            const float mean = band_energy / (slots * static_cast<float>(hi - lo));
            for (int32_t m = lo; m < hi; ++m) curr[m] = mean;
        }
    }
    for (int32_t m = 0; m < m_count; ++m) {
        const float nq = noise_ratio[m];
        out->noise[m] = noise_allowed ? orig[m] * nq / (1 + nq) : 0;
        out->sine[m] = sine_index[m] ? orig[m] / (1 + nq) : 0;
        if (sine_mapped[m]) {
            out->gain[m] = orig[m] / (1 + curr[m]) * nq / (1 + nq);
        } else {
            out->gain[m] = orig[m] / ((1 + curr[m]) * (noise_allowed ? 1 + nq : 1.0f));
        }
    }
    // The limiter, then the boost that restores the band's energy.
    // The limiter's gains and bounds are amplitudes: squared here, where
    // everything is an energy.
    const float limiter_gain =
        kSbrLimiterGain[h.bs_limiter_gains & 3] * kSbrLimiterGain[h.bs_limiter_gains & 3];
    for (int32_t b = 0; b < t.n_limiter; ++b) {
        const int32_t lo = t.f_limiter[b] - kx;
        const int32_t hi = t.f_limiter[b + 1] - kx;
        float sum_orig = 0;
        float sum_curr = 0;
        for (int32_t m = lo; m < hi; ++m) {
            sum_orig += orig[m];
            sum_curr += curr[m];
        }
        const float max_gain = std::min(
            kMaxGain * kMaxGain, limiter_gain * (kEpsilon + sum_orig) / (kEpsilon + sum_curr));
        float sum_adjusted = 0;
        for (int32_t m = lo; m < hi; ++m) {
            if (out->gain[m] > max_gain) {
                out->noise[m] *= max_gain / out->gain[m];
                out->gain[m] = max_gain;
            }
            sum_adjusted += curr[m] * out->gain[m];
            if (out->sine[m] != 0) {
                sum_adjusted += out->sine[m];
            } else if (noise_allowed) {
                sum_adjusted += out->noise[m];
            }
        }
        const float boost =
            std::min(kMaxBoost * kMaxBoost, (kEpsilon + sum_orig) / (kEpsilon + sum_adjusted));
        for (int32_t m = lo; m < hi; ++m) {
            out->gain[m] = std::sqrt(out->gain[m] * boost);
            out->noise[m] = std::sqrt(out->noise[m] * boost);
            out->sine[m] = std::sqrt(out->sine[m] * boost);
        }
    }
}

}  // namespace

void sbr_hf_adjustment(const SbrFrequencyTables& t, const SbrHeader& h, const SbrChannelData& d,
                       const SbrEnergies& energies, SbrAdjustState* state, SbrSubbands* s) {
    const int32_t kx = t.kx;
    const int32_t m_count = t.m;
    const int32_t transient_prev = state->transient_at_end ? 0 : -1;
    const primitives::SbrAdjustRowFunction adjust_row = primitives::cpu_variants().sbr_adjust_row;
    const bool smoothing = h.bs_smoothing_mode == 0;

    // Sinusoids by QMF band: in the middle of each high resolution band
    // that asks for one, from the transient envelope on unless one was
    // already there at the end of the previous frame.
    int32_t sine_new[kSbrMaxBands] = {};
    for (int32_t b = 0; b < t.n_high; ++b) {
        if (d.add_harmonic[b]) sine_new[((t.f_high[b] + t.f_high[b + 1]) >> 1) - kx] = 1;
    }
    int32_t sine_index[kSbrMaxBands] = {};

    for (int32_t e = 0; e < d.num_env; ++e) {
        for (int32_t m = 0; m < m_count; ++m) {
            sine_index[m] =
                sine_new[m] && (e >= d.transient_env || state->sine_present[m + kx]) ? 1 : 0;
        }
        const bool transient = e == d.transient_env || e == transient_prev;
        EnvelopeGains g;
        envelope_gains(t, h, d, energies, *s, e, sine_index, !transient, &g);
        // Where the envelope adds noise (no sinusoid, no transient), and the
        // sinusoids' imaginary amplitudes, whose sign alternates from band
        // to band.
        float noise_mask[kSbrMaxBands];
        float sine_im[kSbrMaxBands];
        for (int32_t m = 0; m < m_count; ++m) {
            noise_mask[m] = g.sine[m] != 0 || transient ? 0.0f : 1.0f;
            sine_im[m] = ((m + kx) & 1) ? -g.sine[m] : g.sine[m];
        }
        if (!state->history_valid) {
            for (int32_t i = 0; i < 4; ++i) {
                std::memcpy(state->gain_history[i], g.gain, sizeof(g.gain));
                std::memcpy(state->noise_history[i], g.noise, sizeof(g.noise));
            }
            state->history_valid = 1;
        }
        const int32_t first = kSbrAdjustOffset + 2 * d.t_env[e];
        const int32_t end = kSbrAdjustOffset + 2 * d.t_env[e + 1];
        for (int32_t l = first; l < end; ++l) {
            // The history holds the four slots before this one; h[0] is the
            // oldest.  Only the bands of the current tables are read: a
            // change of tables clears the history.
            const int32_t oldest = state->history_start;
            const float* gh[4];
            const float* nh[4];
            for (int32_t i = 0; i < 4; ++i) {
                gh[i] = state->gain_history[(oldest + i) & 3];
                nh[i] = state->noise_history[(oldest + i) & 3];
            }
            float gain[kSbrMaxBands];
            float noise[kSbrMaxBands];
            if (smoothing && !transient) {
                const float* h_smooth = kSbrSmoothingFilter;
                for (int32_t m = 0; m < m_count; ++m) {
                    gain[m] = g.gain[m] * h_smooth[0] + gh[3][m] * h_smooth[1] +
                              gh[2][m] * h_smooth[2] + gh[1][m] * h_smooth[3] +
                              gh[0][m] * h_smooth[4];
                    noise[m] = g.noise[m] * h_smooth[0] + nh[3][m] * h_smooth[1] +
                               nh[2][m] * h_smooth[2] + nh[1][m] * h_smooth[3] +
                               nh[0][m] * h_smooth[4];
                }
            } else {
                std::memcpy(gain, g.gain, sizeof(float) * m_count);
                std::memcpy(noise, g.noise, sizeof(float) * m_count);
            }
            // This slot's gains replace the oldest.
            std::memcpy(state->gain_history[oldest], g.gain, sizeof(float) * m_count);
            std::memcpy(state->noise_history[oldest], g.noise, sizeof(float) * m_count);
            state->history_start = (oldest + 1) & 3;

            const int32_t sine = state->sine_index;
            // phi(sine): 1, j, -1, -j; the imaginary part alternates in sign
            // from band to band.
            const float sine_re = sine == 0 ? 1.0f : sine == 2 ? -1.0f : 0.0f;
            const float sine_phase_im = sine == 1 ? 1.0f : sine == 3 ? -1.0f : 0.0f;
            // Band m takes noise entry noise_index + 1 + m (modulo 512), and
            // adds its sinusoid, else its noise outside transients: one of
            // the two terms is zero.
            const int32_t start = (state->noise_index + 1) & 511;
            const primitives::SbrRowTerms terms{
                gain,   noise,   noise_mask, kSbrNoiseRe + start, kSbrNoiseIm + start,
                g.sine, sine_im, sine_re,    sine_phase_im};
            adjust_row(s->high_re[l] + kx, s->high_im[l] + kx, terms, m_count);
            state->noise_index = (state->noise_index + m_count) & 511;
            state->sine_index = (sine + 1) & 3;
        }
    }
    std::memset(state->sine_present, 0, sizeof(state->sine_present));
    for (int32_t m = 0; m < m_count; ++m) state->sine_present[m + kx] = sine_index[m];
    state->transient_at_end = d.transient_env == d.num_env ? 1 : 0;
}

}  // namespace vellaac
