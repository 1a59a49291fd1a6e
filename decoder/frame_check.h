// The checks a parsed frame passes before it is synthesised, so that a
// damaged frame that still parses is concealed instead of heard:
//
//  - its CRC, where the transport carries one (ADTS): the front end says
//    which stored value the block's protected bits must give;
//  - its values: no band may hold a line far beyond what any full-scale
//    signal gives (a damaged scale factor or escape turns into loud garbage
//    this way, while the syntax around it still parses);
//  - its length, where the unit holds the block alone: a block that ends
//    a byte or more before its unit does, in a stream whose blocks have so
//    far filled their units exactly, was parsed off its course.
//
// The stream's habits are learnt from its first frames and kept in
// StreamHabits: its CRCs are believed once one matches, and given up (a
// writer that left them zero, or computed them otherwise) when the first
// kCrcVerdictFrames all fail, none matching; until then a frame whose CRC
// fails is decoded as usual.  Its blocks are taken to fill their units once
// kExactFrames good ones do with at most kShortFramesAllowed among them
// that do not (damage that parsed), and no longer once a frame whose CRC
// matches does not fill its unit.
#pragma once

#include <cstdint>

#include "decoder/adts.h"
#include "syntax/channel_stream.h"
#include "syntax/elements.h"
#include "syntax/status.h"

namespace vellaac {

inline constexpr int32_t kCrcVerdictFrames = 6;
inline constexpr int32_t kExactFrames = 16;
inline constexpr int32_t kShortFramesAllowed = 1;

// What a front end knows of the next unit it decodes; cleared by every
// decode.
struct FrameCheckRequest {
    // The unit holds this raw data block alone (a bare unit, an ADTS frame's
    // only block, a block whose extent the header gives), so the block
    // should fill it.
    bool exact_size;
    // The CRC the block's protected bits must give: the register after the
    // bits in front of them that the same crc_check covers (kAdtsCrcInit or
    // adts_header_crc) and the stored value.  header_matches is false when a
    // frame's separate header CRC already failed.
    bool crc_present;
    uint16_t crc_register;
    uint16_t crc_stored;
    bool header_matches;
};

enum class CrcTrust : int32_t { kUnknown, kBelieved, kIgnored };

// What the stream's frames have shown so far.
struct StreamHabits {
    CrcTrust crc_trust;
    int32_t crc_failures;  // from the start, while none matched
    // Good frames from the start whose blocks filled their units and those
    // that stopped short, and whether filling them is known to be the
    // stream's habit (learnt) or not.
    int32_t exact_frames;
    int32_t short_frames;
    bool endings_learnt;
    bool ends_exactly;
};

// The habits of a stream before its first frame.
StreamHabits initial_stream_habits();

// The log2 of the largest line magnitude a band may hold, on the inverse
// quantiser's scale: the loudest lines of full-scale and clipped signals
// reach 2^24 there, and this is 24 dB above them, so that no clean stream
// comes near it.
inline constexpr double kImplausibleLineLog2 = 28.0;

// The CRC's verdict on the frame parsed from unit, as check_frame gives it:
// whether the frame counts as damaged (its CRC fails, and the stream's CRCs
// are believed).  Updates the habits' trust in the CRCs.
bool crc_damaged(const FrameCheckRequest& request, const uint8_t* unit, const Frame& frame,
                 StreamHabits* habits);

// Judges the frame parsed from unit (unit_bytes bytes, of which the parse
// took parsed_bytes): kOk, kCrcMismatch or kImplausible.  channels are the
// frame's channel streams.  Updates the habits.
Status check_frame(const FrameCheckRequest& request, const uint8_t* unit, int32_t unit_bytes,
                   int32_t parsed_bytes, const Frame& frame, const ChannelStream* channels,
                   StreamHabits* habits);

// The checks of the raw data block that blocks (started over the frame,
// which holds h.frame_length bytes) is at: the size is exact unless only a
// parse can tell where the block ends and others follow it; the CRC is the
// frame's when its header places every block.
FrameCheckRequest adts_block_check(const uint8_t* frame, const AdtsHeader& h,
                                   const AdtsBlockWalker& blocks);

// The log2 of the largest line magnitude the channel's bands give, by their
// quantised values, scale factors and noise energies; a large negative
// value for a channel of zeros.
double channel_peak_log2(const ChannelStream& channel);

}  // namespace vellaac
