// Decodes what a MediaSource yields the way the program does, applying each
// access unit's trims, for comparison with references (tests/stream_fixture.h).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "containers/media_source.h"
#include "decoder/aac_decoder.h"
#include "primitives/convert.h"
#include "tests/stream_fixture.h"

namespace vellaac::test {

// Pulls access units from a source until it returns something other than a unit, decodes each one
// and appends the trimmed, interleaved 16-bit samples to one result. The source's last answer is
// kept with them, so a caller can tell a normal end from an error. One decoder state serves the
// whole run and is freed on both return paths.
struct DecodedPcm {
    std::vector<int16_t> samples;  // interleaved
    int channels = 0;
    uint64_t units = 0;        // access units decoded
    uint64_t not_decoded = 0;  // of which the decoder refused
    MediaSource::Result end = MediaSource::Result::kEnd;
    std::string error;
};

inline DecodedPcm decode_source(MediaSource& source) {
    DecodedPcm out;
    auto state = std::make_unique<AacDecoderState>();
    aac_decoder_init(state.get());
    if (!aac_decoder_ready(state.get())) {
        out.end = MediaSource::Result::kError;
        out.error = "decoder set-up failed";
        aac_decoder_free(state.get());
        return out;
    }
    const StreamInfo& info = source.info();
    out.channels = info.channels;
    std::vector<int16_t> pcm(2 * kSamplesPerAccessUnit);
    vellaac::AccessUnit unit;
    MediaSource::Result r;
    while ((r = source.next(&unit)) == MediaSource::Result::kUnit) {
        ++out.units;
        // A unit that fails to load keeps this value and so counts as not decoded.
        int32_t result = kFrameNotDecoded;
        if (aac_decoder_load_access_unit(state.get(), unit.data, static_cast<int32_t>(unit.size))) {
            aac_decoder_select_rate(state.get(), info.sampling_frequency_index);
            result = aac_decoder_decode_frame(state.get());
        }
        if (result != kFrameDecoded) ++out.not_decoded;
        const int32_t decoded = aac_decoder_channel_count(state.get());
        // With no channel count from the source, the first decoded frame fixes it for the rest of
        // the run.
        if (out.channels == 0 && result == kFrameDecoded) out.channels = decoded;
        const int channels = out.channels == 0 ? 1 : out.channels;
        // A mono frame supplies channel 0 twice, so two-channel output gets it on both sides.
        const float* sources[2] = {aac_decoder_samples(state.get(), 0),
                                   aac_decoder_samples(state.get(), decoded == 1 ? 0 : 1)};
        ippsJoin_32f16s_D2L(sources, channels, kSamplesPerAccessUnit, pcm.data());
        // Trims count samples per channel, hence the scaling: trim_start 100 and keep 900 in
        // stereo copy elements 200 up to 2000. Refused units are appended too, so they still take
        // up their time in the output.
        out.samples.insert(out.samples.end(), pcm.begin() + unit.trim_start * channels,
                           pcm.begin() + (unit.trim_start + unit.keep) * channels);
    }
    out.end = r;
    if (r == MediaSource::Result::kError) out.error = source.error();
    aac_decoder_free(state.get());
    return out;
}

}  // namespace vellaac::test
