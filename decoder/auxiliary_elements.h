// The elements that carry no audio (ISO/IEC 14496-3 4.4.2.1): program config,
// data stream and fill elements.  Each consumes exactly its own bits and
// returns ok, or past_end when they run beyond the access unit.
#pragma once

#include <cstdint>

#include "decoder/decoder_state.h"
#include "syntax/status.h"

namespace vellaac {

Status program_config_element(AacDecoderState* state, BitReader* reader);
Status data_stream_element(AacDecoderState* state, BitReader* reader);
Status fill_element(AacDecoderState* state, BitReader* reader);
// Skips one extension payload of cnt bytes; returns the bytes consumed.
int32_t extension_payload(BitReader* reader, int32_t cnt);

}  // namespace vellaac
