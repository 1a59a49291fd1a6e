// Decodes an ADTS stream with the AAC core and SBR/PS after it, as the
// tests and benchmarks of HE-AAC need: 16-bit interleaved PCM at the SBR
// output rate, 2048 samples per channel and frame.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "decoder/aac_decoder.h"
#include "decoder/adts.h"
#include "decoder/sbr_decoder.h"

namespace vellaac::test {

struct HeStream {
    std::vector<int16_t> pcm;  // interleaved
    int32_t channels = 0;
    int32_t frames = 0;
    int32_t frames_with_sbr = 0;
    int32_t frames_with_ps = 0;
};

struct HeDecoder {
    HeDecoder() : core(new AacDecoderState), sbr(new SbrDecoder) { aac_decoder_init(core.get()); }
    ~HeDecoder() { aac_decoder_free(core.get()); }
    HeDecoder(const HeDecoder&) = delete;
    HeDecoder& operator=(const HeDecoder&) = delete;
    std::unique_ptr<AacDecoderState> core;
    std::unique_ptr<SbrDecoder> sbr;
    int32_t rate_index = -1;

    // Decodes one ADTS frame (its first raw data block) into the SBR output.
    bool decode(const uint8_t* frame, int32_t size) {
        AdtsHeader h;
        if (!parse_adts_header(frame, size, &h) || h.frame_length > size) return false;
        if (h.sampling_frequency_index != rate_index) {
            rate_index = h.sampling_frequency_index;
            aac_decoder_select_rate(core.get(), rate_index);
            sbr_decoder_init(sbr.get(), rate_index);
            core->sbr = sbr.get();
        }
        const int32_t offset = h.header_size;
        aac_decoder_load_access_unit(core.get(), frame + offset, h.frame_length - offset);
        const int32_t result = aac_decoder_decode_frame(core.get());
        sbr_decoder_frame(sbr.get(), core.get(), result == kFrameDecoded);
        return true;
    }
};

inline int16_t to_s16(float v) {
    const long r = std::lrint(v);
    return static_cast<int16_t>(r > 32767 ? 32767 : r < -32768 ? -32768 : r);
}

// Decodes every frame of an ADTS stream; output_channels fixes the output's
// channel count (0: the first frame's).
inline HeStream decode_he_adts(const std::vector<uint8_t>& bytes, int32_t output_channels = 0) {
    HeStream out;
    HeDecoder decoder;
    size_t pos = 0;
    while (pos + 7 <= bytes.size()) {
        if (!adts_syncword(bytes.data() + pos)) {
            ++pos;
            continue;
        }
        const int32_t length = adts_frame_length(bytes.data() + pos);
        if (length < 7 || pos + length > bytes.size()) break;
        if (!decoder.decode(bytes.data() + pos, length)) break;
        pos += length;
        const SbrDecoder& sbr = *decoder.sbr;
        if (out.channels == 0)
            out.channels = output_channels ? output_channels : sbr.output_channels;
        for (int32_t i = 0; i < kSbrFrameSamples; ++i) {
            for (int32_t c = 0; c < out.channels; ++c) {
                out.pcm.push_back(to_s16(sbr.output[c < sbr.output_channels ? c : 0][i]));
            }
        }
        ++out.frames;
    }
    out.frames_with_sbr = decoder.sbr->frames_with_sbr;
    out.frames_with_ps = decoder.sbr->frames_with_ps;
    return out;
}

}  // namespace vellaac::test
