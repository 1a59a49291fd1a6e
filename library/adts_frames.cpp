#include "library/adts_frames.h"

#include "decoder/mpeg4_config.h"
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
    if (h.profile != kProfileLc || h.sampling_frequency_index >= kDecodableSamplingFrequencies) {
        return VELLAAC_ERROR_UNSUPPORTED;
    }
    config->object_type = 2;
    config->sampling_frequency_index = h.sampling_frequency_index;
    config->channel_configuration = h.channel_configuration;
    config->channels = channels_for_configuration(h.channel_configuration);
    config->sbr_signalled = -1;
    config->ps_signalled = -1;
    return VELLAAC_OK;
}

int next_adts_frame(const uint8_t* data, size_t size, size_t* skip, size_t* frame_size) {
    // Each call starts afresh: no header before is known, and the caller
    // passes the bytes from where the frame before ended.  The buffer's end
    // is taken as the input's, since the call cannot know whether more
    // follows; only where no frame is found does the first one cut by it
    // tell where to resume.
    AdtsSearch search;
    search.at_start = true;
    const AdtsMatch match = find_adts_frame(data, size, &search);
    *skip = match.offset;
    *frame_size = match.found ? static_cast<size_t>(match.header.frame_length) : 0;
    return match.found ? VELLAAC_OK : VELLAAC_ERROR_NEED_MORE_DATA;
}

}  // namespace vellaac
