// Feeds arbitrary access units to the frame decoder.  The first byte picks
// the sampling frequency index (its low four bits, modulo 12, so every
// rate's tables are explored), the channel configuration the decoder is
// told (bits 4 to 6; 0 tells none) and the decoder (bit 7: one opened for
// two channels, as the library's and the media object's are; else one for
// eight channels and two coupling channels); the rest is the access unit,
// decoded and then measured.  The states persist across inputs as in a
// stream.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "decoder/aac_decoder.h"
#include "fuzz/fuzz_decoder.h"
#include "primitives/convert.h"

using namespace vellaac;

namespace {

AacDecoderState* multichannel_decoder() {
    static AacDecoderState* state = [] {
        auto* s = new AacDecoderState;
        aac_decoder_open(s, DecoderLimits{8, 2});
        return s;
    }();
    return state;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    AacDecoderState* state = (data[0] & 0x80) != 0 ? fuzz_decoder() : multichannel_decoder();
    if (!aac_decoder_select_rate(state, (data[0] & 0x0F) % 12)) return 0;
    const int32_t configuration = (data[0] >> 4) & 7;
    aac_decoder_set_channel_configuration(state, configuration == 0 ? -1 : configuration);
    const int32_t unit = static_cast<int32_t>(size - 1);
    if (!aac_decoder_load_access_unit(state, data + 1, unit)) return 0;
    aac_decoder_decode_frame(state);
    static int16_t pcm[kMaxChannels * kFrameLength];
    const float* channels[kMaxChannels];
    const int32_t count = aac_decoder_channel_count(state);
    for (int32_t c = 0; c < count; ++c) channels[c] = aac_decoder_samples(state, c);
    ippsJoin_32f16s_D2L(channels, count, kFrameLength, pcm);
    aac_measure_raw_data_block(state, data + 1, unit);
    return 0;
}
