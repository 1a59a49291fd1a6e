// Decoding allocates nothing per frame: every buffer lives in the decoder
// state from set-up on; and what set-up allocates is in proportion to the
// decoder's channels.  The test counts heap calls by interposing the C
// allocator (glibc), through which operator new and the aligned allocator go.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>

#include "decoder/aac_decoder.h"
#include "decoder/latm.h"
#include "primitives/convert.h"
#include "tests/container_builders.h"
#include "tests/media_object_fixture.h"
#include "tests/stream_fixture.h"
#include "vellaac/vellaac.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELLAAC_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VELLAAC_SANITIZED 1
#endif
#if defined(__GLIBC__) && !defined(VELLAAC_SANITIZED)
#define VELLAAC_COUNT_ALLOCATIONS 1
#endif

#ifdef VELLAAC_COUNT_ALLOCATIONS
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
}

namespace {
std::atomic<long> g_allocations{0};
// Bytes asked for, for the heap a decoder takes at set-up.
std::atomic<long> g_bytes{0};

void count(size_t bytes) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    g_bytes.fetch_add(static_cast<long>(bytes), std::memory_order_relaxed);
}
}  // namespace

extern "C" {
void* malloc(size_t size) {
    count(size);
    return __libc_malloc(size);
}
void* calloc(size_t n, size_t size) {
    count(n * size);
    return __libc_calloc(n, size);
}
void* realloc(void* p, size_t size) {
    count(size);
    return __libc_realloc(p, size);
}
void* aligned_alloc(size_t alignment, size_t size) {
    count(size);
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, size_t alignment, size_t size) {
    count(size);
    *out = __libc_memalign(alignment, size);
    return *out != nullptr ? 0 : 12;  // ENOMEM
}
}
#endif

using namespace vellaac;

namespace {

TEST(Allocation, DecodingFramesAllocatesNothing) {
#ifndef VELLAAC_COUNT_ALLOCATIONS
    GTEST_SKIP() << "allocation counting needs glibc without a sanitizer runtime";
#else
    // A stereo stream with short windows, M/S, intensity and TNS, a mono one
    // and one with noise bands, so that every synthesis path runs.
    for (const char* name : {"sweep_noise44s.aac", "buzz16m.aac", "hiss32s_msboth.aac"}) {
        const auto units =
            vellaac::test::load_access_units(std::string(VELLAAC_TEST_DATA) + "/" + name);
        ASSERT_FALSE(units.empty()) << name;
        auto state = std::make_unique<AacDecoderState>();
        aac_decoder_init(state.get());
        ASSERT_TRUE(aac_decoder_ready(state.get()));
        auto pcm = std::make_unique<int16_t[]>(2048);

        const long before = g_allocations.load();
        for (const auto& unit : units) {
            ASSERT_TRUE(aac_decoder_load_access_unit(state.get(), unit.bytes.data(),
                                                     static_cast<int32_t>(unit.bytes.size())));
            ASSERT_TRUE(aac_decoder_select_rate(state.get(), unit.sampling_frequency_index));
            aac_decoder_decode_frame(state.get());
            const float* channels[2] = {aac_decoder_samples(state.get(), 0),
                                        aac_decoder_samples(state.get(), 1)};
            ippsJoin_32f16s_D2L(channels, aac_decoder_channel_count(state.get()), 1024, pcm.get());
        }
        EXPECT_EQ(g_allocations.load() - before, 0) << name << ": " << units.size() << " frames";
        aac_decoder_free(state.get());
    }
#endif
}

// A decoder opened for the full rate allocates only when it is opened: SBR,
// parametric stereo and the upsampling of a stream without SBR data.
TEST(Allocation, DecodingHeAacFramesAllocatesNothing) {
#ifndef VELLAAC_COUNT_ALLOCATIONS
    GTEST_SKIP() << "allocation counting needs glibc without a sanitizer runtime";
#else
    for (const char* name : {"he/he_bunny_coupled.aac", "he/ps_shaka_mono.aac", "buzz16m.aac"}) {
        const auto units =
            vellaac::test::load_access_units(std::string(VELLAAC_TEST_DATA) + "/" + name);
        ASSERT_FALSE(units.empty()) << name;
        auto state = std::make_unique<AacDecoderState>();
        ASSERT_EQ(aac_decoder_open(state.get(), DecoderLimits{2, 0, SbrMode::kFullRate, true}),
                  Status::kOk);
        ASSERT_TRUE(aac_decoder_select_rate(state.get(), units[0].sampling_frequency_index));
        // The mono LC stream signalled as SBR: upsampled throughout.
        aac_decoder_set_sbr_signalling(state.get(), 1, -1);
        auto pcm = std::make_unique<int16_t[]>(4096);
        const long before = g_allocations.load();
        for (const auto& unit : units) {
            ASSERT_TRUE(aac_decoder_load_access_unit(state.get(), unit.bytes.data(),
                                                     static_cast<int32_t>(unit.bytes.size())));
            aac_decoder_decode_frame(state.get());
            const float* channels[2] = {aac_decoder_samples(state.get(), 0),
                                        aac_decoder_samples(state.get(), 1)};
            ippsJoin_32f16s_D2L(channels, aac_decoder_channel_count(state.get()),
                                aac_decoder_frame_length(state.get()), pcm.get());
        }
        EXPECT_EQ(g_allocations.load() - before, 0) << name << ": " << units.size() << " frames";
        EXPECT_EQ(aac_decoder_frame_length(state.get()), 2048) << name;
        aac_decoder_free(state.get());
    }
#endif
}

// The media object's data path allocates nothing per buffer either: the
// ADTS copy, the decoder, the mix into the output's layout and the
// conversion all work in the object's own storage, straight into the host's
// output buffer.  A stereo stream, 5.1 in its every channel and as its
// stereo downmix, and 5.1 frames in a stereo stream; 16-bit PCM and float
// samples.
TEST(Allocation, StreamingThroughTheMediaObjectAllocatesNothing) {
#ifndef VELLAAC_COUNT_ALLOCATIONS
    GTEST_SKIP() << "allocation counting needs glibc without a sanitizer runtime";
#else
    const struct {
        const char* name;
        uint16_t type_channels;  // 0: the stream's
        DWORD output_index;      // 16-bit PCM, its stereo downmix for 5.1, then floats
    } cases[] = {{"sweep_noise44s.aac", 0, 0},      {"sweep_noise44s.aac", 0, 1},
                 {"multichannel/c6_32k.aac", 0, 0}, {"multichannel/c6_32k.aac", 0, 1},
                 {"multichannel/c6_32k.aac", 0, 2}, {"multichannel/c6_32k.aac", 2, 0},
                 {"multichannel/c6_32k.aac", 2, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " output " + std::to_string(c.output_index));
        const vellaac::test::StreamFrames stream =
            vellaac::test::load_frames(std::string(VELLAAC_TEST_DATA) + "/" + c.name);
        ASSERT_FALSE(stream.frames.empty());
        auto object = vellaac::test::create_object();
        ASSERT_TRUE(object);
        vellaac::test::MediaType input;
        vellaac::test::make_input_type(&input, stream.rate,
                                       c.type_channels != 0 ? c.type_channels : stream.channels);
        ASSERT_EQ(object->SetInputType(0, input.get(), 0), S_OK);
        vellaac::test::MediaType output;
        ASSERT_EQ(object->GetOutputType(0, c.output_index, output.get()), S_OK);
        ASSERT_EQ(object->SetOutputType(0, output.get(), 0), S_OK);
        DWORD size = 0, alignment = 0;
        ASSERT_EQ(object->GetOutputSizeInfo(0, &size, &alignment), S_OK);
        // Every buffer exists before the count starts.
        std::vector<std::unique_ptr<vellaac::test::TestBuffer> > inputs;
        for (const auto& frame : stream.frames) {
            inputs.push_back(std::make_unique<vellaac::test::TestBuffer>(frame));
        }
        vellaac::test::TestBuffer out(size);

        // The first ADTS frame creates the process's trace log (once, on
        // first use); counting starts after it.
        long before = 0;
        for (size_t i = 0; i < inputs.size(); ++i) {
            if (i == 1) before = g_allocations.load();
            ASSERT_EQ(object->ProcessInput(0, inputs[i].get(), DMO_INPUT_DATA_BUFFERF_TIME,
                                           static_cast<REFERENCE_TIME>(i), 0),
                      S_OK);
            DMO_OUTPUT_DATA_BUFFER record{&out, 0, 0, 0};
            DWORD status = 0;
            ASSERT_EQ(object->ProcessOutput(0, 1, &record, &status), S_OK);
        }
        EXPECT_EQ(g_allocations.load() - before, 0) << inputs.size() - 1 << " buffers";
    }
#endif
}

// libvellaac allocates at creation only: decoding ADTS frames and bare units,
// resetting and trimming work in the decoder's own storage.
TEST(Allocation, TheLibraryAllocatesOnlyAtCreation) {
#ifndef VELLAAC_COUNT_ALLOCATIONS
    GTEST_SKIP() << "allocation counting needs glibc without a sanitizer runtime";
#else
    const vellaac::test::StreamFrames stream =
        vellaac::test::load_frames(std::string(VELLAAC_TEST_DATA) + "/hiss32s_msboth.aac");
    ASSERT_FALSE(stream.frames.empty());
    vellaac_decoder* decoder = nullptr;
    ASSERT_EQ(vellaac_decoder_create(stream.rate, stream.channels, &decoder), VELLAAC_OK);
    std::vector<int16_t> pcm(VELLAAC_MAX_FRAME_SAMPLES);
    std::vector<float> fpcm(VELLAAC_MAX_FRAME_SAMPLES);

    const long before = g_allocations.load();
    vellaac_decoder_set_gapless(decoder, 1500, 20000);
    for (size_t i = 0; i < stream.frames.size(); ++i) {
        const auto& frame = stream.frames[i];
        const auto& unit = stream.units[i];
        EXPECT_GE(vellaac_decode(decoder, frame.data(), frame.size(), pcm.data(), pcm.size()), 0);
        EXPECT_GE(vellaac_decode_float(decoder, unit.data(), unit.size(), fpcm.data(), fpcm.size()),
                  0);
        if (i == stream.frames.size() / 2) vellaac_decoder_reset(decoder);
    }
    EXPECT_EQ(g_allocations.load() - before, 0) << stream.frames.size() << " frames";
    vellaac_decoder_destroy(decoder);

    // Nor does the downmix of 5.1.
    const vellaac::test::StreamFrames six =
        vellaac::test::load_frames(std::string(VELLAAC_TEST_DATA) + "/multichannel/c6_32k.aac");
    ASSERT_EQ(vellaac_decoder_create_adts(six.frames[0].data(), six.frames[0].size(), &decoder),
              VELLAAC_OK);
    const long mixed = g_allocations.load();
    for (const int downmix : {VELLAAC_DOWNMIX_NONE, VELLAAC_DOWNMIX_STEREO, VELLAAC_DOWNMIX_MONO}) {
        vellaac_decoder_set_downmix(decoder, downmix);
        for (const auto& frame : six.frames) {
            EXPECT_GT(vellaac_decode(decoder, frame.data(), frame.size(), pcm.data(), pcm.size()),
                      0);
        }
    }
    EXPECT_EQ(g_allocations.load() - mixed, 0);
    vellaac_decoder_destroy(decoder);
#endif
}

// Nor does reading a file through the file interface, once its first
// samples are read, in whatever container.
TEST(Allocation, ReadingAFileAllocatesNothing) {
#ifndef VELLAAC_COUNT_ALLOCATIONS
    GTEST_SKIP() << "allocation counting needs glibc without a sanitizer runtime";
#else
    for (const char* name : {"sample.aac", "enc_sweep16m.m4a", "multichannel/c6_32k.m4a"}) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> bytes =
            vellaac::test::read_file(std::string(VELLAAC_TEST_DATA) + "/" + name);
        vellaac_file* file = nullptr;
        ASSERT_EQ(vellaac_file_open_memory(bytes.data(), bytes.size(), &file), VELLAAC_OK);
        std::vector<int16_t> pcm(1000 * 8);
        std::vector<float> fpcm(1000 * 8);
        size_t n = 0;
        ASSERT_EQ(vellaac_file_read(file, pcm.data(), 1000, &n), VELLAAC_OK);
        const long before = g_allocations.load();
        size_t total = 0;
        for (int i = 0; n > 0; ++i) {
            ASSERT_EQ(i % 2 == 0 ? vellaac_file_read(file, pcm.data(), 1000, &n)
                                 : vellaac_file_read_float(file, fpcm.data(), 1000, &n),
                      VELLAAC_OK);
            total += n;
        }
        EXPECT_GT(total, 0u);
        EXPECT_EQ(g_allocations.load() - before, 0);
        vellaac_file_close(file);
    }
#endif
}

// The LATM parser allocates nothing per element, whether it takes the
// element or refuses it, nor does the search for the next configuration.
TEST(Allocation, LatmElementsAllocateNothing) {
#ifndef VELLAAC_COUNT_ALLOCATIONS
    GTEST_SKIP() << "allocation counting needs glibc without a sanitizer runtime";
#else
    std::vector<std::vector<uint8_t> > units;
    for (const auto& u :
         vellaac::test::load_access_units(std::string(VELLAAC_TEST_DATA) + "/sample.aac")) {
        units.push_back(u.bytes);
    }
    ASSERT_FALSE(units.empty());
    // Both versions, then every bit of the first element flipped in turn.
    std::vector<std::vector<uint8_t> > elements;
    for (int version : {0, 1}) {
        const std::vector<uint8_t> loas = vellaac::test::build_loas(units, 7, 2, version, 4);
        for (size_t at = 0; at + 3 <= loas.size(); at += 3 + vellaac::latm_mux_length(&loas[at])) {
            elements.emplace_back(loas.begin() + static_cast<std::ptrdiff_t>(at),
                                  loas.begin() + static_cast<std::ptrdiff_t>(
                                                     at + 3 + vellaac::latm_mux_length(&loas[at])));
        }
    }
    const std::vector<uint8_t> first = elements.front();
    for (size_t bit = 24; bit < 80; ++bit) {
        elements.push_back(first);
        elements.back()[bit / 8] ^= static_cast<uint8_t>(0x80 >> (bit % 8));
    }
    std::vector<uint8_t> stream;
    for (const auto& e : elements) stream.insert(stream.end(), e.begin(), e.end());
    std::vector<uint8_t> unit(vellaac::kLatmMaxElementBytes);

    const long before = g_allocations.load();
    vellaac::LatmState state;
    vellaac::LatmElement parsed;
    int payloads = 0;
    for (const auto& e : elements) {
        vellaac::latm_parse_sync_element(e.data(), e.size(), &state, &parsed);
        for (int i = 0; i < parsed.payload_count; ++i, ++payloads) {
            vellaac::latm_copy_payload(e.data(), parsed.payloads[i], unit.data());
        }
    }
    vellaac::LatmMuxConfig mux;
    for (size_t at = 0; at < stream.size(); at += 97) {
        vellaac::latm_find_config(stream.data() + at, stream.size() - at, &mux);
    }
    EXPECT_EQ(g_allocations.load() - before, 0) << elements.size() << " elements";
    EXPECT_GE(payloads, static_cast<int>(2 * units.size()));
#endif
}

// A decoder's heap is in proportion to its channels: a stereo decoder of
// the library takes less than 128 KiB (its input area holds the largest
// access unit a stream can carry, the Huffman tables are shared constants),
// and a decoder of the core opened for more channels takes more in step.
TEST(Allocation, ADecodersHeapIsInProportionToItsChannels) {
#ifndef VELLAAC_COUNT_ALLOCATIONS
    GTEST_SKIP() << "allocation counting needs glibc without a sanitizer runtime";
#else
    long before = g_bytes.load();
    vellaac_decoder* decoder = nullptr;
    ASSERT_EQ(vellaac_decoder_create(44100, 2, &decoder), VELLAAC_OK);
    const long library_stereo = g_bytes.load() - before;
    vellaac_decoder_destroy(decoder);
    EXPECT_LT(library_stereo, 128 * 1024);
    RecordProperty("library_stereo_bytes", std::to_string(library_stereo));

    // The core's state on the heap and what it allocates, by channel count.
    auto heap = [](int32_t channels) {
        const long start = g_bytes.load();
        auto state = std::make_unique<AacDecoderState>();
        EXPECT_EQ(aac_decoder_open(state.get(), DecoderLimits{channels, 0}), Status::kOk);
        const long bytes = g_bytes.load() - start;
        aac_decoder_free(state.get());
        return bytes;
    };
    const long mono = heap(1), stereo = heap(2), six = heap(6), eight = heap(8);
    EXPECT_LT(stereo, 128 * 1024);
    EXPECT_LT(mono, stereo);
    // Each channel beyond two adds the same (its records and buffers), and
    // 7.1 takes less than four times what stereo does.
    const long per_channel = (six - stereo) / 4;
    EXPECT_GT(per_channel, 0);
    EXPECT_NEAR(eight - six, 2 * per_channel, per_channel / 8);
    EXPECT_LT(eight, 4 * stereo);
    RecordProperty("core_bytes_1_2_6_8", std::to_string(mono) + " " + std::to_string(stereo) + " " +
                                             std::to_string(six) + " " + std::to_string(eight));
#endif
}

}  // namespace
