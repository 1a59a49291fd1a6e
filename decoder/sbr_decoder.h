// Spectral band replication and parametric stereo in a decoder opened for
// the full rate: what is kept per channel element and per channel, the
// parse of a frame's SBR payloads (fill elements of type EXT_SBR_DATA or
// EXT_SBR_DATA_CRC, each belonging to the channel element before it) into
// one SBR record per channel element, and the SBR stage over the frame's
// channel elements after the core's filterbank.  aac_decoder.h is the entry;
// this is its part for SBR.
#pragma once

#include <cstdint>

#include "decoder/bit_reader.h"
#include "syntax/elements.h"
#include "syntax/sbr_data.h"
#include "syntax/status.h"
#include "synthesis/ps/ps_stereo.h"
#include "synthesis/sbr/sbr_element.h"
#include "synthesis/sbr/sbr_qmf.h"

namespace vellaac {

struct SbrDecoder {
    SbrQmfTables qmf;
    PsTables ps_tables;
    int32_t fs_sbr;  // twice the core's rate; 0 above 48000 Hz, where SBR does not apply
    // Channel elements (their order among a frame's SCE, CPE and LFE
    // elements) and channels that have state: the decoder's channels.
    int32_t element_capacity;
    int32_t channel_capacity;
    SbrHeaderState* headers;    // by channel element
    SbrElement* records;        // by channel element: the last frame's payloads
    SbrChannelState* channels;  // by channel row
    // Rows of kSbrFrameSamples, one per channel row (at least two where
    // parametric stereo may make a second channel).
    float* output;
    int32_t output_rows;
    PsData* ps;              // null when parametric stereo is not taken
    SbrStereoState* stereo;  // likewise
    SbrWork* work;
    uint8_t* memory;
    // The channel elements of the last frame the SBR stage ran over, whose
    // channels a concealed frame has (element_count and elements only).
    Frame kept_frame;
};

// Allocates the state for frames of up to channels channels, with
// parametric stereo when ps; everything is zero and no rate is selected.
// False when an allocation failed (sbr_decoder_free then frees what was
// obtained).
bool sbr_decoder_open(SbrDecoder* sbr, int32_t channels, bool ps);
void sbr_decoder_free(SbrDecoder* sbr);
// The core's sampling frequency index; a change of rate starts SBR over.
void sbr_decoder_select_rate(SbrDecoder* sbr, int32_t sampling_frequency_index);
// Back to the start of a stream: headers, envelopes, banks and parametric
// stereo forgotten.
void sbr_decoder_restart(SbrDecoder* sbr);

// Whether a parsed frame carries SBR data: a fill element of an SBR type
// after a single channel or channel pair element.
bool frame_has_sbr_payload(const Frame& frame);

// Parses the SBR payloads of a frame that parsed, in the access unit that
// unit reads, into the records of the channel elements they follow (the
// first payload of an element counts, later ones are skipped), with the
// ps_data of a single channel element when take_ps.  Returns kOk or the
// status of the first payload that cannot be used.
Status sbr_decoder_parse(SbrDecoder* sbr, const Frame& frame, const BitReader& unit, bool take_ps);

// The SBR stage over the frame's channel elements: core holds the frame's
// channel rows of 1024 samples (row c at c * 1024), output row c takes
// channel c at twice the rate.  Elements without a usable record (and LFE
// elements) are upsampled.  stereo: the frame is one single channel
// element whose parametric stereo makes output row 1.
void sbr_decoder_synthesise(SbrDecoder* sbr, const Frame& frame, const float* core, bool stereo);

}  // namespace vellaac
