// Joint stereo of a channel pair element (ISO/IEC 14496-3 4.6.8): mid/side,
// then intensity stereo, on the scaled spectra of rows 0 and 1.
#pragma once

#include "decoder/decoder_state.h"

void ms_stereo(AacDecoderState* state);
void intensity_stereo(AacDecoderState* state);
