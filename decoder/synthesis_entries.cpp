/*
 * Binds the synthesis stages to the decoder state: small helpers pick the frame's channels and
 * bundle its tables, and each entry passes them to the stage overload of the same name, told apart
 * by its arguments. Inverse quantisation fills the spectrum rows, the middle stages work on those
 * rows, and the filterbank takes them to time_buffer.
 */
#include "decoder/synthesis_entries.h"

#include "synthesis/inverse_quantization.h"
#include "synthesis/noise_substitution.h"
#include "synthesis/stereo.h"
#include "synthesis/tns_filter.h"

namespace vellaac {

const ChannelStream* aac_decoder_frame_channel(const AacDecoderState* state, int c) {
    // The pair is tested first, so it wins if both flags are set.
    if (state->cpe_present) return c == 0 || c == 1 ? &state->cpe[c] : nullptr;
    if (state->sce_present) return c == 0 ? &state->sce : nullptr;
    return nullptr;
}

RateTables aac_decoder_rate_tables(const AacDecoderState* state) {
    return RateTables{state->swb_offset_long,    state->swb_offset_short,
                      state->num_swb_long,       state->num_swb_short,
                      state->tns_max_bands_long, state->tns_max_bands_short};
}

FilterbankTables aac_decoder_filterbank_tables(AacDecoderState* state) {
    return FilterbankTables{state->sine_long_window, state->sine_short_window,
                            state->kbd_long_window,  state->kbd_short_window,
                            state->mdct_long,        state->mdct_short,
                            state->mdct_work};
}

StereoMask aac_decoder_stereo_mask(const AacDecoderState* state) {
    return StereoMask{state->ms_mask_present, state->ms_used};
}

void inverse_quantize(AacDecoderState* state, const ChannelStream* channel) {
    // Here channel_count is the row to fill, 0 or 1, whereas filterbank reads it as a number of
    // channels: it must be 1 for a pair's second channel and 2 by the time both are transformed.
    const int32_t c = state->channel_count;
    if (c < 0 || c > 1) return;
    inverse_quantize(*channel, aac_decoder_rate_tables(state), state->spectrum[c]);
}

void noise_substitution(AacDecoderState* state) {
    const ChannelStream* first = aac_decoder_frame_channel(state, 0);
    if (first == nullptr) return;
    // After a single channel element the second channel is null, though row 1 is still passed.
    noise_substitution(*first, aac_decoder_frame_channel(state, 1), aac_decoder_stereo_mask(state),
                       state->spectrum[0], state->spectrum[1], &state->noise_generator);
}

void ms_stereo(AacDecoderState* state) {
    if (!state->cpe_present) return;
    ms_stereo(state->cpe[0], state->cpe[1], aac_decoder_stereo_mask(state), state->spectrum[0],
              state->spectrum[1]);
}

void intensity_stereo(AacDecoderState* state) {
    if (!state->cpe_present) return;
    intensity_stereo(state->cpe[1], aac_decoder_stereo_mask(state), state->spectrum[0],
                     state->spectrum[1]);
}

void tns_filter(AacDecoderState* state) {
    const RateTables rate = aac_decoder_rate_tables(state);
    for (int c = 0; c < 2; ++c) {
        const ChannelStream* channel = aac_decoder_frame_channel(state, c);
        if (channel != nullptr) tns_filter(*channel, rate, state->spectrum[c]);
    }
}

void filterbank(AacDecoderState* state) {
    const FilterbankTables tables = aac_decoder_filterbank_tables(state);
    // Window shape and prev_buffer are kept per channel from frame to frame, so each channel must
    // stay on its own index.
    for (int c = 0; c < state->channel_count && c < 2; ++c) {
        const ChannelStream* channel = aac_decoder_frame_channel(state, c);
        if (channel == nullptr) break;
        filterbank(tables, *channel, &state->ch_prev_window_shape[c], state->spectrum[c],
                   state->time_buffer[c], state->prev_buffer[c]);
    }
}

}  // namespace vellaac
