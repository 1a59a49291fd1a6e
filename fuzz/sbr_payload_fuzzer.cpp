// Feeds arbitrary access units to a decoder opened for the full rate with
// parametric stereo, so that the SBR and PS payload parsers and every SBR
// stage run on what they parse.  The first byte picks the sampling
// frequency index and the decoder (bit 7: a multichannel one), the rest is
// the access unit, concealed as a front end would where it does not decode;
// the states persist across inputs as in a stream (the HE-AAC frames of
// tests/data seed it).
#include <cstddef>
#include <cstdint>

#include "decoder/aac_decoder.h"

namespace vellaac {

namespace {

AacDecoderState* he_decoder(int32_t channels) {
    auto* s = new AacDecoderState;
    aac_decoder_open(s, DecoderLimits{channels, channels > 2 ? 2 : 0, SbrMode::kFullRate, true});
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static AacDecoderState* stereo = he_decoder(2);
    static AacDecoderState* multichannel = he_decoder(8);
    AacDecoderState* state = data[0] & 0x80 ? multichannel : stereo;
    if (!aac_decoder_select_rate(state, (data[0] & 0x7f) % 12)) return 0;
    if (!aac_decoder_load_access_unit(state, data + 1, static_cast<int32_t>(size - 1))) return 0;
    if (aac_decoder_decode_frame(state) != kFrameDecoded) aac_decoder_conceal_frame(state);
    // Every sample of every channel is read, as a front end would.
    float sum = 0;
    const int32_t length = aac_decoder_frame_length(state);
    for (int32_t c = 0; c < aac_decoder_channel_count(state); ++c) {
        const float* samples = aac_decoder_samples(state, c);
        for (int32_t i = 0; i < length; ++i) sum += samples[i];
    }
    volatile float sink = sum;
    (void)sink;
    return 0;
}

}  // namespace vellaac
