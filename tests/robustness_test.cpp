// Damaged streams: truncated and bit-flipped copies of real streams go
// through the framer and the decoder.  Nothing may crash or touch memory
// outside its buffers (the asan preset runs this under the sanitizers), and
// the decoder must keep producing frames after the damage.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "containers/adts_framer.h"
#include "decoder/aac_decoder.h"
#include "primitives/convert.h"
#include "tests/stream_fixture.h"

using namespace vellaac;

namespace {

// Tallies of one pass over a stream. frames counts access units that loaded, whether or not they
// then decoded, so not_decoded is a subset of it.
struct Counts {
    int frames = 0;
    int not_decoded = 0;
};

// Neither resets nor frees state: whatever one stream leaves in the decoder carries into the next
// call. The pass ends at the first framer result other than kFrame; units refused at rate
// selection or loading are skipped and appear in neither count.
Counts decode_all(AacDecoderState* state, const std::vector<uint8_t>& bytes) {
    vellaac::MemorySource source(bytes.data(), bytes.size());
    vellaac::AdtsFramer framer(&source);
    vellaac::AdtsFrame frame;
    Counts counts;
    int16_t pcm[2048];
    while (framer.next(&frame) == vellaac::AdtsFramer::Result::kFrame) {
        if (!aac_decoder_select_rate(state, frame.header.sampling_frequency_index)) continue;
        if (!aac_decoder_load_access_unit(state, frame.access_unit,
                                          static_cast<int32_t>(frame.access_unit_size))) {
            continue;
        }
        ++counts.frames;
        if (aac_decoder_decode_frame(state) != kFrameDecoded) ++counts.not_decoded;
        const float* channels[2] = {aac_decoder_samples(state, 0), aac_decoder_samples(state, 1)};
        // Runs after a failed decode too, so the sample buffers are read in that state as well.
        // Two channels of 1024 samples fill pcm exactly.
        ippsJoin_32f16s_D2L(channels, aac_decoder_channel_count(state), 1024, pcm);
    }
    return counts;
}

std::vector<std::string> streams() {
    std::vector<std::string> paths;
    for (const char* name :
         {"sweep_noise44s", "buzz16m", "tones8s", "chord48m_fast", "syntax64s"}) {
        paths.push_back(std::string(VELLAAC_TEST_DATA) + "/" + name + ".aac");
    }
    for (const char* name : {"rw_all_lc32_music11s", "lc128_cast48s", "lc192_music96s"}) {
        const std::string path = std::string(VELLAAC_CORPUS) + "/" + name + ".aac";
        // Corpus streams join the list only when their file exists, while the test data above is
        // listed unconditionally.
        struct stat st;
        if (::stat(path.c_str(), &st) == 0) paths.push_back(path);
    }
    return paths;
}

// One decoder serves a whole test, across every stream and every damaged copy.
class Robustness : public ::testing::Test {
  protected:
    void SetUp() override {
        state_ = std::make_unique<AacDecoderState>();
        aac_decoder_init(state_.get());
        ASSERT_TRUE(aac_decoder_ready(state_.get()));
    }
    void TearDown() override { aac_decoder_free(state_.get()); }
    std::unique_ptr<AacDecoderState> state_;
};

TEST_F(Robustness, TruncatedStreamsDecode) {
    for (const auto& path : streams()) {
        const auto bytes = vellaac::test::read_file(path);
        ASSERT_FALSE(bytes.empty()) << path;
        // The emptiness check above keeps size() - 1 from wrapping around. The cut of 1 ends
        // inside the first ADTS header, and 7 is the length of a header without CRC.
        for (size_t cut : {size_t{1}, size_t{7}, size_t{100}, bytes.size() / 3, bytes.size() - 1}) {
            std::vector<uint8_t> part(bytes.begin(), bytes.begin() + std::min(cut, bytes.size()));
            decode_all(state_.get(), part);
        }
    }
}

TEST_F(Robustness, BitFlippedStreamsDecode) {
    std::mt19937 random(12345);
    for (const auto& path : streams()) {
        const auto clean = vellaac::test::read_file(path);
        ASSERT_FALSE(clean.empty()) << path;
        // From the second stream on, this clean pass follows the damaged copies of the previous
        // one on the same decoder, so zero failures also shows recovery.
        const Counts reference = decode_all(state_.get(), clean);
        EXPECT_EQ(reference.not_decoded, 0) << path;
        for (int rate : {1000, 100, 10}) {  // one flipped bit per `rate` bytes
            auto damaged = clean;
            std::uniform_int_distribution<size_t> position(0, damaged.size() * 8 - 1);
            // The + 1 guarantees a flip in short files: 5000 bytes at rate 1000 give 6. Positions
            // may repeat, and a second hit restores the bit.
            for (size_t n = 0; n < damaged.size() / rate + 1; ++n) {
                const size_t bit = position(random);
                // Bits count from the most significant: bit 10 is mask 0x20 of byte 1.
                damaged[bit / 8] ^= static_cast<uint8_t>(0x80 >> (bit % 8));
            }
            const Counts counts = decode_all(state_.get(), damaged);
            // Lightly damaged streams keep most of their frames.
            if (rate == 1000) {
                // Compares loaded units, including those that failed to decode: a reference of 101
                // frames requires at least 51.
                EXPECT_GT(counts.frames, reference.frames / 2) << path;
            }
        }
    }
}

}  // namespace
