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

struct SbrDecoder;

// What a decoder does with spectral band replication (HE-AAC).
enum class SbrMode : int32_t {
    // The AAC core alone at its own rate: SBR and PS payloads are skipped.
    kCoreRate = 0,
    // Twice the core's rate where the stream is an SBR stream: SBR where
    // its elements carry SBR data, the core upsampled through the QMF banks
    // where they do not (LFE channels, damaged payloads).  A stream without
    // SBR decodes at the core's rate as before.
    kFullRate = 1,
};

// What a decoder is opened for: the channels of its frames' single channel,
// channel pair and LFE elements (1 to kMaxChannels), and the coupling
// channel elements it applies (0 to kMaxCouplingElements).  A frame with
// more is refused.  With sbr_mode kFullRate, parametric_stereo lets a mono
// SBR stream that carries parametric stereo decode to two channels (which
// needs channels of at least 2).
struct DecoderLimits {
    int32_t channels;
    int32_t coupling_channels;
    SbrMode sbr_mode = SbrMode::kCoreRate;
    bool parametric_stereo = false;
};

// The audio object types a decoder reports producing (ISO/IEC 14496-3
// 1.5.1.1).
inline constexpr int32_t kAudioObjectAacLc = 2;
inline constexpr int32_t kAudioObjectSbr = 5;
inline constexpr int32_t kAudioObjectPs = 29;

// What a decoder produces, and since when that is known.
struct DecoderOutput {
    int32_t object_type;   // kAudioObjectAacLc, kAudioObjectSbr or kAudioObjectPs
    int32_t sample_rate;   // Hz
    int32_t frame_length;  // samples per channel of a frame: 1024, 2048 with SBR
    int32_t channels;      // of the last decoded frame (2 for a mono core with PS)
    // Frames decoded when the object type, rate and frame length became
    // known: 0 when set-up and the signalling settled them, 1 when the first
    // decoded frame did (implicit signalling); -1 while no frame has.
    int32_t known_after;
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

    // SBR and parametric stereo (decoder/sbr_decoder.h), owned, for a
    // decoder opened for the full rate; null otherwise.
    SbrDecoder* sbr_decoder;
    int32_t sampling_frequency_index;
    // The stream's signalling of SBR and PS: 1 present, 0 absent, -1 not
    // signalled (the first decoded frame decides).
    int32_t sbr_signalled;
    int32_t ps_signalled;
    // What the stream turned out to be, once known_after >= 0.
    int32_t sbr_stream;
    int32_t ps_stream;       // a mono SBR stream decoded to stereo by parametric stereo
    int32_t ps_seen;         // its configuration or first frame showed PS
    int32_t frames_decoded;  // since set-up or restart
    // The last frame ran parametric stereo: its output is two channels.
    int32_t ps_frame;
    // The SBR payloads of the last decoded frame: kOk, or the status of the
    // first that could not be used.
    Status sbr_status;
    int32_t known_after;
};

}  // namespace vellaac
