// The library's side of ADTS framing: finding frames in a byte buffer,
// reading a stream's configuration from a header, and checking a frame before
// its raw data blocks are decoded.  Results are vellaac_error codes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "decoder/adts.h"
#include "library/stream_config.h"

namespace vellaac {

// True when data begins with the ADTS syncword.
bool looks_like_adts(const uint8_t* data, size_t size);

// The header of the ADTS frame at the start of data (size bytes, the frame
// whole) and the walk over its raw data blocks, set up: VELLAAC_OK,
// VELLAAC_ERROR_INVALID_DATA for a malformed or truncated frame,
// VELLAAC_ERROR_UNSUPPORTED for another profile than LC.
int adts_frame_blocks(const uint8_t* data, size_t size, AdtsHeader* header,
                      AdtsBlockWalker* blocks);

// The stream configuration of an ADTS header (at least 7 bytes):
// VELLAAC_OK, VELLAAC_ERROR_INVALID_CONFIG or VELLAAC_ERROR_UNSUPPORTED.
// Channel configuration 0 (channels given by the frame's program config
// element) is passed on as it is, with no channels.
int adts_stream_config(const uint8_t* header, size_t size, StreamConfig* config);

// vellaac_adts_next: the first frame in data[0..size), found as the program
// finds frames, data taken as beginning where a frame is due.
int next_adts_frame(const uint8_t* data, size_t size, size_t* skip, size_t* frame_size);

}  // namespace vellaac
