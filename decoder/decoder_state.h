// The state of one stream's decoder: the bit reader over its input area,
// the tables of its rate, the records the parse of a frame fills, and the
// buffers and history of synthesis, so that decoding a frame allocates
// nothing.  Everything the channel count scales lives in one block
// allocated at set-up, sized for the channels the decoder was opened for.
#pragma once

#include <cstdint>

#include "decoder/bit_reader.h"
#include "decoder/syntax_tables.h"
#include "syntax/elements.h"
#include "syntax/program_config.h"
#include "syntax/status.h"
#include "synthesis/filterbank.h"
#include "synthesis/frame_synthesis.h"

struct IppsMDCTInvSpec_32f;

namespace vellaac {

// Bytes of an access unit per channel: the 6144 bits of the decoder input
// buffer of ISO/IEC 14496-3 4.5.3.1, which no access unit of a channel
// exceeds.
inline constexpr int32_t kAccessUnitBytesPerChannel = 6144 / 8;
// The largest access unit any decoder takes: the input area of one opened
// for kMaxChannels channels.  Each decoder's own area holds the largest
// unit its stream can carry (aac_decoder_input_capacity).
inline constexpr int32_t kInputAreaBytes = kAccessUnitBytesPerChannel * kMaxChannels;

// What a decoder is opened for: the channels of its frames' single channel,
// channel pair and LFE elements (1 to kMaxChannels).  A frame with more is
// refused.
struct DecoderLimits {
    int32_t channels;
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
    // all zero before any.  It persists across frames.
    ProgramConfig pce;
    SyntaxTables syntax;

    // The records of the last frame parsed.
    Frame frame;
    FrameStorage storage;

    // Synthesis: windows, transforms, per-channel buffers and history.
    FilterbankTables filterbank;
    ChannelBuffers buffers;
    // The window shape each channel index used in the previous frame.
    int32_t prev_window_shape[kMaxChannels];
    // State of the noise generator of perceptual noise substitution; seeded
    // at set-up, carried from frame to frame.
    uint32_t noise_generator;

    // What the last frame gave: its status, and the channel count of the
    // last frame whose parse succeeded.
    Status status;
    int32_t channel_count;

    // The block holding the channel records and buffers.
    uint8_t* memory;
};

}  // namespace vellaac
