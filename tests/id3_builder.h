// Writes ID3v2.4 tags, for the tests of what may come in front of a stream.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vellaac::test {

namespace id3_detail {

inline void syncsafe(std::vector<uint8_t>& out, size_t n) {
    for (int shift = 21; shift >= 0; shift -= 7)
        out.push_back(static_cast<uint8_t>((n >> shift) & 0x7F));
}

}  // namespace id3_detail

// A tag of frames (four-character id, body), then padding bytes of 0.
inline std::vector<uint8_t> id3_tag(
    const std::vector<std::pair<std::string, std::vector<uint8_t>>>& frames, size_t padding = 0) {
    std::vector<uint8_t> body;
    for (const auto& [id, data] : frames) {
        body.insert(body.end(), id.begin(), id.end());
        id3_detail::syncsafe(body, data.size());
        body.push_back(0);
        body.push_back(0);
        body.insert(body.end(), data.begin(), data.end());
    }
    body.insert(body.end(), padding, 0);
    std::vector<uint8_t> tag = {'I', 'D', '3', 4, 0, 0};
    id3_detail::syncsafe(tag, body.size());
    tag.insert(tag.end(), body.begin(), body.end());
    return tag;
}

// The PRIV frame of HLS packed audio that announces its audio setup: the
// format ('zaac' for SAMPLE-AES AAC), priming, version and the setup.
inline std::pair<std::string, std::vector<uint8_t>> hls_audio_description(
    const std::string& format) {
    const std::string owner = "com.apple.streaming.audioDescription";
    std::vector<uint8_t> data(owner.begin(), owner.end());
    data.push_back(0);
    data.insert(data.end(), format.begin(), format.end());
    const uint8_t setup[] = {0, 0, 1, 2, 0x12, 0x10};
    data.insert(data.end(), setup, setup + sizeof setup);
    return {"PRIV", data};
}

}  // namespace vellaac::test
