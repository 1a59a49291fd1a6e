#include "synthesis/inverse_quantization.h"

#include "primitives/vector.h"

namespace {

constexpr int kScaleFactorOffset = 100;

bool all_zero(const int16_t* q, int32_t n) {
    int32_t any = 0;
    for (int32_t i = 0; i < n; ++i) any |= q[i];
    return any == 0;
}

// Lines of one band: the 4/3 power times gain.
void dequantise_band(const int16_t* q, float* out, int32_t n, float gain) {
    if (n > 0) vellaac::primitives::pow43_scaled(q, out, n, gain);
}

}  // namespace

namespace vellaac::synthesis {

// The values are those of the plain sequence -- 4/3 power of every line, then
// the band's gain below max_sfb -- computed in one pass per band.
void inverse_quantize(const ChannelStream& channel_stream, const RateTables& rate,
                      float* spectrum) {
    const ChannelStream* channel = &channel_stream;
    const int32_t max_sfb = channel->ics.max_sfb;
    alignas(32) float gain[kMaxBands];

    if (channel->long_window) {
        const int32_t* swb = rate.swb_offset_long;
        int32_t end = 0;
        if (max_sfb > 0) {
            ippsCalcSF_16s32f(channel->sf[0], kScaleFactorOffset, gain, max_sfb);
            vellaac::primitives::pow43_scaled_bands(channel->quant, spectrum, swb, gain, max_sfb);
            end = swb[max_sfb];
        }
        // Lines above the last band keep their unscaled power (1.0 changes
        // no value).
        if (end < 1024) {
            const int32_t tail[2] = {end, 1024};
            const float unscaled = 1.0f;
            vellaac::primitives::pow43_scaled_bands(channel->quant, spectrum, tail, &unscaled, 1);
        }
        return;
    }

    // Short windows arrive grouped and band-interleaved: within a group, band
    // by band, each band holding the group's windows in turn.  Each band is
    // scaled straight into its window's place; bands from max_sfb up keep
    // their unscaled power.
    const int32_t* swb = rate.swb_offset_short;
    const int16_t* source = channel->quant;
    int w0 = 0;
    for (int g = 0; g < channel->num_window_groups; ++g) {
        const int32_t windows = channel->window_group_length[g];
        if (max_sfb > 0) ippsCalcSF_16s32f(channel->sf[g], kScaleFactorOffset, gain, max_sfb);
        for (int b = 0; b < rate.num_swb_short; ++b) {
            const int32_t width = swb[b + 1] - swb[b];
            const float band_gain = b < max_sfb ? gain[b] : 1.0f;
            if (b >= max_sfb && all_zero(source, windows * (128 - swb[b]))) {
                // The rest of the group holds no value.
                for (int j = 0; j < windows; ++j) {
                    ippsZero_32f(spectrum + 128 * (w0 + j) + swb[b], 128 - swb[b]);
                }
                break;
            }
            for (int j = 0; j < windows; ++j) {
                dequantise_band(source, spectrum + 128 * (w0 + j) + swb[b], width, band_gain);
                source += width;
            }
        }
        source = channel->quant + 128 * (w0 + windows);
        w0 += windows;
    }
}

}  // namespace vellaac::synthesis
