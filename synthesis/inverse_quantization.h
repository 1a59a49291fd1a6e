// Inverse quantisation and scaling of one channel (ISO/IEC 14496-3 4.6.1,
// 4.6.2): x = sign(q) |q|^(4/3) 2^((sf - 100) / 4), written to the state's
// spectrum row of the channel with short windows put back in window order
// (window w's coefficient k at 128 w + k).
#pragma once

#include "decoder/decoder_state.h"

void inverse_quantize(AacDecoderState* state, const ChannelStream* channel);
