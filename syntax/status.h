// What the decoder's parsers and its frame entry report: kOk, or why a frame
// is refused.  A refused frame is not synthesised and leaves the synthesis
// history (overlap, window shapes, noise generator) as it was.  The front
// ends map these once to their own codes.
#pragma once

#include <cstdint>

namespace vellaac {

enum class Status : int32_t {
    kOk = 0,
    kNotReady,            // the state's set-up failed
    kUnsupportedElement,  // a coupling channel or LFE element
    kTooManyChannels,     // more channels than the decoder holds or a frame may have
    kBandCount,           // max_sfb above the rate's band count
    kBadSection,          // an empty section or one past max_sfb
    kInvalidCodeword,     // bits that are no codeword of their codebook
    kSpectrumOverflow,    // sections or pulses beyond the 1024 values
    kPastEnd,             // the parse ran beyond the access unit
    kCrcMismatch,         // the frame's CRC does not match its protected bits
    kImplausible,         // it parses, but cannot be a frame of this stream (decoder/frame_check.h)
    // An SBR or PS payload that cannot be used: values out of the decodable
    // range (grid, header, parameters).  Not a refusal: that element's
    // samples are its core's, upsampled.
    kBadSbrData,
    // SBR data before the stream's first SBR header (a stream joined late):
    // upsampled likewise until a header comes.
    kSbrHeaderMissing,
};

}  // namespace vellaac
