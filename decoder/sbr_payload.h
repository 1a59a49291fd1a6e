// The SBR payload of a fill element (ISO/IEC 14496-3 4.4.2.8,
// sbr_extension_data): header, grid, delta-coded envelopes and noise floors,
// inverse filtering modes and sinusoids of the channel element it follows,
// and the parametric stereo data it may carry.
#pragma once

#include <cstdint>

#include "decoder/bit_reader.h"
#include "decoder/parse_result.h"
#include "decoder/types/sbr_data.h"

// The header in force for a stream and the tables it gives; kept from
// payload to payload.
struct SbrHeaderState {
    int32_t valid;  // a header was read and gives usable tables
    int32_t fs_sbr;
    SbrHeader header;
    SbrFrequencyTables tables;
    int32_t reset;  // a header changed the band tables; cleared by the frame that uses it
};

// Parses the sbr_extension_data of payload_bits bits at the reader (what
// follows extension_type in an extension_payload) for the channel element of
// channels channels (1: SCE, 2: CPE).  The reader is left at the payload's
// end whatever happens.  Returns kOk with payload filled (and ps updated
// where it carried ps_data), kInvalidCodeword, kBadExtension (a grid, header
// or parameter out of range, or no header yet) or kPastEnd.  The header
// state changes only when a header parses and gives valid tables.
ParseResult sbr_extension_data(BitReader* reader, int32_t payload_bits, int32_t channels, bool crc,
                               int32_t fs_sbr, SbrHeaderState* header_state, SbrPayload* payload,
                               PsData* ps);
