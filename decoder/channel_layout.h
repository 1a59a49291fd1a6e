// Where a frame's channels go: the speaker of each channel element's
// channels, from the channel configuration (channelConfiguration of
// ISO/IEC 14496-3) or a program config element, and the order of output
// channels that follows from them, that of the channel mask of
// WAVE_FORMAT_EXTENSIBLE (FL FR FC LFE BL BR FLC FRC BC SL SR ...).
#pragma once

#include <cstdint>

#include "syntax/elements.h"
#include "syntax/program_config.h"
#include "syntax/speakers.h"

namespace vellaac {

// The output channels of a frame.  The channels with a speaker come first,
// in the order of their mask bits; channels the configuration gives no
// speaker (a second LFE, a side single channel, channels a program config
// does not list) follow in stream order.
struct ChannelLayout {
    int32_t count;     // output channels: every channel of the frame's SCE, CPE and LFE elements
    uint32_t mask;     // the speakers of the channels that have one
    int32_t assigned;  // channels with a speaker: the first `assigned` outputs
    // The frame channel (index of its channel stream) of each output channel.
    int32_t source[kMaxChannels];
};

// The layout of a frame's channels.  channel_configuration 1 to 7 gives the
// speakers of those configurations when the frame's elements are theirs;
// with 0 (or any other value) a program config (pce, null when none applies)
// names them by element tag.  Frames that fit neither take the speakers of
// the configuration whose elements they have, if any; otherwise their
// channels keep stream order without speakers.
void channel_layout(const Frame& frame, int32_t channel_configuration, const ProgramConfig* pce,
                    ChannelLayout* layout);

// The layout of the frames a stream's configuration describes, before any
// frame: those of channel_configuration 1 to 7, or with 0 those of the
// elements the program config lists (pce, null when none was given), each
// as channel_layout places it.  With neither the layout is empty (count 0).
// A program config that lists more than kMaxChannels channels is placed as
// far as they go.
void configuration_layout(int32_t channel_configuration, const ProgramConfig* pce,
                          ChannelLayout* layout);

}  // namespace vellaac
