#include "synthesis/inverse_quantization.h"

#include "primitives/vector.h"

namespace {

constexpr int kScaleFactorOffset = 100;

}  // namespace

namespace vellaac::synthesis {

void inverse_quantize(const ChannelStream& channel_stream, const RateTables& rate,
                      float* spectrum) {
    const ChannelStream* channel = &channel_stream;
    const int32_t max_sfb = channel->ics.max_sfb;
    alignas(32) float gain[kMaxBands];

    if (channel->long_window) {
        ippsPow43_16s32f(channel->quant, spectrum, 1024);
        if (max_sfb > 0) {
            ippsCalcSF_16s32f(channel->sf[0], kScaleFactorOffset, gain, max_sfb);
            ippsApplySF_32f_I(spectrum, gain, rate.swb_offset_long, max_sfb);
        }
        return;
    }

    // Short windows arrive grouped and band-interleaved: within a group, band
    // by band, each band holding the group's windows in turn.  Scale in that
    // order, then deinterleave.
    alignas(32) float scratch[1024];
    ippsPow43_16s32f(channel->quant, scratch, 1024);
    const int32_t* swb = rate.swb_offset_short;
    int32_t offsets[17];
    int w0 = 0;
    for (int g = 0; g < channel->num_window_groups; ++g) {
        const int32_t windows = channel->window_group_length[g];
        if (max_sfb > 0) {
            for (int b = 0; b <= max_sfb; ++b) offsets[b] = windows * swb[b];
            ippsCalcSF_16s32f(channel->sf[g], kScaleFactorOffset, gain, max_sfb);
            ippsApplySF_32f_I(scratch + 128 * w0, gain, offsets, max_sfb);
        }
        w0 += windows;
    }

    const float* source = scratch;
    w0 = 0;
    for (int g = 0; g < channel->num_window_groups; ++g) {
        const int32_t windows = channel->window_group_length[g];
        for (int b = 0; b < rate.num_swb_short; ++b) {
            const int32_t width = swb[b + 1] - swb[b];
            for (int j = 0; j < windows; ++j) {
                ippsCopy_32f(source, spectrum + 128 * (w0 + j) + swb[b], width);
                source += width;
            }
        }
        w0 += windows;
    }
}

}  // namespace vellaac::synthesis
