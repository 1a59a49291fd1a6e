// The synthesis filterbank (ISO/IEC 14496-3 4.6.11): inverse MDCT, windowing
// by window sequence and shape, and overlap-add with the previous frame,
// leaving 1024 samples per decoded channel at the start of time_buffer.
#pragma once

#include "decoder/decoder_state.h"

void filterbank(AacDecoderState* state);
