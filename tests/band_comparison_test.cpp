// The spectrum comparison that judges decodes of streams with noise bands
// (tests/band_comparison.h): what it measures on signals whose difference is
// known, and, with the shared corpus present, the figures of the corpus's own
// tool (tools/bandcmp.cpp) on its references.  Then the two test streams on
// which the two references part, each against the one that follows the
// standard.
#include "tests/band_comparison.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "containers/media_source.h"
#include "tests/media_fixture.h"

namespace vellaac::test {
namespace {

// White noise of the given RMS, interleaved over `channels` channels, the
// second channel a copy of the first when `same_channels`.
std::vector<int16_t> noise(size_t frames, int channels, double rms, uint32_t seed,
                           bool same_channels = false) {
    std::mt19937 random(seed);
    std::normal_distribution<double> value(0.0, rms);
    std::vector<int16_t> pcm(frames * channels);
    for (size_t i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            pcm[i * channels + c] = c > 0 && same_channels
                                        ? pcm[i * channels]
                                        : static_cast<int16_t>(std::lround(value(random)));
        }
    }
    return pcm;
}

TEST(BandComparison, IdenticalDecodesAgree) {
    const std::vector<int16_t> a = noise(48000, 2, 2000, 1);
    const BandComparison c = compare_bands(a, a, 2, 48000);
    EXPECT_EQ(c.blocks, 45u);    // (48000 - 2048) / 1024 + 1
    EXPECT_EQ(c.bands, 2 * 24);  // third octaves from 100 Hz to 21.6 kHz
    EXPECT_NEAR(c.max_db, 0, 1e-9);
    EXPECT_NEAR(c.frame_db, 0, 1e-9);
    EXPECT_EQ(c.coh, 0);
}

TEST(BandComparison, TwiceTheAmplitudeIsSixDecibels) {
    const std::vector<int16_t> a = noise(32000, 1, 1000, 2);
    std::vector<int16_t> b = a;
    for (int16_t& x : b) x = static_cast<int16_t>(2 * x);
    const BandComparison c = compare_bands(a, b, 1, 16000);
    EXPECT_NEAR(c.max_db, 20 * std::log10(2.0), 1e-9);
    EXPECT_NEAR(c.frame_db, 20 * std::log10(2.0), 1e-9);
}

// Two draws of the same white noise differ in every sample but little in
// long-term band power (the narrow low bands hold few transform bins, so a
// block's power there varies much); channels that are copies of each other
// differ from independent ones in coherence.
TEST(BandComparison, NoiseDrawsAgreeInPowerAndCoherenceTellsCopies) {
    const std::vector<int16_t> a = noise(10 * 16000, 2, 3000, 3);
    const std::vector<int16_t> b = noise(10 * 16000, 2, 3000, 4);
    const BandComparison c = compare_bands(a, b, 2, 16000);
    EXPECT_LT(c.max_db, 1.0);
    EXPECT_LT(c.coh, 0.1);
    const BandComparison copies = compare_bands(noise(10 * 16000, 2, 3000, 5, true), b, 2, 16000);
    EXPECT_LT(copies.max_db, 1.0);
    EXPECT_GT(copies.coh, 0.9);
}

TEST(BandComparison, ShorterThanOneBlockIsNotCompared) {
    const std::vector<int16_t> a = noise(2047, 1, 1000, 7);
    EXPECT_EQ(compare_bands(a, a, 1, 8000).blocks, 0u);
}

// The corpus's tool gives these figures for the two references of two
// streams (printed with more digits than it does by default).
TEST(BandComparison, AgreesWithTheCorpusTool) {
    const std::string corpus = VELLAAC_CORPUS;
    std::error_code ec;
    if (!std::filesystem::is_directory(corpus, ec)) GTEST_SKIP() << "no corpus at " << corpus;
    struct Case {
        const char* name;
        int channels, rate, bands;
        size_t blocks;
        double max_db, frame_db, coh;
    };
    const Case cases[] = {
        {"pns64_music44s", 2, 44100, 42, 345, 0.037891025, 0.323673102, 0.025104786},
        {"pns24_speech16m", 1, 16000, 19, 87, 0.034868445, 0.037480259, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string stem = corpus + "/" + c.name;
        const BandComparison got =
            compare_bands(to_samples(read_file(stem + ".ref.s16")),
                          to_samples(read_file(stem + ".ref2.s16")), c.channels, c.rate);
        EXPECT_EQ(got.bands, c.bands);
        EXPECT_EQ(got.blocks, c.blocks);
        EXPECT_NEAR(got.max_db, c.max_db, 1e-8);
        EXPECT_NEAR(got.frame_db, c.frame_db, 1e-8);
        EXPECT_NEAR(got.coh, c.coh, 1e-8);
    }
}

// ms_used set on noise bands (tests/mark_noise_ms.py): where a band is noise in
// both channels the standard correlates their noise, as faad does and ffmpeg
// does not; where a band is noise in one channel it applies no mid/side, as
// ffmpeg does and faad does only where the first channel is noise.  Each
// decode matches the reference that follows the standard, not the other.
TEST(NoiseStreams, FollowTheStandardWhereTheReferencesPart) {
    struct Case {
        const char* name;
        const char* follows;  // the reference that follows the standard
        const char* parts;    // the other
    };
    const Case cases[] = {
        {"hiss32s_msboth", ".ref2.s16", ".ref.s16"},
        {"bells32s_msone", ".ref.s16", ".ref2.s16"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string stem = std::string(VELLAAC_TEST_DATA) + "/" + c.name;
        std::string error;
        auto source = open_media_source(stem + ".aac", {}, &error);
        ASSERT_NE(source, nullptr) << error;
        const DecodedPcm got = decode_source(*source);
        ASSERT_EQ(got.end, MediaSource::Result::kEnd) << got.error;
        const std::vector<int16_t> follows = to_samples(read_file(stem + c.follows));
        const std::vector<int16_t> parts = to_samples(read_file(stem + c.parts));
        ASSERT_EQ(got.samples.size(), follows.size());
        const BandComparison good = compare_bands(follows, got.samples, 2, 32000);
        EXPECT_LE(good.max_db, kNoiseMaxDb);
        EXPECT_LE(good.frame_db, kNoiseFrameDb);
        EXPECT_LE(good.coh, kNoiseCoherence);
        const BandComparison other = compare_bands(parts, got.samples, 2, 32000);
        EXPECT_TRUE(other.max_db > kNoiseMaxDb || other.frame_db > kNoiseFrameDb ||
                    other.coh > kNoiseCoherence)
            << "max_db " << other.max_db << " frame_db " << other.frame_db << " coh " << other.coh;
    }
}

}  // namespace
}  // namespace vellaac::test
