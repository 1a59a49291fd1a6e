// libvellaac through its C interface: every stream of tests/data and of the
// shared corpus against its reference, as ADTS frames found by
// vellaac_adts_next and as bare units from an AudioSpecificConfig; frames of
// several raw data blocks; LOAS elements of one or several payloads; reset,
// gapless trimming, the float output; the refusals of every create and
// decode call; the example program, and a damaged stream that it and the
// program decode alike.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "decoder/sampling_frequencies.h"
#include "tests/band_comparison.h"
#include "tests/code_writer.h"
#include "tests/container_builders.h"
#include "tests/library_example.h"
#include "tests/stream_fixture.h"
#include "tests/ts_builder.h"
#include "vellaac/vellaac.h"

using namespace vellaac;

namespace {

using namespace vellaac::test;
namespace fs = std::filesystem;

const std::string kData = VELLAAC_TEST_DATA;
const std::string kCorpus = VELLAAC_CORPUS;

struct DecoderDeleter {
    void operator()(vellaac_decoder* d) const { vellaac_decoder_destroy(d); }
};
using Decoder = std::unique_ptr<vellaac_decoder, DecoderDeleter>;

Decoder make_decoder(uint32_t rate, uint32_t channels) {
    vellaac_decoder* d = nullptr;
    EXPECT_EQ(vellaac_decoder_create(rate, channels, &d), VELLAAC_OK);
    return Decoder(d);
}

// A stream's whole ADTS frames, as vellaac_adts_next finds them in the file.
struct Frames {
    std::vector<std::vector<uint8_t>> frames;
    size_t trailing = 0;  // bytes after the last frame
};

Frames split(const std::vector<uint8_t>& bytes) {
    Frames out;
    size_t pos = 0;
    size_t skip = 0;
    size_t length = 0;
    while (vellaac_adts_next(bytes.data() + pos, bytes.size() - pos, &skip, &length) ==
           VELLAAC_OK) {
        const uint8_t* frame = bytes.data() + pos + skip;
        out.frames.emplace_back(frame, frame + length);
        pos += skip + length;
    }
    out.trailing = bytes.size() - pos;
    return out;
}

// The bare access unit of a frame (header and CRC dropped; one block).
std::vector<uint8_t> unit_of(const std::vector<uint8_t>& frame) {
    const size_t header = (frame[1] & 1) != 0 ? 7 : 9;
    return std::vector<uint8_t>(frame.begin() + header, frame.end());
}

int rate_index(const std::vector<uint8_t>& frame) {
    return (frame[2] >> 2) & 15;
}

// The two-byte AudioSpecificConfig of an AAC-LC stream.
std::vector<uint8_t> lc_config(int index, int channels) {
    return {static_cast<uint8_t>((2 << 3) | (index >> 1)),
            static_cast<uint8_t>(((index & 1) << 7) | (channels << 3))};
}

// Decodes every unit, appending the samples; a failing unit fails the test.
std::vector<int16_t> decode_all(vellaac_decoder* d,
                                const std::vector<std::vector<uint8_t>>& units) {
    std::vector<int16_t> pcm;
    std::vector<int16_t> buffer(VELLAAC_MAX_FRAME_SAMPLES);
    for (size_t i = 0; i < units.size(); ++i) {
        const int n =
            vellaac_decode(d, units[i].data(), units[i].size(), buffer.data(), buffer.size());
        EXPECT_GE(n, 0) << "unit " << i << ": " << vellaac_strerror(n);
        if (n < 0) break;
        pcm.insert(pcm.end(), buffer.begin(), buffer.begin() + n * vellaac_decoder_channels(d));
    }
    return pcm;
}

long first_mismatch(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
    const size_t i = first_difference(a, b);
    if (i != SIZE_MAX) return static_cast<long>(i);
    return a.size() == b.size() ? -1 : static_cast<long>(std::min(a.size(), b.size()));
}

// Stream paths without ".aac", those of the corpus when it is there; a
// single empty entry stands for the corpus when it is not.
std::vector<std::string> stream_names() {
    std::vector<std::string> names;
    std::error_code error;
    const bool corpus = fs::is_directory(kCorpus, error);
    for (const std::string& dir : {kData, kCorpus}) {
        for (const fs::directory_entry& entry : fs::directory_iterator(dir, error)) {
            fs::path reference = entry.path();
            if (reference.extension() != ".aac") continue;
            reference.replace_extension(".ref.s16");
            if (fs::exists(reference)) {
                names.push_back((entry.path().parent_path() / entry.path().stem()).string());
            }
        }
    }
    std::sort(names.begin(), names.end());
    if (!corpus) names.push_back("");
    return names;
}

class Streams : public ::testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        if (GetParam().empty()) GTEST_SKIP() << "no corpus at " << kCorpus;
        stream_ = split(read_file(GetParam() + ".aac"));
        ASSERT_FALSE(stream_.frames.empty());
    }

    Decoder adts_decoder() {
        vellaac_decoder* d = nullptr;
        const std::vector<uint8_t>& first = stream_.frames[0];
        EXPECT_EQ(vellaac_decoder_create_adts(first.data(), first.size(), &d), VELLAAC_OK);
        return Decoder(d);
    }

    void expect_matches_reference(const std::vector<int16_t>& pcm) {
        const std::vector<uint8_t>& first = stream_.frames[0];
        const int channels = static_cast<int>(vellaac_decoder_channels(adts_decoder().get()));
        if (has_noise_references(GetParam())) {
            EXPECT_EQ(
                noise_decode_mismatch(GetParam(), pcm, channels,
                                      static_cast<int>(kSamplingFrequencies[rate_index(first)])),
                "");
            return;
        }
        const std::vector<int16_t> reference = to_samples(read_file(GetParam() + ".ref.s16"));
        EXPECT_EQ(pcm.size(), reference.size());
        EXPECT_EQ(first_mismatch(pcm, reference), -1);
    }

    Frames stream_;
};

TEST_P(Streams, AdtsFramesMatchTheReference) {
    EXPECT_EQ(stream_.trailing, 0u);
    expect_matches_reference(decode_all(adts_decoder().get(), stream_.frames));
}

TEST_P(Streams, BareUnitsFromAnAudioSpecificConfigMatchTheReference) {
    std::vector<std::vector<uint8_t>> units;
    for (const auto& frame : stream_.frames) units.push_back(unit_of(frame));
    // Channels from a program config element, which the configuration
    // would carry, are given as a channel configuration.
    const std::vector<uint8_t> config =
        lc_config(rate_index(stream_.frames[0]),
                  static_cast<int>(vellaac_decoder_channels(adts_decoder().get())));
    vellaac_decoder* d = nullptr;
    ASSERT_EQ(vellaac_decoder_create_config(config.data(), config.size(), &d), VELLAAC_OK);
    Decoder decoder(d);
    expect_matches_reference(decode_all(d, units));
}

INSTANTIATE_TEST_SUITE_P(Library, Streams, ::testing::ValuesIn(stream_names()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             if (info.param.empty()) return std::string("corpus");
                             return test_name_of(
                                 (info.param.rfind(kData, 0) == 0 ? "data_" : "corpus_") +
                                 fs::path(info.param).filename().string());
                         });

// A fixture over one stereo stream with short windows, M/S and intensity.
class Sweep : public ::testing::Test {
  protected:
    void SetUp() override {
        frames_ = split(read_file(kData + "/sweep_noise44s.aac")).frames;
        ASSERT_GT(frames_.size(), 8u);
        for (const auto& f : frames_) units_.push_back(unit_of(f));
        reference_ = to_samples(read_file(kData + "/sweep_noise44s.ref.s16"));
        ASSERT_EQ(reference_.size(), frames_.size() * 2048);
    }
    std::vector<std::vector<uint8_t>> frames_;
    std::vector<std::vector<uint8_t>> units_;
    std::vector<int16_t> reference_;
};

// An ADTS frame of the given units as its raw data blocks, with or without
// the CRC fields (written as zero: the decoder does not check them).
std::vector<uint8_t> multi_block_frame(const std::vector<std::vector<uint8_t>>& blocks, int index,
                                       int channels, bool crc) {
    const size_t n = blocks.size() - 1;
    std::vector<uint8_t> frame(crc ? 7 + 2 * n + 2 : 7, 0);
    std::vector<size_t> offsets;
    for (const auto& b : blocks) {
        offsets.push_back(frame.size());
        frame.insert(frame.end(), b.begin(), b.end());
        if (crc) frame.insert(frame.end(), {0, 0});
    }
    const size_t length = frame.size();
    frame[0] = 0xFF;
    frame[1] = static_cast<uint8_t>(0xF0 | (crc ? 0 : 1));
    frame[2] = static_cast<uint8_t>((1 << 6) | (index << 2) | (channels >> 2));
    frame[3] = static_cast<uint8_t>(((channels & 3) << 6) | ((length >> 11) & 3));
    frame[4] = static_cast<uint8_t>(length >> 3);
    frame[5] = static_cast<uint8_t>(((length & 7) << 5) | 0x1F);
    frame[6] = static_cast<uint8_t>(0xFC | n);
    // Positions count from the first block.
    for (size_t i = 1; crc && i <= n; ++i) {
        frame[7 + 2 * (i - 1)] = static_cast<uint8_t>((offsets[i] - offsets[0]) >> 8);
        frame[8 + 2 * (i - 1)] = static_cast<uint8_t>(offsets[i] - offsets[0]);
    }
    return frame;
}

// Frames of 2, 3 and 4 raw data blocks decode whole, to the samples of the
// blocks one by one, with the block positions of a CRC-protected frame and
// by parsing without them.
TEST_F(Sweep, FramesOfSeveralBlocksDecodeWhole) {
    for (const bool crc : {false, true}) {
        for (size_t per_frame = 2; per_frame <= 4; ++per_frame) {
            std::vector<std::vector<uint8_t>> frames;
            for (size_t i = 0; i + per_frame <= units_.size(); i += per_frame) {
                std::vector<std::vector<uint8_t>> blocks(units_.begin() + i,
                                                         units_.begin() + i + per_frame);
                frames.push_back(multi_block_frame(blocks, rate_index(frames_[0]), 2, crc));
            }
            Decoder d = make_decoder(44100, 2);
            const std::vector<int16_t> pcm = decode_all(d.get(), frames);
            ASSERT_EQ(pcm.size(), frames.size() * per_frame * 2048) << per_frame << " crc " << crc;
            const std::vector<int16_t> expected(reference_.begin(),
                                                reference_.begin() + pcm.size());
            EXPECT_EQ(first_mismatch(pcm, expected), -1) << per_frame << " crc " << crc;
        }
    }
}

// A buffer that holds fewer samples than the frame's blocks is refused
// before anything is decoded: the stream goes on as if the frame had not
// been offered.
TEST_F(Sweep, ABufferTooSmallForEveryBlockDecodesNothing) {
    const std::vector<uint8_t> pair =
        multi_block_frame({units_[1], units_[2]}, rate_index(frames_[0]), 2, false);
    Decoder d = make_decoder(44100, 2);
    std::vector<int16_t> buffer(VELLAAC_MAX_FRAME_SAMPLES);
    ASSERT_EQ(vellaac_decode(d.get(), units_[0].data(), units_[0].size(), buffer.data(), 2048),
              1024);
    EXPECT_EQ(vellaac_decode(d.get(), pair.data(), pair.size(), buffer.data(), 4095),
              VELLAAC_ERROR_BUFFER_TOO_SMALL);
    EXPECT_EQ(vellaac_decode(d.get(), units_[1].data(), units_[1].size(), buffer.data(), 2047),
              VELLAAC_ERROR_BUFFER_TOO_SMALL);
    EXPECT_EQ(vellaac_decode(d.get(), pair.data(), pair.size(), buffer.data(), 4096), 2048);
    const std::vector<int16_t> got(buffer.begin(), buffer.begin() + 4096);
    const std::vector<int16_t> want(reference_.begin() + 2048, reference_.begin() + 6144);
    EXPECT_EQ(first_mismatch(got, want), -1);
}

// After a reset the stream decodes as from a new decoder.
TEST_F(Sweep, ResetStartsTheStreamAfresh) {
    Decoder d = make_decoder(44100, 2);
    const std::vector<std::vector<uint8_t>> later(frames_.begin() + 5, frames_.end());
    decode_all(d.get(), later);
    ASSERT_EQ(vellaac_decoder_reset(d.get()), VELLAAC_OK);
    const std::vector<int16_t> again = decode_all(d.get(), frames_);
    EXPECT_EQ(first_mismatch(again, reference_), -1);
}

// Gapless trimming drops the delay and stops at the length, across units
// and after a reset.
TEST_F(Sweep, GaplessTrimmingKeepsTheGivenSpan) {
    struct Case {
        uint32_t delay;
        uint64_t length;
    };
    for (const Case c :
         {Case{2112, 5000}, Case{0, 1}, Case{1024, 0}, Case{3000, 100000}, Case{100000, 0}}) {
        Decoder d = make_decoder(44100, 2);
        ASSERT_EQ(vellaac_decoder_set_gapless(d.get(), c.delay, c.length), VELLAAC_OK);
        for (int pass = 0; pass < 2; ++pass) {
            const std::vector<int16_t> pcm = decode_all(d.get(), frames_);
            const size_t total = reference_.size() / 2;
            const size_t begin = std::min<size_t>(c.delay, total);
            const size_t end = c.length == 0
                                   ? total
                                   : std::min<size_t>(total, begin + static_cast<size_t>(c.length));
            const std::vector<int16_t> want(reference_.begin() + 2 * begin,
                                            reference_.begin() + 2 * end);
            EXPECT_EQ(first_mismatch(pcm, want), -1) << c.delay << " " << c.length << " " << pass;
            vellaac_decoder_reset(d.get());
        }
    }
}

// The float output is the 16-bit output before rounding, on a scale of 1.
TEST_F(Sweep, FloatOutputScalesTheSamples) {
    Decoder s16 = make_decoder(44100, 2);
    Decoder f32 = make_decoder(44100, 2);
    std::vector<int16_t> a(VELLAAC_MAX_FRAME_SAMPLES);
    std::vector<float> b(VELLAAC_MAX_FRAME_SAMPLES);
    for (const auto& frame : frames_) {
        ASSERT_EQ(vellaac_decode(s16.get(), frame.data(), frame.size(), a.data(), a.size()), 1024);
        ASSERT_EQ(vellaac_decode_float(f32.get(), frame.data(), frame.size(), b.data(), b.size()),
                  1024);
        for (size_t i = 0; i < 2048; ++i) {
            const float scaled = std::max(-32768.0f, std::min(32767.0f, b[i] * 32768.0f));
            ASSERT_LE(std::fabs(scaled - a[i]), 0.5f) << i;
        }
    }
}

// Decoders share nothing: four threads decode the stream at once, each to
// the reference.
TEST_F(Sweep, DecodersOnSeveralThreadsAgree) {
    std::vector<std::vector<int16_t>> results(4);
    std::vector<std::thread> threads;
    for (auto& result : results) {
        threads.emplace_back([&] {
            vellaac_decoder* d = nullptr;
            if (vellaac_decoder_create(44100, 2, &d) != VELLAAC_OK) return;
            std::vector<int16_t> buffer(VELLAAC_MAX_FRAME_SAMPLES);
            for (int pass = 0; pass < 3; ++pass) {
                result.clear();
                vellaac_decoder_reset(d);
                for (const auto& f : frames_) {
                    const int n = vellaac_decode(d, f.data(), f.size(), buffer.data(), 4096);
                    if (n > 0) result.insert(result.end(), buffer.begin(), buffer.begin() + 2 * n);
                }
            }
            vellaac_decoder_destroy(d);
        });
    }
    for (auto& t : threads) t.join();
    for (const auto& result : results) EXPECT_EQ(first_mismatch(result, reference_), -1);
}

// A buffer for vellaac_decode and the code it returns.
struct DecodeCase {
    const char* name;
    std::vector<uint8_t> data;
    int expected;
};

// Frames that do not fit the decoder are refused with a code, and the stream
// goes on.
TEST_F(Sweep, FramesThatDoNotFitAreRefused) {
    std::vector<int16_t> buffer(VELLAAC_MAX_FRAME_SAMPLES);
    const std::vector<uint8_t>& good = frames_[0];
    std::vector<uint8_t> other_rate = good;
    other_rate[2] = static_cast<uint8_t>((other_rate[2] & ~0x3C) | (3 << 2));
    std::vector<uint8_t> mono_header = good;
    mono_header[2] &= 0xFE;
    mono_header[3] = static_cast<uint8_t>((mono_header[3] & 0x3F) | (1 << 6));
    std::vector<uint8_t> main_profile = good;
    main_profile[2] &= 0x3F;
    std::vector<uint8_t> truncated(good.begin(), good.end() - 1);
    std::vector<uint8_t> layer = good;
    layer[1] |= 0x02;
    // A bare unit of three silent channels.
    BitWriter three;
    put_silent_single_and_pair(three);
    const DecodeCase cases[] = {
        {"another rate", other_rate, VELLAAC_ERROR_STREAM_CHANGED},
        {"one channel in the header", mono_header, VELLAAC_ERROR_STREAM_CHANGED},
        {"main profile", main_profile, VELLAAC_ERROR_UNSUPPORTED},
        {"a frame shorter than its length", truncated, VELLAAC_ERROR_INVALID_DATA},
        {"a nonzero layer", layer, VELLAAC_ERROR_INVALID_DATA},
        {"a header alone", std::vector<uint8_t>(good.begin(), good.begin() + 7),
         VELLAAC_ERROR_INVALID_DATA},
        {"an empty unit", {}, VELLAAC_ERROR_INVALID_DATA},
        {"a mono unit", split(read_file(kData + "/chord48m_fast.aac")).frames[3],
         VELLAAC_ERROR_STREAM_CHANGED},
        // Damage among good frames keeps its place: concealed.
        {"damaged bytes", std::vector<uint8_t>(300, 0xA5), 1024},
        {"a unit of three channels", three.bytes(), VELLAAC_ERROR_STREAM_CHANGED},
    };
    Decoder d = make_decoder(44100, 2);
    for (const DecodeCase& c : cases) {
        // A unit that is bare for this decoder goes through as one.
        std::vector<uint8_t> data = c.data;
        if (std::string(c.name) == "a mono unit") data = unit_of(data);
        EXPECT_EQ(vellaac_decode(d.get(), data.data(), data.size(), buffer.data(), buffer.size()),
                  c.expected)
            << c.name;
        EXPECT_EQ(vellaac_decoder_last_result(d.get()),
                  c.expected > 0 ? VELLAAC_CONCEALED : c.expected)
            << c.name;
        EXPECT_EQ(vellaac_decode(d.get(), good.data(), good.size(), buffer.data(), buffer.size()),
                  1024)
            << "after " << c.name;
        EXPECT_EQ(vellaac_decoder_last_result(d.get()), VELLAAC_OK) << "after " << c.name;
    }
}

// A decoder made from an AudioSpecificConfig takes bare units only: a unit
// that begins like a syncword is decoded as the (damaged) unit it is, and
// concealed.
TEST_F(Sweep, AConfigDecoderTakesNoFrames) {
    const std::vector<uint8_t> config = lc_config(rate_index(frames_[0]), 2);
    vellaac_decoder* raw = nullptr;
    ASSERT_EQ(vellaac_decoder_create_config(config.data(), config.size(), &raw), VELLAAC_OK);
    Decoder decoder(raw);
    std::vector<int16_t> buffer(VELLAAC_MAX_FRAME_SAMPLES);
    EXPECT_EQ(vellaac_decode(raw, frames_[0].data(), frames_[0].size(), buffer.data(), 4096), 1024);
    EXPECT_EQ(vellaac_decoder_last_result(raw), VELLAAC_CONCEALED);
    EXPECT_EQ(vellaac_decode(raw, units_[0].data(), units_[0].size(), buffer.data(), 4096), 1024);
}

// A StreamMuxConfig of AAC-LC at a rate index and channel configuration,
// its payloads per element, audioMuxVersion version.
LatmMuxFields loas_mux(int index, int channel_configuration, int per_element = 1, int version = 0) {
    LatmMuxFields mux;
    mux.version = version;
    mux.sub_frames = per_element - 1;
    mux.asc = {{2, 5},
               {static_cast<uint32_t>(index), 4},
               {static_cast<uint32_t>(channel_configuration), 4},
               {0, 3}};
    return mux;
}

// The units as LOAS elements of mux's payloads each (a remainder that fills
// no element left out), the StreamMuxConfig in every config_every-th element
// and useSameStreamMux in the others.
std::vector<std::vector<uint8_t>> loas_elements(const std::vector<std::vector<uint8_t>>& units,
                                                const LatmMuxFields& mux, size_t config_every) {
    const size_t per_element = static_cast<size_t>(mux.sub_frames) + 1;
    std::vector<std::vector<uint8_t>> out;
    for (size_t i = 0; i + per_element <= units.size(); i += per_element) {
        const std::vector<std::vector<uint8_t>> payloads(units.begin() + i,
                                                         units.begin() + i + per_element);
        out.push_back(
            loas_element(latm_element(out.size() % config_every == 0 ? &mux : nullptr, payloads)));
    }
    return out;
}

Decoder loas_decoder(const std::vector<uint8_t>& element) {
    vellaac_decoder* d = nullptr;
    EXPECT_EQ(vellaac_decoder_create_loas(element.data(), element.size(), &d), VELLAAC_OK);
    return Decoder(d);
}

// A decoder made from a LOAS element decodes the elements after it with
// every payload, under either audioMuxVersion, whether or not each element
// repeats the configuration.
TEST_F(Sweep, LoasElementsDecodeWithAllTheirPayloads) {
    struct Case {
        int version;
        int per_element;
        size_t config_every;
    };
    for (const Case c : {Case{0, 1, 1}, Case{0, 1, 4}, Case{1, 1, 3}, Case{0, 3, 1},
                         Case{1, 3, 1000}, Case{0, 4, 2}}) {
        const std::vector<std::vector<uint8_t>> elements = loas_elements(
            units_, loas_mux(rate_index(frames_[0]), 2, c.per_element, c.version), c.config_every);
        Decoder d = loas_decoder(elements[0]);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(vellaac_decoder_sample_rate(d.get()), 44100u);
        EXPECT_EQ(vellaac_decoder_channels(d.get()), 2u);
        const std::vector<int16_t> pcm = decode_all(d.get(), elements);
        EXPECT_EQ(pcm.size(), elements.size() * c.per_element * 2048) << c.per_element;
        const std::vector<int16_t> expected(
            reference_.begin(), reference_.begin() + std::min(pcm.size(), reference_.size()));
        EXPECT_EQ(first_mismatch(pcm, expected), -1)
            << "version " << c.version << ", " << c.per_element << " payloads, config every "
            << c.config_every;
    }
}

// Elements that do not parse, or whose configuration is not the decoder's,
// are refused and cost themselves alone; elements that say useSameStreamMux
// under a configuration of another rate are refused too, until the
// decoder's own comes back.  A payload that is no unit is a damaged block:
// concealed, it keeps its place.
TEST_F(Sweep, LoasElementsThatDoNotFitAreRefused) {
    const int index = rate_index(frames_[0]);
    const LatmMuxFields stereo = loas_mux(index, 2);
    const std::vector<uint8_t> good = loas_element(latm_element(&stereo, {units_[0]}));
    const std::vector<uint8_t> same = loas_element(latm_element(nullptr, {units_[1]}));
    std::vector<uint8_t> no_sync = good;
    no_sync[0] = 0x57;
    const std::vector<uint8_t> cut(good.begin(), good.end() - 1);
    std::vector<uint8_t> trailing = good;
    trailing.push_back(0);
    LatmMuxFields main_profile = stereo;
    main_profile.asc[0].first = 1;
    auto with = [&](const LatmMuxFields& mux, const std::vector<uint8_t>& payload) {
        return loas_element(latm_element(&mux, {payload}));
    };
    const DecodeCase cases[] = {
        {"no sync word", no_sync, VELLAAC_ERROR_INVALID_DATA},
        {"an element cut short", cut, VELLAAC_ERROR_INVALID_DATA},
        {"a byte after the element", trailing, VELLAAC_ERROR_INVALID_DATA},
        {"an ADTS frame", frames_[1], VELLAAC_ERROR_INVALID_DATA},
        {"an empty buffer", {}, VELLAAC_ERROR_INVALID_DATA},
        {"a payload that is no unit", with(stereo, std::vector<uint8_t>(300, 0xA5)), 1024},
        {"another rate", with(loas_mux(index + 1, 2), units_[1]), VELLAAC_ERROR_STREAM_CHANGED},
        {"mono", with(loas_mux(index, 1), units_[1]), VELLAAC_ERROR_STREAM_CHANGED},
        {"AAC Main", with(main_profile, units_[1]), VELLAAC_ERROR_STREAM_CHANGED},
    };
    Decoder d = loas_decoder(good);
    std::vector<int16_t> buffer(VELLAAC_MAX_FRAME_SAMPLES);
    for (const DecodeCase& c : cases) {
        EXPECT_EQ(
            vellaac_decode(d.get(), c.data.data(), c.data.size(), buffer.data(), buffer.size()),
            c.expected)
            << c.name;
        EXPECT_EQ(vellaac_decoder_last_result(d.get()),
                  c.expected > 0 ? VELLAAC_CONCEALED : c.expected)
            << c.name;
        // Under a configuration that changed, so are the elements that keep it.
        EXPECT_EQ(vellaac_decode(d.get(), same.data(), same.size(), buffer.data(), buffer.size()),
                  c.expected == VELLAAC_ERROR_STREAM_CHANGED ? VELLAAC_ERROR_STREAM_CHANGED : 1024)
            << "after " << c.name;
        EXPECT_EQ(vellaac_decode(d.get(), good.data(), good.size(), buffer.data(), buffer.size()),
                  1024)
            << "after " << c.name;
    }
    // The decoder's refusal of a change is what a decoder of the new stream
    // is made from.
    const std::vector<uint8_t> mono = with(loas_mux(index, 1), units_[1]);
    Decoder changed = loas_decoder(mono);
    EXPECT_EQ(vellaac_decoder_channels(changed.get()), 1u);
}

// A buffer too small for every payload decodes nothing; a reset drops the
// overlap but keeps the configuration, which the elements after it need not
// repeat.
TEST_F(Sweep, LoasBuffersAndReset) {
    const std::vector<std::vector<uint8_t>> elements =
        loas_elements(units_, loas_mux(rate_index(frames_[0]), 2, 3), 1000);
    ASSERT_GT(elements.size(), 3u);
    Decoder d = loas_decoder(elements[0]);
    std::vector<int16_t> buffer(VELLAAC_MAX_FRAME_SAMPLES);
    EXPECT_EQ(vellaac_decode(d.get(), elements[0].data(), elements[0].size(), buffer.data(),
                             3 * 2048 - 1),
              VELLAAC_ERROR_BUFFER_TOO_SMALL);
    EXPECT_EQ(
        vellaac_decode(d.get(), elements[0].data(), elements[0].size(), buffer.data(), 3 * 2048),
        3072);
    const std::vector<int16_t> first(buffer.begin(), buffer.begin() + 3 * 2048);
    EXPECT_EQ(first_mismatch(
                  first, std::vector<int16_t>(reference_.begin(), reference_.begin() + 3 * 2048)),
              -1);
    decode_all(d.get(), {elements[1]});
    ASSERT_EQ(vellaac_decoder_reset(d.get()), VELLAAC_OK);
    const std::vector<int16_t> after_reset = decode_all(
        d.get(), std::vector<std::vector<uint8_t>>(elements.begin() + 2, elements.end()));
    Decoder fresh = make_decoder(44100, 2);
    const std::vector<int16_t> expected =
        decode_all(fresh.get(), std::vector<std::vector<uint8_t>>(
                                    units_.begin() + 6, units_.begin() + 3 * elements.size()));
    EXPECT_EQ(after_reset.size(), expected.size());
    EXPECT_EQ(first_mismatch(after_reset, expected), -1);
}

TEST(LibraryCreate, RateAndChannels) {
    struct Case {
        uint32_t rate;
        uint32_t channels;
        int expected;
    };
    for (const Case c :
         {Case{44100, 2, VELLAAC_OK}, Case{8000, 1, VELLAAC_OK}, Case{96000, 1, VELLAAC_OK},
          Case{7350, 1, VELLAAC_ERROR_UNSUPPORTED}, Case{44101, 2, VELLAAC_ERROR_UNSUPPORTED},
          Case{0, 2, VELLAAC_ERROR_UNSUPPORTED}, Case{44100, 0, VELLAAC_ERROR_UNSUPPORTED},
          Case{44100, 3, VELLAAC_OK}, Case{48000, 8, VELLAAC_OK},
          Case{44100, 9, VELLAAC_ERROR_UNSUPPORTED}}) {
        vellaac_decoder* d = reinterpret_cast<vellaac_decoder*>(&d);
        EXPECT_EQ(vellaac_decoder_create(c.rate, c.channels, &d), c.expected) << c.rate;
        if (c.expected == VELLAAC_OK) {
            EXPECT_EQ(vellaac_decoder_sample_rate(d), c.rate);
            EXPECT_EQ(vellaac_decoder_channels(d), c.channels);
            // The speakers of the configuration of that many channels.
            const uint32_t masks[] = {0, 0x4, 0x3, 0x7, 0x107, 0x37, 0x3F, 0x13F, 0xFF};
            EXPECT_EQ(vellaac_decoder_channel_mask(d), masks[c.channels]);
        } else {
            EXPECT_EQ(d, nullptr);
        }
        vellaac_decoder_destroy(d);
    }
    EXPECT_EQ(vellaac_decoder_create(44100, 2, nullptr), VELLAAC_ERROR_INVALID_ARGUMENT);
}

// Bytes given to a create call, the code it returns and the decoder's rate
// and channels (0 where it is refused, and no decoder is made).
struct CreateCase {
    const char* name;
    std::vector<uint8_t> data;
    int expected;
    uint32_t rate;
    uint32_t channels;
};

void expect_creates(int (*create)(const uint8_t*, size_t, vellaac_decoder**),
                    const std::vector<CreateCase>& cases) {
    for (const CreateCase& c : cases) {
        vellaac_decoder* d = reinterpret_cast<vellaac_decoder*>(&d);
        const uint8_t none = 0;
        EXPECT_EQ(create(c.data.empty() ? &none : c.data.data(), c.data.size(), &d), c.expected)
            << c.name;
        EXPECT_EQ(vellaac_decoder_sample_rate(d), c.rate) << c.name;
        EXPECT_EQ(vellaac_decoder_channels(d), c.channels) << c.name;
        vellaac_decoder_destroy(d);
    }
}

TEST(LibraryCreate, AudioSpecificConfigs) {
    const std::vector<CreateCase> cases = {
        {"LC 44100 stereo", {0x12, 0x10}, VELLAAC_OK, 44100, 2},
        {"LC 8000 mono", {0x15, 0x88}, VELLAAC_OK, 8000, 1},
        {"LC with trailing bytes", {0x12, 0x10, 0x56, 0xE5, 0x00}, VELLAAC_OK, 44100, 2},
        // Explicit frequency 48000 (index 15, then 24 bits), mono.
        {"LC explicit 48000", {0x17, 0x80, 0x5D, 0xC0, 0x08, 0x00}, VELLAAC_OK, 48000, 1},
        // HE-AAC (5) at 22050 core, extension 44100, core type LC.
        {"HE-AAC over LC", {0x2B, 0x92, 0x08, 0x00}, VELLAAC_OK, 22050, 2},
        {"explicit 44000", {0x17, 0x80, 0x55, 0xF0, 0x08, 0x00}, VELLAAC_ERROR_UNSUPPORTED, 0, 0},
        {"AAC Main", {0x0A, 0x10}, VELLAAC_ERROR_UNSUPPORTED, 0, 0},
        {"frame length 960", {0x12, 0x14}, VELLAAC_ERROR_UNSUPPORTED, 0, 0},
        {"five channels", {0x12, 0x28}, VELLAAC_OK, 44100, 5},
        {"configuration 7", {0x12, 0x38}, VELLAAC_OK, 44100, 8},
        {"reserved channel configuration 8", {0x12, 0x40}, VELLAAC_ERROR_UNSUPPORTED, 0, 0},
        {"a program config cut short", {0x12, 0x00}, VELLAAC_ERROR_INVALID_CONFIG, 0, 0},
        {"7350 Hz", {0x16, 0x08}, VELLAAC_ERROR_UNSUPPORTED, 0, 0},
        {"reserved rate index 13", {0x16, 0x88}, VELLAAC_ERROR_INVALID_CONFIG, 0, 0},
        // HE-AAC whose extension's rate index is the reserved 13.
        {"extension index 13", {0x2B, 0x96, 0x88, 0x00}, VELLAAC_ERROR_INVALID_CONFIG, 0, 0},
        {"one byte", {0x12}, VELLAAC_ERROR_INVALID_CONFIG, 0, 0},
        {"empty", {}, VELLAAC_ERROR_INVALID_CONFIG, 0, 0},
        {"escaped type cut short", {0xF8}, VELLAAC_ERROR_INVALID_CONFIG, 0, 0},
    };
    expect_creates(vellaac_decoder_create_config, cases);
    vellaac_decoder* d = nullptr;
    EXPECT_EQ(vellaac_decoder_create_config(nullptr, 2, &d), VELLAAC_ERROR_INVALID_ARGUMENT);
}

TEST(LibraryCreate, AdtsHeaders) {
    const std::vector<uint8_t> first = split(read_file(kData + "/buzz16m.aac")).frames[0];
    std::vector<uint8_t> bad_sync = first;
    bad_sync[1] = 0xE1;
    std::vector<uint8_t> no_channels = first;
    no_channels[3] &= 0x3F;
    std::vector<uint8_t> rate_12 = first;
    rate_12[2] = static_cast<uint8_t>((rate_12[2] & ~0x3C) | (12 << 2));
    std::vector<uint8_t> rate_13 = first;
    rate_13[2] = static_cast<uint8_t>((rate_13[2] & ~0x3C) | (13 << 2));
    struct Case {
        const char* name;
        std::vector<uint8_t> header;
        size_t size;
        int expected;
    };
    const Case cases[] = {
        {"a frame's header", first, 7, VELLAAC_OK},
        {"a whole frame", first, first.size(), VELLAAC_OK},
        {"six bytes", first, 6, VELLAAC_ERROR_INVALID_CONFIG},
        {"no syncword", bad_sync, 7, VELLAAC_ERROR_INVALID_CONFIG},
        {"channel configuration 0, a header alone", no_channels, 7, VELLAAC_ERROR_INVALID_CONFIG},
        {"channel configuration 0, the whole frame", no_channels, no_channels.size(), VELLAAC_OK},
        {"7350 Hz", rate_12, 7, VELLAAC_ERROR_UNSUPPORTED},
        {"reserved rate", rate_13, 7, VELLAAC_ERROR_INVALID_CONFIG},
    };
    for (const Case& c : cases) {
        vellaac_decoder* d = nullptr;
        EXPECT_EQ(vellaac_decoder_create_adts(c.header.data(), c.size, &d), c.expected) << c.name;
        if (c.expected == VELLAAC_OK) {
            EXPECT_EQ(vellaac_decoder_sample_rate(d), 16000u);
            EXPECT_EQ(vellaac_decoder_channels(d), 1u);
        }
        vellaac_decoder_destroy(d);
    }
}

TEST(LibraryCreate, LoasElements) {
    const std::vector<uint8_t> unit = {0x00};
    auto element = [&](const LatmMuxFields* mux) {
        return loas_element(latm_element(mux, {unit}));
    };
    auto configured = [&](const LatmMuxFields& mux) { return element(&mux); };
    LatmMuxFields version1 = loas_mux(3, 2, 1, 1);
    LatmMuxFields main_profile = loas_mux(4, 2);
    main_profile.asc[0].first = 1;
    LatmMuxFields two_layers = loas_mux(4, 2);
    two_layers.layers = 2;
    LatmMuxFields he_aac = loas_mux(6, 1);
    // HE-AAC (5) at a 24000 Hz core, extension 48000 Hz, core type LC.
    he_aac.asc = {{5, 5}, {6, 4}, {1, 4}, {3, 4}, {2, 5}, {0, 3}};
    const LatmMuxFields rate_7350 = loas_mux(12, 2);
    // Channel configuration 0 and a program config of one pair: 16 bits of
    // StreamMuxConfig and 16 of AudioSpecificConfig before it, so that one
    // bit aligns it, then no comment bytes.
    LatmMuxFields program_config = loas_mux(4, 0);
    program_config.asc.insert(program_config.asc.end(), {{0, 4},
                                                         {1, 2},
                                                         {4, 4},
                                                         {1, 4},
                                                         {0, 4},
                                                         {0, 4},
                                                         {0, 2},
                                                         {0, 3},
                                                         {0, 4},
                                                         {0, 3},
                                                         {1, 1},
                                                         {0, 4},
                                                         {0, 1},
                                                         {0, 8}});
    std::vector<uint8_t> no_sync = element(&version1);
    no_sync[1] &= 0x1F;
    const std::vector<uint8_t> cut = element(&version1);
    const std::vector<CreateCase> cases = {
        {"stereo at 44100", configured(loas_mux(4, 2)), VELLAAC_OK, 44100, 2},
        {"audioMuxVersion 1", element(&version1), VELLAAC_OK, 48000, 2},
        {"five channels", configured(loas_mux(8, 5)), VELLAAC_OK, 16000, 5},
        {"configuration 7", configured(loas_mux(3, 7)), VELLAAC_OK, 48000, 8},
        {"HE-AAC over LC", element(&he_aac), VELLAAC_OK, 24000, 1},
        {"useSameStreamMux", element(nullptr), VELLAAC_ERROR_INVALID_CONFIG, 0, 0},
        {"no sync word", no_sync, VELLAAC_ERROR_INVALID_CONFIG, 0, 0},
        {"cut short", std::vector<uint8_t>(cut.begin(), cut.end() - 1),
         VELLAAC_ERROR_INVALID_CONFIG, 0, 0},
        {"two layers", element(&two_layers), VELLAAC_ERROR_INVALID_CONFIG, 0, 0},
        {"empty", {}, VELLAAC_ERROR_INVALID_CONFIG, 0, 0},
        {"AAC Main", element(&main_profile), VELLAAC_ERROR_UNSUPPORTED, 0, 0},
        {"7350 Hz", element(&rate_7350), VELLAAC_ERROR_UNSUPPORTED, 0, 0},
        {"a program config in the configuration", element(&program_config),
         VELLAAC_ERROR_UNSUPPORTED, 0, 0},
    };
    expect_creates(vellaac_decoder_create_loas, cases);
    vellaac_decoder* d = nullptr;
    EXPECT_EQ(vellaac_decoder_create_loas(nullptr, 4, &d), VELLAAC_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(vellaac_decoder_create_loas(cut.data(), cut.size(), nullptr),
              VELLAAC_ERROR_INVALID_ARGUMENT);
}

TEST(LibraryArguments, NullPointersAreRefused) {
    Decoder d = make_decoder(16000, 1);
    int16_t pcm[1024];
    float fpcm[1024];
    const uint8_t unit[4] = {0x01, 0x02, 0x03, 0x04};
    EXPECT_EQ(vellaac_decode(nullptr, unit, 4, pcm, 1024), VELLAAC_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(vellaac_decode(d.get(), nullptr, 4, pcm, 1024), VELLAAC_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(vellaac_decode(d.get(), unit, 4, nullptr, 1024), VELLAAC_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(vellaac_decode(d.get(), unit, 4, nullptr, 0), VELLAAC_ERROR_BUFFER_TOO_SMALL);
    EXPECT_EQ(vellaac_decode_float(d.get(), unit, 4, nullptr, 1024),
              VELLAAC_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(vellaac_decode_float(nullptr, unit, 4, fpcm, 1024), VELLAAC_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(vellaac_decoder_reset(nullptr), VELLAAC_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(vellaac_decoder_set_gapless(nullptr, 0, 0), VELLAAC_ERROR_INVALID_ARGUMENT);
    size_t skip = 0;
    size_t size = 0;
    EXPECT_EQ(vellaac_adts_next(nullptr, 4, &skip, &size), VELLAAC_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(vellaac_adts_next(unit, 4, nullptr, &size), VELLAAC_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(vellaac_adts_next(unit, 4, &skip, nullptr), VELLAAC_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(vellaac_adts_next(nullptr, 0, &skip, &size), VELLAAC_ERROR_NEED_MORE_DATA);
    EXPECT_EQ(skip, 0u);
    vellaac_decoder_destroy(nullptr);
}

TEST(LibraryArguments, EveryCodeHasItsOwnMessage) {
    std::vector<std::string> seen;
    for (int code = 0; code >= VELLAAC_ERROR_NEED_MORE_DATA; --code) {
        const std::string message = vellaac_strerror(code);
        EXPECT_FALSE(message.empty());
        EXPECT_EQ(std::find(seen.begin(), seen.end(), message), seen.end()) << message;
        seen.push_back(message);
    }
    EXPECT_STREQ(vellaac_strerror(-1000), "unknown error");
    EXPECT_STREQ(vellaac_version(), "0.2.0");
}

// A buffer given to a finder (vellaac_adts_next, vellaac_loas_next), the code
// it returns and where it says the frame or element lies.
struct FindCase {
    const char* name;
    std::vector<uint8_t> data;
    int expected;
    size_t skip;
    size_t size;
};

void expect_finds(int (*find)(const uint8_t*, size_t, size_t*, size_t*),
                  const std::vector<FindCase>& cases) {
    for (const FindCase& c : cases) {
        size_t skip = 99;
        size_t size = 99;
        EXPECT_EQ(find(c.data.data(), c.data.size(), &skip, &size), c.expected) << c.name;
        EXPECT_EQ(skip, c.skip) << c.name;
        EXPECT_EQ(size, c.size) << c.name;
    }
}

// The splitter over damaged data: bytes that are not frames are skipped, a
// frame at the buffer's start is kept whatever follows it, one after damaged
// bytes when a header of its stream follows closely, a false syncword whose
// length reaches over a frame is not taken, and a frame cut short by the
// buffer's end asks for more.
TEST(LibraryAdtsNext, FindsTheFramesAroundDamage) {
    const std::vector<uint8_t> bytes = read_file(kData + "/tones8s.aac");
    const Frames clean = split(bytes);
    ASSERT_GT(clean.frames.size(), 3u);
    const std::vector<uint8_t>& f0 = clean.frames[0];
    const std::vector<uint8_t>& f1 = clean.frames[1];
    // A false syncword: a header claiming 1000 bytes, then a real frame.
    std::vector<uint8_t> false_sync(f0.begin(), f0.begin() + 7);
    false_sync[3] = static_cast<uint8_t>((false_sync[3] & 0xFC) | (1000 >> 11));
    false_sync[4] = static_cast<uint8_t>(1000 >> 3);
    false_sync[5] = static_cast<uint8_t>((false_sync[5] & 0x1F) | ((1000 & 7) << 5));
    expect_finds(
        vellaac_adts_next,
        {
            {"two frames", concatenated({f0, f1}), VELLAAC_OK, 0, f0.size()},
            {"a last frame", f1, VELLAAC_OK, 0, f1.size()},
            {"a frame and one stray byte", concatenated({f1, {0x00}}), VELLAAC_OK, 0, f1.size()},
            {"garbage first", concatenated({{0x00, 0xFF, 0x12, 0xFF}, f0, f1}), VELLAAC_OK, 4,
             f0.size()},
            {"a false syncword first", concatenated({false_sync, f0, f1}), VELLAAC_OK, 7,
             f0.size()},
            {"a frame followed by damage", concatenated({f0, {0x00, 0x00}, f1}), VELLAAC_OK, 0,
             f0.size()},
            {"damage on both sides of a frame", concatenated({{0x00}, f0, {0x00, 0x00}, f1}),
             VELLAAC_OK, 1, f0.size()},
            {"a frame cut short",
             concatenated({{0x01}, std::vector<uint8_t>(f0.begin(), f0.end() - 1)}),
             VELLAAC_ERROR_NEED_MORE_DATA, 1, 0},
            {"half a header",
             concatenated({{0x01, 0x02}, std::vector<uint8_t>(f0.begin(), f0.begin() + 5)}),
             VELLAAC_ERROR_NEED_MORE_DATA, 2, 0},
            {"no syncword", {0x01, 0x02, 0x03}, VELLAAC_ERROR_NEED_MORE_DATA, 3, 0},
            {"a last 0xFF kept", {0x01, 0x02, 0xFF}, VELLAAC_ERROR_NEED_MORE_DATA, 2, 0},
            {"empty", {}, VELLAAC_ERROR_NEED_MORE_DATA, 0, 0},
        });
}

// The LOAS splitter: an element counts where it ends the buffer or another
// sync word follows it; damaged bytes and false sync words are skipped, and
// an element cut short, or one that a sync word may follow, asks for more.
TEST(LibraryLoasNext, FindsTheElementsThatLeadToTheNext) {
    const LatmMuxFields mux = loas_mux(4, 2);
    const std::vector<uint8_t> e0 =
        loas_element(latm_element(&mux, {std::vector<uint8_t>(300, 0x11)}));
    const std::vector<uint8_t> e1 =
        loas_element(latm_element(nullptr, {std::vector<uint8_t>(40, 0x22)}));
    // A sync word whose length of 200 reaches into the middle of e0.
    const std::vector<uint8_t> false_sync = {0x56, 0xE0, 200};
    expect_finds(
        vellaac_loas_next,
        {
            {"two elements", concatenated({e0, e1}), VELLAAC_OK, 0, e0.size()},
            {"a last element", e1, VELLAAC_OK, 0, e1.size()},
            {"garbage first", concatenated({{0x00, 0x56, 0x12, 0xFF}, e0, e1}), VELLAAC_OK, 4,
             e0.size()},
            {"a false sync word first", concatenated({false_sync, e0, e1}), VELLAAC_OK, 3,
             e0.size()},
            {"an element followed by damage", concatenated({e0, {0x00, 0x00}, e1}), VELLAAC_OK,
             e0.size() + 2, e1.size()},
            {"an element and the first byte of a sync word", concatenated({e1, {0x56}}),
             VELLAAC_ERROR_NEED_MORE_DATA, 0, 0},
            {"an element cut short",
             concatenated({{0x01}, std::vector<uint8_t>(e0.begin(), e0.end() - 1)}),
             VELLAAC_ERROR_NEED_MORE_DATA, 1, 0},
            {"two bytes of a header", {0x01, 0x02, 0x56, 0xE1}, VELLAAC_ERROR_NEED_MORE_DATA, 2, 0},
            {"no sync word", {0x01, 0x02, 0x03}, VELLAAC_ERROR_NEED_MORE_DATA, 3, 0},
            {"a last 0x56 kept", {0x01, 0x02, 0x56}, VELLAAC_ERROR_NEED_MORE_DATA, 2, 0},
            {"empty", {}, VELLAAC_ERROR_NEED_MORE_DATA, 0, 0},
        });
    size_t skip = 0;
    size_t size = 0;
    EXPECT_EQ(vellaac_loas_next(nullptr, 4, &skip, &size), VELLAAC_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(vellaac_loas_next(e1.data(), e1.size(), nullptr, &size),
              VELLAAC_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(vellaac_loas_next(e1.data(), e1.size(), &skip, nullptr),
              VELLAAC_ERROR_INVALID_ARGUMENT);
}

// The example program decodes the sample to its reference.
TEST(LibraryExample, DecodeAdtsMatchesTheReference) {
    const fs::path out =
        fs::temp_directory_path() / ("vellaac_example_" + std::to_string(::getpid()) + ".s16");
    const std::string command =
        std::string("'") + VELLAAC_EXAMPLE + "' '" + kData + "/sample.aac' '" + out.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::vector<int16_t> pcm = to_samples(read_file(out.string()));
    fs::remove(out);
    const std::vector<int16_t> reference = to_samples(read_file(kData + "/sample.ref.s16"));
    EXPECT_EQ(pcm.size(), reference.size());
    EXPECT_EQ(first_mismatch(pcm, reference), -1);
}

// A damaged stream: a stray byte after frame 10, junk between frames 14 and
// 15, a false syncword of the stream's fixed header whose length reaches over
// frame 18, the last frame cut short.  The README's decode, the example
// program and `vellaac decode` find the same frames and give the same PCM:
// every frame but the cut one.
TEST(LibraryExample, ADamagedStreamDecodesAsTheProgramDecodesIt) {
    const Frames clean = split(read_file(kData + "/sample.aac"));
    ASSERT_EQ(clean.frames.size(), 23u);
    const std::vector<int16_t> whole = to_samples(read_file(kData + "/sample.ref.s16"));
    std::vector<uint8_t> file;
    for (size_t i = 0; i < clean.frames.size(); ++i) {
        const std::vector<uint8_t>& f = clean.frames[i];
        if (i == 18) {
            std::vector<uint8_t> false_sync(f.begin(), f.begin() + 7);
            const uint32_t length = static_cast<uint32_t>(f.size() + 100);
            false_sync[3] = static_cast<uint8_t>((false_sync[3] & 0xFC) | (length >> 11));
            false_sync[4] = static_cast<uint8_t>(length >> 3);
            false_sync[5] = static_cast<uint8_t>((false_sync[5] & 0x1F) | ((length & 7) << 5));
            file.insert(file.end(), false_sync.begin(), false_sync.end());
        }
        if (i == 22) {
            file.insert(file.end(), f.begin(), f.begin() + static_cast<long>(f.size() / 2));
            break;
        }
        file.insert(file.end(), f.begin(), f.end());
        if (i == 10) file.push_back(0x5A);
        if (i == 14) file.insert(file.end(), {0x00, 0xFF, 0xF1, 0x12, 0xFF, 0x34, 0x56});
    }
    const std::vector<int16_t> library = library_example_decode(file);
    EXPECT_EQ(library.size(), 22u * 2048);
    EXPECT_EQ(first_mismatch(library, std::vector<int16_t>(whole.begin(), whole.end() - 2048)), -1);

    const fs::path dir = fs::temp_directory_path();
    const std::string stem = "vellaac_damaged_" + std::to_string(::getpid());
    const fs::path in = dir / (stem + ".aac"), example = dir / (stem + ".example.s16"),
                   program = dir / (stem + ".program.s16");
    {
        std::ofstream(in, std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()), static_cast<long>(file.size()));
    }
    const std::string run_example =
        std::string("'") + VELLAAC_EXAMPLE + "' '" + in.string() + "' '" + example.string() + "'";
    const std::string run_program = std::string("'") + VELLAAC_PROGRAM + "' decode -q '" +
                                    in.string() + "' -o '" + program.string() +
                                    "' --format raw 2>/dev/null";
    EXPECT_EQ(std::system(run_example.c_str()), 0) << run_example;
    EXPECT_EQ(std::system(run_program.c_str()), 0) << run_program;
    const std::vector<uint8_t> by_program = read_file(program.string());
    EXPECT_EQ(by_program.size(), 2 * library.size());
    EXPECT_TRUE(to_samples(by_program) == library);
    EXPECT_TRUE(read_file(example.string()) == by_program);
    for (const fs::path& p : {in, example, program}) fs::remove(p);
}

}  // namespace
