// End to end through the media object: every stream of tests/data and of
// the shared corpus, frame by frame through ProcessInput/ProcessOutput,
// against the reference PCM; what a flush and a discontinuity leave of the
// stream before them; decoding from several threads; the trace line of each
// ADTS frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "tests/adts_repack.h"
#include "tests/band_comparison.h"
#include "tests/media_object_fixture.h"

namespace {

using namespace vellaac::test;
namespace fs = std::filesystem;

const std::string kData = VELLAAC_TEST_DATA;
const std::string kCorpus = VELLAAC_CORPUS;

// Stream paths without the ".aac" suffix.
std::vector<std::string> stream_names() {
    std::vector<std::string> names;
    for (const std::string& dir : {kData, kCorpus}) {
        std::error_code error;
        for (const fs::directory_entry& entry : fs::directory_iterator(dir, error)) {
            const fs::path path = entry.path();
            if (path.extension() != ".aac") continue;
            fs::path reference = path;
            reference.replace_extension(".ref.s16");
            if (fs::exists(reference)) names.push_back((path.parent_path() / path.stem()).string());
        }
    }
    std::sort(names.begin(), names.end());
    // Without the corpus one case stands for it, reported as skipped.
    std::error_code error;
    if (!fs::is_directory(kCorpus, error)) names.push_back("");
    return names;
}

std::string test_name(const std::string& path) {
    if (path.empty()) return "corpus";
    return test_name_of((path.rfind(kData, 0) == 0 ? "data_" : "corpus_") +
                        fs::path(path).filename().string());
}

// A stream with noise bands matches one of its two references in length and
// spectrum (tests/band_comparison.h), any other its reference within 1.
void expect_matches_reference(const std::string& stem, const StreamFrames& stream,
                              const std::vector<int16_t>& pcm) {
    if (has_noise_references(stem)) {
        EXPECT_EQ(noise_decode_mismatch(stem, pcm, stream.channels, stream.rate), "");
        return;
    }
    const std::vector<int16_t> reference = read_pcm(stem + ".ref.s16");
    EXPECT_EQ(pcm.size(), reference.size());
    EXPECT_EQ(first_mismatch(pcm, reference), -1);
}

class Streams : public ::testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        if (GetParam().empty()) GTEST_SKIP() << "no corpus at " << kCorpus;
    }
};

TEST_P(Streams, AdtsFramesMatchTheReference) {
    const StreamFrames stream = load_frames(GetParam() + ".aac");
    ASSERT_FALSE(stream.frames.empty());
    Ref<IMediaObject> object = create_object();
    ASSERT_EQ(set_types(object.get(), stream.rate, stream.channels), S_OK);
    HRESULT failure = S_OK;
    const std::vector<int16_t> pcm = decode_units(object.get(), stream.frames, &failure);
    EXPECT_EQ(failure, S_OK);
    expect_matches_reference(GetParam(), stream, pcm);
}

// The same streams as bare access units, with an input type that declares
// them (an AudioSpecificConfig after the WAVEFORMATEX) and with one that
// does not.
TEST_P(Streams, RawAccessUnitsMatchTheReference) {
    const StreamFrames stream = load_frames(GetParam() + ".aac");
    // A unit that begins like a syncword is taken as an ADTS frame unless
    // the type declares bare units.
    bool lookalike = false;
    for (const auto& unit : stream.units) {
        lookalike = lookalike || (unit.size() >= 2 && unit[0] == 0xFF && (unit[1] & 0xF0) == 0xF0);
    }
    for (bool declared : {true, false}) {
        if (!declared && lookalike) continue;
        SCOPED_TRACE(declared ? "declared" : "undeclared");
        Ref<IMediaObject> object = create_object();
        ASSERT_EQ(set_types(object.get(), stream.rate, stream.channels, declared), S_OK);
        HRESULT failure = S_OK;
        const std::vector<int16_t> pcm = decode_units(object.get(), stream.units, &failure);
        EXPECT_EQ(failure, S_OK);
        expect_matches_reference(GetParam(), stream, pcm);
    }
}

// The float output type gives the decoder's samples at full scale 1.0: each
// one, scaled to 16 bits and rounded, is the sample of the 16-bit type.
TEST_P(Streams, FloatSamplesRoundToTheSixteenBitOnes) {
    const StreamFrames stream = load_frames(GetParam() + ".aac");
    ASSERT_FALSE(stream.frames.empty());
    Ref<IMediaObject> pcm_object = create_object();
    ASSERT_EQ(set_types(pcm_object.get(), stream.rate, stream.channels), S_OK);
    const std::vector<int16_t> pcm = decode_units(pcm_object.get(), stream.frames);
    Ref<IMediaObject> float_object = create_object();
    ASSERT_EQ(set_types(float_object.get(), stream.rate, stream.channels, false, true), S_OK);
    HRESULT failure = S_OK;
    const std::vector<float> samples =
        decode_float_units(float_object.get(), stream.frames, &failure);
    EXPECT_EQ(failure, S_OK);
    ASSERT_EQ(samples.size(), pcm.size());
    size_t differ = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        const double scaled = std::nearbyint(static_cast<double>(samples[i]) * 32768.0);
        if (std::clamp(scaled, -32768.0, 32767.0) != pcm[i]) ++differ;
    }
    EXPECT_EQ(differ, 0u);
}

INSTANTIATE_TEST_SUITE_P(MediaObject, Streams, ::testing::ValuesIn(stream_names()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             return test_name(info.param);
                         });

// Noise bands come from the decoder's own generator, seeded when the decoder
// is set up: every object gives a stream the same samples, and so does an
// object after Reset.
TEST(MediaObjectNoise, SameSamplesInEveryObjectAndAfterReset) {
    const StreamFrames stream = load_frames(kData + "/hiss32s_msboth.aac");
    ASSERT_FALSE(stream.frames.empty());
    Ref<IMediaObject> object = create_object();
    ASSERT_EQ(set_types(object.get(), stream.rate, stream.channels), S_OK);
    const std::vector<int16_t> pcm = decode_units(object.get(), stream.frames);
    ASSERT_EQ(pcm.size(), stream.frames.size() * 2 * 1024);

    Ref<IMediaObject> other = create_object();
    ASSERT_EQ(set_types(other.get(), stream.rate, stream.channels), S_OK);
    EXPECT_EQ(decode_units(other.get(), stream.frames), pcm);

    Ref<IAacDecoderReset> reset = query<IAacDecoderReset>(object.get(), IID_IAacDecoderReset);
    ASSERT_TRUE(reset);
    ASSERT_EQ(reset->Reset(), S_OK);
    ASSERT_EQ(set_types(object.get(), stream.rate, stream.channels), S_OK);
    EXPECT_EQ(decode_units(object.get(), stream.frames), pcm);

    // Reset keeps the set types, and the decoder set up afresh decodes at
    // their rate (32 kHz here), not at the 8 kHz a new decoder starts with.
    ASSERT_EQ(reset->Reset(), S_OK);
    EXPECT_EQ(decode_units(object.get(), stream.frames), pcm);
}

// decode_blocks, every call of which must succeed.
std::vector<int16_t> decode_checked(IMediaObject* object, const Buffers& buffers, size_t from,
                                    size_t to) {
    HRESULT failure = S_OK;
    std::vector<int16_t> pcm = decode_blocks(object, buffers, from, to, &failure);
    EXPECT_EQ(failure, S_OK);
    return pcm;
}

// A stream's buffers: bare units (blocks 0), its ADTS frames (1), or its
// frames repacked to that many raw data blocks each.
Buffers stream_buffers(const std::string& name, int blocks, StreamFrames* stream) {
    *stream = load_frames(kData + "/" + name + ".aac");
    if (blocks == 0) return stream->units;
    if (blocks == 1) return stream->frames;
    return repack_adts(read_file(kData + "/" + name + ".aac"), blocks, false).frames;
}

struct FlushCase {
    const char* what;
    const char* stream;
    int blocks;     // as stream_buffers takes it
    size_t before;  // buffers decoded before the flush
    enum class Pending { kNothing, kHeldBuffer, kBlocksLeft } pending;
    size_t resume;  // the buffer the stream goes on with after the flush
};

void PrintTo(const FlushCase& c, std::ostream* os) {
    *os << c.what;
}

const FlushCase kFlushCases[] = {
    {"decoded frames", "sweep_noise44s", 1, 10, FlushCase::Pending::kNothing, 4},
    {"noise bands", "hiss32s", 1, 12, FlushCase::Pending::kNothing, 5},
    {"a held unit", "sweep_noise44s", 0, 10, FlushCase::Pending::kHeldBuffer, 15},
    {"blocks left of a frame", "sample", 3, 3, FlushCase::Pending::kBlocksLeft, 1},
    {"the first frame only", "chord48m_fast", 1, 1, FlushCase::Pending::kNothing, 0},
};

class Flush : public ::testing::TestWithParam<FlushCase> {};

// A flush, which hosts send on every seek and stop, ends the stream: what
// follows decodes as it does in a new object, byte for byte, with no overlap,
// window shape or noise state of the frames before, whatever was decoded or
// still held.
TEST_P(Flush, NextFrameDecodesAsInANewObject) {
    const FlushCase& c = GetParam();
    StreamFrames stream;
    const Buffers buffers = stream_buffers(c.stream, c.blocks, &stream);
    ASSERT_GT(buffers.size(), std::max(c.before, c.resume) + 1);
    Ref<IMediaObject> object = create_object();
    ASSERT_EQ(set_types(object.get(), stream.rate, stream.channels, c.blocks == 0), S_OK);
    decode_checked(object.get(), buffers, 0, c.before);
    TestBuffer pending(buffers[c.before]);
    if (c.pending != FlushCase::Pending::kNothing) {
        ASSERT_EQ(object->ProcessInput(0, &pending, DMO_INPUT_DATA_BUFFERF_TIME, 0, 0), S_OK);
    }
    if (c.pending == FlushCase::Pending::kBlocksLeft) {
        TestBuffer out(4096);
        DMO_OUTPUT_DATA_BUFFER record{&out, 0, 0, 0};
        DWORD status = 0;
        ASSERT_EQ(object->ProcessOutput(0, 1, &record, &status), S_OK);
        ASSERT_NE(record.dwStatus & DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE, 0u);
    }
    ASSERT_EQ(object->Flush(), S_OK);
    EXPECT_EQ(pending.extra_refs(), 0);
    const std::vector<int16_t> after =
        decode_checked(object.get(), buffers, c.resume, buffers.size());

    Ref<IMediaObject> fresh = create_object();
    ASSERT_EQ(set_types(fresh.get(), stream.rate, stream.channels, c.blocks == 0), S_OK);
    const std::vector<int16_t> want =
        decode_checked(fresh.get(), buffers, c.resume, buffers.size());
    ASSERT_FALSE(want.empty());
    EXPECT_TRUE(after == want)
        << after.size() << " samples for " << want.size() << ", the first difference at "
        << std::mismatch(after.begin(), after.end(), want.begin(), want.end()).first -
               after.begin();
}

INSTANTIATE_TEST_SUITE_P(MediaObject, Flush, ::testing::ValuesIn(kFlushCases),
                         [](const ::testing::TestParamInfo<FlushCase>& info) {
                             return test_name_of(info.param.what);
                         });

// A discontinuity (which hosts also send at the end of a stream) is no new
// start: the overlap of the frame before carries into the next, which
// decodes as in an uninterrupted stream and not as in a new object.
TEST(MediaObjectDiscontinuity, KeepsTheOverlap) {
    StreamFrames stream;
    const Buffers buffers = stream_buffers("sweep_noise44s", 1, &stream);
    const size_t at = 10;
    ASSERT_GT(buffers.size(), at + 1);
    Ref<IMediaObject> object = create_object();
    ASSERT_EQ(set_types(object.get(), stream.rate, stream.channels), S_OK);
    decode_checked(object.get(), buffers, 0, at);
    ASSERT_EQ(object->Discontinuity(0), S_OK);
    const std::vector<int16_t> after = decode_checked(object.get(), buffers, at, buffers.size());

    Ref<IMediaObject> whole = create_object();
    ASSERT_EQ(set_types(whole.get(), stream.rate, stream.channels), S_OK);
    const std::vector<int16_t> all = decode_checked(whole.get(), buffers, 0, buffers.size());
    ASSERT_EQ(all.size(), buffers.size() * 1024 * stream.channels);
    EXPECT_TRUE(std::equal(after.begin(), after.end(), all.end() - after.size()));
    EXPECT_EQ(after.size(), (buffers.size() - at) * 1024 * stream.channels);

    Ref<IMediaObject> fresh = create_object();
    ASSERT_EQ(set_types(fresh.get(), stream.rate, stream.channels), S_OK);
    EXPECT_FALSE(after == decode_checked(fresh.get(), buffers, at, buffers.size()));
}

// Several objects decode at once, each its own stream.
TEST(MediaObjectThreads, ObjectsDecodeInParallel) {
    const char* names[] = {"sweep_noise44s", "chord48m_fast", "buzz16m", "tones8s", "sample"};
    std::vector<std::thread> threads;
    std::atomic<int> matched{0};
    for (int copy = 0; copy < 2; ++copy) {
        for (const char* name : names) {
            threads.emplace_back([name, &matched] {
                const StreamFrames stream = load_frames(kData + "/" + name + ".aac");
                const std::vector<int16_t> reference = read_pcm(kData + "/" + name + ".ref.s16");
                Ref<IMediaObject> object = create_object();
                if (!object || set_types(object.get(), stream.rate, stream.channels) != S_OK) {
                    return;
                }
                if (first_mismatch(decode_units(object.get(), stream.frames), reference) == -1) {
                    ++matched;
                }
            });
        }
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(matched.load(), 10);
}

// Several threads call one object at once.  Each call must see a state that
// some order of the calls could have produced; at the end every buffer
// reference is given back.
TEST(MediaObjectThreads, OneObjectManyCallers) {
    const StreamFrames stream = load_frames(kData + "/sample.aac");
    Ref<IMediaObject> object = create_object();
    ASSERT_EQ(set_types(object.get(), stream.rate, stream.channels), S_OK);
    Ref<IMediaObjectInPlace> in_place =
        query<IMediaObjectInPlace>(object.get(), IID_IMediaObjectInPlace);
    Ref<IAacDecoderReset> reset = query<IAacDecoderReset>(object.get(), IID_IAacDecoderReset);

    constexpr int kThreads = 6;
    constexpr int kRounds = 150;
    std::vector<TestBuffer*> inputs;
    for (const auto& frame : stream.frames) inputs.push_back(new TestBuffer(frame));
    std::atomic<int> unexpected{0};
    std::atomic<int> outputs{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            TestBuffer out(4096);
            for (int i = 0; i < kRounds; ++i) {
                const int action = (i * 7 + t * 3) % 10;
                HRESULT hr = S_OK;
                switch (action) {
                    case 0:
                    case 1:
                    case 2: {
                        TestBuffer* in = inputs[(i + t) % inputs.size()];
                        hr = object->ProcessInput(0, in, DMO_INPUT_DATA_BUFFERF_TIME, i, 0);
                        if (hr == DMO_E_NOTACCEPTING || hr == S_FALSE) hr = S_OK;
                        // A type cleared by another thread.
                        if (hr == DMO_E_TYPE_NOT_SET) hr = S_OK;
                        break;
                    }
                    case 3:
                    case 4: {
                        DMO_OUTPUT_DATA_BUFFER record{&out, 0, 0, 0};
                        DWORD status = 0;
                        hr = object->ProcessOutput(0, 1, &record, &status);
                        if (hr == S_OK) {
                            ++outputs;
                            if (out.length() != 4096 || record.dwStatus != 3) ++unexpected;
                        }
                        if (hr == S_FALSE || hr == DMO_E_TYPE_NOT_SET) hr = S_OK;
                        break;
                    }
                    case 5: {
                        DWORD flags = 0;
                        hr = object->GetInputStatus(0, &flags);
                        if (hr == DMO_E_TYPE_NOT_SET) hr = S_OK;
                        if (flags > 1) ++unexpected;
                        break;
                    }
                    case 6:
                        hr = object->Flush();
                        break;
                    case 7: {
                        MediaType offered;
                        hr = object->GetOutputType(0, 0, offered.get());
                        break;
                    }
                    case 8:
                        hr = object->Lock(1);
                        if (hr == S_OK) {
                            DWORD inputs_count = 0, outputs_count = 0;
                            hr = object->GetStreamCount(&inputs_count, &outputs_count);
                            object->Lock(0);
                        }
                        if (t == 0 && i % 20 == 8) {
                            hr = set_types(object.get(), stream.rate, stream.channels);
                        }
                        break;
                    case 9:
                        if (t == 1 && i % 30 == 9) {
                            hr = reset->Reset();
                            if (hr == S_OK) {
                                hr = set_types(object.get(), stream.rate, stream.channels);
                            }
                        } else if (t == 2 && i % 30 == 9) {
                            Ref<IMediaObjectInPlace> clone;
                            hr = in_place->Clone(clone.out());
                        } else {
                            // Refused, as the decoder cannot work in place.
                            hr = in_place->Process(0, nullptr, 0, 0);
                            if (hr == DMO_E_TYPE_NOT_SET || hr == E_NOTIMPL) hr = S_OK;
                        }
                        break;
                }
                if (hr != S_OK) ++unexpected;
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(unexpected.load(), 0);
    EXPECT_GT(outputs.load(), 0);
    object.reset();
    in_place.reset();
    reset.reset();
    for (TestBuffer* in : inputs) {
        EXPECT_EQ(in->extra_refs(), 0);
        delete in;
    }
}

// One thread holding the object lock keeps every other thread's call
// waiting until it lets go.
TEST(MediaObjectThreads, LockHoldsOtherThreadsOff) {
    Ref<IMediaObject> object = create_object();
    ASSERT_EQ(object->Lock(1), S_OK);
    std::atomic<bool> done{false};
    std::thread other([&] {
        DWORD inputs = 0, outputs = 0;
        object->GetStreamCount(&inputs, &outputs);
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(done.load());
    // Another thread cannot let go of it for the holder, and does not wait.
    std::thread intruder([&] { EXPECT_EQ(object->Lock(0), E_UNEXPECTED); });
    intruder.join();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(done.load());
    ASSERT_EQ(object->Lock(0), S_OK);
    other.join();
    EXPECT_TRUE(done.load());
    EXPECT_EQ(object->Lock(0), E_UNEXPECTED);
}

#if !defined(_WIN32)
// Each ADTS frame writes ":_:AUDIO size : N" to the debugger channel, which
// here is the file VELLAAC_DEBUG_OUTPUT names.
TEST(MediaObjectTrace, EveryAdtsFrameIsTraced) {
    const fs::path log =
        fs::temp_directory_path() / ("vellaac_trace_" + std::to_string(::getpid()) + ".log");
    fs::remove(log);
    ASSERT_EQ(::setenv("VELLAAC_DEBUG_OUTPUT", log.c_str(), 1), 0);
    const StreamFrames stream = load_frames(kData + "/buzz16m.aac");
    Ref<IMediaObject> object = create_object();
    ASSERT_EQ(set_types(object.get(), stream.rate, stream.channels), S_OK);
    EXPECT_EQ(decode_units(object.get(), stream.frames).size(), stream.frames.size() * 1024);
    // Refused frames are traced as read, buffers without the syncword not.
    TestBuffer raw(stream.units[0]);
    EXPECT_EQ(object->ProcessInput(0, &raw, DMO_INPUT_DATA_BUFFERF_TIME, 0, 0), S_FALSE);
    ::unsetenv("VELLAAC_DEBUG_OUTPUT");
    // Nothing is written once the variable is gone.
    decode_units(object.get(), {stream.frames[0]});

    std::ifstream in(log);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), stream.frames.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i], ":_:AUDIO size : " + std::to_string(stream.frames[i].size())) << i;
    }
    fs::remove(log);
}

TEST(MediaObjectTrace, RawStreamsAreNotTraced) {
    const fs::path log =
        fs::temp_directory_path() / ("vellaac_trace_raw_" + std::to_string(::getpid()) + ".log");
    fs::remove(log);
    ASSERT_EQ(::setenv("VELLAAC_DEBUG_OUTPUT", log.c_str(), 1), 0);
    const StreamFrames stream = load_frames(kData + "/tones8s.aac");
    Ref<IMediaObject> object = create_object();
    ASSERT_EQ(set_types(object.get(), stream.rate, stream.channels), S_OK);
    decode_units(object.get(), stream.units);
    ::unsetenv("VELLAAC_DEBUG_OUTPUT");
    EXPECT_FALSE(fs::exists(log));
}
#endif

}  // namespace
