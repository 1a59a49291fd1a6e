// The speaker bits of the WAVE_FORMAT_EXTENSIBLE channel mask, which name
// where a decoded channel plays, and the layout a stream of a channel count
// has when nothing else places its channels.
#pragma once

#include <cstdint>

namespace vellaac {

// Channels of such a stream are stored in the order of their bits.
inline constexpr uint32_t kSpeakerFrontLeft = 0x1;
inline constexpr uint32_t kSpeakerFrontRight = 0x2;
inline constexpr uint32_t kSpeakerFrontCenter = 0x4;
inline constexpr uint32_t kSpeakerLowFrequency = 0x8;
inline constexpr uint32_t kSpeakerBackLeft = 0x10;
inline constexpr uint32_t kSpeakerBackRight = 0x20;
inline constexpr uint32_t kSpeakerFrontLeftOfCenter = 0x40;
inline constexpr uint32_t kSpeakerFrontRightOfCenter = 0x80;
inline constexpr uint32_t kSpeakerBackCenter = 0x100;
inline constexpr uint32_t kSpeakerSideLeft = 0x200;
inline constexpr uint32_t kSpeakerSideRight = 0x400;

inline constexpr uint32_t kMaskMono = kSpeakerFrontCenter;
inline constexpr uint32_t kMaskStereo = kSpeakerFrontLeft | kSpeakerFrontRight;

// The speakers of a stream of `channels` channels that says no more: those
// of the channel configuration of that many channels (ISO/IEC 14496-3
// 1.6.3.5: 1 to 6, and 8 for configuration 7, whose second pair the mask
// places beside the centre), and for 7 channels configuration 6's with a
// rear centre.  0 (no speakers) for any other count.
constexpr uint32_t default_channel_mask(int32_t channels) {
    constexpr uint32_t kMasks[] = {0, 0x4, 0x3, 0x7, 0x107, 0x37, 0x3F, 0x13F, 0xFF};
    return channels >= 1 && channels <= 8 ? kMasks[channels] : 0;
}

// The speakers of a mask: its set bits.
constexpr int32_t speaker_count(uint32_t mask) {
    int32_t n = 0;
    for (; mask != 0; mask &= mask - 1) ++n;
    return n;
}

}  // namespace vellaac
