// What every parser of the decoder returns: ok, or why the frame is refused.
// A refused frame is not decoded (aac_decode_frame gives kFrameNotDecoded)
// and leaves the synthesis history as it was; the reasons tell tests and
// traces apart, the frame entry treats them all alike.
#pragma once

#include <cstdint>

#include "decoder/bit_reader.h"

enum class ParseResult : int32_t {
    ok = 0,
    not_ready,               // the state's set-up failed
    unsupported_element,     // a coupling channel or LFE element
    second_channel_element,  // more than the one channel element a frame may hold
    band_count,              // max_sfb above the rate's band count
    bad_section,             // an empty section or one past max_sfb
    invalid_codeword,        // bits that are no codeword of their codebook
    spectrum_overflow,       // sections or pulses beyond the 1024 values
    past_end,                // the parse ran beyond the access unit
};

// ok, or past_end once the reader has gone beyond the access unit.
inline ParseResult end_check(const BitReader* reader) {
    return bit_reader_overrun(reader) ? ParseResult::past_end : ParseResult::ok;
}
