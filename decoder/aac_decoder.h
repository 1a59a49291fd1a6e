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
//
// A frame is parsed whole first: raw_data_block fills the frame's element
// records (decoder/raw_data_block.h), then synthesise_frame reads them
// (synthesis/frame_synthesis.h); aac_decoder_frame shows the records.
//
// HE-AAC (SBR, ISO/IEC 14496-3 4.6.18, and parametric stereo, 8.6.4) is
// decoded by a decoder opened for the full rate:
//
//   DecoderLimits limits{2, 0, SbrMode::kFullRate, true};  // PS allowed
//   aac_decoder_open(&s, limits);
//   aac_decoder_select_rate(&s, core_sampling_frequency_index);
//   aac_decoder_set_sbr_signalling(&s, config.sbr ? 1 : -1, config.ps ? 1 : -1);
//   ... per access unit: load, aac_decoder_decode_frame(&s), then
//   DecoderOutput out = aac_decoder_output(&s);
//   // out.channels channels of out.frame_length samples at out.sample_rate,
//   // at aac_decoder_samples(&s, c); aac_decoder_sbr_status(&s) says
//   // whether every SBR payload of the frame could be used.
//
// Without signalling (ADTS, or an AudioSpecificConfig of AAC LC that says
// nothing of SBR) the first decoded frame decides: a frame with SBR data
// makes the stream an SBR stream at twice the core's rate (out.known_after
// turns 1); otherwise it stays AAC LC at the core's rate and its later SBR
// payloads are skipped.  Where parametric stereo is allowed, a mono SBR
// stream decodes to two channels unless its configuration signals PS absent
// (ps 0), since ps_data may come in any frame: the channels are alike until
// it does (ffmpeg does the same).  It reports kAudioObjectPs where the
// configuration or the first frame shows PS, else kAudioObjectSbr.
// In an SBR stream an element whose payload is missing or damaged, and every
// LFE channel, is its core upsampled through the QMF banks, so that all
// channels keep one rate and delay.
#pragma once

#include <cstdint>

#include "decoder/decoder_state.h"

namespace vellaac {

// Frame results.
inline constexpr int32_t kFrameDecoded = 0;
// The frame was not decoded: it holds a coupling channel or LFE element, more
// channels than the decoder was opened for, or it is malformed;
// aac_decoder_status says which.  The samples of the previous frame stay.
inline constexpr int32_t kFrameNotDecoded = 1;

// Set-up, once before the first frame; the state must not be set up already.
// Opens the decoder for frames of up to limits.channels channels.  kOk, or
// kNotReady when an allocation failed or the limits are out of range (the
// state may then be freed, and reports itself not ready).
Status aac_decoder_open(AacDecoderState* state, const DecoderLimits& limits);
// The same for up to two channels.  Returns 1, also when an allocation
// failed; aac_decoder_ready() tells which.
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
// Bytes of the input area: the largest access unit the decoder takes, 6144
// bits for each of its channels but never less than the largest ADTS frame
// (8191 bytes); at most kInputAreaBytes.
int32_t aac_decoder_input_capacity(const AacDecoderState* state);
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
// Why the last frame decoded or measured was refused; kOk when it was not.
Status aac_decoder_status(const AacDecoderState* state);

// Checks the next decoded frame passes before synthesis, besides its syntax
// (decoder/frame_check.h): whether its unit holds the block alone, and the
// CRC its protected bits must give.  They apply to the next
// aac_decode_frame alone; without a call a frame passes the checks that
// need nothing of its transport.  A frame that fails them is refused
// (kCrcMismatch, kImplausible) as a malformed one is.
void aac_decoder_check_next_frame(AacDecoderState* state, const FrameCheckRequest& request);

// In place of a frame that was not decoded (refused, or lost in transport):
// a concealed frame from the last good one (synthesis/concealment.h), every
// channel of that frame, 1024 samples each at aac_decoder_samples, the
// overlap and window shapes carried on.  In an SBR stream the concealed core
// is upsampled through the QMF banks, as an element without SBR data is:
// aac_decoder_frame_length samples each, parametric stereo's two channels
// where the last frame had them.  Returns the core's channels: those of the
// last good frame, 0 before any (the samples are then silence).
int32_t aac_decoder_conceal_frame(AacDecoderState* state);

// What the decoder produces: object type, rate, frame length and the last
// frame's channels, and when those became known.  A decoder opened for the
// core rate reports AAC LC at the core's rate, known from set-up.
DecoderOutput aac_decoder_output(const AacDecoderState* state);
// The stream's signalling of SBR and parametric stereo, from its
// AudioSpecificConfig, before the first frame: 1 present (object type 5 or
// 29, or the extension after the core's configuration), 0 signalled absent,
// -1 not signalled (the default: the first decoded frame decides).  Ignored
// by a decoder opened for the core rate.
void aac_decoder_set_sbr_signalling(AacDecoderState* state, int32_t sbr, int32_t ps);
// The SBR payloads of the last decoded frame: kOk when each could be used
// or none came; kBadSbrData, kInvalidCodeword or kPastEnd for a damaged one,
// kSbrHeaderMissing for data before the stream's first SBR header.  The
// elements whose payload failed are their core upsampled.
Status aac_decoder_sbr_status(const AacDecoderState* state);
// Samples per channel of the last decoded frame at aac_decoder_samples:
// kFrameLength, or twice that in an SBR stream.
int32_t aac_decoder_frame_length(const AacDecoderState* state);

// After kFrameDecoded: the frame's channels (0 up to the decoder's limit).
// Channel c's 1024 samples (aac_decoder_frame_length) are those of the last decoded frame, which a
// frame that was not decoded leaves in place; channels are in the order of
// the channel mask (decoder/channel_layout.h: FL FR FC LFE BL BR FLC FRC BC
// SL SR), those without a speaker after them; a mono frame that parametric
// stereo makes stereo has two, left and right.
int32_t aac_decoder_channel_count(const AacDecoderState* state);
const float* aac_decoder_samples(const AacDecoderState* state, int32_t channel);
// The WAVE_FORMAT_EXTENSIBLE channel mask of the last decoded frame's
// channels that have a speaker (kSpeakerFrontCenter for mono,
// kSpeakerFrontLeft | kSpeakerFrontRight for stereo).
uint32_t aac_decoder_channel_mask(const AacDecoderState* state);

// The stream's channel_configuration (ADTS header, AudioSpecificConfig):
// 1 to 7 place the channels as that configuration does, 0 by the program
// config element.  Until it is given the decoder goes by the program config
// element when one came, else by the configuration whose elements a frame
// has.
void aac_decoder_set_channel_configuration(AacDecoderState* state, int32_t channel_configuration);
// A program config element the stream carries outside its frames (in an
// AudioSpecificConfig), as program_config_element parsed it; one in a frame
// replaces it.
void aac_decoder_set_program_config(AacDecoderState* state, const ProgramConfig& pce);
// The program config that applies, with its matrix mixdown data; null before
// any came.
const ProgramConfig* aac_decoder_program_config(const AacDecoderState* state);
// The records of the last frame parsed, as the parse filled them.
const Frame& aac_decoder_frame(const AacDecoderState* state);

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
//   AacDecoderState* meter = new AacDecoderState;  // keep it off the stack
//   aac_decoder_init(meter);                        // once; aac_decoder_ready()
//   aac_decoder_select_rate(meter, sampling_frequency_index);
//   int32_t n = aac_measure_raw_data_block(meter, data, size);
//   ... aac_decoder_free(meter); delete meter;
//
// Returns the block's length in bytes, ID_END and the byte alignment after it
// included (counted from data, which must be where the alignment counts
// from), or -1 when the block is malformed, runs past size or past the
// decoder's input area (aac_decoder_input_capacity), holds an element
// the decoder cannot parse (coupling channel, LFE) or the state is not set
// up.  A block of any channel count is measured, whatever the decoder's
// limit: its records are parsed into the same few, and
// aac_decoder_channel_count tells its channels.  The state's program
// configuration changes as a decode would change it; its synthesis history
// (samples, overlap, previous window shapes, noise generator) stays as it
// was.
int32_t aac_measure_raw_data_block(AacDecoderState* state, const uint8_t* data, int32_t size);

}  // namespace vellaac
