// The media object as a Media Foundation transform, driven through
// IMFTransform with the platform's media types, samples and buffers
// (MFCreateMediaType, MFCreateSample, MFCreateMemoryBuffer): its identity,
// type negotiation, decoding every stream to the same PCM as the
// IMediaObject path, times, flush and drain, and refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "media_object/media_object.h"
#include "platform/mf_types.h"
#include "tests/adts_repack.h"
#include "tests/band_comparison.h"
#include "tests/he_streams.h"
#include "tests/media_object_fixture.h"
#include "tests/sbr_stream.h"

namespace {

using namespace vellaac::test;
namespace fs = std::filesystem;

// Directory of the test streams, set by the build as a macro. It is used without a trailing slash:
// tests append names such as "/sample.aac" or "/he/", and data_streams() lists the directory
// itself.
const std::string kData = VELLAAC_TEST_DATA;

// Payload types as MF_MT_AAC_PAYLOAD_TYPE counts them; 2 is ADIF, which the negotiation test
// writes out as a number because it expects a refusal. For a type with user data the same number
// also goes into its first field, and the two have to agree.
constexpr UINT32 kRaw = 0;
constexpr UINT32 kAdts = 1;
constexpr UINT32 kLoas = 3;

// Creates the object through its IMediaObject side and then asks it for IMFTransform, so the tests
// run on the same class the DMO tests use. An object that can't be created gives an empty Ref,
// which callers have to check before using it.
Ref<IMFTransform> create_transform() {
    Ref<IMediaObject> object = create_object();
    if (!object) return {};
    return query<IMFTransform>(object.get(), IID_IMFTransform);
}

// The HEAACWAVEINFO after its WAVEFORMATEX (payload type, profile and level
// 0xFE, structure type 0, reserved) and the AudioSpecificConfig.
std::vector<uint8_t> he_aac_info(UINT32 payload, const std::vector<uint8_t>& config) {
    // The fixed part is 12 bytes: four 16-bit fields and a 32-bit one. A 2-byte configuration
    // therefore gives a blob of 14 bytes, and an empty one leaves exactly 12. All fields not
    // written below stay 0.
    std::vector<uint8_t> info(12 + config.size(), 0);
    // The fields are little-endian 16-bit words, so the payload type goes into byte 0 and the
    // profile and level into byte 2, with the high bytes left 0. This holds for payload values
    // below 256.
    info[0] = static_cast<uint8_t>(payload);
    info[2] = 0xFE;
    std::copy(config.begin(), config.end(), info.begin() + 12);
    return info;
}

// What make_type() writes into a media type. The defaults describe raw AAC at 44100 Hz in stereo
// but with empty user data, and the raw form is refused without an AudioSpecificConfig, so a
// caller that wants a valid raw type has to fill user_data. The two bool members decide whether an
// attribute is present at all, which is different from being present with the value 0 or with no
// bytes.
struct AacType {
    GUID subtype = MFAudioFormat_AAC;
    uint32_t rate = 44100;
    uint16_t channels = 2;
    // When not 0, the channel count instead of channels.
    UINT32 channels32 = 0;
    bool payload_attribute = true;
    UINT32 payload = kRaw;
    bool has_user_data = true;
    std::vector<uint8_t> user_data;
};

// Turns the description into attributes without judging it: contradictory or incomplete
// descriptions are built as they are, since the refusal tests need the transform to be the one
// that turns them down.
Ref<IMFMediaType> make_type(const AacType& spec) {
    Ref<IMFMediaType> type;
    if (MFCreateMediaType(type.out()) != S_OK) return {};
    type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio);
    type->SetGUID(MF_MT_SUBTYPE, spec.subtype);
    type->SetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, spec.rate);
    // MF_MT_AUDIO_NUM_CHANNELS is a 32-bit attribute while a WAVEFORMATEX holds 16 bits, so
    // channels32 can carry a count that channels can't, such as 65538.
    type->SetUINT32(MF_MT_AUDIO_NUM_CHANNELS,
                    spec.channels32 != 0 ? spec.channels32 : spec.channels);
    if (spec.payload_attribute) type->SetUINT32(MF_MT_AAC_PAYLOAD_TYPE, spec.payload);
    if (spec.has_user_data) {
        type->SetBlob(MF_MT_USER_DATA, spec.user_data.data(),
                      static_cast<UINT32>(spec.user_data.size()));
    }
    return type;
}

// The input type of a stream: bare units with their AudioSpecificConfig, or
// ADTS frames (payload type 1).
Ref<IMFMediaType> stream_type(const StreamFrames& stream, UINT32 payload) {
    AacType spec;
    spec.rate = stream.rate;
    spec.channels = stream.channels;
    spec.payload = payload;
    // Bare units have no header, so the decoder learns their format from the AudioSpecificConfig.
    // ADTS frames repeat it in every header, so their user data ends after the 12 fixed bytes.
    spec.user_data = he_aac_info(payload, payload == kRaw ? lc_config(stream.rate, stream.channels)
                                                          : std::vector<uint8_t>{});
    return make_type(spec);
}

// Sets only the subtype, rate, channels and bits. Block alignment, byte rate and channel mask are
// left out, so each test that sets such a type also shows that the transform accepts an output
// type without them.
Ref<IMFMediaType> pcm_type(uint32_t rate, uint16_t channels, bool float_samples = false) {
    Ref<IMFMediaType> type;
    if (MFCreateMediaType(type.out()) != S_OK) return {};
    const UINT32 bits = float_samples ? 32 : 16;
    type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio);
    type->SetGUID(MF_MT_SUBTYPE, float_samples ? MFAudioFormat_Float : MFAudioFormat_PCM);
    type->SetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, rate);
    type->SetUINT32(MF_MT_AUDIO_NUM_CHANNELS, channels);
    type->SetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, bits);
    return type;
}

// The result of GetUINT32 is not looked at: for an absent attribute the starting value stays and
// is returned. The expectation tables use the same 0xDEADBEEF to say that an attribute must not be
// there.
UINT32 uint32_of(IMFAttributes* attributes, REFGUID key) {
    UINT32 value = 0xDEADBEEF;
    attributes->GetUINT32(key, &value);
    return value;
}

// An absent attribute comes back as the all-zero GUID, which is none of the subtypes compared with
// it.
GUID guid_of(IMFAttributes* attributes, REFGUID key) {
    GUID value{};
    attributes->GetGUID(key, &value);
    return value;
}

// A sample of one buffer holding bytes, or of two holding its halves.
Ref<IMFSample> input_sample(const std::vector<uint8_t>& bytes, bool timed, LONGLONG time,
                            bool split = false) {
    Ref<IMFSample> sample;
    if (MFCreateSample(sample.out()) != S_OK) return {};
    // With split, 7 bytes become the ranges 0 to 3 and 3 to 7. Without it half is the whole size,
    // so the second range is empty and the loop passes over it, leaving a sample of one buffer.
    // Empty input gives a sample with no buffer at all.
    const size_t half = split ? bytes.size() / 2 : bytes.size();
    for (const auto& [from, to] : {std::pair<size_t, size_t>{0, half}, {half, bytes.size()}}) {
        if (to == from) continue;
        Ref<IMFMediaBuffer> buffer;
        if (MFCreateMemoryBuffer(static_cast<DWORD>(to - from), buffer.out()) != S_OK) return {};
        BYTE* data = nullptr;
        buffer->Lock(&data, nullptr, nullptr);
        std::copy(bytes.begin() + from, bytes.begin() + to, data);
        buffer->Unlock();
        // A new memory buffer has a current length of 0 whatever its capacity. Without this call
        // the transform would see an empty buffer despite the copied bytes.
        buffer->SetCurrentLength(static_cast<DWORD>(to - from));
        sample->AddBuffer(buffer.get());
    }
    // An untimed sample gets no time attribute at all, which is not the same as time 0: the
    // transform then has to work out the output time itself.
    if (timed) sample->SetSampleTime(time);
    return sample;
}

// An empty sample for the transform to write into. The capacity is the buffer's maximum length;
// its current length is still 0, so what sample_bytes() reads later depends on the length the
// transform sets.
Ref<IMFSample> output_sample(DWORD capacity) {
    Ref<IMFSample> sample;
    Ref<IMFMediaBuffer> buffer;
    if (MFCreateSample(sample.out()) != S_OK ||
        MFCreateMemoryBuffer(capacity, buffer.out()) != S_OK)
        return {};
    sample->AddBuffer(buffer.get());
    return sample;
}

// Reads the first buffer only, which is enough for samples from output_sample(). Lock reports the
// current length and not the capacity, so only bytes the transform declared as written are
// returned. They are copied before Unlock because the pointer is valid only until then.
std::vector<uint8_t> sample_bytes(IMFSample* sample) {
    Ref<IMFMediaBuffer> buffer;
    if (sample->GetBufferByIndex(0, buffer.out()) != S_OK) return {};
    BYTE* data = nullptr;
    DWORD length = 0;
    buffer->Lock(&data, nullptr, &length);
    std::vector<uint8_t> bytes(data, data + length);
    buffer->Unlock();
    return bytes;
}

// The collected result of one or more drains. times and durations run in parallel with one entry
// for each output sample, while pcm joins the bytes of all of them. failure keeps the first result
// that stopped decoding, and the output gathered before it stays.
struct Decoded {
    std::vector<uint8_t> pcm;
    std::vector<LONGLONG> times;
    std::vector<LONGLONG> durations;
    // Output samples that said more of the same input was to come.
    int incomplete = 0;
    HRESULT failure = S_OK;
};

// Takes every output of what the transform holds, until it needs input.
void drain_outputs(IMFTransform* transform, DWORD capacity, Decoded* out) {
    for (;;) {
        // Each round gets a fresh sample, so a time, duration or length left from the output
        // before can't be mistaken for one the transform set this time.
        Ref<IMFSample> sample = output_sample(capacity);
        MFT_OUTPUT_DATA_BUFFER record{0, sample.get(), 0, nullptr};
        DWORD status = 0;
        const HRESULT hr = transform->ProcessOutput(0, 1, &record, &status);
        // This result is the normal end and leaves failure at S_OK. Anything else that isn't S_OK,
        // such as MF_E_BUFFERTOOSMALL for a small capacity, is recorded and also ends the loop.
        if (hr == MF_E_TRANSFORM_NEED_MORE_INPUT) return;
        if (hr != S_OK) {
            out->failure = hr;
            return;
        }
        const std::vector<uint8_t> bytes = sample_bytes(sample.get());
        out->pcm.insert(out->pcm.end(), bytes.begin(), bytes.end());
        // GetSampleTime and GetSampleDuration fail on a sample without these attributes, and -1
        // then stays in the lists, where the comparisons with expected times notice it.
        LONGLONG time = -1;
        LONGLONG duration = -1;
        sample->GetSampleTime(&time);
        sample->GetSampleDuration(&duration);
        out->times.push_back(time);
        out->durations.push_back(duration);
        if ((record.dwStatus & MFT_OUTPUT_DATA_BUFFER_INCOMPLETE) != 0) ++out->incomplete;
    }
}

// Each buffer as one input sample (timed: at 1000 times its index), and every
// output it gives.
Decoded decode(IMFTransform* transform, const Buffers& buffers, bool timed = true,
               DWORD capacity = 8 * 1024 * 4, bool split = false) {
    // The default capacity is 32768 bytes, room for 1024 samples of 8 channels at 4 bytes. An
    // HE-AAC stereo frame of 2048 16-bit samples a channel needs 8192 bytes and fits too.
    Decoded out;
    for (size_t i = 0; i < buffers.size() && out.failure == S_OK; ++i) {
        Ref<IMFSample> sample =
            input_sample(buffers[i], timed, static_cast<LONGLONG>(i) * 1000, split);
        // Times are in units of 100 ns, so inputs lie 0.1 ms apart, far closer than real frames of
        // about 23 ms at 44100 Hz. A time copied from the input can thus be told from one the
        // transform derives from frame lengths.
        const HRESULT hr = transform->ProcessInput(0, sample.get(), 0);
        if (hr != S_OK) {
            out.failure = hr;
            break;
        }
        // The transform holds one input sample at a time and answers a second one with
        // MF_E_NOTACCEPTING, so its outputs have to be taken before the next turn of the loop.
        drain_outputs(transform, capacity, &out);
    }
    return out;
}

HRESULT set_stream_types(IMFTransform* transform, const StreamFrames& stream, UINT32 payload,
                         bool float_samples = false) {
    // The input type has to come first: without it SetOutputType returns
    // MF_E_TRANSFORM_TYPE_NOT_SET. The output type then takes the rate and channels of the stream
    // as its headers give them, so HE-AAC at its full rate needs a type of its own.
    Ref<IMFMediaType> input = stream_type(stream, payload);
    HRESULT hr = transform->SetInputType(0, input.get(), 0);
    if (hr != S_OK) return hr;
    Ref<IMFMediaType> output = pcm_type(stream.rate, stream.channels, float_samples);
    return transform->SetOutputType(0, output.get(), 0);
}

// Keeps the Media Foundation platform running around each test. The Refs in a test are locals of
// its body, so they are gone before TearDown calls MFShutdown.
class MediaFoundation : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(MFStartup(MF_VERSION, MFSTARTUP_FULL), S_OK); }
    void TearDown() override { MFShutdown(); }
};

TEST_F(MediaFoundation, OneObjectBehindBothInterfaces) {
    Ref<IMediaObject> object = create_object();
    ASSERT_TRUE(object);
    Ref<IMFTransform> transform = query<IMFTransform>(object.get(), IID_IMFTransform);
    ASSERT_TRUE(transform);
    // COM requires every query for IID_IUnknown on one object to give the same pointer, so
    // comparing these two proves that both interfaces belong to one object. Comparing the
    // interface pointers themselves would prove nothing, as they may differ.
    Ref<IUnknown> a = query<IUnknown>(object.get(), IID_IUnknown);
    Ref<IUnknown> b = query<IUnknown>(transform.get(), IID_IUnknown);
    EXPECT_EQ(a.get(), b.get());
    Ref<IMediaObject> back = query<IMediaObject>(transform.get(), IID_IMediaObject);
    EXPECT_EQ(back.get(), object.get());

    DWORD limits[4] = {};
    EXPECT_EQ(transform->GetStreamLimits(&limits[0], &limits[1], &limits[2], &limits[3]), S_OK);
    // The order is minimum and maximum inputs, then minimum and maximum outputs: exactly one
    // stream each way, which can't be changed. Adding and deleting streams is refused below to
    // match.
    EXPECT_EQ(std::vector<DWORD>(limits, limits + 4), std::vector<DWORD>({1, 1, 1, 1}));
    DWORD inputs = 0;
    DWORD outputs = 0;
    EXPECT_EQ(transform->GetStreamCount(&inputs, &outputs), S_OK);
    EXPECT_EQ(inputs, 1u);
    EXPECT_EQ(outputs, 1u);
    DWORD id = 0;
    // For a transform with a fixed number of streams E_NOTIMPL tells the host that stream
    // identifiers simply count from 0. This is why the other calls use 0 as the stream and 1 as
    // the invalid one.
    EXPECT_EQ(transform->GetStreamIDs(1, &id, 1, &id), E_NOTIMPL);
    IMFAttributes* attributes = nullptr;
    EXPECT_EQ(transform->GetAttributes(&attributes), E_NOTIMPL);
    EXPECT_EQ(transform->SetOutputBounds(0, 1000), E_NOTIMPL);
    EXPECT_EQ(transform->ProcessEvent(0, nullptr), E_NOTIMPL);
    EXPECT_EQ(transform->ProcessMessage(MFT_MESSAGE_SET_D3D_MANAGER, 0), E_NOTIMPL);
    EXPECT_EQ(transform->AddInputStreams(1, &id), E_NOTIMPL);
    EXPECT_EQ(transform->DeleteInputStream(0), E_NOTIMPL);

    MFT_INPUT_STREAM_INFO input_info{};
    EXPECT_EQ(transform->GetInputStreamInfo(0, &input_info), S_OK);
    // The flags tell the host that each input sample must hold whole units and each buffer a
    // single one, which is how decode() feeds the transform.
    EXPECT_EQ(input_info.dwFlags,
              DWORD{MFT_INPUT_STREAM_WHOLE_SAMPLES | MFT_INPUT_STREAM_SINGLE_SAMPLE_PER_BUFFER});
    EXPECT_EQ(transform->GetInputStreamInfo(1, &input_info), MF_E_INVALIDSTREAMNUMBER);
    MFT_OUTPUT_STREAM_INFO output_info{};
    // The size of an output buffer follows from the output type, so the call is refused until one
    // is set.
    EXPECT_EQ(transform->GetOutputStreamInfo(0, &output_info), MF_E_TRANSFORM_TYPE_NOT_SET);
}

TEST_F(MediaFoundation, InputTypesOffered) {
    Ref<IMFTransform> transform = create_transform();
    ASSERT_TRUE(transform);
    struct Offer {
        GUID subtype;
        UINT32 payload;  // 0xDEADBEEF: none
    };
    const Offer offers[] = {{MFAudioFormat_AAC, kRaw},
                            {MFAudioFormat_AAC, kAdts},
                            {MFAudioFormat_AAC, kLoas},
                            {MFAudioFormat_ADTS, 0xDEADBEEF}};
    // The index is the order of preference a host sees, so it is checked along with the contents.
    // The four offers take the indexes 0 to 3, and index 4 below has to end the list.
    for (DWORD i = 0; i < std::size(offers); ++i) {
        SCOPED_TRACE(i);
        Ref<IMFMediaType> type;
        ASSERT_EQ(transform->GetInputAvailableType(0, i, type.out()), S_OK);
        EXPECT_EQ(guid_of(type.get(), MF_MT_MAJOR_TYPE), MFMediaType_Audio);
        EXPECT_EQ(guid_of(type.get(), MF_MT_SUBTYPE), offers[i].subtype);
        EXPECT_EQ(uint32_of(type.get(), MF_MT_AAC_PAYLOAD_TYPE), offers[i].payload);
    }
    Ref<IMFMediaType> none;
    EXPECT_EQ(transform->GetInputAvailableType(0, 4, none.out()), MF_E_NO_MORE_TYPES);
    EXPECT_EQ(transform->GetInputAvailableType(1, 0, none.out()), MF_E_INVALIDSTREAMNUMBER);
    // Output types are derived from the input type, so even the first one can't be offered yet.
    EXPECT_EQ(transform->GetOutputAvailableType(0, 0, none.out()), MF_E_TRANSFORM_TYPE_NOT_SET);
}

// Which input types are taken: those the object takes as DMO types.
TEST_F(MediaFoundation, InputTypeNegotiation) {
    const std::vector<uint8_t> config = lc_config(44100, 2);
    struct Case {
        const char* name;
        AacType type;
        HRESULT expected;
    };
    // Starts from a valid raw type at 44100 Hz in stereo and applies the change of one case, so a
    // refusal can be put down to that change. A case that touches only the attribute keeps the raw
    // user data, which is how the disagreeing pair comes about: attribute 1 against 0 in the blob.
    auto with = [](auto change) {
        AacType spec;
        spec.user_data = he_aac_info(kRaw, lc_config(44100, 2));
        change(spec);
        return spec;
    };
    const Case cases[] = {
        {"raw with its configuration", with([](AacType&) {}), S_OK},
        {"raw without the payload type attribute",
         with([](AacType& t) { t.payload_attribute = false; }), S_OK},
        {"ADTS, no configuration", with([](AacType& t) {
             // The attribute and the first field of the user data are changed together; changing
             // one alone is the refused case further down.
             t.payload = kAdts;
             t.user_data = he_aac_info(kAdts, {});
         }),
         S_OK},
        {"ADTS without user data", with([](AacType& t) {
             t.payload = kAdts;
             t.has_user_data = false;
         }),
         S_OK},
        {"LOAS with a configuration", with([&](AacType& t) {
             t.payload = kLoas;
             t.user_data = he_aac_info(kLoas, config);
         }),
         S_OK},
        {"the ADTS subtype", with([](AacType& t) { t.subtype = MFAudioFormat_ADTS; }), S_OK},
        {"raw without a configuration",
         with([](AacType& t) { t.user_data = he_aac_info(kRaw, {}); }), MF_E_INVALIDMEDIATYPE},
        {"raw without user data", with([](AacType& t) { t.has_user_data = false; }),
         MF_E_INVALIDMEDIATYPE},
        {"payload type disagreeing with the user data", with([](AacType& t) { t.payload = kAdts; }),
         MF_E_INVALIDMEDIATYPE},
        {"user data shorter than the HEAACWAVEINFO",
         with([](AacType& t) { t.user_data.resize(11); }), MF_E_INVALIDMEDIATYPE},
        {"ADIF", with([](AacType& t) {
             t.payload = 2;
             t.user_data = he_aac_info(2, {});
         }),
         MF_E_INVALIDMEDIATYPE},
        {"PCM as input", with([](AacType& t) { t.subtype = MFAudioFormat_PCM; }),
         MF_E_INVALIDMEDIATYPE},
        {"channels beyond a WAVEFORMATEX's 16 bits (65538, not 2)", with([](AacType& t) {
             // 65538 is 0x10002, and its low 16 bits are 2. If the count were cut to 16 bits
             // before being checked, this type would pass as plain stereo.
             t.subtype = MFAudioFormat_ADTS;
             t.channels32 = 65538;
         }),
         MF_E_INVALIDMEDIATYPE},
        {"ADTS subtype at a rate without tables", with([](AacType& t) {
             // 44000 is not among the sampling rates AAC defines, unlike its neighbour 44100, so
             // an ADTS stream of that rate has no band tables to decode with.
             t.subtype = MFAudioFormat_ADTS;
             t.rate = 44000;
         }),
         MF_E_INVALIDMEDIATYPE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ref<IMFTransform> transform = create_transform();
        ASSERT_TRUE(transform);
        Ref<IMFMediaType> type = make_type(c.type);
        // Each type goes through twice, first as a test and then for real, and both must give the
        // same answer. The current type is read after each call: the test leaves it unset even for
        // an accepted type, and a refused type leaves it unset after the real call too.
        EXPECT_EQ(transform->SetInputType(0, type.get(), MFT_SET_TYPE_TEST_ONLY), c.expected);
        // Testing sets nothing.
        Ref<IMFMediaType> current;
        EXPECT_EQ(transform->GetInputCurrentType(0, current.out()), MF_E_TRANSFORM_TYPE_NOT_SET);
        EXPECT_EQ(transform->SetInputType(0, type.get(), 0), c.expected);
        const HRESULT now = transform->GetInputCurrentType(0, current.out());
        if (c.expected == S_OK) {
            ASSERT_EQ(now, S_OK);
            DWORD flags = 0;
            // IsEqual gives S_OK only when the types match fully and S_FALSE when they differ in
            // part, so comparing with S_OK checks that the type comes back with nothing lost or
            // added.
            EXPECT_EQ(current->IsEqual(type.get(), &flags), S_OK);
        } else {
            EXPECT_EQ(now, MF_E_TRANSFORM_TYPE_NOT_SET);
        }
    }
    Ref<IMFTransform> transform = create_transform();
    Ref<IMFMediaType> type = make_type(with([](AacType&) {}));
    EXPECT_EQ(transform->SetInputType(1, type.get(), 0), MF_E_INVALIDSTREAMNUMBER);
    // MFT_SET_TYPE_TEST_ONLY has the value 1, so 2 is an unknown flag. It is refused although the
    // type itself is valid.
    EXPECT_EQ(transform->SetInputType(0, type.get(), 2), E_INVALIDARG);
}

// The output types are the object's, at the input's rate and channels: 16-bit
// PCM first, float last, and for 5.1 the channel mask and a stereo downmix.
TEST_F(MediaFoundation, OutputTypesFollowTheInput) {
    // One line of the expected offers. The rate defaults to the 48000 Hz of the input, so only the
    // entries at twice that rate have to name it.
    struct Expected {
        GUID subtype;
        UINT32 channels;
        UINT32 bits;
        UINT32 mask;  // 0xDEADBEEF: none
        UINT32 rate = 48000;
    };
    // Without SBR signalled, the types at twice the core's rate (and stereo
    // for a mono core) follow the core's, for a host that knows the stream
    // is HE-AAC.
    constexpr UINT32 kFull = 96000;
    struct Case {
        uint16_t channels;
        std::vector<Expected> types;
    };
    // The lists are in the order offered. The stereo downmix of 5.1 appears only as 16-bit PCM,
    // not as float, and only types of six channels carry a mask: 0x3F sets the six speaker bits of
    // 5.1.
    const Case cases[] = {
        {1,
         {{MFAudioFormat_PCM, 1, 16, 0xDEADBEEF},
          {MFAudioFormat_Float, 1, 32, 0xDEADBEEF},
          {MFAudioFormat_PCM, 1, 16, 0xDEADBEEF, kFull},
          {MFAudioFormat_PCM, 2, 16, 0xDEADBEEF, kFull},
          {MFAudioFormat_Float, 1, 32, 0xDEADBEEF, kFull},
          {MFAudioFormat_Float, 2, 32, 0xDEADBEEF, kFull}}},
        {2,
         {{MFAudioFormat_PCM, 2, 16, 0xDEADBEEF},
          {MFAudioFormat_Float, 2, 32, 0xDEADBEEF},
          {MFAudioFormat_PCM, 2, 16, 0xDEADBEEF, kFull},
          {MFAudioFormat_Float, 2, 32, 0xDEADBEEF, kFull}}},
        {6,
         {{MFAudioFormat_PCM, 6, 16, 0x3F},
          {MFAudioFormat_PCM, 2, 16, 0xDEADBEEF},
          {MFAudioFormat_Float, 6, 32, 0x3F},
          {MFAudioFormat_PCM, 6, 16, 0x3F, kFull},
          {MFAudioFormat_PCM, 2, 16, 0xDEADBEEF, kFull},
          {MFAudioFormat_Float, 6, 32, 0x3F, kFull}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channels);
        Ref<IMFTransform> transform = create_transform();
        AacType spec;
        spec.rate = 48000;
        spec.channels = c.channels;
        spec.user_data = he_aac_info(kRaw, lc_config(48000, c.channels));
        Ref<IMFMediaType> input = make_type(spec);
        ASSERT_EQ(transform->SetInputType(0, input.get(), 0), S_OK);
        // Runs one index past the list on purpose, so an extra offer at the end fails the test
        // just as an absent one would.
        for (DWORD i = 0; i <= c.types.size(); ++i) {
            Ref<IMFMediaType> type;
            const HRESULT hr = transform->GetOutputAvailableType(0, i, type.out());
            if (i == c.types.size()) {
                EXPECT_EQ(hr, MF_E_NO_MORE_TYPES);
                break;
            }
            ASSERT_EQ(hr, S_OK);
            const Expected& e = c.types[i];
            EXPECT_EQ(guid_of(type.get(), MF_MT_MAJOR_TYPE), MFMediaType_Audio);
            EXPECT_EQ(guid_of(type.get(), MF_MT_SUBTYPE), e.subtype);
            EXPECT_EQ(uint32_of(type.get(), MF_MT_AUDIO_NUM_CHANNELS), e.channels);
            EXPECT_EQ(uint32_of(type.get(), MF_MT_AUDIO_SAMPLES_PER_SECOND), e.rate);
            EXPECT_EQ(uint32_of(type.get(), MF_MT_AUDIO_BITS_PER_SAMPLE), e.bits);
            // For six channels of 16 bits this is 12 bytes a frame, and at 48000 Hz the byte rate
            // below is 576000.
            EXPECT_EQ(uint32_of(type.get(), MF_MT_AUDIO_BLOCK_ALIGNMENT), e.channels * e.bits / 8);
            EXPECT_EQ(uint32_of(type.get(), MF_MT_AUDIO_AVG_BYTES_PER_SECOND),
                      e.rate * e.channels * e.bits / 8);
            EXPECT_EQ(uint32_of(type.get(), MF_MT_AUDIO_CHANNEL_MASK), e.mask);
            // Each is taken as offered, and then reports its frame size.
            ASSERT_EQ(transform->SetOutputType(0, type.get(), 0), S_OK);
            MFT_OUTPUT_STREAM_INFO info{};
            ASSERT_EQ(transform->GetOutputStreamInfo(0, &info), S_OK);
            // The integer division gives 1 at 48000 and 2 at 96000, as SBR doubles the samples of
            // a frame along with the rate. Six float channels at 96000 Hz need 1024 * 2 * 6 * 4 =
            // 49152 bytes.
            EXPECT_EQ(info.cbSize, 1024 * (e.rate / 48000) * e.channels * e.bits / 8);
            // With neither flag set the host has to supply the output samples itself, as
            // drain_outputs() does. A null sample is therefore refused, which the last test
            // checks.
            EXPECT_EQ(info.dwFlags & DWORD{MFT_OUTPUT_STREAM_PROVIDES_SAMPLES |
                                           MFT_OUTPUT_STREAM_CAN_PROVIDE_SAMPLES},
                      0u);
            Ref<IMFMediaType> current;
            ASSERT_EQ(transform->GetOutputCurrentType(0, current.out()), S_OK);
            DWORD flags = 0;
            EXPECT_EQ(current->IsEqual(type.get(), &flags), S_OK);
        }
    }
}

TEST_F(MediaFoundation, OutputTypeRefusals) {
    Ref<IMFTransform> transform = create_transform();
    Ref<IMFMediaType> pcm = pcm_type(44100, 2);
    EXPECT_EQ(transform->SetOutputType(0, pcm.get(), 0), MF_E_TRANSFORM_TYPE_NOT_SET);
    AacType spec;
    spec.user_data = he_aac_info(kRaw, lc_config(44100, 2));
    Ref<IMFMediaType> input = make_type(spec);
    ASSERT_EQ(transform->SetInputType(0, input.get(), 0), S_OK);
    struct Case {
        const char* name;
        Ref<IMFMediaType> type;
    };
    // All PCM entries begin as types pcm_type() can build. The first and fourth are changed below
    // to values it has no parameter for, so the indexes there have to follow the order of this
    // list.
    Case cases[] = {{"channels beyond 16 bits", pcm_type(44100, 2)},
                    {"another rate", pcm_type(48000, 2)},
                    {"other channels", pcm_type(44100, 1)},
                    {"24-bit", pcm_type(44100, 2)},
                    {"AAC", make_type(spec)}};
    cases[0].type->SetUINT32(MF_MT_AUDIO_NUM_CHANNELS, 65538);
    cases[3].type->SetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, 24);
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(transform->SetOutputType(0, c.type.get(), MFT_SET_TYPE_TEST_ONLY),
                  MF_E_INVALIDMEDIATYPE);
    }
    // The same type that was refused before the input type was set is now accepted, so the
    // refusals above come from their own differences. Being only a test, it leaves the output type
    // unset, and the next calls rely on that.
    EXPECT_EQ(transform->SetOutputType(0, pcm.get(), MFT_SET_TYPE_TEST_ONLY), S_OK);
    Ref<IMFMediaType> current;
    EXPECT_EQ(transform->GetOutputCurrentType(0, current.out()), MF_E_TRANSFORM_TYPE_NOT_SET);
    // Before the output type no sample is taken.
    Ref<IMFSample> sample = input_sample({0x21, 0x00}, false, 0);
    EXPECT_EQ(transform->ProcessInput(0, sample.get(), 0), MF_E_TRANSFORM_TYPE_NOT_SET);
    DWORD status = 0;
    EXPECT_EQ(transform->GetInputStatus(0, &status), MF_E_TRANSFORM_TYPE_NOT_SET);
    // A cleared input type takes the object back to no type.
    EXPECT_EQ(transform->SetInputType(0, nullptr, 0), S_OK);
    EXPECT_EQ(transform->GetInputCurrentType(0, current.out()), MF_E_TRANSFORM_TYPE_NOT_SET);
    // Clearing the input type puts the object back where the test began: this is the first call
    // again, with the same type and the same answer.
    EXPECT_EQ(transform->SetOutputType(0, pcm.get(), 0), MF_E_TRANSFORM_TYPE_NOT_SET);
}

// Stream paths without ".aac": the mono and stereo streams of tests/data.
std::vector<std::string> data_streams() {
    // Lists the files directly in the directory, not those in subdirectories such as "he", and
    // keeps an .aac file only when a .ref.s16 stands beside it. For "a.aac" and "a.ref.s16" the
    // entry is the path ending in "a", to which the tests append either extension.
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(kData)) {
        fs::path path = entry.path();
        if (path.extension() != ".aac") continue;
        fs::path reference = path;
        reference.replace_extension(".ref.s16");
        if (fs::exists(reference)) names.push_back((path.parent_path() / path.stem()).string());
    }
    // A directory is listed in no particular order, so sorting keeps the order of the tests the
    // same on every machine.
    std::sort(names.begin(), names.end());
    return names;
}

// The parameter is a path from data_streams(), without its extension; the base fixture keeps the
// platform started.
class Streams : public MediaFoundation, public ::testing::WithParamInterface<std::string> {};

// Bare units (payload type 0 with the AudioSpecificConfig) and ADTS frames
// (payload type 1, and the ADTS subtype) give the bytes the IMediaObject path
// gives, 16-bit and float, one output sample a unit, timed from the input.
TEST_P(Streams, SamePcmAsTheMediaObject) {
    const StreamFrames stream = load_frames(GetParam() + ".aac");
    ASSERT_FALSE(stream.frames.empty());
    for (bool float_samples : {false, true}) {
        Ref<IMediaObject> object = create_object();
        ASSERT_EQ(set_types(object.get(), stream.rate, stream.channels, true, float_samples), S_OK);
        HRESULT failure = S_OK;
        // Decoded once for each sample format through the IMediaObject interface and then used as
        // the measure for all three input modes, so a mode can't agree merely with itself.
        const std::vector<uint8_t> expected =
            decode_unit_bytes(object.get(), stream.units, &failure, 8192);
        ASSERT_EQ(failure, S_OK);
        struct Mode {
            const char* name;
            UINT32 payload;
            bool adts_subtype;
        };
        for (const Mode& mode : {Mode{"raw", kRaw, false}, Mode{"ADTS payload", kAdts, false},
                                 Mode{"ADTS subtype", kAdts, true}}) {
            SCOPED_TRACE(std::string(mode.name) + (float_samples ? ", float" : ", 16-bit"));
            Ref<IMFTransform> transform = create_transform();
            if (mode.adts_subtype) {
                AacType spec;
                spec.subtype = MFAudioFormat_ADTS;
                spec.rate = stream.rate;
                spec.channels = stream.channels;
                // The ADTS subtype is given with neither payload type nor user data, so only the
                // subtype, rate and channels describe the stream.
                spec.payload_attribute = spec.has_user_data = false;
                Ref<IMFMediaType> input = make_type(spec);
                ASSERT_EQ(transform->SetInputType(0, input.get(), 0), S_OK);
                Ref<IMFMediaType> output = pcm_type(stream.rate, stream.channels, float_samples);
                ASSERT_EQ(transform->SetOutputType(0, output.get(), 0), S_OK);
            } else {
                ASSERT_EQ(set_stream_types(transform.get(), stream, mode.payload, float_samples),
                          S_OK);
            }
            const Decoded decoded =
                decode(transform.get(), mode.payload == kRaw ? stream.units : stream.frames);
            EXPECT_EQ(decoded.failure, S_OK);
            EXPECT_TRUE(decoded.pcm == expected)
                << decoded.pcm.size() << " bytes against " << expected.size();
            ASSERT_EQ(decoded.times.size(), stream.frames.size());
            // The length of 1024 samples in units of 100 ns, rounded to the nearest: at 44100 Hz
            // the quotient is 232199.55, and adding half the divisor before dividing gives 232200.
            const LONGLONG duration = (1024LL * 10000000 + stream.rate / 2) / stream.rate;
            for (size_t i = 0; i < decoded.times.size(); ++i) {
                ASSERT_EQ(decoded.times[i], static_cast<LONGLONG>(i) * 1000) << i;
                ASSERT_EQ(decoded.durations[i], duration) << i;
            }
        }
    }
    // And the 16-bit PCM is the reference's.
    const std::vector<int16_t> reference = read_pcm(GetParam() + ".ref.s16");
    // Streams that has_noise_references() picks out are not compared with the reference sample by
    // sample; for them the equality with the IMediaObject path above is the check.
    if (!has_noise_references(GetParam())) {
        Ref<IMFTransform> transform = create_transform();
        ASSERT_EQ(set_stream_types(transform.get(), stream, kAdts), S_OK);
        const std::vector<int16_t> pcm = to_samples(decode(transform.get(), stream.frames).pcm);
        // first_mismatch() gives the index of the first differing sample, so a failure shows where
        // decoding went wrong, and -1 means there is none.
        EXPECT_EQ(first_mismatch(pcm, reference), -1);
    }
}

INSTANTIATE_TEST_SUITE_P(MediaFoundation, Streams, ::testing::ValuesIn(data_streams()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // file name goes through test_name_of() first.
                             return test_name_of(fs::path(info.param).filename().string());
                         });

// HE-AAC in ADTS, which signals only its core: under the output type at
// twice the core's rate (stereo for the mono core with parametric stereo)
// every unit gives 2048 samples a channel, timed as long, ffmpeg's decode
// within 85 dB.
TEST_F(MediaFoundation, HeAacAtTheFullRate) {
    for (const HeStreamCase& c : kHeStreamCases) {
        SCOPED_TRACE(c.name);
        const HeStreamData he = load_he_stream(c);
        const StreamFrames stream = load_frames(kData + "/he/" + c.name + ".aac");
        ASSERT_FALSE(stream.frames.empty());
        Ref<IMFTransform> transform = create_transform();
        // The input type carries the rate and channels of the ADTS headers, which are those of the
        // core. The full rate is asked for by the output type alone.
        Ref<IMFMediaType> input = stream_type(stream, kAdts);
        ASSERT_EQ(transform->SetInputType(0, input.get(), 0), S_OK);
        const auto channels = static_cast<uint16_t>(c.output_channels);
        Ref<IMFMediaType> output = pcm_type(he.output_rate, channels);
        ASSERT_EQ(transform->SetOutputType(0, output.get(), 0), S_OK);
        MFT_OUTPUT_STREAM_INFO info{};
        ASSERT_EQ(transform->GetOutputStreamInfo(0, &info), S_OK);
        EXPECT_EQ(info.cbSize, 2048u * channels * 2);
        const Decoded decoded = decode(transform.get(), stream.frames);
        EXPECT_EQ(decoded.failure, S_OK);
        ASSERT_EQ(decoded.durations.size(), stream.frames.size());
        // The same rounding as for 1024 samples, at the output rate: 2048 samples at 44100 Hz last
        // 464399 units.
        const LONGLONG duration = (2048LL * 10000000 + he.output_rate / 2) / he.output_rate;
        for (const LONGLONG d : decoded.durations) ASSERT_EQ(d, duration);
        const std::vector<int16_t> pcm = to_samples(decoded.pcm);
        // SBR and parametric stereo are compared by their signal-to-noise ratio and not bit by
        // bit, but the number of samples has to match exactly, so a lost or extra frame shows up
        // here.
        EXPECT_EQ(pcm.size(), he.reference.size());
        EXPECT_GE(snr_db(he.reference, pcm), 85.0);
    }
}

// An ADTS frame of several raw data blocks gives one output sample a block,
// each but the last marked incomplete, 1024 samples later each; inputs
// without times are timed on from the end of the output before.
TEST_F(MediaFoundation, BlocksAndUntimedInput) {
    const std::vector<uint8_t> bytes = read_file(kData + "/sample.aac");
    const StreamFrames stream = load_frames(kData + "/sample.aac");
    const RepackedStream repacked = repack_adts(bytes, 3, false);
    ASSERT_FALSE(repacked.frames.empty());
    Ref<IMFTransform> transform = create_transform();
    ASSERT_EQ(set_stream_types(transform.get(), stream, kAdts), S_OK);
    const Decoded timed = decode(transform.get(), repacked.frames);
    EXPECT_EQ(timed.failure, S_OK);
    ASSERT_EQ(timed.times.size(), repacked.blocks);
    // A frame of n blocks gives n - 1 incomplete outputs. With 7 blocks packed as 3, 3 and 1 that
    // is 2 + 2 + 0 = 4, which equals 7 blocks less 3 frames.
    EXPECT_EQ(static_cast<size_t>(timed.incomplete), repacked.blocks - repacked.frames.size());
    // Rounded down, unlike the duration further below: at 44100 Hz it is 232199 against 232200.
    // Later blocks of an input are placed by this step, and untimed inputs follow on by the
    // rounded duration.
    const LONGLONG step = 1024LL * 10000000 / stream.rate;
    EXPECT_EQ(timed.times[0], 0);
    EXPECT_EQ(timed.times[1], step);
    EXPECT_EQ(timed.times[2], 2 * step);
    // The fourth output is the first block of the second input and takes that sample's own time.
    // It lies before the third output's time, which shows that a given time wins over continuing
    // from the last output.
    EXPECT_EQ(timed.times[3], 1000);

    // The same PCM as the frames one block each.
    Ref<IMFTransform> single = create_transform();
    ASSERT_EQ(set_stream_types(single.get(), stream, kAdts), S_OK);
    // Passing false leaves the inputs without times, so this one decode serves both as the PCM
    // reference and as the check of the times the transform counts by itself, starting from 0.
    const Decoded reference = decode(single.get(), stream.frames, false);
    EXPECT_TRUE(timed.pcm == reference.pcm);
    const LONGLONG duration = (1024LL * 10000000 + stream.rate / 2) / stream.rate;
    for (size_t i = 0; i < reference.times.size(); ++i) {
        ASSERT_EQ(reference.times[i], static_cast<LONGLONG>(i) * duration) << i;
    }
}

// One sample at a time: held input refuses more and is ready as output, and
// a drain gives out what is held before the transform asks for input.
TEST_F(MediaFoundation, StatusAndDrain) {
    const StreamFrames stream = load_frames(kData + "/sample.aac");
    Ref<IMFTransform> transform = create_transform();
    ASSERT_EQ(set_stream_types(transform.get(), stream, kAdts), S_OK);
    DWORD flags = 0;
    EXPECT_EQ(transform->GetInputStatus(0, &flags), S_OK);
    EXPECT_EQ(flags, DWORD{MFT_INPUT_STATUS_ACCEPT_DATA});
    EXPECT_EQ(transform->GetOutputStatus(&flags), S_OK);
    EXPECT_EQ(flags, 0u);
    // 4096 bytes are exactly one frame of 1024 samples in 16-bit stereo.
    Ref<IMFSample> out = output_sample(4096);
    MFT_OUTPUT_DATA_BUFFER record{0, out.get(), 0, nullptr};
    DWORD status = 0;
    EXPECT_EQ(transform->ProcessOutput(0, 1, &record, &status), MF_E_TRANSFORM_NEED_MORE_INPUT);

    EXPECT_EQ(transform->ProcessMessage(MFT_MESSAGE_NOTIFY_BEGIN_STREAMING, 0), S_OK);
    EXPECT_EQ(transform->ProcessMessage(MFT_MESSAGE_NOTIFY_START_OF_STREAM, 0), S_OK);
    Ref<IMFSample> first = input_sample(stream.frames[0], true, 0);
    Ref<IMFSample> second = input_sample(stream.frames[1], true, 1000);
    ASSERT_EQ(transform->ProcessInput(0, first.get(), 0), S_OK);
    EXPECT_EQ(transform->GetInputStatus(0, &flags), S_OK);
    EXPECT_EQ(flags, 0u);
    EXPECT_EQ(transform->GetOutputStatus(&flags), S_OK);
    EXPECT_EQ(flags, DWORD{MFT_OUTPUT_STATUS_SAMPLE_READY});
    // The refused sample is not taken in. That is why the drain below gives a single frame, and
    // why the same sample can be offered again at the end.
    EXPECT_EQ(transform->ProcessInput(0, second.get(), 0), MF_E_NOTACCEPTING);
    EXPECT_EQ(transform->ProcessMessage(MFT_MESSAGE_NOTIFY_END_OF_STREAM, 0), S_OK);
    EXPECT_EQ(transform->ProcessMessage(MFT_MESSAGE_COMMAND_DRAIN, 0), S_OK);
    Decoded drained;
    drain_outputs(transform.get(), 4096, &drained);
    EXPECT_EQ(drained.failure, S_OK);
    // One frame of 1024 * 2 * 2 bytes: the drain gives out the held sample and adds nothing after
    // it.
    EXPECT_EQ(drained.pcm.size(), 4096u);
    EXPECT_EQ(transform->ProcessMessage(MFT_MESSAGE_NOTIFY_END_STREAMING, 0), S_OK);
    // After the drain the stream goes on.
    ASSERT_EQ(transform->ProcessInput(0, second.get(), 0), S_OK);
}

// A flush drops the held sample and starts the next one anew, as the
// object's Flush does.
TEST_F(MediaFoundation, FlushAsTheMediaObjectFlushes) {
    const StreamFrames stream = load_frames(kData + "/tones8s.aac");
    // Frames 0 to 3 are decoded, frame 4 is held and dropped, and decoding resumes at frame 5.
    // More than eight frames leave at least four after the flush, where the effect of the
    // restarted decoder state can show.
    ASSERT_GT(stream.frames.size(), 8u);
    const Buffers before(stream.frames.begin(), stream.frames.begin() + 4);
    const Buffers after(stream.frames.begin() + 5, stream.frames.end());

    Ref<IMediaObject> object = create_object();
    ASSERT_EQ(set_types(object.get(), stream.rate, stream.channels), S_OK);
    // The expected bytes come from the object with the same frames and a Flush at the same place.
    // An undisturbed decode wouldn't do, because the overlap carried from frame to frame is lost
    // at the flush.
    std::vector<uint8_t> expected = decode_unit_bytes(object.get(), before);
    TestBuffer dropped(stream.frames[4]);
    ASSERT_EQ(object->ProcessInput(0, &dropped, 0, 0, 0), S_OK);
    ASSERT_EQ(object->Flush(), S_OK);
    const std::vector<uint8_t> rest = decode_unit_bytes(object.get(), after);
    expected.insert(expected.end(), rest.begin(), rest.end());

    Ref<IMFTransform> transform = create_transform();
    ASSERT_EQ(set_stream_types(transform.get(), stream, kAdts), S_OK);
    Decoded decoded = decode(transform.get(), before);
    Ref<IMFSample> held = input_sample(stream.frames[4], true, 0);
    ASSERT_EQ(transform->ProcessInput(0, held.get(), 0), S_OK);
    ASSERT_EQ(transform->ProcessMessage(MFT_MESSAGE_COMMAND_FLUSH, 0), S_OK);
    Ref<IMFSample> out = output_sample(4096);
    MFT_OUTPUT_DATA_BUFFER record{0, out.get(), 0, nullptr};
    DWORD status = 0;
    // The held sample is gone: without the flush this call would return its frame.
    EXPECT_EQ(transform->ProcessOutput(0, 1, &record, &status), MF_E_TRANSFORM_NEED_MORE_INPUT);
    // Input times start again from 0 in this second decode, which doesn't matter here because only
    // the PCM is compared.
    const Decoded later = decode(transform.get(), after);
    decoded.pcm.insert(decoded.pcm.end(), later.pcm.begin(), later.pcm.end());
    EXPECT_TRUE(decoded.pcm == expected);
}

// A sample of two buffers is joined; an output sample too small is refused
// and the frame is given to the next one; malformed calls are refused.
TEST_F(MediaFoundation, BuffersAndRefusals) {
    const StreamFrames stream = load_frames(kData + "/sample.aac");
    Ref<IMFTransform> reference = create_transform();
    ASSERT_EQ(set_stream_types(reference.get(), stream, kRaw), S_OK);
    const Decoded whole = decode(reference.get(), stream.units);

    Ref<IMFTransform> transform = create_transform();
    ASSERT_EQ(set_stream_types(transform.get(), stream, kRaw), S_OK);
    // Every unit arrives as two buffers, neither of which can be decoded alone, and the output
    // samples are exactly one frame large, so this also shows that 4096 bytes are enough.
    const Decoded split = decode(transform.get(), stream.units, true, 4096, true);
    EXPECT_EQ(split.failure, S_OK);
    EXPECT_TRUE(split.pcm == whole.pcm);

    Ref<IMFTransform> small = create_transform();
    ASSERT_EQ(set_stream_types(small.get(), stream, kRaw), S_OK);
    Ref<IMFSample> in = input_sample(stream.units[0], true, 0);
    ASSERT_EQ(small->ProcessInput(0, in.get(), 0), S_OK);
    // One byte less than a frame needs. The refusal has to keep the decoded frame, as the
    // full-sized sample below receives it without any new input.
    Ref<IMFSample> tiny = output_sample(4095);
    MFT_OUTPUT_DATA_BUFFER record{0, tiny.get(), 0, nullptr};
    DWORD status = 0;
    EXPECT_EQ(small->ProcessOutput(0, 1, &record, &status), MF_E_BUFFERTOOSMALL);
    record.pSample = nullptr;
    EXPECT_EQ(small->ProcessOutput(0, 1, &record, &status), E_INVALIDARG);
    EXPECT_EQ(small->ProcessOutput(0, 2, &record, &status), E_INVALIDARG);
    EXPECT_EQ(small->ProcessOutput(0, 1, nullptr, &status), E_POINTER);
    Ref<IMFSample> enough = output_sample(4096);
    // Fills the whole record again, since the calls before were made with a null sample and may
    // have written to its status.
    record = {0, enough.get(), 0, nullptr};
    ASSERT_EQ(small->ProcessOutput(0, 1, &record, &status), S_OK);
    const std::vector<uint8_t> first = sample_bytes(enough.get());
    // The output after all these refusals is the start of the reference decode, so the frame was
    // neither lost nor changed by them.
    EXPECT_TRUE(std::equal(first.begin(), first.end(), whole.pcm.begin()));
    EXPECT_EQ(small->ProcessInput(1, in.get(), 0), MF_E_INVALIDSTREAMNUMBER);
    EXPECT_EQ(small->ProcessInput(0, nullptr, 0), E_POINTER);
    EXPECT_EQ(small->ProcessInput(0, in.get(), 1), E_INVALIDARG);
    Ref<IMFSample> empty;
    ASSERT_EQ(MFCreateSample(empty.out()), S_OK);
    // A sample with no buffers has to be refused, but the test doesn't tie the refusal to one
    // particular result.
    EXPECT_NE(small->ProcessInput(0, empty.get(), 0), S_OK);
    // A sample of one byte is refused as the object refuses the buffer.
    Ref<IMFSample> one = input_sample({0x21}, false, 0);
    EXPECT_EQ(small->ProcessInput(0, one.get(), 0), E_INVALIDARG);
    // A damaged ADTS frame is refused and costs itself alone.
    Ref<IMFTransform> adts = create_transform();
    ASSERT_EQ(set_stream_types(adts.get(), stream, kAdts), S_OK);
    // The frame now claims a length of 8000 bytes, which fits the 13-bit length field of an ADTS
    // header but not the bytes the sample really holds.
    std::vector<uint8_t> damaged = with_frame_length(stream.frames[0], 8000);
    Ref<IMFSample> bad = input_sample(damaged, false, 0);
    EXPECT_EQ(adts->ProcessInput(0, bad.get(), 0), E_INVALIDARG);
    Ref<IMFSample> good = input_sample(stream.frames[0], false, 0);
    // The same transform takes the intact frame right away. Had the damaged one been kept as held
    // input, this call would return MF_E_NOTACCEPTING.
    EXPECT_EQ(adts->ProcessInput(0, good.get(), 0), S_OK);
}

}  // namespace
