// Spectral band replication and parametric stereo run after the AAC core:
// the per-stream state of both (owned by whoever owns the core's state),
// the fill-element hook that parses their payloads, and the frame step that
// turns the core's 1024 samples per channel into 2048 at twice the rate.
//
//   SbrDecoder* sbr = new SbrDecoder;  // large: keep it off the stack
//   sbr_decoder_init(sbr, sampling_frequency_index);
//   state->sbr = sbr;                  // the core's fill elements now feed it
//   ... per access unit: load, int32_t r = aac_decoder_decode_frame(state);
//   sbr_decoder_frame(sbr, state, r == kFrameDecoded);
//   // sbr->output_channels channels of 2048 samples at sbr->output[c]
#pragma once

#include <cstdint>

#include "decoder/bit_reader.h"
#include "decoder/parse_result.h"
#include "decoder/sbr_payload.h"
#include "decoder/types/sbr_data.h"
#include "synthesis/ps/ps_stereo.h"
#include "synthesis/sbr/sbr_envelope.h"
#include "synthesis/sbr/sbr_hf_adjustment.h"
#include "synthesis/sbr/sbr_hf_generation.h"
#include "synthesis/sbr/sbr_qmf.h"

struct AacDecoderState;

inline constexpr int32_t kSbrFrameSamples = 2048;

struct SbrChannelState {
    vellaac::synthesis::SbrAnalysisState analysis;
    vellaac::synthesis::SbrSynthesisState synthesis;
    vellaac::synthesis::SbrSubbands bands;
    vellaac::synthesis::SbrChirpState chirp;
    vellaac::synthesis::SbrAdjustState adjust;
    vellaac::synthesis::SbrEnvelopeHistory history;
    vellaac::synthesis::SbrEnergies energies;
    int32_t carried_rows;  // rows after kSbrAdjustOffset still the previous frame's
    int32_t carried_kx;
    int32_t carried_m;
};

struct SbrDecoder {
    vellaac::synthesis::SbrQmfTables qmf;
    int32_t fs_sbr;
    SbrHeaderState header;
    SbrPayload payload;
    ParseResult payload_result;
    int32_t payload_seen;  // this frame's fill elements held an SBR payload
    PsData ps;
    int32_t ps_active;  // a frame carried ps_data: mono streams now decode to stereo
    vellaac::synthesis::PsTables ps_tables;
    vellaac::synthesis::PsState ps_state;
    SbrChannelState channel[2];
    vellaac::synthesis::SbrSynthesisState ps_synthesis;  // the right channel made by PS
    alignas(32) float x_re[kSbrSlots][vellaac::synthesis::kQmfBands];
    alignas(32) float x_im[kSbrSlots][vellaac::synthesis::kQmfBands];
    alignas(32) float right_re[kSbrSlots][vellaac::synthesis::kQmfBands];
    alignas(32) float right_im[kSbrSlots][vellaac::synthesis::kQmfBands];
    alignas(32) float output[2][kSbrFrameSamples];
    int32_t output_channels;
    int32_t frames_with_sbr;  // frames whose SBR payload decoded
    int32_t frames_with_ps;
};

// Sets up a decoder for a core at sampling_frequency_index (0..11); the
// stream starts over.  Returns false for an index whose doubled rate SBR
// does not serve (above 48000 Hz).
bool sbr_decoder_init(SbrDecoder* sbr, int32_t sampling_frequency_index);

// The fill-element hook: parses the EXT_SBR_DATA (crc false) or
// EXT_SBR_DATA_CRC payload at the reader, payload_bits long, for the channel
// element of channels channels that precedes it.  Leaves the reader at the
// payload's end.
void sbr_decoder_payload(SbrDecoder* sbr, BitReader* reader, int32_t payload_bits, int32_t channels,
                         bool crc);

// The frame step after the core: core_decoded says the core decoded this
// frame (else its samples are the previous frame's stand-in).  A frame
// without a valid payload is the core upsampled.
void sbr_decoder_frame(SbrDecoder* sbr, const AacDecoderState* core, bool core_decoded);
