// Multichannel streams end to end through the decoder core: ffmpeg's
// encodes of five channel configurations and of a program config element
// (tests/data/multichannel, made by tests/make_test_streams.sh) against
// ffmpeg's and faad's decodes, every channel within 1; the 5.1 and 7.1 files
// of the shared real files against ffmpeg's decode, made when the test runs;
// and the frames of such streams in a decoder opened for two channels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "decoder/aac_decoder.h"
#include "primitives/convert.h"
#include "tests/code_writer.h"
#include "tests/real_files.h"
#include "tests/scratch_dir.h"
#include "tests/stream_fixture.h"

using namespace vellaac;

namespace {

namespace fs = std::filesystem;

// The frames' samples in output order, interleaved, as 16-bit PCM; the
// channel count and mask of the first frame; frames not decoded.
struct Decoded {
    std::vector<int16_t> pcm;
    int32_t channels = 0;
    uint32_t mask = 0;
    int not_decoded = 0;
};

Decoded decode_units(const std::vector<test::AccessUnit>& units, DecoderLimits limits) {
    Decoded out;
    auto state = std::make_unique<AacDecoderState>();
    if (aac_decoder_open(state.get(), limits) != Status::kOk) return out;
    std::vector<int16_t> pcm(kMaxChannels * kFrameLength);
    for (const test::AccessUnit& unit : units) {
        aac_decoder_set_channel_configuration(state.get(), unit.channel_configuration);
        aac_decoder_select_rate(state.get(), unit.sampling_frequency_index);
        if (!aac_decoder_load_access_unit(state.get(), unit.bytes.data(),
                                          static_cast<int32_t>(unit.bytes.size())) ||
            aac_decoder_decode_frame(state.get()) != kFrameDecoded) {
            ++out.not_decoded;
            continue;
        }
        if (out.channels == 0) {
            out.channels = aac_decoder_channel_count(state.get());
            out.mask = aac_decoder_channel_mask(state.get());
        }
        const float* sources[kMaxChannels];
        for (int32_t c = 0; c < out.channels; ++c) sources[c] = aac_decoder_samples(state.get(), c);
        ippsJoin_32f16s_D2L(sources, out.channels, kFrameLength, pcm.data());
        out.pcm.insert(out.pcm.end(), pcm.begin(), pcm.begin() + out.channels * kFrameLength);
    }
    aac_decoder_free(state.get());
    return out;
}

// The first sample (from `from` on) where got and want differ by more than
// 1, as "channel c, sample n", or "" when none does; a length difference
// counts.
std::string difference_beyond_one(const std::vector<int16_t>& got, const std::vector<int16_t>& want,
                                  int32_t channels, size_t from) {
    if (got.size() != want.size()) {
        return "length " + std::to_string(got.size()) + ", reference " +
               std::to_string(want.size());
    }
    for (size_t i = from * channels; i < got.size(); ++i) {
        if (std::abs(got[i] - want[i]) > 1) {
            return "channel " + std::to_string(i % channels) + ", sample " +
                   std::to_string(i / channels) + ": " + std::to_string(got[i]) + " against " +
                   std::to_string(want[i]);
        }
    }
    return "";
}

struct Stream {
    const char* name;
    int32_t channels;
    uint32_t mask;
    // Coupling channel elements in every frame: faad does not apply them,
    // so ffmpeg's decode is the one reference, and the decoder is opened
    // for one.
    bool coupled;
};

void PrintTo(const Stream& s, std::ostream* os) {
    *os << s.name;
}

const Stream kStreams[] = {
    {"c3_32k", 3, 0x7, false},
    {"c4_32k", 4, 0x107, false},
    {"c5_32k", 5, 0x37, false},
    {"c6_32k", 6, 0x3F, false},
    {"c7_32k", 8, 0xFF, false},
    // The side single channel of ffmpeg's program for 5.1(side) has no
    // speaker of the mask.
    {"pce51side_32k", 6, 0x37, false},
    {"coupled32_dependent", 3, 0x7, true},
    {"coupled32_independent", 3, 0x7, true},
};

std::string stream_path(const Stream& s, const char* extension) {
    return std::string(VELLAAC_TEST_DATA) + "/multichannel/" + s.name + extension;
}

class Multichannel : public testing::TestWithParam<Stream> {};

// ffmpeg's decode (the reference of every frame) and faad's (which gives
// no first frame): every channel within 1 of both, in the channel mask's
// order.
TEST_P(Multichannel, EveryChannelWithinOneOfBothReferences) {
    const Stream& s = GetParam();
    const auto units = test::load_access_units(stream_path(s, ".aac"));
    ASSERT_FALSE(units.empty());
    const Decoded d = decode_units(units, DecoderLimits{8, s.coupled ? 1 : 0});
    EXPECT_EQ(d.not_decoded, 0);
    EXPECT_EQ(d.channels, s.channels);
    EXPECT_EQ(d.mask, s.mask);
    const auto ffmpeg = test::to_samples(test::read_file(stream_path(s, ".ref.s16")));
    EXPECT_EQ(difference_beyond_one(d.pcm, ffmpeg, s.channels, 0), "") << "ffmpeg";
    if (s.coupled) return;
    const auto faad = test::to_samples(test::read_file(stream_path(s, ".ref2.s16")));
    EXPECT_EQ(difference_beyond_one(d.pcm, faad, s.channels, kFrameLength), "") << "faad";
}

// A decoder opened for two channels measures these blocks (the readers'
// meters do; those with a coupling channel element it does not hold not)
// but refuses to decode them, leaving its samples as they were.
TEST_P(Multichannel, ADecoderForTwoChannelsMeasuresButRefusesThem) {
    const Stream& s = GetParam();
    const auto units = test::load_access_units(stream_path(s, ".aac"));
    ASSERT_FALSE(units.empty());
    auto state = std::make_unique<AacDecoderState>();
    aac_decoder_init(state.get());
    ASSERT_TRUE(aac_decoder_ready(state.get()));
    for (const test::AccessUnit& unit : units) {
        ASSERT_TRUE(aac_decoder_select_rate(state.get(), unit.sampling_frequency_index));
        const int32_t size = static_cast<int32_t>(unit.bytes.size());
        // It holds no coupling channel: such blocks it cannot even measure.
        EXPECT_EQ(aac_measure_raw_data_block(state.get(), unit.bytes.data(), size),
                  s.coupled ? -1 : size);
        if (!s.coupled) {
            EXPECT_EQ(aac_decoder_channel_count(state.get()), s.channels);
        }
        ASSERT_TRUE(aac_decoder_load_access_unit(state.get(), unit.bytes.data(), size));
        EXPECT_EQ(aac_decoder_decode_frame(state.get()), kFrameNotDecoded);
        EXPECT_EQ(aac_decoder_status(state.get()), Status::kTooManyChannels);
        for (int c = 0; c < 2; ++c) {
            const float* samples = aac_decoder_samples(state.get(), c);
            for (int n = 0; n < kFrameLength; ++n) ASSERT_EQ(samples[n], 0.0f);
        }
    }
    aac_decoder_free(state.get());
}

INSTANTIATE_TEST_SUITE_P(Streams, Multichannel, testing::ValuesIn(kStreams),
                         [](const testing::TestParamInfo<Stream>& info) {
                             return std::string(info.param.name);
                         });

// A program config element given outside the frames (an
// AudioSpecificConfig's) places their channels, with its mixdown data kept;
// without one a single channel and a pair are configuration 3's.
TEST(ProgramConfig, GivenOutsideTheFramesItPlacesTheirChannels) {
    BitWriter w;
    put_silent_single_and_pair(w);
    auto state = std::make_unique<AacDecoderState>();
    ASSERT_EQ(aac_decoder_open(state.get(), DecoderLimits{3, 0}), Status::kOk);
    auto decode = [&] {
        ASSERT_TRUE(aac_decoder_load_access_unit(state.get(), w.bytes().data(),
                                                 static_cast<int32_t>(w.bytes().size())));
        ASSERT_EQ(aac_decoder_decode_frame(state.get()), kFrameDecoded);
    };
    // Output channel c is the frame channel of the row it reads.
    auto source = [&](int32_t c) {
        return (aac_decoder_samples(state.get(), c) - state->buffers.output) / kFrameLength;
    };
    decode();
    EXPECT_EQ(aac_decoder_channel_mask(state.get()), 0x7u);
    EXPECT_EQ(source(0), 1);  // FL FR FC: the pair, then the single channel
    EXPECT_EQ(source(2), 0);

    // The pair at the side, the single channel at the back.
    ProgramConfig pce{};
    pce.num_side_channel_elements = 1;
    pce.side_element_is_cpe[0] = 1;
    pce.num_back_channel_elements = 1;
    pce.matrix_mixdown_idx_present = 1;
    pce.matrix_mixdown_idx = 2;
    aac_decoder_set_program_config(state.get(), pce);
    decode();
    EXPECT_EQ(aac_decoder_channel_mask(state.get()), 0x700u);
    EXPECT_EQ(source(0), 0);  // BC SL SR
    EXPECT_EQ(source(1), 1);
    ASSERT_NE(aac_decoder_program_config(state.get()), nullptr);
    EXPECT_EQ(aac_decoder_program_config(state.get())->matrix_mixdown_idx, 2);

    // The stream's channel configuration goes before it.
    aac_decoder_set_channel_configuration(state.get(), 3);
    decode();
    EXPECT_EQ(aac_decoder_channel_mask(state.get()), 0x7u);
    aac_decoder_free(state.get());
}

// The 5.1 and 7.1 files of the shared real files, as a user would check
// them: the AAC track copied into ADTS by ffmpeg, decoded by ffmpeg and by
// the core, every channel within 1 (configurations 6 and 7 are in the
// channel mask's order in both).  Skipped without the real files or ffmpeg.
TEST(RealFiles, FiveOneAndSevenOneWithinOneOfFfmpeg) {
    std::string why;
    const std::vector<fs::path> files = test::multichannel_real_files(&why);
    if (files.empty()) GTEST_SKIP() << why;
    ASSERT_GE(files.size(), 6u);
    test::ScratchDir scratch;
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        const fs::path adts = scratch / "track.aac";
        const fs::path pcm = scratch / "ffmpeg.s16";
        const std::string ffmpeg = "ffmpeg -nostdin -hide_banner -loglevel error -y -i ";
        ASSERT_EQ(std::system((ffmpeg + "'" + file.string() + "' -map 0:a:0 -c:a copy -f adts '" +
                               adts.string() + "'")
                                  .c_str()),
                  0);
        ASSERT_EQ(std::system(
                      (ffmpeg + "'" + adts.string() + "' -f s16le '" + pcm.string() + "'").c_str()),
                  0);
        const Decoded d = decode_units(test::load_access_units(adts.string()), DecoderLimits{8, 0});
        EXPECT_EQ(d.not_decoded, 0);
        EXPECT_TRUE(d.mask == 0x3F || d.mask == 0xFF) << std::hex << d.mask;
        EXPECT_EQ(difference_beyond_one(d.pcm, test::to_samples(test::read_file(pcm.string())),
                                        d.channels, 0),
                  "");
    }
}

}  // namespace
