// The AAC-LC decoder's public entry: set-up, teardown and frame decoding.
//
// Decoding one access unit (one raw_data_block of ISO/IEC 14496-3 4.4.2.1):
//
//   aac_decoder_load_access_unit(&s, data, size);   // copy into the input area
//   aac_decoder_select_rate(&s, sampling_frequency_index);
//   int result = aac_decode_frame(&s, &s.reader);
//
// after which s.channel_count channels of 1024 samples each lie at the start
// of s.time_buffer[0] and s.time_buffer[1], on the 16-bit scale.
#pragma once

#include <cstdint>

#include "decoder/decoder_state.h"

// Frame results.
inline constexpr int32_t kFrameDecoded = 0;
// The frame was not decoded: it holds a coupling channel or LFE element, or it
// is malformed.  time_buffer keeps the previous frame's samples.
inline constexpr int32_t kFrameNotDecoded = 1;

// Set-up, once before the first frame; the state must not be set up already.
// Returns 1, also when an allocation failed; aac_decoder_ready() tells which.
int32_t aac_decoder_init(AacDecoderState* state);
// Teardown, once after the last frame.  Returns 1.
int32_t aac_decoder_free(AacDecoderState* state);
// True when set-up obtained every resource.
bool aac_decoder_ready(const AacDecoderState* state);

// Copies an access unit into the input area and points the reader at it.
// Returns false, loading nothing, when size exceeds the input area.
bool aac_decoder_load_access_unit(AacDecoderState* state, const uint8_t* data, int32_t size);
// Installs the band and TNS tables of a sampling frequency index (0..11).
// Returns false for any other index, leaving the tables as they were.
bool aac_decoder_select_rate(AacDecoderState* state, int32_t sampling_frequency_index);

// Decodes the loaded access unit through the reader (the state's own).
// Returns kFrameDecoded or kFrameNotDecoded.
int32_t aac_decode_frame(AacDecoderState* state, BitReader* reader);
