#include "synthesis/inverse_quantization.h"

#include "primitives/vector.h"

namespace {

constexpr int kScaleFactorOffset = 100;

// Bands of a zero section hold no value unless a pulse landed there, and
// their scale factor is 0, so their product is +0 exactly.
bool zero_band(const ChannelStream* channel, int g, int b, bool pulses) {
    return !pulses && channel->sfb_cb[g][b] == ZERO_HCB;
}

}  // namespace

// The values are those of the plain sequence -- 4/3 power of every line, then
// the band's gain -- computed in one pass and only where something is coded:
// lines past the last band are 0 unless a pulse put a value there, and then
// keep their unscaled power as before.
void inverse_quantize(AacDecoderState* state, const ChannelStream* channel) {
    using vellaac_primitives::Pow43Scaled;
    float* spectrum = state->spectrum[state->channel_count];
    const int32_t max_sfb = channel->ics.max_sfb;
    const bool pulses = channel->pulse_data_present && channel->long_window;
    alignas(32) float gain[kMaxBands];

    if (channel->long_window) {
        const int32_t* swb = state->swb_offset_long;
        int32_t end = 0;
        if (max_sfb > 0) {
            ippsCalcSF_16s32f(channel->sf[0], kScaleFactorOffset, gain, max_sfb);
            for (int b = 0; b < max_sfb; ++b) {
                const int32_t start = swb[b] < end ? end : swb[b];
                const int32_t width = swb[b + 1] - start;
                if (width <= 0) continue;
                if (zero_band(channel, 0, b, pulses)) {
                    ippsZero_32f(spectrum + start, width);
                } else {
                    Pow43Scaled(channel->quant + start, spectrum + start, width, gain[b]);
                }
                end = swb[b + 1];
            }
        }
        if (end < 1024) {
            if (pulses) {
                ippsPow43_16s32f(channel->quant + end, spectrum + end, 1024 - end);
            } else {
                ippsZero_32f(spectrum + end, 1024 - end);
            }
        }
        return;
    }

    // Short windows arrive grouped and band-interleaved: within a group, band
    // by band, each band holding the group's windows in turn.  Each band is
    // scaled straight into its window's place.
    const int32_t* swb = state->swb_offset_short;
    const int32_t top = max_sfb > 0 ? swb[max_sfb] : 0;
    const int16_t* source = channel->quant;
    int w0 = 0;
    for (int g = 0; g < channel->num_window_groups; ++g) {
        const int32_t windows = channel->window_group_length[g];
        if (max_sfb > 0) {
            ippsCalcSF_16s32f(channel->sf[g], kScaleFactorOffset, gain, max_sfb);
            for (int b = 0; b < max_sfb; ++b) {
                const int32_t width = swb[b + 1] - swb[b];
                for (int j = 0; j < windows; ++j) {
                    float* dst = spectrum + 128 * (w0 + j) + swb[b];
                    if (zero_band(channel, g, b, false)) {
                        ippsZero_32f(dst, width);
                    } else {
                        Pow43Scaled(source, dst, width, gain[b]);
                    }
                    source += width;
                }
            }
        }
        for (int j = 0; j < windows; ++j) {
            ippsZero_32f(spectrum + 128 * (w0 + j) + top, 128 - top);
        }
        source = channel->quant + 128 * (w0 + windows);
        w0 += windows;
    }
}
