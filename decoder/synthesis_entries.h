// The synthesis stages as operations on the decoder state: each hands the
// pieces of the state a stage works on (a channel's side info and spectrum,
// the window state, the rate's tables) to the stage in synthesis/.  The
// frame entry runs the same stages in the same order after the parse.
#pragma once

#include "decoder/decoder_state.h"
#include "synthesis/filterbank.h"

namespace vellaac {

// Inverse quantisation of channel into spectrum row channel_count.
void inverse_quantize(AacDecoderState* state, const ChannelStream* channel);
// The stages of one frame, on the channels the frame decoded.
void noise_substitution(AacDecoderState* state);
void ms_stereo(AacDecoderState* state);
void intensity_stereo(AacDecoderState* state);
void tns_filter(AacDecoderState* state);
void filterbank(AacDecoderState* state);

// Channel c (0 or 1) of the frame: the pair's channels after a channel pair
// element, the single channel after a single channel element; null otherwise.
const ChannelStream* aac_decoder_frame_channel(const AacDecoderState* state, int c);
// The tables of the selected rate, and the windows and transforms of set-up.
RateTables aac_decoder_rate_tables(const AacDecoderState* state);
vellaac::FilterbankTables aac_decoder_filterbank_tables(AacDecoderState* state);
// The pair's mid/side side info.
StereoMask aac_decoder_stereo_mask(const AacDecoderState* state);

}  // namespace vellaac
