/*
 * Turns a channel's parsed indices into linear energies in two steps. First sbr_decode_deltas
 * rewrites the deltas in place as absolute indices, reading and then replacing the channel's
 * history. One of the two dequantisers then raises two to those indices. The dequantisers check no
 * range, so they depend on the first step having returned true. A coupled pair has each channel
 * decoded against its own history before both are dequantised together.
 */
#include "synthesis/sbr/sbr_envelope.h"

#include <cmath>
#include <cstring>

namespace vellaac {
namespace {

// Noise index 6 is a ratio of 1, index 0 is 64 and the highest accepted, 30, is 2^-24.
constexpr int32_t kNoiseFloorOffset = 6;
// Indices beyond these give energies beyond float's range: no encoder sends
// them.  The envelope's bound is that of 1.5 dB steps (amp_res 0); in steps
// of 3 dB (amp_res 1) the same levels end at half the index.
constexpr int32_t kMaxEnvelopeIndex = 127;
constexpr int32_t kMaxNoiseIndex = 30;

const int32_t* band_table(const SbrFrequencyTables& t, int32_t freq_res) {
    return freq_res ? t.f_high : t.f_low;
}

}  // namespace

// Needs at least one envelope and one noise floor, as the last of each is copied to the history. A
// failed frame still replaces the history and clears lost, so the return value alone reports the
// failure.
bool sbr_decode_deltas(const SbrFrequencyTables& t, bool balance, SbrChannelData* d,
                       SbrEnvelopeHistory* h) {
    const int32_t step = balance ? 2 : 1;
    const int32_t max_env = kMaxEnvelopeIndex >> (d->amp_res ? 1 : 0);
    // Only the first envelope and noise floor look back to the history.
    bool ok = !h->lost || (!d->df_env[0] && !d->df_noise[0]);
    for (int32_t e = 0; e < d->num_env; ++e) {
        const int32_t res = d->freq_res[e];
        const int32_t bands = res ? t.n_high : t.n_low;
        int32_t* env = d->env[e];
        for (int32_t b = 0; b < bands; ++b) env[b] *= step;
        if (!d->df_env[e]) {
            // A running sum from an absolute start value: 10, -2, 3 becomes 10, 8, 11.
            for (int32_t b = 1; b < bands; ++b) env[b] += env[b - 1];
        } else {
            // Envelope e - 1 already holds absolute indices here, which is why envelopes are
            // decoded in order.
            const int32_t* prev = e > 0 ? d->env[e - 1] : h->env;
            const int32_t prev_res = e > 0 ? d->freq_res[e - 1] : h->freq_res;
            for (int32_t b = 0; b < bands; ++b) {
                int32_t from = b;
                if (res != prev_res) {
                    // The band of the previous resolution that holds this
                    // band's start.
                    const int32_t start = band_table(t, res)[b];
                    const int32_t* prev_table = band_table(t, prev_res);
                    const int32_t prev_bands = prev_res ? t.n_high : t.n_low;
                    // With f_high 10, 12, 14, 16 and f_low 10, 12, 16, high band 2 starts at 14
                    // and takes low band 1; going the other way, low band 1 starts at 12 and takes
                    // high band 1.
                    from = 0;
                    while (from + 1 < prev_bands && prev_table[from + 1] <= start) ++from;
                }
                env[b] += prev[from];
            }
        }
        for (int32_t b = 0; b < bands; ++b) {
            if (env[b] < 0 || env[b] > max_env) ok = false;
        }
    }
    for (int32_t n = 0; n < d->num_noise; ++n) {
        int32_t* noise = d->noise[n];
        const int32_t* prev = n > 0 ? d->noise[n - 1] : h->noise;
        for (int32_t b = 0; b < t.n_q; ++b) {
            noise[b] = noise[b] * step + (d->df_noise[n] ? prev[b] : b > 0 ? noise[b - 1] : 0);
            if (noise[b] < 0 || noise[b] > kMaxNoiseIndex) ok = false;
        }
    }
    const int32_t last = d->num_env - 1;
    // The whole row is copied, whatever the band count; freq_res, stored next, tells the following
    // frame how to read it.
    std::memcpy(h->env, d->env[last], sizeof(h->env));
    h->freq_res = d->freq_res[last];
    std::memcpy(h->noise, d->noise[d->num_noise - 1], sizeof(h->noise));
    h->lost = 0;
    return ok;
}

void sbr_dequantize(const SbrFrequencyTables& t, const SbrChannelData& d, SbrEnergies* out) {
    // Index 10 gives 2^11 in half steps and 2^16 in whole ones.
    const float a = d.amp_res ? 1.0f : 0.5f;
    for (int32_t e = 0; e < d.num_env; ++e) {
        const int32_t bands = d.freq_res[e] ? t.n_high : t.n_low;
        for (int32_t b = 0; b < bands; ++b) {
            out->env[e][b] = std::exp2(6.0f + a * static_cast<float>(d.env[e][b]));
        }
    }
    for (int32_t n = 0; n < d.num_noise; ++n) {
        for (int32_t b = 0; b < t.n_q; ++b) {
            out->noise[n][b] = std::exp2(static_cast<float>(kNoiseFloorOffset - d.noise[n][b]));
        }
    }
}

// The grid, resolution and amp_res are read from d0 alone, so d1 has to share them.
void sbr_dequantize_coupled(const SbrFrequencyTables& t, const SbrChannelData& d0,
                            const SbrChannelData& d1, SbrEnergies* out0, SbrEnergies* out1) {
    const float a = d0.amp_res ? 1.0f : 0.5f;
    const int32_t pan = d0.amp_res ? 12 : 24;
    for (int32_t e = 0; e < d0.num_env; ++e) {
        const int32_t bands = d0.freq_res[e] ? t.n_high : t.n_low;
        for (int32_t b = 0; b < bands; ++b) {
            // The exponent starts at 7, not 6, because the level is shared out: at the centre
            // balance ratio is 1 and each channel gets half, the same as an uncoupled index. With
            // amp_res 1, a balance of 10 gives ratio 4, so out0 takes a fifth and out1 four
            // fifths.
            const float level = std::exp2(7.0f + a * static_cast<float>(d0.env[e][b]));
            const float ratio = std::exp2(a * static_cast<float>(pan - d1.env[e][b]));
            out0->env[e][b] = level / (1.0f + ratio);
            out1->env[e][b] = level * ratio / (1.0f + ratio);
        }
    }
    for (int32_t n = 0; n < d0.num_noise; ++n) {
        for (int32_t b = 0; b < t.n_q; ++b) {
            const float level =
                std::exp2(static_cast<float>(kNoiseFloorOffset - d0.noise[n][b] + 1));
            const float ratio = std::exp2(static_cast<float>(12 - d1.noise[n][b]));
            out0->noise[n][b] = level / (1.0f + ratio);
            out1->noise[n][b] = level * ratio / (1.0f + ratio);
        }
    }
}

}  // namespace vellaac
