// The library's side of ADTS framing: finding frames in a byte buffer,
// reading a stream's configuration from a header, and laying a frame out as
// the raw data blocks to decode.  Results are vellaac_error codes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "decoder/adts.h"
#include "library/stream_config.h"

namespace vellaac {

// The raw data blocks of one access unit, in bytes from its start.
struct FrameBlocks {
    int32_t count;
    // Whether every block's extent is known; otherwise only the first
    // block's start is, and each block ends where its parse ends.
    bool known;
    int32_t offset[kAdtsMaxRawDataBlocks];
    int32_t size[kAdtsMaxRawDataBlocks];  // without known: the rest of the frame
    int32_t sampling_frequency_index;
    int32_t channel_configuration;  // 0: given by a program config element
};

// True when data begins with the ADTS syncword.
bool looks_like_adts(const uint8_t* data, size_t size);

// The blocks of the ADTS frame at the start of data (size bytes, the frame
// whole): VELLAAC_OK, VELLAAC_ERROR_INVALID_DATA for a malformed or
// truncated frame, VELLAAC_ERROR_UNSUPPORTED for another profile than LC.
int adts_frame_blocks(const uint8_t* data, size_t size, FrameBlocks* blocks);

// A bare access unit of size bytes: one block, the whole unit.
void bare_unit_blocks(size_t size, FrameBlocks* blocks);

// The stream configuration of an ADTS header (at least 7 bytes):
// VELLAAC_OK, VELLAAC_ERROR_INVALID_CONFIG or VELLAAC_ERROR_UNSUPPORTED.
// Channel configuration 0 (channels given by the frame's program config
// element) is passed on as it is.
int adts_stream_config(const uint8_t* header, size_t size, StreamConfig* config);

// vellaac_adts_next: the first frame in data[0..size).
int find_adts_frame(const uint8_t* data, size_t size, size_t* skip, size_t* frame_size);

}  // namespace vellaac
