// The AAC-LC decoder's public entry: set-up, teardown and frame decoding.
//
// Decoding one access unit (one raw_data_block of ISO/IEC 14496-3 4.4.2.1):
//
//   aac_decoder_select_rate(&s, sampling_frequency_index);  // when the rate changes
//   aac_decoder_load_access_unit(&s, data, size);          // copy into the input area
//   int result = aac_decoder_decode_frame(&s);
//
// after which aac_decoder_channel_count(&s) channels of 1024 samples each lie
// at aac_decoder_samples(&s, c), on the 16-bit scale.
#pragma once

#include <cstdint>

#include "decoder/decoder_state.h"

namespace vellaac {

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
// Returns a set-up state to the start of a stream, as set-up leaves it: the
// overlap and window shapes of the previous frame are dropped and the noise
// generator reseeded.  Keeps every resource and allocates nothing.
void aac_decoder_restart(AacDecoderState* state);

// Copies an access unit into the input area and points the reader at it.
// Returns false, loading nothing, when size exceeds the input area.
bool aac_decoder_load_access_unit(AacDecoderState* state, const uint8_t* data, int32_t size);
// Installs the band and TNS tables of a sampling frequency index (0..11);
// they stay for every later frame until another rate is selected (set-up
// selects 8000 Hz).  Returns false for any other index, leaving the tables as
// they were.
bool aac_decoder_select_rate(AacDecoderState* state, int32_t sampling_frequency_index);

// Decodes the loaded access unit through the state's own reader.  Returns
// kFrameDecoded or kFrameNotDecoded.
int32_t aac_decoder_decode_frame(AacDecoderState* state);
// The same with the reader named beside the state; reader must be the
// state's own.
int32_t aac_decode_frame(AacDecoderState* state, BitReader* reader);

// After kFrameDecoded: the frame's channels (0, 1 or 2).  Channel c's 1024
// samples (c below 2) are those of the last decoded frame, which a frame that
// was not decoded leaves in place.
int32_t aac_decoder_channel_count(const AacDecoderState* state);
const float* aac_decoder_samples(const AacDecoderState* state, int32_t channel);

// Bytes of the loaded access unit that the last aac_decode_frame or
// aac_measure_raw_data_block read: through ID_END and the byte alignment
// after it.  Meaningful only after a frame that parsed (kFrameDecoded); -1
// when the parse ran beyond the unit.
int32_t aac_decoder_block_bytes(const AacDecoderState* state);

// Measures the raw_data_block at the start of data (size bytes) by parsing
// it, without synthesis: where the next block begins when blocks follow each
// other with nothing to mark their ends (an ADTS frame without CRC holding
// several blocks, the raw_data_stream of an ADIF file).
//
//   AacDecoderState* meter = new AacDecoderState;  // large: keep it off the stack
//   aac_decoder_init(meter);                        // once; aac_decoder_ready()
//   aac_decoder_select_rate(meter, sampling_frequency_index);
//   int32_t n = aac_measure_raw_data_block(meter, data, size);
//   ... aac_decoder_free(meter); delete meter;
//
// Returns the block's length in bytes, ID_END and the byte alignment after it
// included (counted from data, which must be where the alignment counts
// from), or -1 when the block is malformed, runs past size, holds an element
// the decoder cannot parse (coupling channel, LFE) or the state is not set
// up.  The state's parsed records and its program configuration change as a
// decode would change them; its synthesis history (time and overlap buffers,
// previous window shapes, noise generator) stays as it was.
int32_t aac_measure_raw_data_block(AacDecoderState* state, const uint8_t* data, int32_t size);

}  // namespace vellaac
