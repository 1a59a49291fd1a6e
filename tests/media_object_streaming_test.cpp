// The media object's data path: holding and releasing input, output
// buffers, time stamps, ADTS mode and the stream-control methods.
#include <gtest/gtest.h>

#include <string>

#include "decoder/decoder_state.h"
#include "tests/media_object_fixture.h"

namespace {

using namespace vellaac::test;

// Pushes AAC buffers through a media object and checks what comes out, what is held and when it is
// let go. The Streaming fixture loads a stream with its reference PCM and sets both types; its
// input and output helpers wrap ProcessInput and ProcessOutput. The object moves between two
// states: idle, where it accepts data, and holding one input, seen as extra_refs of 1, until an
// output call succeeds or the input is dropped. Parameterized tests run the same walk over failing
// output buffers, mixed framing and malformed input. A first_mismatch of -1 means that the samples
// are identical.
const std::string kData = VELLAAC_TEST_DATA;

// An object with both types set for a stream of tests/data, and the stream.
class Streaming : public ::testing::Test {
  protected:
    // May be called again inside a test: it replaces the stream, the reference and the object
    // together, so the three always belong to each other and the new object starts with no
    // history.
    void open(const std::string& name) {
        stream_ = load_frames(kData + "/" + name + ".aac");
        // The tests pick frames by fixed index; AdtsStreamRefusesOneBareBuffer, for one, reads up
        // to index 4 and so needs five of them.
        ASSERT_GT(stream_.frames.size(), 4u);
        reference_ = read_pcm(kData + "/" + name + ".ref.s16");
        object_ = create_object();
        ASSERT_TRUE(object_);
        ASSERT_EQ(set_types(object_.get(), stream_.rate, stream_.channels), S_OK);
    }
    // The default stream is stereo, so a 16-bit frame takes 1024 * 2 * 2 = 4096 bytes, the size
    // most output buffers here are given.
    void SetUp() override { open("sweep_noise44s"); }

    DWORD input_status() {
        // 99 matches no expected answer, so a call that succeeds without writing the flags is
        // caught. An idle object gives ACCEPT_DATA, a holding one gives 0.
        DWORD flags = 99;
        EXPECT_EQ(object_->GetInputStatus(0, &flags), S_OK);
        return flags;
    }
    // By default the buffer is marked as having a time stamp, with the stamp 0. Passing 0 as flags
    // sends it without one.
    HRESULT input(TestBuffer* buffer, DWORD flags = DMO_INPUT_DATA_BUFFERF_TIME,
                  REFERENCE_TIME time = 0) {
        return object_->ProcessInput(0, buffer, flags, time, 0);
    }
    // Callers that want to see the status or the time stamp pass their own record, whose pBuffer
    // is overwritten here; others get a local one filled with junk. The buffer may be null. The
    // status word must come back as 0 on success, S_FALSE and failure alike, while the result
    // itself is left for the caller to judge.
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
    // S_FALSE is a success code that means no output was made; the record stays zero and the
    // buffer is not even given a length.
    EXPECT_EQ(output(&out, &record), S_FALSE);
    EXPECT_EQ(record.dwStatus, 0u);
    EXPECT_EQ(out.set_length_calls, 0);

    TestBuffer first(stream_.frames[0]);
    ASSERT_EQ(input(&first), S_OK);
    EXPECT_EQ(first.extra_refs(), 1);
    EXPECT_EQ(input_status(), 0u);
    TestBuffer second(stream_.frames[1]);
    // There is room for a single input. The second buffer is turned away without a reference, so
    // its owner keeps it and can offer it again later.
    EXPECT_EQ(input(&second), DMO_E_NOTACCEPTING);
    // Discontinuity is tied to the same state as input: refused while a buffer is held, accepted
    // once the output has been taken.
    EXPECT_EQ(object_->Discontinuity(0), DMO_E_NOTACCEPTING);
    EXPECT_EQ(second.extra_refs(), 0);

    // Holding without an output buffer: the input stays held, also when the
    // caller asks for output to be discarded.
    EXPECT_EQ(output(nullptr), S_FALSE);
    EXPECT_EQ(first.extra_refs(), 1);
    DMO_OUTPUT_DATA_BUFFER none{};
    DWORD status = 99;
    // Called directly because the output helper always passes 0 as its flags.
    EXPECT_EQ(object_->ProcessOutput(DMO_PROCESS_OUTPUT_DISCARD_WHEN_NO_BUFFER, 1, &none, &status),
              S_FALSE);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(none.dwStatus, 0u);
    EXPECT_EQ(first.extra_refs(), 1);

    ASSERT_EQ(output(&out), S_OK);
    EXPECT_EQ(first.extra_refs(), 0);
    // The output buffer is borrowed for the call; a reference kept after it would show here.
    EXPECT_EQ(out.extra_refs(), 0);
    EXPECT_EQ(input_status(), static_cast<DWORD>(DMO_INPUT_STATUSF_ACCEPT_DATA));
    EXPECT_EQ(object_->Discontinuity(0), S_OK);
    EXPECT_EQ(out.length(), 4096u);
    EXPECT_EQ(first_mismatch(out.samples(), reference_frame(0)), -1);
}

TEST_F(Streaming, OutputCarriesTheInputTimeStampAndIsASyncPoint) {
    // Negative and extreme values prove that the stamp passes through unchanged: none of them
    // serves as a marker for a missing stamp, and none is altered by arithmetic.
    const REFERENCE_TIME stamps[] = {0, 1, -5, 123456789012345LL, INT64_MIN, INT64_MAX};
    TestBuffer out(4096);
    size_t frame = 0;
    for (REFERENCE_TIME stamp : stamps) {
        const DWORD all = DMO_INPUT_DATA_BUFFERF_TIME | DMO_INPUT_DATA_BUFFERF_TIMELENGTH |
                          DMO_INPUT_DATA_BUFFERF_SYNCPOINT;
        // Six stamps with two flag sets take twelve inputs, and the index wraps round if the
        // stream is shorter. The extra flags must make no difference to the output.
        for (DWORD flags : {static_cast<DWORD>(DMO_INPUT_DATA_BUFFERF_TIME), all}) {
            TestBuffer in(stream_.frames[frame++ % stream_.frames.size()]);
            ASSERT_EQ(object_->ProcessInput(0, &in, flags, stamp, 777), S_OK);
            DMO_OUTPUT_DATA_BUFFER record{};
            // A marker value: it survives, so neither the input's length of 777 nor anything else
            // is written to rtTimelength, and the status carries no flag for it.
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
        // With no stamp on the input, the field must be left as the caller set it. The missing
        // TIME flag in dwStatus tells the caller not to read it.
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

    // Switches to a mono stream but keeps the 4096-byte buffer. The reported length is what was
    // written, 1024 * 1 * 2 = 2048 bytes, and not the capacity.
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
    // Fills the buffer with a pattern so that a single byte written before the refusal would be
    // noticed.
    std::fill(small.storage().begin(), small.storage().end(), 0xAB);
    TestBuffer in(stream_.frames[0]);
    ASSERT_EQ(input(&in), S_OK);
    EXPECT_EQ(output(&small), HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER));
    // The second identical refusal shows that the first changed nothing. The value spelled out is
    // Win32 error 122, or 0x7A, under the 0x8007 prefix that HRESULT_FROM_WIN32 adds.
    EXPECT_EQ(output(&small), static_cast<HRESULT>(0x8007007Au));
    EXPECT_EQ(small.set_length_calls, 0);
    for (uint8_t b : small.storage()) ASSERT_EQ(b, 0xAB);
    EXPECT_EQ(in.extra_refs(), 1);
    EXPECT_EQ(input_status(), 0u);

    TestBuffer out(4096);
    ASSERT_EQ(output(&out), S_OK);
    EXPECT_EQ(first_mismatch(out.samples(), reference_frame(0)), -1);
}

// A float frame is twice the size of a 16-bit one: a buffer of room for a
// stereo 16-bit frame is too small for it, and keeps the input as any small
// buffer does.
TEST_F(Streaming, FloatFramesNeedRoomForTheirSamples) {
    // Starts from a new object whose output type is float. A stereo frame then takes 1024 * 2 * 4
    // = 8192 bytes, so the 4096 that suffice elsewhere are half of what is needed.
    object_ = create_object();
    ASSERT_EQ(set_types(object_.get(), stream_.rate, stream_.channels, false, true), S_OK);
    TestBuffer in(stream_.frames[0]);
    ASSERT_EQ(input(&in), S_OK);
    TestBuffer small(4096);
    EXPECT_EQ(output(&small), HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(small.set_length_calls, 0);
    EXPECT_EQ(in.extra_refs(), 1);
    TestBuffer out(8192);
    ASSERT_EQ(output(&out), S_OK);
    EXPECT_EQ(out.length(), 8192u);
    EXPECT_EQ(in.extra_refs(), 0);
}

// One way for an output buffer to fail. The function pointer sets the fault on a buffer just
// before the call under test, and takes lambdas that capture nothing.
struct OutputFailure {
    const char* what;
    void (*arm)(TestBuffer*);
};

// googletest finds this overload by argument type and prints the name where it would otherwise
// dump the bytes of the struct.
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
        // Fails on frames 1, 4, 7 and so on, leaving undisturbed frames between. The decoder
        // carries state from one frame to the next, so a frame lost or decoded twice would also
        // corrupt the samples after it.
        if (i % 3 == 1) {
            GetParam().arm(&out);
            EXPECT_EQ(output(&out), E_FAIL) << GetParam().what;
            EXPECT_EQ(in.extra_refs(), 1);
            // Clears all three faults whichever one was armed, so the retry and the later frames
            // see a working buffer.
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

// These names go to googletest as they are, so they must hold letters, digits or underscores only;
// the suites with free-text names below pass theirs through test_name_of.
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
    // The buffer's own error code is passed on to the caller, and no reference may remain behind.
    EXPECT_EQ(input(&in), E_FAIL);
    EXPECT_EQ(in.extra_refs(), 0);
    EXPECT_EQ(input_status(), static_cast<DWORD>(DMO_INPUT_STATUSF_ACCEPT_DATA));

    // A buffer that reports bytes but no data pointer.
    TestBuffer no_data(0);
    no_data.set_length(stream_.frames[0].size());
    // Here the buffer's call succeeds but its answer is unusable, so the object itself rejects it
    // with E_INVALIDARG.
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
    // The flushed input is discarded and not decoded, so there is nothing to give. Flushing again
    // with nothing held is no error.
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
    // Input is taken without an AllocateStreamingResources call in between; making that call
    // afterwards, with streaming already running, succeeds too.
    EXPECT_EQ(input(&again), S_OK);
    EXPECT_EQ(again.extra_refs(), 1);
    EXPECT_EQ(object_->AllocateStreamingResources(), S_OK);
    // Destruction gives the held buffer back.
    object_.reset();
    EXPECT_EQ(again.extra_refs(), 0);
}

TEST_F(Streaming, ClearingEitherTypeReleasesTheHeldBuffer) {
    for (bool clear_output : {true, false}) {
        // Sets both types anew in each round, because the round before has cleared one of them.
        ASSERT_EQ(set_types(object_.get(), stream_.rate, stream_.channels), S_OK);
        TestBuffer in(stream_.frames[0]);
        ASSERT_EQ(input(&in), S_OK);
        const HRESULT hr = clear_output ? object_->SetOutputType(0, nullptr, DMO_SET_TYPEF_CLEAR)
                                        : object_->SetInputType(0, nullptr, DMO_SET_TYPEF_CLEAR);
        EXPECT_EQ(hr, S_OK);
        EXPECT_EQ(in.extra_refs(), 0);
        TestBuffer out(4096);
        // One missing type is enough for this answer. An idle object with both types would have
        // said S_FALSE, so the types are looked at first.
        EXPECT_EQ(output(&out), DMO_E_TYPE_NOT_SET);
    }
}

TEST_F(Streaming, NewTypeKeepsTheHeldBuffer) {
    TestBuffer in(stream_.frames[0]);
    ASSERT_EQ(input(&in), S_OK);
    // Replacing a type differs from clearing it: the held input survives and is decoded under the
    // new types.
    ASSERT_EQ(set_types(object_.get(), stream_.rate, stream_.channels), S_OK);
    EXPECT_EQ(in.extra_refs(), 1);
    TestBuffer out(4096);
    ASSERT_EQ(output(&out), S_OK);
    EXPECT_EQ(first_mismatch(out.samples(), reference_frame(0)), -1);
}

// The decoder cannot work in place: Process refuses every call, after its
// argument checks and the start of streaming, and leaves the data alone.
TEST_F(Streaming, InPlaceProcessIsRefused) {
    Ref<IMediaObject> fresh = create_object();
    Ref<IMediaObjectInPlace> unset =
        query<IMediaObjectInPlace>(fresh.get(), IID_IMediaObjectInPlace);
    BYTE data[64] = {1, 2, 3, 4};
    EXPECT_EQ(unset->Process(4, data, 0, DMO_INPLACE_NORMAL), DMO_E_TYPE_NOT_SET);
    // Types are missing here as well, yet the null pointer is what gets reported: the arguments
    // are checked before the types.
    EXPECT_EQ(unset->Process(64, nullptr, 0, DMO_INPLACE_NORMAL), E_POINTER);

    Ref<IMediaObjectInPlace> in_place =
        query<IMediaObjectInPlace>(object_.get(), IID_IMediaObjectInPlace);
    struct Call {
        ULONG size;
        BYTE* data;
        DWORD flags;
        HRESULT expected;
    };
    // A null pointer is accepted with size 0 and refused with size 64. The flag value 2 is neither
    // of the two defined modes, NORMAL (0) and ZERO (1). Well-formed calls all end in E_NOTIMPL.
    const Call calls[] = {
        {0, nullptr, DMO_INPLACE_NORMAL, E_NOTIMPL},  {64, data, DMO_INPLACE_NORMAL, E_NOTIMPL},
        {64, data, DMO_INPLACE_ZERO, E_NOTIMPL},      {0, data, DMO_INPLACE_NORMAL, E_NOTIMPL},
        {64, nullptr, DMO_INPLACE_NORMAL, E_POINTER}, {64, data, 2, E_INVALIDARG},
    };
    for (const Call& c : calls) {
        EXPECT_EQ(in_place->Process(c.size, c.data, 0, c.flags), c.expected)
            << c.size << " " << (c.data != nullptr) << " " << c.flags;
    }
    // 1 + 2 + 3 + 4 = 10, and the other 60 bytes started as zero, so no call, DMO_INPLACE_ZERO
    // included, has written to the data.
    EXPECT_EQ(data[0] + data[1] + data[2] + data[3], 10);
    for (int i = 4; i < 64; ++i) ASSERT_EQ(data[i], 0);
}

// Once the stream has been ADTS-framed a buffer without the syncword is
// refused, once: a second one in a row is the bare unit it seems to be.
TEST_F(Streaming, AdtsStreamRefusesOneBareBuffer) {
    TestBuffer out(4096);
    // Two frames in a row are needed for the object to settle on ADTS; a single one does not do
    // it, as the framing cases below show.
    for (size_t i = 0; i < 2; ++i) {
        TestBuffer frame(stream_.frames[i]);
        ASSERT_EQ(input(&frame), S_OK);
        ASSERT_EQ(output(&out), S_OK);
    }
    TestBuffer raw(stream_.units[2]);
    // S_FALSE, not an error: the buffer is skipped and not held. Offering the same one again makes
    // it the second bare buffer in a row, which is accepted.
    EXPECT_EQ(input(&raw), S_FALSE);
    EXPECT_EQ(raw.extra_refs(), 0);
    EXPECT_EQ(output(&out), S_FALSE);
    ASSERT_EQ(input(&raw), S_OK);
    ASSERT_EQ(output(&out), S_OK);
    EXPECT_EQ(out.length(), 4096u);

    // Reset starts the stream afresh too.
    for (size_t i = 3; i < 5; ++i) {
        TestBuffer frame(stream_.frames[i]);
        ASSERT_EQ(input(&frame), S_OK);
        ASSERT_EQ(output(&out), S_OK);
    }
    Ref<IAacDecoderReset> reset = query<IAacDecoderReset>(object_.get(), IID_IAacDecoderReset);
    ASSERT_EQ(reset->Reset(), S_OK);
    ASSERT_EQ(input(&raw), S_OK);
    ASSERT_EQ(output(&out), S_OK);
}

// Mixed framing: what the object makes of each buffer of a sequence of
// bare access units and ADTS frames.  A bare unit that begins with the
// syncword costs itself at most, never the rest of the stream.
enum class Outcome {
    kReference,  // decoded to its frame of the reference
    kDecoded,    // decoded, output not compared (its neighbour is missing)
    kRefused,    // E_INVALIDARG, nothing held
    kSkipped,    // S_FALSE, nothing held
};

// One buffer to feed and what must become of it.
struct Step {
    std::vector<uint8_t> bytes;
    Outcome outcome;
    size_t frame;  // of the reference, for kReference
};

class Sequence {
  public:
    // Keeps a reference to the stream, which must outlive the builder. The table uses it as a
    // temporary within one expression.
    explicit Sequence(const StreamFrames& stream) : stream_(stream) {}
    Sequence& units(size_t from, size_t to, Outcome outcome = Outcome::kReference) {
        // The range is half open and cut to the stream's length, so kAll as its end means up to
        // the last one: units(7, kAll) starts at the eighth unit.
        for (size_t i = from; i < std::min(to, stream_.units.size()); ++i) {
            steps_.push_back({stream_.units[i], outcome, i});
        }
        return *this;
    }
    Sequence& frames(size_t from, size_t to, Outcome outcome = Outcome::kReference) {
        for (size_t i = from; i < std::min(to, stream_.frames.size()); ++i) {
            steps_.push_back({stream_.frames[i], outcome, i});
        }
        return *this;
    }
    Sequence& add(std::vector<uint8_t> bytes, Outcome outcome) {
        // The frame number 0 is a filler. It is read for kReference alone, so buffers added this
        // way should carry one of the other outcomes.
        steps_.push_back({std::move(bytes), outcome, 0});
        return *this;
    }
    // Returns a copy, because the builder itself is gone at the end of the chained expression.
    std::vector<Step> steps() const { return steps_; }

  private:
    const StreamFrames& stream_;
    std::vector<Step> steps_;
};

constexpr size_t kAll = SIZE_MAX;

// An empty raw_data_block (its first element ID_END) behind an ADTS header:
// a whole frame, 8 bytes.
std::vector<uint8_t> empty_adts_frame() {
    // The stated length equals the vector's size, 7 header bytes and 1 of payload, so the buffer
    // passes as a complete frame.
    return with_frame_length({0xFF, 0xF1, 0x50, 0x80, 0x00, 0x1F, 0xFC, 0xE0}, 8);
}

// An empty bare unit that reads as an ADTS header claiming 8191 bytes.
std::vector<uint8_t> empty_unit_like_a_header() {
    // Read as a header it promises 8191 bytes where there are 10, so it is refused unless the
    // input type declares bare units.
    return {0xFF, 0xF1, 0x50, 0x83, 0xFF, 0xFF, 0xFC, 0x00, 0x00, 0x00};
}

// Unit i with its first bytes overwritten by an ADTS header claiming one
// byte more than the unit has.
std::vector<uint8_t> overwritten_unit(const StreamFrames& s, size_t i) {
    // Works on a copy, so the fixture's unit stays intact. A unit of 300 bytes, for example, then
    // claims a frame of 301 and cannot be complete.
    std::vector<uint8_t> u = s.units[i];
    u[0] = 0xFF;
    u[1] = 0xF1;
    return with_frame_length(u, static_cast<uint32_t>(u.size() + 1));
}

// A sequence of buffers for one input type. build is a function and not a ready list because the
// stream is loaded in SetUp, after the table has been made.
struct FramingCase {
    const char* what;
    bool raw_units;  // the input type declares bare units
    std::vector<Step> (*build)(const StreamFrames&);
};

void PrintTo(const FramingCase& c, std::ostream* os) {
    *os << c.what;
}

using O = Outcome;

const FramingCase kFramingCases[] = {
    {"bare units, one overwritten with a header", false,
     [](const StreamFrames& s) {
         // Unit 5 is lost. Unit 6 is accepted but overlaps with the tail of unit 4 in place of
         // unit 5, so its samples are not compared; from unit 7 on the output matches again.
         return Sequence(s)
             .units(0, 5)
             .add(overwritten_unit(s, 5), O::kRefused)
             .units(6, 7, O::kDecoded)
             .units(7, kAll)
             .steps();
     }},
    {"bare units, one extra empty unit in ADTS form", false,
     [](const StreamFrames& s) {
         // A single frame does not turn the stream into ADTS, so unit 5 is not skipped, and the
         // empty frame must leave the decoder's overlap as it was, since unit 5 is compared right
         // away.
         return Sequence(s).units(0, 5).add(empty_adts_frame(), O::kDecoded).units(5, kAll).steps();
     }},
    {"bare units, the first an empty unit in ADTS form", false,
     [](const StreamFrames& s) {
         // The first buffer does not fix the framing either: the bare units after it are all
         // accepted.
         return Sequence(s).add(empty_adts_frame(), O::kDecoded).units(0, kAll).steps();
     }},
    {"bare units, one extra empty unit like a header", false,
     [](const StreamFrames& s) {
         // A refused buffer never reaches the decoder, so unit 5 still follows unit 4 and matches
         // at once.
         return Sequence(s)
             .units(0, 5)
             .add(empty_unit_like_a_header(), O::kRefused)
             .units(5, kAll)
             .steps();
     }},
    // Two frames in a row make an ADTS stream, which refuses the next bare
    // buffer.
    {"bare units, two empty units in ADTS form in a row", false,
     [](const StreamFrames& s) {
         // The second empty frame completes the switch to ADTS. Unit 5 is then skipped, unit 6 is
         // taken as bare but lacks its neighbour's overlap, and unit 7 matches.
         return Sequence(s)
             .units(0, 5)
             .add(empty_adts_frame(), O::kDecoded)
             .add(empty_adts_frame(), O::kDecoded)
             .units(5, 6, O::kSkipped)
             .units(6, 7, O::kDecoded)
             .units(7, kAll)
             .steps();
     }},
    {"declared bare units, one extra empty unit like a header", true,
     [](const StreamFrames& s) {
         // The same bytes as in the refused case, but the declared type settles the question: they
         // are not measured against the length in the seeming header.
         return Sequence(s)
             .units(0, 5)
             .add(empty_unit_like_a_header(), O::kDecoded)
             .units(5, kAll)
             .steps();
     }},
    {"declared bare units, empty units in ADTS form", true,
     [](const StreamFrames& s) {
         // Two frames in a row do not switch a declared bare stream to ADTS, so unit 5 is neither
         // skipped nor left uncompared.
         return Sequence(s)
             .add(empty_adts_frame(), O::kDecoded)
             .units(0, 5)
             .add(empty_adts_frame(), O::kDecoded)
             .add(empty_adts_frame(), O::kDecoded)
             .units(5, kAll)
             .steps();
     }},
    {"ADTS frames, one bare unit among them", false,
     [](const StreamFrames& s) {
         // The skipped buffer has the same content as the frame after it, so no audio is missing
         // and frame 5 matches.
         return Sequence(s).frames(0, 5).add(s.units[5], O::kSkipped).frames(5, kAll).steps();
     }},
    {"ADTS frames, one without its syncword", false,
     [](const StreamFrames& s) {
         std::vector<uint8_t> f = s.frames[5];
         // Without its first sync byte the frame counts as a bare buffer, and is skipped in the
         // same way.
         f[0] = 0;
         return Sequence(s).frames(0, 5).add(f, O::kSkipped).frames(5, kAll).steps();
     }},
    {"ADTS frames, one with a damaged length", false,
     [](const StreamFrames& s) {
         const std::vector<uint8_t>& f = s.frames[5];
         // The syncword is there, so the buffer is judged as a frame. Claiming one byte more than
         // it has makes it an error, E_INVALIDARG, and not a skip.
         return Sequence(s)
             .frames(0, 5)
             .add(with_frame_length(f, static_cast<uint32_t>(f.size() + 1)), O::kRefused)
             .frames(5, kAll)
             .steps();
     }},
    {"ADTS frames, then bare units", false,
     [](const StreamFrames& s) {
         // The change to bare units costs one buffer. The second in a row is accepted and ends
         // ADTS mode, so the units after it are not refused again. The opposite change, in the
         // last case, costs nothing.
         return Sequence(s)
             .frames(0, 5)
             .units(5, 6, O::kSkipped)
             .units(6, 7, O::kDecoded)
             .units(7, kAll)
             .steps();
     }},
    {"bare units, then ADTS frames", false,
     [](const StreamFrames& s) { return Sequence(s).units(0, 5).frames(5, kAll).steps(); }},
};

class MixedFraming : public Streaming, public ::testing::WithParamInterface<FramingCase> {};

TEST_P(MixedFraming, EachBufferCostsItselfAtMost) {
    // Sets the types again over those of SetUp, this time with the case's choice of declared bare
    // units.
    ASSERT_EQ(set_types(object_.get(), stream_.rate, stream_.channels, GetParam().raw_units), S_OK);
    const std::vector<Step> steps = GetParam().build(stream_);
    TestBuffer out(4096);
    size_t compared = 0;
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        TestBuffer in(step.bytes);
        const HRESULT hr = input(&in);
        switch (step.outcome) {
            case Outcome::kReference:
            case Outcome::kDecoded:
                ASSERT_EQ(hr, S_OK) << "buffer " << i;
                ASSERT_EQ(output(&out), S_OK) << "buffer " << i;
                if (step.outcome == Outcome::kReference) {
                    EXPECT_EQ(first_mismatch(out.samples(), reference_frame(step.frame)), -1)
                        << "buffer " << i << ", frame " << step.frame;
                    ++compared;
                }
                break;
            case Outcome::kRefused:
            case Outcome::kSkipped:
                EXPECT_EQ(hr, step.outcome == Outcome::kRefused ? E_INVALIDARG : S_FALSE)
                    << "buffer " << i;
                EXPECT_EQ(in.extra_refs(), 0);
                // Confirms that nothing is held, so the refused or skipped buffer cannot surface
                // as output later.
                EXPECT_EQ(output(&out), S_FALSE);
                break;
        }
    }
    // Guards against a case that compares hardly anything. The costliest ones lose one frame and
    // leave its successor uncompared, which is where the 2 comes from.
    EXPECT_GE(compared, stream_.frames.size() - 2);
}

INSTANTIATE_TEST_SUITE_P(MediaObject, MixedFraming, ::testing::ValuesIn(kFramingCases),
                         [](const ::testing::TestParamInfo<FramingCase>& info) {
                             return test_name_of(info.param.what);
                         });

// The CRC after a header with protection_absent 0 is not part of the access
// unit.
TEST_F(Streaming, AdtsFramesWithCrcDecodeLikeTheirPlainForm) {
    std::vector<int16_t> pcm;
    std::vector<std::vector<uint8_t>> frames;
    for (const std::vector<uint8_t>& plain : stream_.frames) {
        // The plain header is 7 bytes long. The two CRC bytes go in between it and the access
        // unit, which moves the payload to offset 9.
        std::vector<uint8_t> f(plain.begin(), plain.begin() + 7);
        f.push_back(0x12);
        f.push_back(0x34);
        // Every frame gets the same two bytes whatever its content, so matching output also means
        // that the CRC is not checked against the data.
        f.insert(f.end(), plain.begin() + 7, plain.end());
        f[1] &= 0xFE;  // protection_absent 0
        // The length field counts the header and the CRC too, so a frame of 300 bytes becomes one
        // of 302.
        frames.push_back(with_frame_length(f, static_cast<uint32_t>(f.size())));
    }
    EXPECT_EQ(first_mismatch(decode_units(object_.get(), frames), reference_), -1);
}

// A malformed buffer, made at run time from the loaded stream.
struct BadInput {
    const char* what;
    std::vector<uint8_t> (*make)(const StreamFrames&);
};

const BadInput kBadInputs[] = {
    {"empty", [](const StreamFrames&) { return std::vector<uint8_t>{}; }},
    {"one byte", [](const StreamFrames&) { return std::vector<uint8_t>{0xFF}; }},
    {"six header bytes",
     [](const StreamFrames& s) {
         // One byte short of the smallest header. The case after this one has a whole header, but
         // its stated length of 6 does not even cover those 7 bytes.
         return std::vector<uint8_t>(s.frames[0].begin(), s.frames[0].begin() + 6);
     }},
    {"frame length 6", [](const StreamFrames& s) { return with_frame_length(s.frames[0], 6); }},
    {"frame length 8 with CRC",
     [](const StreamFrames& s) {
         // With a CRC the header takes 9 bytes, so a length of 8 is too small, although it would
         // do for a frame without one, as empty_adts_frame shows.
         std::vector<uint8_t> f = with_frame_length(s.frames[0], 8);
         f[1] &= 0xFE;
         return f;
     }},
    {"frame longer than its buffer",
     [](const StreamFrames& s) {
         // Off by a single byte, the smallest excess that must be refused.
         return with_frame_length(s.frames[0], static_cast<uint32_t>(s.frames[0].size() + 1));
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
    // A refusal leaves the object idle and its types set, so a good frame works without a Flush or
    // a Reset.
    EXPECT_EQ(input(&good), S_OK);
    EXPECT_EQ(output(&out), S_OK);
}

INSTANTIATE_TEST_SUITE_P(MediaObject, BadInputs, ::testing::ValuesIn(kBadInputs),
                         [](const ::testing::TestParamInfo<BadInput>& info) {
                             return test_name_of(info.param.what);
                         });

// Any length the header can state: four blocks at a high rate need more than
// one block's 2004 bytes.
TEST_F(Streaming, LargestAdtsFrameIsTaken) {
    std::vector<uint8_t> f = stream_.frames[0];
    // The length field has 13 bits, so 2^13 - 1 = 8191 is its largest value. The frame's own data
    // comes first and zeros fill the rest, which the decoder must tolerate.
    f.resize(8191, 0);
    TestBuffer in(with_frame_length(f, 8191));
    EXPECT_EQ(input(&in), S_OK);
    TestBuffer out(4096);
    EXPECT_EQ(output(&out), S_OK);
}

TEST_F(Streaming, RawUnitLargerThanTheInputAreaIsRefused) {
    TestBuffer in(vellaac::kInputAreaBytes + 1);
    in.set_length(vellaac::kInputAreaBytes + 1);
    EXPECT_EQ(input(&in), E_INVALIDARG);
    EXPECT_EQ(in.extra_refs(), 0);
    // The limit is inclusive: one byte more is refused, while exactly kInputAreaBytes is accepted
    // and also gets through ProcessOutput.
    in.set_length(vellaac::kInputAreaBytes);
    EXPECT_EQ(input(&in), S_OK);
    TestBuffer out(4096);
    EXPECT_EQ(output(&out), S_OK);
}

TEST_F(Streaming, LockIsRecursiveOnOneThread) {
    ASSERT_EQ(object_->Lock(1), S_OK);
    ASSERT_EQ(object_->Lock(1), S_OK);
    TestBuffer in(stream_.frames[0]);
    // Processing works on the thread that holds the lock; a lock that did not nest would hang
    // here.
    EXPECT_EQ(input(&in), S_OK);
    TestBuffer out(4096);
    EXPECT_EQ(output(&out), S_OK);
    EXPECT_EQ(object_->Lock(0), S_OK);
    EXPECT_EQ(object_->Lock(0), S_OK);
    // Nothing is left to unlock.
    EXPECT_EQ(object_->Lock(0), E_UNEXPECTED);
    EXPECT_EQ(object_->Lock(1), S_OK);
    EXPECT_EQ(object_->Lock(0), S_OK);
}

}  // namespace
