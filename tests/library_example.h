// The whole decode of an ADTS file through libvellaac's frame interface as
// the library's header gives it, over a buffer that holds the file: frames found
// by vellaac_adts_next, the decoder made from the first, each frame decoded
// whole and its samples appended.
#pragma once

#include <cstdint>
#include <vector>

#include "vellaac/vellaac.h"

namespace vellaac::test {

inline std::vector<int16_t> library_example_decode(const std::vector<uint8_t>& file) {
    const uint8_t* buf = file.data();
    const size_t size = file.size();
    std::vector<int16_t> out;
    vellaac_decoder* dec = nullptr;
    std::vector<int16_t> pcm(VELLAAC_MAX_FRAME_SAMPLES);
    size_t pos = 0, skip = 0, len = 0;
    while (vellaac_adts_next(buf + pos, size - pos, &skip, &len) == VELLAAC_OK) {
        const uint8_t* frame = buf + pos + skip;
        pos += skip + len;
        if (!dec && vellaac_decoder_create_adts(frame, len, &dec) != VELLAAC_OK) break;
        const int n = vellaac_decode(dec, frame, len, pcm.data(), VELLAAC_MAX_FRAME_SAMPLES);
        if (n > 0) {
            out.insert(out.end(), pcm.begin(), pcm.begin() + n * vellaac_decoder_channels(dec));
        }
    }
    vellaac_decoder_destroy(dec);
    return out;
}

}  // namespace vellaac::test
