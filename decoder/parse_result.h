// What every parser of the decoder returns: kOk, or why the frame is refused.
// A refused frame is not decoded (aac_decode_frame gives kFrameNotDecoded)
// and leaves the synthesis history as it was; the reasons tell tests and
// traces apart, the frame entry treats them all alike.
#pragma once

#include <cstdint>

#include "decoder/bit_reader.h"

enum class ParseResult : int32_t {
    kOk = 0,
    kNotReady,              // the state's set-up failed
    kUnsupportedElement,    // a coupling channel or LFE element
    kSecondChannelElement,  // more than the one channel element a frame may hold
    kBandCount,             // max_sfb above the rate's band count
    kBadSection,            // an empty section or one past max_sfb
    kInvalidCodeword,       // bits that are no codeword of their codebook
    kSpectrumOverflow,      // sections or pulses beyond the 1024 values
    kPastEnd,               // the parse ran beyond the access unit
    kBadExtension,          // an SBR or PS payload out of the decodable range
};

// kOk, or kPastEnd once the reader has gone beyond the access unit.
inline ParseResult end_check(const BitReader* reader) {
    return bit_reader_overrun(reader) ? ParseResult::kPastEnd : ParseResult::kOk;
}
