// Decodes an ADTS stream through a decoder core opened for the full rate, as
// the tests and benchmarks of HE-AAC need: 16-bit interleaved PCM at the
// rate the decoder reports.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "decoder/aac_decoder.h"
#include "decoder/adts.h"

namespace vellaac::test {

struct HeStream {
    std::vector<int16_t> pcm;    // interleaved
    std::vector<float> samples;  // the same before conversion, on the 16-bit scale
    int32_t channels = 0;
    int32_t frames = 0;
    // Decoded frames whose SBR payloads could not all be used: damaged, or
    // before the stream's first SBR header.
    int32_t frames_with_sbr_errors = 0;
    int32_t frames_before_sbr_header = 0;
    int32_t frames_not_decoded = 0;  // after the first decoded one, each repeating the last
    DecoderOutput output{};          // as the last frame left it
};

struct HeDecoder {
    explicit HeDecoder(DecoderLimits limits = DecoderLimits{2, 0, SbrMode::kFullRate, true})
        : core(new AacDecoderState) {
        aac_decoder_open(core.get(), limits);
    }
    ~HeDecoder() { aac_decoder_free(core.get()); }
    HeDecoder(const HeDecoder&) = delete;
    HeDecoder& operator=(const HeDecoder&) = delete;
    std::unique_ptr<AacDecoderState> core;
    int32_t rate_index = -1;
    // The signalling of a configuration, given once the rate is known.
    int32_t sbr_signalled = -1;
    int32_t ps_signalled = -1;

    // Decodes one ADTS frame (its first raw data block).
    bool decode(const uint8_t* frame, int32_t size) {
        AdtsHeader h;
        if (!parse_adts_header(frame, size, &h) || h.frame_length > size) return false;
        if (h.sampling_frequency_index != rate_index) {
            rate_index = h.sampling_frequency_index;
            aac_decoder_select_rate(core.get(), rate_index);
            aac_decoder_set_sbr_signalling(core.get(), sbr_signalled, ps_signalled);
        }
        const int32_t offset = h.header_size;
        aac_decoder_load_access_unit(core.get(), frame + offset, h.frame_length - offset);
        return aac_decoder_decode_frame(core.get()) == kFrameDecoded;
    }
};

inline int16_t to_s16(float v) {
    const long r = std::lrint(v);
    return static_cast<int16_t>(r > 32767 ? 32767 : r < -32768 ? -32768 : r);
}

// The SNR of got against want over the samples both have, in dB.
inline double snr_db(const std::vector<int16_t>& want, const std::vector<int16_t>& got) {
    double signal = 0;
    double noise = 0;
    for (size_t i = 0; i < want.size() && i < got.size(); ++i) {
        signal += double(want[i]) * want[i];
        noise += (double(want[i]) - got[i]) * (double(want[i]) - got[i]);
    }
    return noise == 0 ? INFINITY : 10 * std::log10(signal / noise);
}

// Appends what the decoder gives for a frame to out: from the first decoded
// frame on, its samples in the first decoded frame's channel count (a frame
// that did not decode repeats the last), and the frame's SBR status counted.
inline void take_frame(const AacDecoderState* s, bool decoded, HeStream* out) {
    if (out->channels == 0) {
        if (!decoded) return;
        out->channels = aac_decoder_channel_count(s);
    }
    const Status sbr = aac_decoder_sbr_status(s);
    if (!decoded) {
        ++out->frames_not_decoded;
    } else if (sbr == Status::kSbrHeaderMissing) {
        ++out->frames_before_sbr_header;
    } else if (sbr != Status::kOk) {
        ++out->frames_with_sbr_errors;
    }
    const int32_t n = aac_decoder_frame_length(s);
    const int32_t have = aac_decoder_channel_count(s);
    for (int32_t i = 0; i < n; ++i) {
        for (int32_t c = 0; c < out->channels; ++c) {
            const float v = aac_decoder_samples(s, c < have ? c : 0)[i];
            out->samples.push_back(v);
            out->pcm.push_back(to_s16(v));
        }
    }
    ++out->frames;
}

// Decodes every frame of an ADTS stream; the output keeps the first decoded
// frame's channel count, a frame that does not decode repeating the last.
inline HeStream decode_he_adts(const std::vector<uint8_t>& bytes,
                               DecoderLimits limits = DecoderLimits{2, 0, SbrMode::kFullRate, true},
                               int32_t sbr_signalled = -1, int32_t ps_signalled = -1) {
    HeStream out;
    HeDecoder decoder(limits);
    decoder.sbr_signalled = sbr_signalled;
    decoder.ps_signalled = ps_signalled;
    size_t pos = 0;
    while (pos + 7 <= bytes.size()) {
        if (!adts_syncword(bytes.data() + pos)) {
            ++pos;
            continue;
        }
        const int32_t length = adts_frame_length(bytes.data() + pos);
        if (length < 7 || pos + length > bytes.size()) break;
        const bool decoded = decoder.decode(bytes.data() + pos, length);
        pos += length;
        take_frame(decoder.core.get(), decoded, &out);
    }
    out.output = aac_decoder_output(decoder.core.get());
    return out;
}

}  // namespace vellaac::test
