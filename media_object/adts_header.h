// Recognition of ADTS-framed input (ISO/IEC 14496-3 1.A.2.2) in the media
// object: the sync test and the header inspection that yields the frame's
// length and traces it.
#pragma once

#include <cstdint>

namespace vellaac {

inline constexpr int32_t kAdtsHeaderBytes = 7;
// The CRC that follows the header when protection_absent is 0.
inline constexpr int32_t kAdtsCrcBytes = 2;

// True when the first 12 bits at p are the ADTS syncword; p holds at least 2
// bytes.
inline bool adts_syncword(const uint8_t* p) {
    return p[0] == 0xFF && (p[1] & 0xF0) == 0xF0;
}

// True when the first 12 bits of data are the ADTS syncword.  Reads no byte
// at or beyond length.
inline bool adts_sync(const uint8_t* data, uint32_t length) {
    return length >= 2 && adts_syncword(data);
}

// aac_frame_length (adts_variable_header, bytes 3 to 5), header included; p
// holds at least the 7 header bytes.
inline int32_t adts_frame_length(const uint8_t* p) {
    return ((p[3] & 3) << 11) | (p[4] << 3) | (p[5] >> 5);
}

struct AdtsInspection {
    // aac_frame_length (header included), or -1 when data does not begin with
    // the syncword or is shorter than a header.
    int32_t frame_length;
    int32_t protection_absent;
};

// Reads the header's fields from the first 7 bytes and writes the trace line
// "AUDIO size : N" (level 2, tag 3) for every header read.
AdtsInspection inspect_adts_header(const uint8_t* data, uint32_t length);

}  // namespace vellaac
