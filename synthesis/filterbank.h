// The synthesis filterbank (ISO/IEC 14496-3 4.6.11): inverse MDCT, windowing
// by window sequence and shape, and overlap-add with the previous frame.
#pragma once

#include <cstdint>

#include "syntax/channel_stream.h"

struct IppsMDCTInvSpec_32f;

namespace vellaac {

// The windows and transforms a decoder set up; shared by its channels.
struct FilterbankTables {
    const float* sine_long_window;   // 2048
    const float* sine_short_window;  // 256
    const float* kbd_long_window;    // 2048
    const float* kbd_short_window;   // 256
    IppsMDCTInvSpec_32f* mdct_long;
    IppsMDCTInvSpec_32f* mdct_short;
    uint8_t* mdct_work;
    // 2048 floats where a channel's block is transformed and windowed.
    float* block;
    // The transforms of lines that are all +0 are zeros whose signs the
    // transforms decide: those signs, bit i % 32 of word i / 32 for output
    // i, made at set-up, so that a silent block or short window takes them
    // in place of a transform.
    uint32_t silent_long_signs[2 * 1024 / 32];
    uint32_t silent_short_signs[256 / 32];
};

// Fills the silent signs from the transforms of zeros, 1024 floats of +0;
// at set-up, once the transforms, the work area and the block are there.
void prepare_silent_blocks(FilterbankTables* tables, const float* zeros);

// One channel's frame: the channel's window (its ics_info and grouping), the
// shape its index used in the previous frame (replaced by this frame's) and
// its spectrum in; its 1024 samples out, and its overlap of 1024 floats, the
// second half of the previous block, replaced by this block's.
void filterbank(const FilterbankTables& tables, const ChannelStream& channel,
                int32_t* prev_window_shape, const float* spectrum, float* output, float* overlap);

}  // namespace vellaac
