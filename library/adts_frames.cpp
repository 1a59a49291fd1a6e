#include "library/adts_frames.h"

#include "decoder/sampling_frequencies.h"
#include "vellaac/vellaac.h"

namespace vellaac {

namespace {

constexpr int kProfileLc = 1;

}  // namespace

bool looks_like_adts(const uint8_t* data, size_t size) {
    return size >= 2 && adts_syncword(data);
}

int adts_frame_blocks(const uint8_t* data, size_t size, AdtsHeader* header,
                      AdtsBlockWalker* blocks) {
    if (!parse_adts_header(data, size, header)) return VELLAAC_ERROR_INVALID_DATA;
    if (static_cast<size_t>(header->frame_length) > size) return VELLAAC_ERROR_INVALID_DATA;
    if (header->profile != kProfileLc) return VELLAAC_ERROR_UNSUPPORTED;
    blocks->start(data, *header);
    return VELLAAC_OK;
}

int adts_stream_config(const uint8_t* header, size_t size, StreamConfig* config) {
    AdtsHeader h{};
    if (!parse_adts_header(header, size, &h)) return VELLAAC_ERROR_INVALID_CONFIG;
    if (h.sampling_frequency_index >= 13) return VELLAAC_ERROR_INVALID_CONFIG;
    if (h.profile != kProfileLc || h.sampling_frequency_index >= kDecodableSamplingFrequencies ||
        h.channel_configuration > 2) {
        return VELLAAC_ERROR_UNSUPPORTED;
    }
    config->object_type = 2;
    config->sampling_frequency_index = h.sampling_frequency_index;
    config->channel_configuration = h.channel_configuration;
    return VELLAAC_OK;
}

int find_adts_frame(const uint8_t* data, size_t size, size_t* skip, size_t* frame_size) {
    *frame_size = 0;
    // The first syncword whose frame the data does not hold whole: where the
    // search resumes once more data follows, unless a whole frame is found
    // beyond it (a false syncword in damaged data claims any length).
    size_t pending = size;
    for (size_t at = 0; at + 1 < size; ++at) {
        if (!adts_syncword(data + at)) continue;
        const size_t left = size - at;
        AdtsHeader header{};
        if (left < static_cast<size_t>(kAdtsHeaderBytes)) {
            if (pending == size) pending = at;
            break;
        }
        if (!parse_adts_header(data + at, left, &header)) continue;
        const size_t length = static_cast<size_t>(header.frame_length);
        if (length > left) {
            if (pending == size) pending = at;
            continue;
        }
        // A syncword inside damaged data is taken for a frame only when the
        // next frame's syncword follows where it ends, or too little data
        // to tell.
        const size_t after = left - length;
        if (after >= 2 && !adts_syncword(data + at + length)) continue;
        *skip = at;
        *frame_size = length;
        return VELLAAC_OK;
    }
    // Keep a last byte that may begin a syncword.
    if (pending == size && size > 0 && data[size - 1] == 0xFF) pending = size - 1;
    *skip = pending;
    return VELLAAC_ERROR_NEED_MORE_DATA;
}

}  // namespace vellaac
