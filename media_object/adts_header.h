// Recognition of ADTS-framed input in the media object: the header
// inspection that yields the frame's length and traces it.  The framing
// itself lives in decoder/adts.h.
#pragma once

#include <cstdint>

#include "decoder/adts.h"

namespace vellaac {

struct AdtsInspection {
    // aac_frame_length (header included), or -1 when data does not begin with
    // the syncword or is shorter than a header.
    int32_t frame_length;
    int32_t protection_absent;
    // Every field of the header; valid when frame_length >= 0.
    AdtsHeader header;
};

// Reads the header's fields from the first 7 bytes and writes the trace line
// "AUDIO size : N" (level 2, tag 3) for every header read.
AdtsInspection inspect_adts_header(const uint8_t* data, uint32_t length);

}  // namespace vellaac
