// Writes small FLV files (Adobe's Flash Video, version 10.1) around given
// AAC access units, for the tests of the FLV reader: the header, a script
// tag, video tags between the audio ones, the sequence header with the
// AudioSpecificConfig, then one audio tag per access unit.
#pragma once

#include <cstdint>
#include <vector>

namespace vellaac::test {

struct FlvLayout {
    std::vector<uint8_t> config;  // the AudioSpecificConfig
    // The first byte of every audio tag: SoundFormat 10 (AAC) and the rate,
    // size and channel flags, which readers ignore for AAC (0xAF: 44 kHz,
    // 16 bits, stereo).
    uint8_t sound_flags = 0xAF;
    bool video = true;                 // a video tag after every other unit
    std::vector<uint8_t> video_bytes;  // what the video tags hold
    bool repeat_config = false;        // the sequence header again half-way
    bool encrypted = false;            // the Filter bit on the audio tags
};

namespace flv_detail {

inline void tag(std::vector<uint8_t>& out, uint8_t type, const std::vector<uint8_t>& data,
                uint32_t time) {
    const uint32_t n = static_cast<uint32_t>(data.size());
    const uint8_t h[11] = {type,
                           static_cast<uint8_t>(n >> 16),
                           static_cast<uint8_t>(n >> 8),
                           static_cast<uint8_t>(n),
                           static_cast<uint8_t>(time >> 16),
                           static_cast<uint8_t>(time >> 8),
                           static_cast<uint8_t>(time),
                           static_cast<uint8_t>(time >> 24),
                           0,
                           0,
                           0};
    out.insert(out.end(), h, h + 11);
    out.insert(out.end(), data.begin(), data.end());
    const uint32_t previous = 11 + n;
    for (int i = 3; i >= 0; --i) out.push_back(static_cast<uint8_t>(previous >> (8 * i)));
}

}  // namespace flv_detail

inline std::vector<uint8_t> build_flv(const std::vector<std::vector<uint8_t>>& units,
                                      const FlvLayout& f) {
    std::vector<uint8_t> out = {'F', 'L', 'V', 1, 0x05, 0, 0, 0, 9, 0, 0, 0, 0};
    // onMetaData, as an AMF0 string and an empty ECMA array.
    const std::vector<uint8_t> meta = {2,   0,   10, 'o', 'n', 'M', 'e', 't', 'a', 'D', 'a',
                                       't', 'a', 8,  0,   0,   0,   0,   0,   0,   9};
    flv_detail::tag(out, 18, meta, 0);
    const uint8_t audio = f.encrypted ? 0x28 : 0x08;
    std::vector<uint8_t> header = {f.sound_flags, 0};
    header.insert(header.end(), f.config.begin(), f.config.end());
    flv_detail::tag(out, audio, header, 0);
    for (size_t i = 0; i < units.size(); ++i) {
        const uint32_t time = static_cast<uint32_t>(i * 23);
        if (f.repeat_config && i == units.size() / 2) flv_detail::tag(out, audio, header, time);
        std::vector<uint8_t> data = {f.sound_flags, 1};
        data.insert(data.end(), units[i].begin(), units[i].end());
        flv_detail::tag(out, audio, data, time);
        if (f.video && i % 2 == 1) {
            std::vector<uint8_t> video = {0x27, 1, 0, 0, 0};
            video.insert(video.end(), f.video_bytes.begin(), f.video_bytes.end());
            flv_detail::tag(out, 9, video, time);
        }
    }
    return out;
}

}  // namespace vellaac::test
