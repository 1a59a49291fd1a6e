// The SBR payload of a fill element (ISO/IEC 14496-3 4.4.2.8,
// sbr_extension_data): header, grid, delta-coded envelopes and noise floors,
// inverse filtering modes and sinusoids of the channel element it follows,
// and the parametric stereo data it may carry.
#pragma once

#include <cstdint>

#include "decoder/bit_reader.h"
#include "syntax/sbr_data.h"
#include "syntax/status.h"

namespace vellaac {

// Parses the sbr_extension_data of payload_bits bits at the reader (what
// follows extension_type in an extension_payload) into record, for the
// channel element of record->channels channels (1: SCE, 2: CPE) at the SBR
// output rate header_state->fs_sbr.  ps, when not null, takes the ps_data of
// a single channel element.  The reader is left at the payload's end
// whatever happens.  Returns kOk with the record filled (and ps updated where
// it carried ps_data), kInvalidCodeword, kBadSbrData (a grid, header or
// parameter out of range, or a payload that ends a byte or more before its
// end: its fill bits only align it to its byte count), kSbrHeaderMissing (no
// header yet) or kPastEnd.
// The header state changes only when a header parses and gives valid tables.
Status sbr_extension_data(BitReader* reader, int32_t payload_bits, bool crc,
                          SbrHeaderState* header_state, SbrElement* record, PsData* ps);

}  // namespace vellaac
