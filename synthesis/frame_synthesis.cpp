#include "synthesis/frame_synthesis.h"

#include <cstddef>

#include "synthesis/inverse_quantization.h"
#include "synthesis/noise_substitution.h"
#include "synthesis/stereo.h"
#include "synthesis/tns_filter.h"

namespace vellaac {

namespace {

float* row(float* block, int32_t channel) {
    return block + static_cast<ptrdiff_t>(channel) * kFrameLength;
}

}  // namespace

void synthesise_frame(const Frame& frame, const FrameStorage& storage, const RateTables& rate,
                      const FilterbankTables& tables, const ChannelBuffers& buffers,
                      uint32_t* noise_generator) {
    const ChannelStream* channels = storage.channels;
    for (int i = 0; i < frame.element_count; ++i) {
        const FrameElement& e = frame.elements[i];
        if (e.id == ID_SCE) {
            float* x = row(buffers.spectrum, e.channel);
            inverse_quantize(channels[e.channel], rate, x);
            noise_substitution(channels[e.channel], x, noise_generator);
        } else if (e.id == ID_CPE) {
            const ChannelStream& left = channels[e.channel];
            const ChannelStream& right = channels[e.channel + 1];
            const StereoMask& mask = storage.pairs[e.pair].mask;
            float* l = row(buffers.spectrum, e.channel);
            float* r = row(buffers.spectrum, e.channel + 1);
            inverse_quantize(left, rate, l);
            inverse_quantize(right, rate, r);
            noise_substitution(left, right, mask, l, r, noise_generator);
            ms_stereo(left, right, mask, l, r);
            intensity_stereo(right, mask, l, r);
        }
    }
    for (int32_t c = 0; c < frame.channel_count; ++c) {
        tns_filter(channels[c], rate, row(buffers.spectrum, c));
    }
    for (int32_t c = 0; c < frame.channel_count; ++c) {
        filterbank(tables, channels[c], &buffers.prev_window_shape[c], row(buffers.spectrum, c),
                   row(buffers.output, c), row(buffers.overlap, c));
    }
}

}  // namespace vellaac
