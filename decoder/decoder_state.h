// The state of one stream's decoder: the bit reader over its input area,
// the tables of its rate, the records the parse of a frame fills, and the
// buffers and history of synthesis, so that decoding a frame allocates
// nothing.  Everything the channel count scales lives in one block
// allocated at set-up, sized for the channels the decoder was opened for.
#pragma once

#include <cstdint>

#include "decoder/bit_reader.h"
#include "decoder/channel_layout.h"
#include "decoder/frame_check.h"
#include "decoder/syntax_tables.h"
#include "syntax/elements.h"
#include "syntax/program_config.h"
#include "syntax/status.h"
#include "synthesis/concealment.h"
#include "synthesis/filterbank.h"
#include "synthesis/frame_synthesis.h"

struct IppsMDCTInvSpec_32f;

namespace vellaac {

// Bytes of an access unit per channel: the 6144 bits of the decoder input
// buffer of ISO/IEC 14496-3, which no access unit of a channel exceeds.
inline constexpr int32_t kAccessUnitBytesPerChannel = 6144 / 8;
// The largest access unit any decoder takes: the input area of one opened
// for kMaxChannels channels and kMaxCouplingElements coupling channels.
// Each decoder's own area holds the largest unit its stream can carry
// (aac_decoder_input_capacity).
inline constexpr int32_t kInputAreaBytes =
    kAccessUnitBytesPerChannel * (kMaxChannels + kMaxCouplingElements);

// What a decoder is opened for: the channels of its frames' single channel,
// channel pair and LFE elements (1 to kMaxChannels), and the coupling
// channel elements it applies (0 to kMaxCouplingElements).  A frame with
// more is refused.
struct DecoderLimits {
    int32_t channels;
    int32_t coupling_channels;
};

struct AacDecoderState {
    BitReader reader;
    // Bytes of the input area, without its padding.
    int32_t input_capacity;
    // Bytes at the start of the input area that hold data or zeros; the rest
    // of the area has never been written.  It always covers the loaded access
    // unit and the padding behind it.
    int32_t input_initialised;
    DecoderLimits limits;

    // The last program config element, in the stream or given by the caller;
    // all zero before any (pce_present 0).  It persists across frames.
    ProgramConfig pce;
    int32_t pce_present;
    // The stream's channel_configuration as the caller gave it; -1 when it
    // did not.
    int32_t channel_configuration;
    SyntaxTables syntax;

    // The records of the last frame parsed.
    Frame frame;
    FrameStorage storage;

    // Synthesis: windows, transforms, per-channel buffers and history.
    FilterbankTables filterbank;
    ChannelBuffers buffers;
    // The window shape each channel index (and each coupling channel after
    // them) used in the previous frame.
    int32_t prev_window_shape[kMaxChannels + kMaxCouplingElements];
    // State of the noise generator of perceptual noise substitution (and of
    // concealment's signs); seeded at set-up, carried from frame to frame.
    uint32_t noise_generator;
    // The last good frame, for concealing the frames after it that cannot
    // be decoded.
    ConcealmentState concealment;

    // The checks the next frame passes before synthesis, as its front end
    // asked for them, and what the stream's frames have shown so far.
    FrameCheckRequest check;
    StreamHabits habits;

    // What the last frame gave: its status, and the channel count of the
    // last frame whose parse succeeded.
    Status status;
    int32_t channel_count;
    // The output channels of the last decoded frame, and what they follow
    // from: the kind and tag of its channel elements in order, the channel
    // configuration and the program config (counted as it changes), so that
    // the layout is worked out again only when one of them changes.
    ChannelLayout layout;
    int32_t layout_elements[kMaxChannels];
    int32_t layout_element_count;
    int32_t layout_configuration;
    int32_t layout_program;
    int32_t program_changes;

    // The block holding the channel records and buffers.
    uint8_t* memory;
};

}  // namespace vellaac
