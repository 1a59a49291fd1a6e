// The media object's data path: holding and releasing input, output
// buffers, time stamps, ADTS mode and the stream-control methods.
#include <gtest/gtest.h>

#include <string>

#include "tests/media_object_fixture.h"

namespace {

using namespace vellaac::test;

const std::string kData = VELLAAC_TEST_DATA;

// An object with both types set for a stream of tests/data, and the stream.
class Streaming : public ::testing::Test {
  protected:
    void open(const std::string& name) {
        stream_ = load_frames(kData + "/" + name + ".aac");
        ASSERT_GT(stream_.frames.size(), 4u);
        reference_ = read_pcm(kData + "/" + name + ".ref.s16");
        object_ = create_object();
        ASSERT_TRUE(object_);
        ASSERT_EQ(set_types(object_.get(), stream_.rate, stream_.channels), S_OK);
    }
    void SetUp() override { open("sweep_noise44s"); }

    DWORD input_status() {
        DWORD flags = 99;
        EXPECT_EQ(object_->GetInputStatus(0, &flags), S_OK);
        return flags;
    }
    HRESULT input(TestBuffer* buffer, DWORD flags = DMO_INPUT_DATA_BUFFERF_TIME,
                  REFERENCE_TIME time = 0) {
        return object_->ProcessInput(0, buffer, flags, time, 0);
    }
    HRESULT output(TestBuffer* buffer, DMO_OUTPUT_DATA_BUFFER* record = nullptr) {
        DMO_OUTPUT_DATA_BUFFER local{buffer, 0xDEAD, -1, -1};
        if (record == nullptr) record = &local;
        record->pBuffer = buffer;
        DWORD status = 99;
        const HRESULT hr = object_->ProcessOutput(0, 1, record, &status);
        EXPECT_EQ(status, 0u);
        return hr;
    }
    // Reference PCM of frame i.
    std::vector<int16_t> reference_frame(size_t i) const {
        const size_t n = 1024u * stream_.channels;
        return std::vector<int16_t>(reference_.begin() + i * n, reference_.begin() + (i + 1) * n);
    }

    StreamFrames stream_;
    std::vector<int16_t> reference_;
    Ref<IMediaObject> object_;
};

TEST_F(Streaming, HoldingAndIdle) {
    TestBuffer out(4096);
    EXPECT_EQ(input_status(), static_cast<DWORD>(DMO_INPUT_STATUSF_ACCEPT_DATA));
    // Idle: nothing to give.
    DMO_OUTPUT_DATA_BUFFER record{};
    EXPECT_EQ(output(&out, &record), S_FALSE);
    EXPECT_EQ(record.dwStatus, 0u);
    EXPECT_EQ(out.set_length_calls, 0);

    TestBuffer first(stream_.frames[0]);
    ASSERT_EQ(input(&first), S_OK);
    EXPECT_EQ(first.extra_refs(), 1);
    EXPECT_EQ(input_status(), 0u);
    TestBuffer second(stream_.frames[1]);
    EXPECT_EQ(input(&second), DMO_E_NOTACCEPTING);
    EXPECT_EQ(object_->Discontinuity(0), DMO_E_NOTACCEPTING);
    EXPECT_EQ(second.extra_refs(), 0);

    // Holding without an output buffer: the input stays held, also when the
    // caller asks for output to be discarded.
    EXPECT_EQ(output(nullptr), S_FALSE);
    EXPECT_EQ(first.extra_refs(), 1);
    DMO_OUTPUT_DATA_BUFFER none{};
    DWORD status = 99;
    EXPECT_EQ(object_->ProcessOutput(DMO_PROCESS_OUTPUT_DISCARD_WHEN_NO_BUFFER, 1, &none, &status),
              S_FALSE);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(none.dwStatus, 0u);
    EXPECT_EQ(first.extra_refs(), 1);

    ASSERT_EQ(output(&out), S_OK);
    EXPECT_EQ(first.extra_refs(), 0);
    EXPECT_EQ(out.extra_refs(), 0);
    EXPECT_EQ(input_status(), static_cast<DWORD>(DMO_INPUT_STATUSF_ACCEPT_DATA));
    EXPECT_EQ(object_->Discontinuity(0), S_OK);
    EXPECT_EQ(out.length(), 4096u);
    EXPECT_EQ(first_mismatch(out.samples(), reference_frame(0)), -1);
}

TEST_F(Streaming, OutputCarriesTheInputTimeStampAndIsASyncPoint) {
    const REFERENCE_TIME stamps[] = {0, 1, -5, 123456789012345LL, INT64_MIN, INT64_MAX};
    TestBuffer out(4096);
    size_t frame = 0;
    for (REFERENCE_TIME stamp : stamps) {
        const DWORD all = DMO_INPUT_DATA_BUFFERF_TIME | DMO_INPUT_DATA_BUFFERF_TIMELENGTH |
                          DMO_INPUT_DATA_BUFFERF_SYNCPOINT;
        for (DWORD flags : {static_cast<DWORD>(DMO_INPUT_DATA_BUFFERF_TIME), all}) {
            TestBuffer in(stream_.frames[frame++ % stream_.frames.size()]);
            ASSERT_EQ(object_->ProcessInput(0, &in, flags, stamp, 777), S_OK);
            DMO_OUTPUT_DATA_BUFFER record{};
            record.rtTimelength = -3;
            ASSERT_EQ(output(&out, &record), S_OK);
            EXPECT_EQ(record.rtTimestamp, stamp);
            EXPECT_EQ(record.rtTimelength, -3);
            EXPECT_EQ(record.dwStatus, static_cast<DWORD>(DMO_OUTPUT_DATA_BUFFERF_SYNCPOINT |
                                                          DMO_OUTPUT_DATA_BUFFERF_TIME));
        }
    }
}

// A buffer without a time stamp is decoded, not dropped; its output carries
// no time stamp.
TEST_F(Streaming, BufferWithoutTimeStampIsDecoded) {
    TestBuffer out(4096);
    for (size_t i = 0; i < 3; ++i) {
        TestBuffer in(stream_.frames[i]);
        ASSERT_EQ(input(&in, 0), S_OK);
        EXPECT_EQ(input_status(), 0u);
        DMO_OUTPUT_DATA_BUFFER record{};
        record.rtTimestamp = 42;
        ASSERT_EQ(output(&out, &record), S_OK);
        EXPECT_EQ(record.dwStatus, static_cast<DWORD>(DMO_OUTPUT_DATA_BUFFERF_SYNCPOINT));
        EXPECT_EQ(record.rtTimestamp, 42);
        EXPECT_EQ(first_mismatch(out.samples(), reference_frame(i)), -1) << i;
    }
}

TEST_F(Streaming, MonoAndStereoFrameLengths) {
    TestBuffer out(4096);
    TestBuffer stereo(stream_.frames[0]);
    ASSERT_EQ(input(&stereo), S_OK);
    ASSERT_EQ(output(&out), S_OK);
    EXPECT_EQ(out.length(), 4096u);

    open("chord48m_fast");
    TestBuffer mono(stream_.frames[0]);
    ASSERT_EQ(input(&mono), S_OK);
    ASSERT_EQ(output(&out), S_OK);
    EXPECT_EQ(out.length(), 2048u);
    EXPECT_EQ(first_mismatch(out.samples(), reference_frame(0)), -1);
}

// A buffer too small for the frame is refused before anything is written
// and the input stays held; the next call, with room, delivers the frame.
TEST_F(Streaming, SmallOutputBufferKeepsTheInput) {
    TestBuffer small(2048);
    std::fill(small.storage().begin(), small.storage().end(), 0xAB);
    TestBuffer in(stream_.frames[0]);
    ASSERT_EQ(input(&in), S_OK);
    EXPECT_EQ(output(&small), HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(output(&small), static_cast<HRESULT>(0x8007007Au));
    EXPECT_EQ(small.set_length_calls, 0);
    for (uint8_t b : small.storage()) ASSERT_EQ(b, 0xAB);
    EXPECT_EQ(in.extra_refs(), 1);
    EXPECT_EQ(input_status(), 0u);

    TestBuffer out(4096);
    ASSERT_EQ(output(&out), S_OK);
    EXPECT_EQ(first_mismatch(out.samples(), reference_frame(0)), -1);
}

struct OutputFailure {
    const char* what;
    void (*arm)(TestBuffer*);
};

void PrintTo(const OutputFailure& f, std::ostream* os) {
    *os << f.what;
}

class OutputBufferFailures : public Streaming,
                             public ::testing::WithParamInterface<OutputFailure> {};

// A failing output buffer keeps the input held, and the retry delivers the
// frame decoded once: the whole stream still matches its reference.
TEST_P(OutputBufferFailures, RetryDeliversTheSameFrame) {
    std::vector<int16_t> pcm;
    TestBuffer out(4096);
    for (size_t i = 0; i < stream_.frames.size(); ++i) {
        TestBuffer in(stream_.frames[i]);
        ASSERT_EQ(input(&in), S_OK);
        if (i % 3 == 1) {
            GetParam().arm(&out);
            EXPECT_EQ(output(&out), E_FAIL) << GetParam().what;
            EXPECT_EQ(in.extra_refs(), 1);
            out.fail_get_buffer = false;
            out.fail_get_max_length = false;
            out.fail_set_length = 0;
        }
        ASSERT_EQ(output(&out), S_OK);
        EXPECT_EQ(in.extra_refs(), 0);
        const std::vector<int16_t> frame = out.samples();
        pcm.insert(pcm.end(), frame.begin(), frame.end());
    }
    EXPECT_EQ(first_mismatch(pcm, reference_), -1);
}

INSTANTIATE_TEST_SUITE_P(
    MediaObject, OutputBufferFailures,
    ::testing::Values(
        OutputFailure{"SetLength", [](TestBuffer* b) { b->fail_set_length = 1; }},
        OutputFailure{"GetMaxLength", [](TestBuffer* b) { b->fail_get_max_length = true; }},
        OutputFailure{"GetBufferAndLength", [](TestBuffer* b) { b->fail_get_buffer = true; }}),
    [](const ::testing::TestParamInfo<OutputFailure>& info) { return info.param.what; });

TEST_F(Streaming, FailingInputBufferIsNotHeld) {
    TestBuffer in(stream_.frames[0]);
    in.fail_get_buffer = true;
    EXPECT_EQ(input(&in), E_FAIL);
    EXPECT_EQ(in.extra_refs(), 0);
    EXPECT_EQ(input_status(), static_cast<DWORD>(DMO_INPUT_STATUSF_ACCEPT_DATA));

    // A buffer that reports bytes but no data pointer.
    TestBuffer no_data(0);
    no_data.set_length(stream_.frames[0].size());
    EXPECT_EQ(input(&no_data), E_INVALIDARG);
    EXPECT_EQ(no_data.extra_refs(), 0);
    EXPECT_EQ(input_status(), static_cast<DWORD>(DMO_INPUT_STATUSF_ACCEPT_DATA));
}

TEST_F(Streaming, FlushReleasesTheHeldBufferOnce) {
    TestBuffer in(stream_.frames[0]);
    ASSERT_EQ(input(&in), S_OK);
    EXPECT_EQ(object_->Flush(), S_OK);
    EXPECT_EQ(in.extra_refs(), 0);
    TestBuffer out(4096);
    EXPECT_EQ(output(&out), S_FALSE);
    EXPECT_EQ(object_->Flush(), S_OK);
    EXPECT_EQ(input_status(), static_cast<DWORD>(DMO_INPUT_STATUSF_ACCEPT_DATA));
}

TEST_F(Streaming, FreeStreamingResourcesReleasesTheHeldBuffer) {
    TestBuffer in(stream_.frames[0]);
    ASSERT_EQ(input(&in), S_OK);
    EXPECT_EQ(object_->FreeStreamingResources(), S_OK);
    EXPECT_EQ(in.extra_refs(), 0);
    EXPECT_EQ(object_->FreeStreamingResources(), S_OK);
    // Streaming starts again by itself.
    TestBuffer again(stream_.frames[0]);
    EXPECT_EQ(input(&again), S_OK);
    EXPECT_EQ(again.extra_refs(), 1);
    EXPECT_EQ(object_->AllocateStreamingResources(), S_OK);
    // Destruction gives the held buffer back.
    object_.reset();
    EXPECT_EQ(again.extra_refs(), 0);
}

TEST_F(Streaming, ClearingEitherTypeReleasesTheHeldBuffer) {
    for (bool clear_output : {true, false}) {
        ASSERT_EQ(set_types(object_.get(), stream_.rate, stream_.channels), S_OK);
        TestBuffer in(stream_.frames[0]);
        ASSERT_EQ(input(&in), S_OK);
        const HRESULT hr = clear_output ? object_->SetOutputType(0, nullptr, DMO_SET_TYPEF_CLEAR)
                                        : object_->SetInputType(0, nullptr, DMO_SET_TYPEF_CLEAR);
        EXPECT_EQ(hr, S_OK);
        EXPECT_EQ(in.extra_refs(), 0);
        TestBuffer out(4096);
        EXPECT_EQ(output(&out), DMO_E_TYPE_NOT_SET);
    }
}

TEST_F(Streaming, NewTypeKeepsTheHeldBuffer) {
    TestBuffer in(stream_.frames[0]);
    ASSERT_EQ(input(&in), S_OK);
    ASSERT_EQ(set_types(object_.get(), stream_.rate, stream_.channels), S_OK);
    EXPECT_EQ(in.extra_refs(), 1);
    TestBuffer out(4096);
    ASSERT_EQ(output(&out), S_OK);
    EXPECT_EQ(first_mismatch(out.samples(), reference_frame(0)), -1);
}

TEST_F(Streaming, InPlaceProcessStartsStreamingAndChangesNothing) {
    Ref<IMediaObject> fresh = create_object();
    Ref<IMediaObjectInPlace> unset =
        query<IMediaObjectInPlace>(fresh.get(), IID_IMediaObjectInPlace);
    BYTE data[4] = {1, 2, 3, 4};
    EXPECT_EQ(unset->Process(4, data, 0, DMO_INPLACE_NORMAL), DMO_E_TYPE_NOT_SET);

    Ref<IMediaObjectInPlace> in_place =
        query<IMediaObjectInPlace>(object_.get(), IID_IMediaObjectInPlace);
    EXPECT_EQ(in_place->Process(4, data, 0, DMO_INPLACE_ZERO), S_OK);
    EXPECT_EQ(in_place->Process(4, data, 0, DMO_INPLACE_NORMAL), S_OK);
    EXPECT_EQ(data[0] + data[1] + data[2] + data[3], 10);
}

TEST_F(Streaming, AdtsModeRefusesRawBuffersUntilReset) {
    TestBuffer out(4096);
    TestBuffer frame(stream_.frames[0]);
    ASSERT_EQ(input(&frame), S_OK);
    ASSERT_EQ(output(&out), S_OK);
    TestBuffer raw(stream_.units[1]);
    EXPECT_EQ(input(&raw), S_FALSE);
    EXPECT_EQ(raw.extra_refs(), 0);
    EXPECT_EQ(output(&out), S_FALSE);

    Ref<IAacDecoderReset> reset = query<IAacDecoderReset>(object_.get(), IID_IAacDecoderReset);
    ASSERT_EQ(reset->Reset(), S_OK);
    // Reset forgets the input format: the rate must be set again.
    ASSERT_EQ(set_types(object_.get(), stream_.rate, stream_.channels), S_OK);
    ASSERT_EQ(input(&raw), S_OK);
    ASSERT_EQ(output(&out), S_OK);
    EXPECT_EQ(out.length(), 4096u);
}

// A raw access unit that happens to begin with twelve 1 bits switches the
// stream to ADTS.
TEST_F(Streaming, RawUnitBeginningWithTheSyncwordIsTakenAsAdts) {
    TestBuffer raw(stream_.units[0]);
    ASSERT_EQ(input(&raw), S_OK);
    TestBuffer out(4096);
    ASSERT_EQ(output(&out), S_OK);
    std::vector<uint8_t> lookalike = stream_.frames[1];
    TestBuffer frame(lookalike);
    ASSERT_EQ(input(&frame), S_OK);
    ASSERT_EQ(output(&out), S_OK);
    TestBuffer raw2(stream_.units[2]);
    EXPECT_EQ(input(&raw2), S_FALSE);
}

// The CRC after a header with protection_absent 0 is not part of the access
// unit.
TEST_F(Streaming, AdtsFramesWithCrcDecodeLikeTheirPlainForm) {
    std::vector<int16_t> pcm;
    std::vector<std::vector<uint8_t>> frames;
    for (const std::vector<uint8_t>& plain : stream_.frames) {
        std::vector<uint8_t> f(plain.begin(), plain.begin() + 7);
        f.push_back(0x12);
        f.push_back(0x34);
        f.insert(f.end(), plain.begin() + 7, plain.end());
        f[1] &= 0xFE;  // protection_absent 0
        frames.push_back(with_frame_length(f, static_cast<uint32_t>(f.size())));
    }
    EXPECT_EQ(first_mismatch(decode_units(object_.get(), frames), reference_), -1);
}

struct BadInput {
    const char* what;
    std::vector<uint8_t> (*make)(const StreamFrames&);
};

const BadInput kBadInputs[] = {
    {"empty", [](const StreamFrames&) { return std::vector<uint8_t>{}; }},
    {"one byte", [](const StreamFrames&) { return std::vector<uint8_t>{0xFF}; }},
    {"six header bytes",
     [](const StreamFrames& s) {
         return std::vector<uint8_t>(s.frames[0].begin(), s.frames[0].begin() + 6);
     }},
    {"frame length 6", [](const StreamFrames& s) { return with_frame_length(s.frames[0], 6); }},
    {"frame length 8 with CRC",
     [](const StreamFrames& s) {
         std::vector<uint8_t> f = with_frame_length(s.frames[0], 8);
         f[1] &= 0xFE;
         return f;
     }},
    {"frame longer than its buffer",
     [](const StreamFrames& s) {
         return with_frame_length(s.frames[0], static_cast<uint32_t>(s.frames[0].size() + 1));
     }},
    {"frame longer than 2004 bytes",
     [](const StreamFrames& s) {
         std::vector<uint8_t> f = s.frames[0];
         f.resize(2005);
         return with_frame_length(f, 2005);
     }},
};

void PrintTo(const BadInput& b, std::ostream* os) {
    *os << b.what;
}

class BadInputs : public Streaming, public ::testing::WithParamInterface<BadInput> {};

TEST_P(BadInputs, AreRefusedAndNotHeld) {
    TestBuffer in(GetParam().make(stream_));
    EXPECT_EQ(input(&in), E_INVALIDARG);
    EXPECT_EQ(in.extra_refs(), 0);
    EXPECT_EQ(input_status(), static_cast<DWORD>(DMO_INPUT_STATUSF_ACCEPT_DATA));
    TestBuffer out(4096);
    EXPECT_EQ(output(&out), S_FALSE);
    // The stream goes on.
    TestBuffer good(stream_.frames[0]);
    EXPECT_EQ(input(&good), S_OK);
    EXPECT_EQ(output(&out), S_OK);
}

INSTANTIATE_TEST_SUITE_P(MediaObject, BadInputs, ::testing::ValuesIn(kBadInputs),
                         [](const ::testing::TestParamInfo<BadInput>& info) {
                             return test_name_of(info.param.what);
                         });

TEST_F(Streaming, LargestAdtsFrameIsTaken) {
    std::vector<uint8_t> f = stream_.frames[0];
    f.resize(2004, 0);
    TestBuffer in(with_frame_length(f, 2004));
    EXPECT_EQ(input(&in), S_OK);
    TestBuffer out(4096);
    EXPECT_EQ(output(&out), S_OK);
}

TEST_F(Streaming, RawUnitLargerThanTheInputAreaIsRefused) {
    TestBuffer in(8096001);
    in.set_length(8096001);
    EXPECT_EQ(input(&in), E_INVALIDARG);
    EXPECT_EQ(in.extra_refs(), 0);
    in.set_length(8096000);
    EXPECT_EQ(input(&in), S_OK);
    TestBuffer out(4096);
    EXPECT_EQ(output(&out), S_OK);
}

TEST_F(Streaming, LockIsRecursiveOnOneThread) {
    ASSERT_EQ(object_->Lock(1), S_OK);
    ASSERT_EQ(object_->Lock(1), S_OK);
    TestBuffer in(stream_.frames[0]);
    EXPECT_EQ(input(&in), S_OK);
    TestBuffer out(4096);
    EXPECT_EQ(output(&out), S_OK);
    EXPECT_EQ(object_->Lock(0), S_OK);
    EXPECT_EQ(object_->Lock(0), S_OK);
}

}  // namespace
