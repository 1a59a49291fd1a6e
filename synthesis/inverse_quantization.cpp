#include "synthesis/inverse_quantization.h"

#include "primitives/vector.h"

namespace vellaac {

namespace {

constexpr int kScaleFactorOffset = 100;

}  // namespace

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
        if (end < kFrameLength) {
            const int32_t tail[2] = {end, kFrameLength};
            const float unscaled = 1.0f;
            vellaac::primitives::pow43_scaled_bands(channel->quant, spectrum, tail, &unscaled, 1);
        }
        return;
    }

    // Short windows arrive grouped and band-interleaved: within a group, band
    // by band, each band holding the group's windows in turn.  Each band is
    // scaled straight into its window's place; bands from max_sfb up keep
    // their unscaled power (1.0 changes no value).
    const int32_t bands = rate.num_swb_short;
    int w0 = 0;
    for (int g = 0; g < channel->num_window_groups; ++g) {
        if (max_sfb > 0) ippsCalcSF_16s32f(channel->sf[g], kScaleFactorOffset, gain, max_sfb);
        for (int b = max_sfb; b < bands; ++b) gain[b] = 1.0f;
        const int32_t windows = channel->window_group_length[g];
        vellaac::primitives::pow43_scaled_group(channel->quant + 128 * w0, spectrum + 128 * w0,
                                                rate.swb_offset_short, gain, bands, windows);
        w0 += windows;
    }
}

}  // namespace vellaac
