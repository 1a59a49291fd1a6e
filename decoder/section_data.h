// section_data and scale_factor_data of ISO/IEC 14496-3 4.4.2.7: the
// codebook of every band and its scale factor, intensity position or noise
// energy.  Both return 0, or 1 for sections the decoder cannot hold (empty,
// running past max_sfb), a scale factor codeword missing from its codebook or
// a parse past the access unit's end.
#pragma once

#include <cstdint>

#include "decoder/decoder_state.h"

int32_t section_data(AacDecoderState* state, ChannelStream* channel, BitReader* reader);
int32_t scale_factor_data(AacDecoderState* state, ChannelStream* channel, BitReader* reader);
