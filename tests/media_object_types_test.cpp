// Stream description and media-type negotiation of the media object.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <iterator>
#include <string>

#include "tests/media_object_fixture.h"
#include "tests/program_config_writer.h"

using namespace vellaac;

namespace {

using namespace vellaac::test;

const std::string kData = VELLAAC_TEST_DATA;

// One call on a new object and the result it has to give. call returns the HRESULT under test, so
// a row that needs several calls decides itself which result that is.
struct Case {
    const char* name;
    std::function<HRESULT(IMediaObject*)> call;
    HRESULT expected;
};

// GoogleTest prints a parameter through its stream operator when it has one, so a failing row
// shows its name.
std::ostream& operator<<(std::ostream& os, const Case& c) {
    return os << c.name;
}

// Checks of arguments and of state that need no stream data.
const Case kCases[] = {
    {"GetStreamCount null inputs",
     [](IMediaObject* o) {
         // Left uninitialised, here and in the rows below, because the rows check the returned
         // HRESULT and nothing that is written.
         DWORD n;
         return o->GetStreamCount(nullptr, &n);
     },
     E_POINTER},
    {"GetStreamCount null outputs",
     [](IMediaObject* o) {
         DWORD n;
         return o->GetStreamCount(&n, nullptr);
     },
     E_POINTER},
    {"GetInputStreamInfo stream 1",
     [](IMediaObject* o) {
         DWORD f;
         return o->GetInputStreamInfo(1, &f);
     },
     DMO_E_INVALIDSTREAMINDEX},
    {"GetInputStreamInfo null", [](IMediaObject* o) { return o->GetInputStreamInfo(0, nullptr); },
     E_POINTER},
    {"GetOutputStreamInfo stream 1",
     [](IMediaObject* o) {
         DWORD f;
         return o->GetOutputStreamInfo(1, &f);
     },
     DMO_E_INVALIDSTREAMINDEX},
    {"GetOutputStreamInfo null", [](IMediaObject* o) { return o->GetOutputStreamInfo(0, nullptr); },
     E_POINTER},
    {"GetInputType index 0 null type",
     [](IMediaObject* o) { return o->GetInputType(0, 0, nullptr); }, S_OK},
    {"GetInputType index 3", [](IMediaObject* o) { return o->GetInputType(0, 3, nullptr); },
     DMO_E_NO_MORE_ITEMS},
    {"GetInputType stream 1", [](IMediaObject* o) { return o->GetInputType(1, 0, nullptr); },
     DMO_E_INVALIDSTREAMINDEX},
    {"GetOutputType stream 1", [](IMediaObject* o) { return o->GetOutputType(1, 0, nullptr); },
     DMO_E_INVALIDSTREAMINDEX},
    {"GetOutputType index 1 null type",
     [](IMediaObject* o) { return o->GetOutputType(0, 1, nullptr); }, S_OK},
    {"GetOutputType index 2", [](IMediaObject* o) { return o->GetOutputType(0, 2, nullptr); },
     DMO_E_NO_MORE_ITEMS},
    {"GetOutputType null type", [](IMediaObject* o) { return o->GetOutputType(0, 0, nullptr); },
     S_OK},
    {"SetInputType stream 1", [](IMediaObject* o) { return o->SetInputType(1, nullptr, 0); },
     DMO_E_INVALIDSTREAMINDEX},
    {"SetInputType flags 4", [](IMediaObject* o) { return o->SetInputType(0, nullptr, 4); },
     E_INVALIDARG},
    {"SetInputType null type", [](IMediaObject* o) { return o->SetInputType(0, nullptr, 0); },
     E_POINTER},
    {"SetInputType clear with null type",
     [](IMediaObject* o) { return o->SetInputType(0, nullptr, 3); }, S_OK},
    {"SetOutputType stream 1", [](IMediaObject* o) { return o->SetOutputType(1, nullptr, 0); },
     DMO_E_INVALIDSTREAMINDEX},
    {"SetOutputType flags 8", [](IMediaObject* o) { return o->SetOutputType(0, nullptr, 8); },
     E_INVALIDARG},
    {"SetOutputType null type", [](IMediaObject* o) { return o->SetOutputType(0, nullptr, 1); },
     E_POINTER},
    {"GetInputCurrentType stream 1",
     [](IMediaObject* o) {
         DMO_MEDIA_TYPE t{};
         return o->GetInputCurrentType(1, &t);
     },
     DMO_E_INVALIDSTREAMINDEX},
    {"GetInputCurrentType null", [](IMediaObject* o) { return o->GetInputCurrentType(0, nullptr); },
     E_POINTER},
    {"GetInputCurrentType unset",
     [](IMediaObject* o) {
         DMO_MEDIA_TYPE t{};
         return o->GetInputCurrentType(0, &t);
     },
     DMO_E_TYPE_NOT_SET},
    {"GetOutputCurrentType unset",
     [](IMediaObject* o) {
         DMO_MEDIA_TYPE t{};
         return o->GetOutputCurrentType(0, &t);
     },
     DMO_E_TYPE_NOT_SET},
    {"GetOutputCurrentType null",
     [](IMediaObject* o) { return o->GetOutputCurrentType(0, nullptr); }, E_POINTER},
    {"GetInputSizeInfo stream 1",
     [](IMediaObject* o) {
         DWORD a, b, c;
         return o->GetInputSizeInfo(1, &a, &b, &c);
     },
     DMO_E_INVALIDSTREAMINDEX},
    {"GetInputSizeInfo null lookahead",
     [](IMediaObject* o) {
         DWORD a, c;
         // One null among three pointers is enough, and it is reported although no type is set
         // either: the pointers are checked before the state.
         return o->GetInputSizeInfo(0, &a, nullptr, &c);
     },
     E_POINTER},
    {"GetInputSizeInfo unset",
     [](IMediaObject* o) {
         DWORD a, b, c;
         return o->GetInputSizeInfo(0, &a, &b, &c);
     },
     DMO_E_TYPE_NOT_SET},
    {"GetOutputSizeInfo null alignment",
     [](IMediaObject* o) {
         DWORD a;
         return o->GetOutputSizeInfo(0, &a, nullptr);
     },
     E_POINTER},
    {"GetOutputSizeInfo unset",
     [](IMediaObject* o) {
         DWORD a, b;
         return o->GetOutputSizeInfo(0, &a, &b);
     },
     DMO_E_TYPE_NOT_SET},
    {"GetInputMaxLatency stream 1 null",
     [](IMediaObject* o) { return o->GetInputMaxLatency(1, nullptr); }, E_POINTER},
    {"GetInputMaxLatency stream 1",
     [](IMediaObject* o) {
         REFERENCE_TIME t;
         // With the row above, this fixes the order of the checks: a null pointer on stream 1
         // gives E_POINTER, and only a usable pointer brings out the wrong index.
         return o->GetInputMaxLatency(1, &t);
     },
     DMO_E_INVALIDSTREAMINDEX},
    {"SetInputMaxLatency stream 1", [](IMediaObject* o) { return o->SetInputMaxLatency(1, 0); },
     DMO_E_INVALIDSTREAMINDEX},
    {"SetInputMaxLatency", [](IMediaObject* o) { return o->SetInputMaxLatency(0, 10); }, E_NOTIMPL},
    {"AllocateStreamingResources unset",
     [](IMediaObject* o) { return o->AllocateStreamingResources(); }, DMO_E_TYPE_NOT_SET},
    {"FreeStreamingResources unset", [](IMediaObject* o) { return o->FreeStreamingResources(); },
     S_OK},
    {"Flush unset", [](IMediaObject* o) { return o->Flush(); }, S_OK},
    {"Discontinuity stream 1", [](IMediaObject* o) { return o->Discontinuity(1); },
     DMO_E_INVALIDSTREAMINDEX},
    {"Discontinuity unset", [](IMediaObject* o) { return o->Discontinuity(0); },
     DMO_E_TYPE_NOT_SET},
    {"GetInputStatus unset",
     [](IMediaObject* o) {
         DWORD f;
         return o->GetInputStatus(0, &f);
     },
     DMO_E_TYPE_NOT_SET},
    {"GetInputStatus stream 1",
     [](IMediaObject* o) {
         DWORD f;
         return o->GetInputStatus(1, &f);
     },
     DMO_E_INVALIDSTREAMINDEX},
    {"GetInputStatus null", [](IMediaObject* o) { return o->GetInputStatus(0, nullptr); },
     E_POINTER},
    {"ProcessInput null buffer",
     [](IMediaObject* o) { return o->ProcessInput(0, nullptr, 0, 0, 0); }, E_POINTER},
    {"ProcessInput stream 1",
     [](IMediaObject* o) {
         TestBuffer b(16);
         // No type is set here, yet the answer is about the index, so the index is checked before
         // the state.
         return o->ProcessInput(1, &b, 0, 0, 0);
     },
     DMO_E_INVALIDSTREAMINDEX},
    {"ProcessInput flags 8",
     [](IMediaObject* o) {
         TestBuffer b(16);
         // The flags defined for ProcessInput are 1, 2 and 4, so 8 is the first bit outside them.
         // It is reported ahead of the missing type.
         return o->ProcessInput(0, &b, 8, 0, 0);
     },
     E_INVALIDARG},
    {"ProcessInput unset",
     [](IMediaObject* o) {
         TestBuffer b(16);
         // 7 is the three defined flags together. They pass the flag check, which leaves the
         // missing type as the reason for the result.
         return o->ProcessInput(0, &b, 7, 0, 0);
     },
     DMO_E_TYPE_NOT_SET},
    {"ProcessOutput null status",
     [](IMediaObject* o) {
         DMO_OUTPUT_DATA_BUFFER r{};
         // Flags, count and record are all usable here, so the null status pointer is the one
         // thing wrong.
         return o->ProcessOutput(0, 1, &r, nullptr);
     },
     E_POINTER},
    {"ProcessOutput count 2",
     [](IMediaObject* o) {
         // The object has one output stream, so the count of buffers has to be 1. The array holds
         // two records so that the count is truthful.
         DMO_OUTPUT_DATA_BUFFER r[2]{};
         DWORD s;
         return o->ProcessOutput(0, 2, r, &s);
     },
     E_INVALIDARG},
    {"ProcessOutput flags 2",
     [](IMediaObject* o) {
         DMO_OUTPUT_DATA_BUFFER r{};
         DWORD s;
         // ProcessOutput defines one flag, of value 1; 2 is the first bit outside it.
         return o->ProcessOutput(2, 1, &r, &s);
     },
     E_INVALIDARG},
    {"ProcessOutput null buffers",
     [](IMediaObject* o) {
         DWORD s;
         return o->ProcessOutput(0, 1, nullptr, &s);
     },
     E_POINTER},
    {"ProcessOutput unset",
     [](IMediaObject* o) {
         DMO_OUTPUT_DATA_BUFFER r{};
         DWORD s;
         // Flag 1 is the defined one, so this call gets past the checks of its arguments and ends
         // at the missing type.
         return o->ProcessOutput(1, 1, &r, &s);
     },
     DMO_E_TYPE_NOT_SET},
    {"Lock and unlock",
     [](IMediaObject* o) {
         const HRESULT hr = o->Lock(1);
         // A failed Lock is returned as it is, so the row cannot pass on the strength of the
         // unlock.
         return hr != S_OK ? hr : o->Lock(0);
     },
     S_OK},
    {"Unlock without Lock", [](IMediaObject* o) { return o->Lock(0); }, E_UNEXPECTED},
    {"Unlock once more than locked",
     [](IMediaObject* o) {
         const HRESULT hr = o->Lock(1);
         if (hr != S_OK) return hr;
         // This unlock matches the Lock above and its result is dropped; the one after it finds
         // nothing locked and gives the row's result.
         o->Lock(0);
         return o->Lock(0);
     },
     E_UNEXPECTED},
    // The type offered before any input type (0 channels, 0 Hz) describes
    // no PCM the object could produce.
    {"SetOutputType before any input type",
     [](IMediaObject* o) {
         MediaType offered;
         // A failure to get the offered type would be returned here, and as it is not
         // DMO_E_INVALIDTYPE the row would show it.
         const HRESULT hr = o->GetOutputType(0, 0, offered.get());
         return hr != S_OK ? hr : o->SetOutputType(0, offered.get(), 0);
     },
     DMO_E_INVALIDTYPE},
    {"SetOutputType test-only before any input type",
     [](IMediaObject* o) {
         MediaType output;
         // A well-formed 44100 Hz stereo type, so it is refused for want of an input type and not
         // for anything in it.
         make_output_type(&output, 44100, 2);
         return o->SetOutputType(0, output.get(), DMO_SET_TYPEF_TEST_ONLY);
     },
     DMO_E_INVALIDTYPE},
};

class ArgumentChecks : public ::testing::TestWithParam<Case> {};

// Several rows have two things wrong and so fix the order of the checks. SetInputType with flags 4
// and a null type gives E_INVALIDARG, so flags come before the pointer; with stream 1 and a null
// type it gives DMO_E_INVALIDSTREAMINDEX, so the index comes before the pointer too. Reordering
// checks in the object would break these rows.
TEST_P(ArgumentChecks, ReturnsTheDocumentedResult) {
    Ref<IMediaObject> object = create_object();
    // Stops here if no object was made, before the row's call goes through a null pointer.
    ASSERT_TRUE(object);
    EXPECT_EQ(GetParam().call(object.get()), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(MediaObject, ArgumentChecks, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return test_name_of(info.param.name);
                         });

TEST(MediaObjectTypes, StreamCountsAndInfo) {
    Ref<IMediaObject> object = create_object();
    DWORD inputs = 0, outputs = 0, flags = 0;
    ASSERT_EQ(object->GetStreamCount(&inputs, &outputs), S_OK);
    EXPECT_EQ(inputs, 1u);
    EXPECT_EQ(outputs, 1u);
    ASSERT_EQ(object->GetInputStreamInfo(0, &flags), S_OK);
    // DMO_INPUT_STREAMF_WHOLE_SAMPLES alone: each input buffer holds whole units.
    EXPECT_EQ(flags, 1u);
    ASSERT_EQ(object->GetOutputStreamInfo(0, &flags), S_OK);
    // 5 is whole samples (1) and fixed sample size (4). flags still held 1 from the input stream,
    // so a call that wrote nothing would be noticed.
    EXPECT_EQ(flags, 5u);
    REFERENCE_TIME latency = 0;
    ASSERT_EQ(object->GetInputMaxLatency(0, &latency), S_OK);
    // Latencies are in units of 100 ns, so this is 3 microseconds. The in-place interface below
    // reports its own value, 5, into the same variable, which must therefore change.
    EXPECT_EQ(latency, 30);
    Ref<IMediaObjectInPlace> in_place =
        query<IMediaObjectInPlace>(object.get(), IID_IMediaObjectInPlace);
    ASSERT_TRUE(in_place);
    EXPECT_EQ(in_place->GetLatency(nullptr), E_POINTER);
    ASSERT_EQ(in_place->GetLatency(&latency), S_OK);
    EXPECT_EQ(latency, 5);
}

// The output types offered, in order: 16-bit PCM, then 32-bit float.
struct OfferedType {
    // Held by address, so a row can name a GUID that is defined elsewhere without copying it.
    const GUID* subtype;
    uint16_t format_tag;
    uint16_t bytes;  // a sample's
};
// Format tag 3 is WAVE_FORMAT_IEEE_FLOAT. The position in this table is the index passed to
// GetOutputType, so the order of the rows is part of what is checked.
const OfferedType kOfferedTypes[] = {{&MEDIASUBTYPE_PCM, WAVE_FORMAT_PCM, 2},
                                     {&kMediaSubtypeIeeeFloat, 3, 4}};

TEST(MediaObjectTypes, OutputTypesBeforeAnyInputTypeAreEmpty) {
    Ref<IMediaObject> object = create_object();
    for (DWORD index = 0; index < std::size(kOfferedTypes); ++index) {
        SCOPED_TRACE(index);
        const OfferedType& want = kOfferedTypes[index];
        MediaType offered;
        ASSERT_EQ(object->GetOutputType(0, index, offered.get()), S_OK);
        EXPECT_EQ(offered->majortype, MEDIATYPE_Audio);
        EXPECT_EQ(offered->subtype, *want.subtype);
        EXPECT_EQ(offered->formattype, FORMAT_WaveFormatEx);
        EXPECT_TRUE(offered->bFixedSizeSamples);
        // A stereo frame, the largest.
        EXPECT_EQ(offered->lSampleSize, 2048u * want.bytes);
        // A plain WAVEFORMATEX is 18 bytes, its last field a cbSize of 0. Its channels, rate and
        // bits are 0 while lSampleSize is already filled: 1024 samples of 2 channels make 4096
        // bytes in 16 bits and 8192 in floats.
        EXPECT_EQ(offered->cbFormat, 18u);
        const WAVEFORMATEX w = offered.wave();
        EXPECT_EQ(w.wFormatTag, want.format_tag);
        EXPECT_EQ(w.nChannels, 0);
        EXPECT_EQ(w.nSamplesPerSec, 0u);
        EXPECT_EQ(w.wBitsPerSample, 0);
        EXPECT_EQ(w.nBlockAlign, 0);
        EXPECT_EQ(w.cbSize, 0);
    }
    MediaType beyond;
    EXPECT_EQ(object->GetOutputType(0, std::size(kOfferedTypes), beyond.get()),
              DMO_E_NO_MORE_ITEMS);
}

// The input type is offered as a partial type: audio of the raw AAC
// subtype and no format block.  The record is written whole over whatever it
// held, since a client frees it with MoFreeMediaType; as it names no rate or
// channels it is not acceptable as an input type itself.
TEST(MediaObjectTypes, OfferedInputTypeIsPartial) {
    Ref<IMediaObject> object = create_object();
    // The order of the two passes matters, since both use the same object: the first has to run
    // before set_types is called.
    for (bool input_set : {false, true}) {
        SCOPED_TRACE(input_set ? "with an input type set" : "before any input type");
        if (input_set) {
            ASSERT_EQ(set_types(object.get(), 44100, 2), S_OK);
        }
        DMO_MEDIA_TYPE offered;
        // A pattern that is neither zero nor a valid value makes any field the object leaves
        // unwritten fail one of the checks below.
        std::memset(&offered, 0xA5, sizeof offered);
        ASSERT_EQ(object->GetInputType(0, 0, &offered), S_OK);
        EXPECT_EQ(offered.majortype, MEDIATYPE_Audio);
        EXPECT_EQ(offered.subtype, kMediaSubtypeRawAac1);
        EXPECT_EQ(offered.formattype, GUID_NULL);
        EXPECT_FALSE(offered.bFixedSizeSamples);
        EXPECT_FALSE(offered.bTemporalCompression);
        EXPECT_EQ(offered.lSampleSize, 0u);
        EXPECT_EQ(offered.cbFormat, 0u);
        // These two are assertions because the calls that follow use the pointers: one still
        // holding the pattern would be freed by MoFreeMediaType.
        ASSERT_EQ(offered.pbFormat, nullptr);
        ASSERT_EQ(offered.pUnk, nullptr);
        // Test-only, so the object keeps the state the pass is about.
        EXPECT_EQ(object->SetInputType(0, &offered, DMO_SET_TYPEF_TEST_ONLY), DMO_E_INVALIDTYPE);
        EXPECT_EQ(MoFreeMediaType(&offered), S_OK);
    }
}

// bits and block_align vary freely from row to row, as the expected output is worked out from rate
// and channels alone.
struct OfferCase {
    uint32_t rate;
    uint16_t channels;
    uint16_t bits;         // of the input type
    uint16_t block_align;  // of the input type
};

void PrintTo(const OfferCase& c, std::ostream* os) {
    *os << c.rate << " Hz " << c.channels << " ch " << c.bits << " bits";
}

class OfferedOutput : public ::testing::TestWithParam<OfferCase> {};

// The offered types are the PCM the object produces, 16-bit and float, of
// the input's channels and rate, whatever bits and alignment the compressed
// type gives; lSampleSize is one frame.
TEST_P(OfferedOutput, FollowsTheInputType) {
    const OfferCase& c = GetParam();
    Ref<IMediaObject> object = create_object();
    MediaType input;
    make_input_type(&input, c.rate, c.channels, c.bits, c.block_align);
    ASSERT_EQ(object->SetInputType(0, input.get(), 0), S_OK);
    // The offered types are set one after the other on the same object, so the float type also has
    // to replace the 16-bit one without a clear in between.
    for (DWORD index = 0; index < std::size(kOfferedTypes); ++index) {
        SCOPED_TRACE(index);
        const OfferedType& want = kOfferedTypes[index];
        MediaType offered;
        ASSERT_EQ(object->GetOutputType(0, index, offered.get()), S_OK);
        EXPECT_EQ(offered->subtype, *want.subtype);
        const WAVEFORMATEX w = offered.wave();
        EXPECT_EQ(w.wFormatTag, want.format_tag);
        EXPECT_EQ(w.nChannels, c.channels);
        EXPECT_EQ(w.nSamplesPerSec, c.rate);
        EXPECT_EQ(w.wBitsPerSample, 8 * want.bytes);
        EXPECT_EQ(w.nBlockAlign, want.bytes * c.channels);
        // For 44100 Hz stereo this is 176400 bytes a second in 16 bits and 352800 in floats, with
        // frames of 4096 and 8192 bytes.
        EXPECT_EQ(w.nAvgBytesPerSec, c.rate * want.bytes * c.channels);
        EXPECT_EQ(offered->lSampleSize, 1024u * want.bytes * c.channels);
        // The offered type is acceptable as the output type.
        EXPECT_EQ(object->SetOutputType(0, offered.get(), 0), S_OK);
    }
}

// The last two rows have bits of 0 and an alignment of 1 or 0, from which no PCM size could be
// worked out; the others carry values that would fit 16-bit PCM.
INSTANTIATE_TEST_SUITE_P(MediaObjectTypes, OfferedOutput,
                         ::testing::Values(OfferCase{16000, 1, 16, 2}, OfferCase{44100, 2, 16, 4},
                                           OfferCase{8000, 2, 16, 4}, OfferCase{96000, 2, 0, 1},
                                           OfferCase{22050, 1, 0, 0}));

TEST(MediaObjectTypes, InputTypeIsCopied) {
    Ref<IMediaObject> object = create_object();
    TestUnknown unknown;
    MediaType input;
    make_input_type(&input, 44100, 2);
    // The pointer is lent without a reference of its own, so that references counted later are the
    // object's and those of the copies it hands out.
    input->pUnk = &unknown;
    ASSERT_EQ(object->SetInputType(0, input.get(), 0), S_OK);
    // Taken back before the type is freed, as freeing it with the pointer in place would release a
    // reference that was not added.
    input->pUnk = nullptr;
    EXPECT_EQ(unknown.extra_refs(), 1);  // the object's copy holds one

    MediaType current;
    ASSERT_EQ(object->GetInputCurrentType(0, current.get()), S_OK);
    EXPECT_EQ(current->subtype, kMediaSubtypeRawAac1);
    EXPECT_EQ(current.wave().nSamplesPerSec, 44100u);
    // Separate blocks: each side frees its own, and a change to the caller's block cannot reach
    // the object.
    EXPECT_NE(current->pbFormat, input->pbFormat);
    // One reference for the object's copy and one for the copy just handed out.
    EXPECT_EQ(unknown.extra_refs(), 2);
    // Freed here and not at the end of the scope, so that the object's reference is the last one
    // left when the object goes. MoFreeMediaType also clears the pointers, so freeing the type
    // again does no harm.
    MoFreeMediaType(current.get());

    object.reset();
    EXPECT_EQ(unknown.extra_refs(), 0);
}

// Used for input and for output types. Unlike the make of a SubtypeCase elsewhere, this one gets a
// type that is already valid and changes what the row is about; an empty body leaves the valid
// type as it is.
struct TypeCase {
    const char* what;
    void (*make)(MediaType*);
    HRESULT expected;
};

void PrintTo(const TypeCase& c, std::ostream* os) {
    *os << c.what;
}

// Input types: AAC of the raw subtype in a WAVEFORMATEX, of one to eight
// channels, at one of the twelve AAC rates.
const TypeCase kInputTypes[] = {
    {"stereo 48000", [](MediaType* t) { make_input_type(t, 48000, 2); }, S_OK},
    {"mono 8000", [](MediaType* t) { make_input_type(t, 8000, 1); }, S_OK},
    {"16-byte format", [](MediaType* t) { (*t)->cbFormat = 16; }, S_OK},
    {"no bits or alignment", [](MediaType* t) { make_input_type(t, 44100, 2, 0, 1); }, S_OK},
    {"with AudioSpecificConfig", [](MediaType* t) { make_raw_input_type(t, 44100, 2); }, S_OK},
    {"sample size and flags",
     [](MediaType* t) {
         (*t)->lSampleSize = 77;
         (*t)->bFixedSizeSamples = TRUE;
     },
     S_OK},
    {"major type", [](MediaType* t) { (*t)->majortype = MEDIASUBTYPE_PCM; }, DMO_E_INVALIDTYPE},
    {"subtype", [](MediaType* t) { (*t)->subtype = MEDIASUBTYPE_PCM; }, DMO_E_INVALIDTYPE},
    {"format type null", [](MediaType* t) { (*t)->formattype = GUID_NULL; }, DMO_E_INVALIDTYPE},
    {"format type MEDIATYPE_Audio", [](MediaType* t) { (*t)->formattype = MEDIATYPE_Audio; },
     DMO_E_INVALIDTYPE},
    {"no format block", [](MediaType* t) { t->set_format(0); }, DMO_E_INVALIDTYPE},
    {"15-byte format", [](MediaType* t) { (*t)->cbFormat = 15; }, DMO_E_INVALIDTYPE},
    {"0 channels", [](MediaType* t) { make_input_type(t, 48000, 0); }, DMO_E_INVALIDTYPE},
    {"6 channels", [](MediaType* t) { make_input_type(t, 48000, 6); }, S_OK},
    {"7 channels", [](MediaType* t) { make_input_type(t, 48000, 7); }, S_OK},
    {"8 channels", [](MediaType* t) { make_input_type(t, 48000, 8); }, S_OK},
    {"9 channels", [](MediaType* t) { make_input_type(t, 48000, 9); }, DMO_E_INVALIDTYPE},
    {"rate 7350", [](MediaType* t) { make_input_type(t, 7350, 2); }, DMO_E_INVALIDTYPE},
    {"rate 0", [](MediaType* t) { make_input_type(t, 0, 2); }, DMO_E_INVALIDTYPE},
    {"rate 12345", [](MediaType* t) { make_input_type(t, 12345, 1); }, DMO_E_INVALIDTYPE},
};

class InputTypes : public ::testing::TestWithParam<TypeCase> {};

// A refused type is refused test-only too and records nothing: the offered
// output type still follows the type set before.
TEST_P(InputTypes, AreCheckedTheSameWithAndWithoutTestOnly) {
    const TypeCase& c = GetParam();
    Ref<IMediaObject> object = create_object();
    MediaType before;
    // 32000 Hz mono is used by none of the rows, so seeing it afterwards proves that the refused
    // type left no trace.
    make_input_type(&before, 32000, 1);
    ASSERT_EQ(object->SetInputType(0, before.get(), 0), S_OK);
    MediaType type;
    // The row's starting point. Rows that touch one field rely on all the others being right. A
    // cbFormat of 16 leaves out cbSize alone and is taken, while 15 cuts into wBitsPerSample and
    // is refused.
    make_input_type(&type, 48000, 2);
    c.make(&type);
    // No output type is set in this test, so the input type may change rate and channels freely
    // and the result depends on the type itself.
    EXPECT_EQ(object->SetInputType(0, type.get(), DMO_SET_TYPEF_TEST_ONLY), c.expected);
    EXPECT_EQ(object->SetInputType(0, type.get(), 0), c.expected);
    if (c.expected != S_OK) {
        // Two views of the state: the offered output type shows the recorded format, and the
        // current type shows what is set. They can differ, so both are checked.
        MediaType offered;
        ASSERT_EQ(object->GetOutputType(0, 0, offered.get()), S_OK);
        EXPECT_EQ(offered.wave().nSamplesPerSec, 32000u);
        EXPECT_EQ(offered.wave().nChannels, 1);
        MediaType current;
        ASSERT_EQ(object->GetInputCurrentType(0, current.get()), S_OK);
        EXPECT_EQ(current.wave().nSamplesPerSec, 32000u);
    }
}

INSTANTIATE_TEST_SUITE_P(MediaObjectTypes, InputTypes, ::testing::ValuesIn(kInputTypes),
                         [](const ::testing::TestParamInfo<TypeCase>& info) {
                             return test_name_of(info.param.what);
                         });

// Output types, with a stereo 44100 Hz input type set: 16-bit PCM of the
// input's channels and rate, in an 18-byte WAVEFORMATEX.
const TypeCase kOutputTypes[] = {
    {"stereo 44100 16-bit", [](MediaType*) {}, S_OK},
    {"sample size and byte rate",
     [](MediaType* t) {
         (*t)->lSampleSize = 1;
         // The edit is made on a copy and reaches the type through set_wave. A byte rate of 1 is
         // plainly wrong for 44100 Hz stereo and is still taken, as is the sample size of 1:
         // neither decides.
         WAVEFORMATEX w = t->wave();
         w.nAvgBytesPerSec = 1;
         t->set_wave(w);
     },
     S_OK},
    {"6-channel 8-bit",
     [](MediaType* t) {
         make_output_type(t, 44100, 6);
         WAVEFORMATEX w = t->wave();
         w.wBitsPerSample = 8;
         // 6 channels of one byte make an alignment of 6, so the type is consistent in itself and
         // is refused because it does not describe the input's PCM.
         w.nBlockAlign = 6;
         t->set_wave(w);
     },
     DMO_E_INVALIDTYPE},
    {"12345 Hz", [](MediaType* t) { make_output_type(t, 12345, 2); }, DMO_E_INVALIDTYPE},
    {"48000 Hz", [](MediaType* t) { make_output_type(t, 48000, 2); }, DMO_E_INVALIDTYPE},
    {"mono", [](MediaType* t) { make_output_type(t, 44100, 1); }, DMO_E_INVALIDTYPE},
    {"7 channels", [](MediaType* t) { make_output_type(t, 44100, 7); }, DMO_E_INVALIDTYPE},
    {"8-bit",
     [](MediaType* t) {
         WAVEFORMATEX w = t->wave();
         w.wBitsPerSample = 8;
         // The alignment follows the sample size, 2 channels of one byte, which leaves the 8 bits
         // as the reason for the refusal.
         w.nBlockAlign = 2;
         t->set_wave(w);
     },
     DMO_E_INVALIDTYPE},
    {"block alignment 2",
     [](MediaType* t) {
         WAVEFORMATEX w = t->wave();
         // 16-bit stereo needs 4 bytes a sample frame; 2 would be that of mono.
         w.nBlockAlign = 2;
         t->set_wave(w);
     },
     DMO_E_INVALIDTYPE},
    {"float format tag",
     [](MediaType* t) {
         WAVEFORMATEX w = t->wave();
         // The subtype still says PCM and the format tag now says float. The row for a float
         // subtype over a PCM format tests the same disagreement the other way round.
         w.wFormatTag = 3;
         t->set_wave(w);
     },
     DMO_E_INVALIDTYPE},
    {"float", [](MediaType* t) { make_output_type(t, 44100, 2, true); }, S_OK},
    {"float subtype, PCM format", [](MediaType* t) { (*t)->subtype = kMediaSubtypeIeeeFloat; },
     DMO_E_INVALIDTYPE},
    {"float 16-bit",
     [](MediaType* t) {
         make_output_type(t, 44100, 2, true);
         WAVEFORMATEX w = t->wave();
         w.wBitsPerSample = 16;
         // 2 channels of 2 bytes, so the alignment agrees with the 16 bits and the sample size is
         // what is wrong for floats.
         w.nBlockAlign = 4;
         t->set_wave(w);
     },
     DMO_E_INVALIDTYPE},
    {"float block alignment 4",
     [](MediaType* t) {
         make_output_type(t, 44100, 2, true);
         WAVEFORMATEX w = t->wave();
         // Float stereo needs 8 bytes a sample frame; 4 would be right for 16-bit stereo.
         w.nBlockAlign = 4;
         t->set_wave(w);
     },
     DMO_E_INVALIDTYPE},
    {"float mono", [](MediaType* t) { make_output_type(t, 44100, 1, true); }, DMO_E_INVALIDTYPE},
    {"float 48000 Hz", [](MediaType* t) { make_output_type(t, 48000, 2, true); },
     DMO_E_INVALIDTYPE},
    {"40-byte format", [](MediaType* t) { t->set_format(40); }, DMO_E_INVALIDTYPE},
    {"format type", [](MediaType* t) { (*t)->formattype = GUID_NULL; }, DMO_E_INVALIDTYPE},
    {"subtype", [](MediaType* t) { (*t)->subtype = kMediaSubtypeRawAac1; }, DMO_E_INVALIDTYPE},
    {"major type", [](MediaType* t) { (*t)->majortype = GUID_NULL; }, DMO_E_INVALIDTYPE},
};

class OutputTypes : public ::testing::TestWithParam<TypeCase> {};

// Each row starts from the type that matches the 44100 Hz stereo input. The last check separates
// the two calls: an accepted type is current because of the second one, and after a refusal the
// stream still has no type.
TEST_P(OutputTypes, FollowTheInputType) {
    const TypeCase& c = GetParam();
    Ref<IMediaObject> object = create_object();
    MediaType input;
    make_input_type(&input, 44100, 2);
    ASSERT_EQ(object->SetInputType(0, input.get(), 0), S_OK);
    MediaType type;
    make_output_type(&type, 44100, 2);
    c.make(&type);
    EXPECT_EQ(object->SetOutputType(0, type.get(), DMO_SET_TYPEF_TEST_ONLY), c.expected);
    EXPECT_EQ(object->SetOutputType(0, type.get(), 0), c.expected);
    MediaType current;
    EXPECT_EQ(object->GetOutputCurrentType(0, current.get()),
              c.expected == S_OK ? S_OK : DMO_E_TYPE_NOT_SET);
}

INSTANTIATE_TEST_SUITE_P(MediaObjectTypes, OutputTypes, ::testing::ValuesIn(kOutputTypes),
                         [](const ::testing::TestParamInfo<TypeCase>& info) {
                             return test_name_of(info.param.what);
                         });

TEST(MediaObjectTypes, OutputTypeNeedsTheInputTypeSet) {
    Ref<IMediaObject> object = create_object();
    MediaType output;
    make_output_type(&output, 44100, 2);
    MediaType input;
    make_input_type(&input, 44100, 2);
    // A test-only input type records the format but sets no type.
    ASSERT_EQ(object->SetInputType(0, input.get(), DMO_SET_TYPEF_TEST_ONLY), S_OK);
    // The recorded format would match, but it is the set type that counts.
    EXPECT_EQ(object->SetOutputType(0, output.get(), 0), DMO_E_INVALIDTYPE);
    ASSERT_EQ(object->SetInputType(0, input.get(), 0), S_OK);
    EXPECT_EQ(object->SetOutputType(0, output.get(), 0), S_OK);
    // A clear reads no type, so the pointer may be null.
    ASSERT_EQ(object->SetInputType(0, nullptr, DMO_SET_TYPEF_CLEAR), S_OK);
    // The same type that was accepted a moment ago, and is still the current output type, cannot
    // be set again without an input type.
    EXPECT_EQ(object->SetOutputType(0, output.get(), 0), DMO_E_INVALIDTYPE);
    // The output type set before stays set.
    MediaType current;
    EXPECT_EQ(object->GetOutputCurrentType(0, current.get()), S_OK);
}

struct UnderOutputCase {
    const char* what;
    uint32_t rate;
    uint16_t channels;
    HRESULT expected;
};

void PrintTo(const UnderOutputCase& c, std::ostream* os) {
    *os << c.what;
}

// With a stream of 22050 Hz mono set up.
const UnderOutputCase kUnderOutputCases[] = {
    {"the same rate and channels", 22050, 1, S_OK},
    {"another rate", 44100, 1, DMO_E_INVALIDTYPE},
    {"other channels", 22050, 2, DMO_E_INVALIDTYPE},
    {"another rate and other channels", 44100, 2, DMO_E_INVALIDTYPE},
};

class InputUnderOutputType : public ::testing::TestWithParam<UnderOutputCase> {};

// The output type set describes the PCM of the input it was set for: an
// input type of another rate or other channels is refused under it (test-only
// too), also when the input type was cleared first, as a host clears it to
// reconnect only its input.  Cleared, the output type no longer stands in the
// way, and the new stream's output type can be set.
TEST_P(InputUnderOutputType, MustMatchIt) {
    // rate and channels describe the new input; the output type in force is that of 22050 Hz mono.
    const UnderOutputCase& c = GetParam();
    MediaType input;
    make_input_type(&input, c.rate, c.channels);
    for (bool clear_input_first : {false, true}) {
        SCOPED_TRACE(clear_input_first ? "input type cleared first" : "input type set");
        // A new object for each pass, since the pass before ends with the types of the new stream
        // set.
        Ref<IMediaObject> object = create_object();
        ASSERT_EQ(set_types(object.get(), 22050, 1), S_OK);
        if (clear_input_first) {
            // This takes away the input type alone. The output type set by set_types stays and
            // goes on limiting what input is accepted.
            ASSERT_EQ(object->SetInputType(0, nullptr, DMO_SET_TYPEF_CLEAR), S_OK);
        }
        EXPECT_EQ(object->SetInputType(0, input.get(), DMO_SET_TYPEF_TEST_ONLY), c.expected);
        EXPECT_EQ(object->SetInputType(0, input.get(), 0), c.expected);
        MediaType offered;
        ASSERT_EQ(object->GetOutputType(0, 0, offered.get()), S_OK);
        if (c.expected != S_OK) {
            // Nothing of the refused type is recorded.
            EXPECT_EQ(offered.wave().nSamplesPerSec, 22050u);
            EXPECT_EQ(offered.wave().nChannels, 1);
            // The order a host needs to change streams: clear the output type, set the new input
            // type, then set the output type that fits it.
            ASSERT_EQ(object->SetOutputType(0, nullptr, DMO_SET_TYPEF_CLEAR), S_OK);
            EXPECT_EQ(object->SetInputType(0, input.get(), 0), S_OK);
        }
        MediaType output;
        make_output_type(&output, c.rate, c.channels);
        EXPECT_EQ(object->SetOutputType(0, output.get(), 0), S_OK);
        MediaType current;
        // Both outcomes meet here. Whether the input was taken at once or after the clear, the
        // output type in force is now that of the new stream.
        ASSERT_EQ(object->GetOutputCurrentType(0, current.get()), S_OK);
        EXPECT_EQ(current.wave().nSamplesPerSec, c.rate);
        EXPECT_EQ(current.wave().nChannels, c.channels);
    }
}

INSTANTIATE_TEST_SUITE_P(MediaObjectTypes, InputUnderOutputType,
                         ::testing::ValuesIn(kUnderOutputCases),
                         [](const ::testing::TestParamInfo<UnderOutputCase>& info) {
                             return test_name_of(info.param.what);
                         });

TEST(MediaObjectTypes, EveryStandardRateIsAccepted) {
    Ref<IMediaObject> object = create_object();
    // One object takes all the rates in turn. This works because no output type is set; with one
    // in force a change of rate would be refused.
    for (int i = 0; i < kDecodableSamplingFrequencies; ++i) {
        const uint32_t rate = kSamplingFrequencies[i];
        MediaType input;
        make_input_type(&input, rate, 1);
        EXPECT_EQ(object->SetInputType(0, input.get(), 0), S_OK) << rate;
    }
}

TEST(MediaObjectTypes, TestOnlyRecordsTheFormatButKeepsTheType) {
    Ref<IMediaObject> object = create_object();
    MediaType type16k;
    make_input_type(&type16k, 16000, 1);
    ASSERT_EQ(object->SetInputType(0, type16k.get(), 0), S_OK);
    MediaType type48k;
    make_input_type(&type48k, 48000, 2);
    // Accepted although the rate and channels differ, because there is no output type yet that it
    // would contradict.
    ASSERT_EQ(object->SetInputType(0, type48k.get(), DMO_SET_TYPEF_TEST_ONLY), S_OK);

    MediaType current;
    ASSERT_EQ(object->GetInputCurrentType(0, current.get()), S_OK);
    // The object now has two formats: the type that is set, 16000 Hz mono, and the recorded one,
    // 48000 Hz stereo, from which the offer below is made.
    EXPECT_EQ(current.wave().nSamplesPerSec, 16000u);
    MediaType offered;
    ASSERT_EQ(object->GetOutputType(0, 0, offered.get()), S_OK);
    EXPECT_EQ(offered.wave().nSamplesPerSec, 48000u);

    // A test-only output type leaves the output stream without a type.  It
    // is checked against the type set, not the recorded format.
    MediaType output;
    make_output_type(&output, 48000, 2);
    // This matches the rate and channels the object has just offered and is refused all the same.
    // A host that follows the offer after a test-only input type has to set that input type first.
    EXPECT_EQ(object->SetOutputType(0, output.get(), DMO_SET_TYPEF_TEST_ONLY), DMO_E_INVALIDTYPE);
    make_output_type(&output, 16000, 1);
    ASSERT_EQ(object->SetOutputType(0, output.get(), DMO_SET_TYPEF_TEST_ONLY), S_OK);
    MediaType out_current;
    EXPECT_EQ(object->GetOutputCurrentType(0, out_current.get()), DMO_E_TYPE_NOT_SET);
}

TEST(MediaObjectTypes, OutputTypeWithoutFormatBlockIsRefused) {
    Ref<IMediaObject> object = create_object();
    ASSERT_EQ(set_types(object.get(), 44100, 2), S_OK);
    MediaType missing;
    make_output_type(&missing, 44100, 2);
    // cbFormat keeps its length while the pointer is null, so the object has to look at the
    // pointer and not just at the size.
    BYTE* block = missing->pbFormat;
    missing->pbFormat = nullptr;
    // An expectation and not an assertion, so that a failure does not return before the block is
    // put back.
    EXPECT_EQ(object->SetOutputType(0, missing.get(), 0), DMO_E_INVALIDTYPE);
    // Gives the block back to the type, which would otherwise lose track of it.
    missing->pbFormat = block;
}

TEST(MediaObjectTypes, SizeInfo) {
    Ref<IMediaObject> object = create_object();
    // lookahead and alignment start at 9, a value none of the calls reports, so the zeros expected
    // further down have to be written by the call.
    DWORD size = 0, lookahead = 9, alignment = 9;
    ASSERT_EQ(set_types(object.get(), 44100, 2), S_OK);
    // set_types followed by a clear is how the test arrives at an output type without an input
    // type, as an output type cannot be set first.
    ASSERT_EQ(object->SetInputType(0, nullptr, DMO_SET_TYPEF_CLEAR), S_OK);
    // Only the output type is set: the output size needs both.
    EXPECT_EQ(object->GetOutputSizeInfo(0, &size, &alignment), DMO_E_TYPE_NOT_SET);
    EXPECT_EQ(object->GetInputSizeInfo(0, &size, &lookahead, &alignment), DMO_E_TYPE_NOT_SET);

    MediaType input;
    make_input_type(&input, 44100, 2);
    ASSERT_EQ(object->SetInputType(0, input.get(), 0), S_OK);
    // size, lookahead and alignment are all read back, so the successful call has to write all
    // three.
    ASSERT_EQ(object->GetInputSizeInfo(0, &size, &lookahead, &alignment), S_OK);
    EXPECT_EQ(size, 5000u);
    EXPECT_EQ(lookahead, 0u);
    EXPECT_EQ(alignment, 0u);
    ASSERT_EQ(object->GetOutputSizeInfo(0, &size, &alignment), S_OK);
    // Room for a stereo frame.
    EXPECT_EQ(size, 4096u);
    EXPECT_EQ(alignment, 1u);

    // Of float samples, of the mono stream too.
    for (uint16_t channels : {2, 1}) {
        // Needed on the pass from stereo to mono: under the stereo output type the mono input type
        // that set_types sets would be refused.
        ASSERT_EQ(object->SetOutputType(0, nullptr, DMO_SET_TYPEF_CLEAR), S_OK);
        ASSERT_EQ(set_types(object.get(), 44100, channels, false, true), S_OK);
        ASSERT_EQ(object->GetOutputSizeInfo(0, &size, &alignment), S_OK);
        EXPECT_EQ(size, 8192u);
        // Cleared and set again as 16-bit PCM, the size is as before.
        ASSERT_EQ(object->SetOutputType(0, nullptr, DMO_SET_TYPEF_CLEAR), S_OK);
        ASSERT_EQ(set_types(object.get(), 44100, channels), S_OK);
        ASSERT_EQ(object->GetOutputSizeInfo(0, &size, &alignment), S_OK);
        EXPECT_EQ(size, 4096u);
    }
}

TEST(MediaObjectTypes, ClearingATypeEndsTheStream) {
    Ref<IMediaObject> object = create_object();
    ASSERT_EQ(set_types(object.get(), 44100, 2), S_OK);
    MediaType current;
    // Confirms that there is a type to lose, so the DMO_E_TYPE_NOT_SET below is the work of the
    // clear.
    ASSERT_EQ(object->GetOutputCurrentType(0, current.get()), S_OK);
    EXPECT_EQ(current->subtype, MEDIASUBTYPE_PCM);

    EXPECT_EQ(object->SetOutputType(0, nullptr, DMO_SET_TYPEF_CLEAR), S_OK);
    MediaType after;
    EXPECT_EQ(object->GetOutputCurrentType(0, after.get()), DMO_E_TYPE_NOT_SET);
    // Streaming resources need both types, so losing the output type is enough to stop them from
    // being allocated.
    EXPECT_EQ(object->AllocateStreamingResources(), DMO_E_TYPE_NOT_SET);
    // The input type stays.
    MediaType input;
    EXPECT_EQ(object->GetInputCurrentType(0, input.get()), S_OK);
    // Clearing a stream without a type is fine too.
    EXPECT_EQ(object->SetOutputType(0, nullptr, DMO_SET_TYPEF_CLEAR), S_OK);
}

// A stream decodes with the tables of the input type that is set: neither a
// test-only type of another rate (refused while the output type is set,
// recorded before) nor a Reset, which both change the recorded format that
// the offered output type shows, may change them.
TEST(MediaObjectTypes, DecodingFollowsTheSetInputType) {
    const StreamFrames stream = load_frames(kData + "/sweep_noise44s.aac");
    const std::vector<int16_t> reference = read_pcm(kData + "/sweep_noise44s.ref.s16");
    ASSERT_FALSE(stream.frames.empty());
    struct Interruption {
        const char* what;
        // Called between ProcessInput and ProcessOutput of the first frame. The assertions in
        // these lambdas leave the lambda and not the test, which then goes on with the failure
        // noted.
        void (*apply)(IMediaObject*);
    };
    const Interruption interruptions[] = {
        {"test-only input type of another rate",
         [](IMediaObject* o) {
             MediaType other;
             make_input_type(&other, 8000, 1);
             // 8000 Hz mono contradicts the output type in force, so the refusal is part of the
             // expected course.
             ASSERT_EQ(o->SetInputType(0, other.get(), DMO_SET_TYPEF_TEST_ONLY), DMO_E_INVALIDTYPE);
         }},
        {"Reset",
         [](IMediaObject* o) {
             Ref<IAacDecoderReset> reset = query<IAacDecoderReset>(o, IID_IAacDecoderReset);
             ASSERT_TRUE(reset);
             ASSERT_EQ(reset->Reset(), S_OK);
         }},
    };
    for (const Interruption& interruption : interruptions) {
        // The name of the interruption goes with each failure below, since both run through the
        // same checks.
        SCOPED_TRACE(interruption.what);
        Ref<IMediaObject> object = create_object();
        ASSERT_EQ(set_types(object.get(), stream.rate, stream.channels), S_OK);
        // Also while the first frame is held.
        TestBuffer first(stream.frames[0]);
        // The frame now waits in the object until ProcessOutput, so the interruption falls between
        // taking it and decoding it.
        ASSERT_EQ(object->ProcessInput(0, &first, DMO_INPUT_DATA_BUFFERF_TIME, 0, 0), S_OK);
        interruption.apply(object.get());
        // Room for one 16-bit stereo frame: 1024 samples of 2 channels and 2 bytes.
        TestBuffer out(4096);
        DMO_OUTPUT_DATA_BUFFER record{&out, 0, 0, 0};
        DWORD status = 0;
        ASSERT_EQ(object->ProcessOutput(0, 1, &record, &status), S_OK);
        std::vector<int16_t> pcm = out.samples();
        const std::vector<std::vector<uint8_t>> rest(stream.frames.begin() + 1,
                                                     stream.frames.end());
        // The same object goes on with the remaining frames. AAC frames overlap with their
        // neighbours, so state lost in the interruption would show up here as well as in the first
        // frame.
        const std::vector<int16_t> more = decode_units(object.get(), rest);
        pcm.insert(pcm.end(), more.begin(), more.end());
        // -1 stands for no difference; any other result gives the place where the PCM leaves the
        // reference.
        EXPECT_EQ(first_mismatch(pcm, reference), -1);
    }
}

TEST(MediaObjectTypes, DecodingFollowsTheSetInputTypeAfterATestOnlyOne) {
    const StreamFrames stream = load_frames(kData + "/sweep_noise44s.aac");
    ASSERT_FALSE(stream.frames.empty());
    Ref<IMediaObject> object = create_object();
    MediaType input;
    make_input_type(&input, stream.rate, stream.channels);
    ASSERT_EQ(object->SetInputType(0, input.get(), 0), S_OK);
    MediaType other;
    make_input_type(&other, 8000, 1);
    // Taken here, where the test above expects a refusal, because the output type is not set until
    // later.
    ASSERT_EQ(object->SetInputType(0, other.get(), DMO_SET_TYPEF_TEST_ONLY), S_OK);
    MediaType offered;
    ASSERT_EQ(object->GetOutputType(0, 0, offered.get()), S_OK);
    EXPECT_EQ(offered.wave().nSamplesPerSec, 8000u);
    MediaType output;
    make_output_type(&output, stream.rate, stream.channels);
    // The output type of the stream is accepted while the object offers 8000 Hz, since it is
    // checked against the set input type. The decoded PCM then shows that the tables follow that
    // type too.
    ASSERT_EQ(object->SetOutputType(0, output.get(), 0), S_OK);
    EXPECT_EQ(first_mismatch(decode_units(object.get(), stream.frames),
                             read_pcm(kData + "/sweep_noise44s.ref.s16")),
              -1);
}

// ---------------------------------------------------------------------------
// More than two channels: the offered types are every channel in a
// WAVEFORMATEXTENSIBLE of their speakers, and their stereo downmix.

uint16_t le16(const BYTE* p) {
    // Reads byte by byte, so the result does not depend on the alignment of p or on the machine's
    // byte order: FE FF gives 0xFFFE.
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

uint32_t le32(const BYTE* p) {
    // The upper half is widened before the shift; as a promoted int, a value from 0x8000 on would
    // overflow when shifted by 16. 80 BB 00 00 gives 48000.
    return static_cast<uint32_t>(le16(p)) | static_cast<uint32_t>(le16(p + 2)) << 16;
}

// KSDATAFORMAT_SUBTYPE_PCM as it lies in a format block.
const uint8_t kPcmSubFormat[16] = {1,    0, 0,    0,    0,    0,    0x10, 0,
                                   0x80, 0, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
// KSDATAFORMAT_SUBTYPE_IEEE_FLOAT: the same with 3 as Data1.
const uint8_t kFloatSubFormat[16] = {3,    0, 0,    0,    0,    0,    0x10, 0,
                                     0x80, 0, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// A WAVEFORMATEXTENSIBLE output type of 16-bit PCM, or of 32-bit floats.
void make_extensible_output_type(MediaType* type, uint32_t rate, uint16_t channels, uint32_t mask,
                                 bool float_samples = false) {
    make_output_type(type, rate, channels, float_samples);
    // The plain WAVEFORMATEX is copied out before the block is set to 40 bytes and written back
    // after its tag and cbSize have changed. The channels, rate, bits and alignment of
    // make_output_type are kept that way.
    WAVEFORMATEX w = type->wave();
    type->set_format(40);
    w.wFormatTag = 0xFFFE;
    // The 22 bytes after the WAVEFORMATEX: 2 of valid bits, 4 of speaker mask and 16 of subformat,
    // which makes 18 + 22 = 40.
    w.cbSize = 22;
    type->set_wave(w);
    BYTE* f = (*type)->pbFormat;
    f[18] = float_samples ? 32 : 16;  // wValidBitsPerSample
    f[19] = 0;
    // The lowest byte of the mask goes first, at offset 20: 0x60F is stored as 0F 06 00 00.
    for (int i = 0; i < 4; ++i) f[20 + i] = static_cast<BYTE>(mask >> (8 * i));
    std::memcpy(f + 24, float_samples ? kFloatSubFormat : kPcmSubFormat, 16);
}

// An input type of more than two channels, with the channel count and speaker mask its offered
// output types must have. The mask may name fewer speakers than there are channels.
struct Layout {
    const char* what;
    std::function<void(MediaType*)> make;
    uint16_t channels;
    uint32_t mask;
};

void PrintTo(const Layout& c, std::ostream* os) {
    *os << c.what;
}

// ffmpeg's 5.1(side): front a pair and a single channel, side a single
// channel (no speaker), back a pair.
ProgramConfig side_single_program() {
    ProgramElements p;
    // Each entry is a flag for a pair and the element's tag. Pairs and single channels are
    // numbered apart, so the pair {1, 0} and the single {0, 0} can stand side by side.
    p.front = {{1, 0}, {0, 0}};
    p.side = {{0, 1}};
    p.back = {{1, 1}};
    // 2 + 1 in front, 1 at the side and 2 at the back are 6 channels. The expected mask 0x37 has
    // five bits, since the side channel gets none. The 3 is the rate index of 48000 Hz.
    return program_config(p, 3);
}

ProgramConfig side_pairs_program() {
    ProgramElements p;
    p.front = {{0, 0}, {1, 0}};
    p.side = {{1, 1}};
    p.back = {{1, 2}};
    // The low-frequency channel brings the 3 in front, 2 at the sides and 2 at the back to 8. The
    // expected mask 0x63F has a bit for each, the side pair being 0x600.
    p.lfe = {0};
    return program_config(p, 3);
}

// The masks follow the channel configurations: 0x7 is left, right and centre, 0x107 adds a back
// centre, 0x37 a back pair instead, and 0x3F is that with the low-frequency channel. 0x13F adds
// the back centre to 5.1, and 0xFF the pair left and right of centre.
const Layout kLayouts[] = {
    {"3 channels", [](MediaType* t) { make_input_type(t, 48000, 3); }, 3, 0x7},
    {"4 channels", [](MediaType* t) { make_input_type(t, 48000, 4); }, 4, 0x107},
    {"5 channels", [](MediaType* t) { make_input_type(t, 48000, 5); }, 5, 0x37},
    {"6 channels", [](MediaType* t) { make_input_type(t, 48000, 6); }, 6, 0x3F},
    {"7 channels", [](MediaType* t) { make_input_type(t, 48000, 7); }, 7, 0x13F},
    {"8 channels", [](MediaType* t) { make_input_type(t, 48000, 8); }, 8, 0xFF},
    {"configuration 7 in a raw type's config",
     [](MediaType* t) {
         make_input_type(t, 48000, 8);
         // Rate index 3 and channel configuration 7, which stands for 8 channels, so it agrees
         // with the count in the WAVEFORMATEX.
         append_to_format(t, config_of(3, 7));
     },
     8, 0xFF},
    {"a program config with a side single channel",
     [](MediaType* t) {
         make_input_type(t, 48000, 6);
         append_to_format(t, config_with_program(3, side_single_program()));
     },
     6, 0x37},
    {"a program config of 7.1 with side pairs, in an HE-AAC type",
     [](MediaType* t) {
         // The WAVEFORMATEX says 2 channels and the configuration 8, and the offer has to follow
         // the configuration, as for any HE-AAC type here.
         make_he_aac_input_type(t, 48000, 2, 0, config_with_program(3, side_pairs_program()));
     },
     8, 0x63F},
    // A config of other channels than the type's places nothing.
    {"a raw type's config of other channels",
     [](MediaType* t) {
         make_input_type(t, 48000, 6);
         // 8 channels in the configuration against 6 in the WAVEFORMATEX. For the raw subtype the
         // WAVEFORMATEX wins, and the mask is the default one of 6 channels.
         append_to_format(t, config_of(3, 7));
     },
     6, 0x3F},
};

// An offered WAVEFORMATEXTENSIBLE type of every channel of the layout at
// 48 kHz, of samples of `bits` bits.
void expect_extensible(const MediaType& type, const Layout& c, const GUID& subtype, uint16_t bits,
                       const uint8_t* sub_format) {
    const DMO_MEDIA_TYPE* t = type.get();
    EXPECT_EQ(t->subtype, subtype);
    EXPECT_EQ(t->formattype, FORMAT_WaveFormatEx);
    // All the offsets read below lie within 40 bytes, so a shorter block has to stop the checks.
    // The assertion leaves this function only; the caller goes on.
    ASSERT_EQ(t->cbFormat, 40u);
    const BYTE* f = t->pbFormat;
    const uint32_t bytes = bits / 8u;
    EXPECT_EQ(le16(f), 0xFFFE);
    EXPECT_EQ(le16(f + 2), c.channels);
    EXPECT_EQ(le32(f + 4), 48000u);
    // For 6 channels in 16 bits this is 576000 bytes a second, with an alignment of 12 and a frame
    // of 12288 bytes; in floats each is doubled.
    EXPECT_EQ(le32(f + 8), 48000u * bytes * c.channels);
    EXPECT_EQ(le16(f + 12), bytes * c.channels);
    EXPECT_EQ(le16(f + 14), bits);
    EXPECT_EQ(le16(f + 16), 22);
    // The valid bits equal the container's bits for both sample types: no padding is offered.
    EXPECT_EQ(le16(f + 18), bits);
    EXPECT_EQ(le32(f + 20), c.mask);
    EXPECT_EQ(std::memcmp(f + 24, sub_format, 16), 0);
    EXPECT_EQ(t->lSampleSize, 1024u * bytes * c.channels);
}

class MultichannelTypes : public ::testing::TestWithParam<Layout> {};

// The list has six entries, three at the core's rate and the same three at twice that rate. The
// indices are written out because a host that picks by index depends on the order, and the types
// are kept until the end to be set in turn.
TEST_P(MultichannelTypes, OfferEveryChannelAndTheStereoDownmix) {
    const Layout& c = GetParam();
    Ref<IMediaObject> object = create_object();
    MediaType input;
    c.make(&input);
    ASSERT_EQ(object->SetInputType(0, input.get(), 0), S_OK);

    MediaType every;
    ASSERT_EQ(object->GetOutputType(0, 0, every.get()), S_OK);
    expect_extensible(every, c, MEDIASUBTYPE_PCM, 16, kPcmSubFormat);

    MediaType stereo;
    ASSERT_EQ(object->GetOutputType(0, 1, stereo.get()), S_OK);
    // The downmix needs no speaker mask, so it comes as a plain WAVEFORMATEX, and its size no
    // longer depends on the layout.
    ASSERT_EQ(stereo->cbFormat, 18u);
    EXPECT_EQ(stereo.wave().wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(stereo.wave().nChannels, 2);
    EXPECT_EQ(stereo.wave().nSamplesPerSec, 48000u);
    EXPECT_EQ(stereo->lSampleSize, 4096u);

    // Then every channel in floats, the same WAVEFORMATEXTENSIBLE of 32 bits.
    MediaType floats;
    ASSERT_EQ(object->GetOutputType(0, 2, floats.get()), S_OK);
    expect_extensible(floats, c, kMediaSubtypeIeeeFloat, 32, kFloatSubFormat);
    // Then the same at twice the rate, HE-AAC's full rate, for hosts that
    // know the stream is HE-AAC: frames of 2048 samples.
    MediaType every_full, stereo_full, floats_full;
    ASSERT_EQ(object->GetOutputType(0, 3, every_full.get()), S_OK);
    ASSERT_EQ(every_full->cbFormat, 40u);
    EXPECT_EQ(every_full->subtype, MEDIASUBTYPE_PCM);
    EXPECT_EQ(le16(every_full->pbFormat + 2), c.channels);
    EXPECT_EQ(le32(every_full->pbFormat + 4), 96000u);
    EXPECT_EQ(le32(every_full->pbFormat + 20), c.mask);
    // 2048 samples of 2 bytes for each channel, twice the frame at the core's rate; the float type
    // below has 8192 bytes a channel.
    EXPECT_EQ(every_full->lSampleSize, 4096u * c.channels);
    ASSERT_EQ(object->GetOutputType(0, 4, stereo_full.get()), S_OK);
    ASSERT_EQ(stereo_full->cbFormat, 18u);
    EXPECT_EQ(stereo_full.wave().nChannels, 2);
    EXPECT_EQ(stereo_full.wave().nSamplesPerSec, 96000u);
    EXPECT_EQ(stereo_full->lSampleSize, 8192u);
    ASSERT_EQ(object->GetOutputType(0, 5, floats_full.get()), S_OK);
    EXPECT_EQ(floats_full->subtype, kMediaSubtypeIeeeFloat);
    EXPECT_EQ(le32(floats_full->pbFormat + 4), 96000u);
    EXPECT_EQ(floats_full->lSampleSize, 8192u * c.channels);
    MediaType none;
    // A stereo downmix in floats is not among the offers, although a host may set one, as the test
    // of the 5.1 output types shows.
    EXPECT_EQ(object->GetOutputType(0, 6, none.get()), DMO_E_NO_MORE_ITEMS);

    // Each is taken, and the output buffers are sized for it.
    const struct {
        MediaType* type;
        DWORD size;
    } sizes[] = {{&every, std::max(4096u, 2048u * c.channels)},
                 {&stereo, 4096u},
                 {&floats, 4096u * c.channels},
                 {&every_full, 4096u * c.channels},
                 {&stereo_full, 8192u},
                 {&floats_full, 8192u * c.channels}};
    // Each type replaces the one before without a clear, across sample types and from the core's
    // rate to the full one, and the reported size has to follow at once.
    for (const auto& t : sizes) {
        DWORD size = 0, alignment = 0;
        ASSERT_EQ(object->SetOutputType(0, t.type->get(), 0), S_OK);
        ASSERT_EQ(object->GetOutputSizeInfo(0, &size, &alignment), S_OK);
        EXPECT_EQ(size, t.size);
    }
}

INSTANTIATE_TEST_SUITE_P(MediaObjectTypes, MultichannelTypes, ::testing::ValuesIn(kLayouts),
                         [](const ::testing::TestParamInfo<Layout>& info) {
                             return test_name_of(info.param.what);
                         });

// Under a 5.1 input: the output types that describe its PCM or the stereo
// downmix, and no other.
TEST(MediaObjectTypes, MultichannelOutputTypesFollowTheInputType) {
    // 0x60F in the row of other speakers also names six, but with the side pair in place of the
    // back pair of 0x3F, so the right number of speakers is not enough.
    const struct {
        const char* what;
        std::function<void(MediaType*)> make;
        HRESULT expected;
    } cases[] = {
        {"the offered extensible type",
         [](MediaType* t) { make_extensible_output_type(t, 48000, 6, 0x3F); }, S_OK},
        {"a plain WAVEFORMATEX of its channels",
         [](MediaType* t) { make_output_type(t, 48000, 6); }, S_OK},
        {"stereo", [](MediaType* t) { make_output_type(t, 48000, 2); }, S_OK},
        {"other speakers", [](MediaType* t) { make_extensible_output_type(t, 48000, 6, 0x60F); },
         DMO_E_INVALIDTYPE},
        {"24 valid bits",
         [](MediaType* t) {
             // Offset 18 holds the valid bits. 24 of them do not fit the 16-bit samples, and the
             // rest of the type stays as offered.
             make_extensible_output_type(t, 48000, 6, 0x3F);
             (*t)->pbFormat[18] = 24;
         },
         DMO_E_INVALIDTYPE},
        {"a float subformat",
         [](MediaType* t) {
             // Offset 24 is the first byte of the subformat, where the PCM and float GUIDs differ.
             // 3 turns it into the float one while the subtype and the 16 bits still say PCM.
             make_extensible_output_type(t, 48000, 6, 0x3F);
             (*t)->pbFormat[24] = 3;
         },
         DMO_E_INVALIDTYPE},
        {"the offered float type",
         [](MediaType* t) { make_extensible_output_type(t, 48000, 6, 0x3F, true); }, S_OK},
        {"a plain WAVEFORMATEX of floats of its channels",
         [](MediaType* t) { make_output_type(t, 48000, 6, true); }, S_OK},
        {"stereo floats", [](MediaType* t) { make_output_type(t, 48000, 2, true); }, S_OK},
        {"floats of 16 valid bits",
         [](MediaType* t) {
             // A sample of 32 bits that claims 16 valid ones. The container is right for floats,
             // so the refusal rests on the valid bits.
             make_extensible_output_type(t, 48000, 6, 0x3F, true);
             (*t)->pbFormat[18] = 16;
         },
         DMO_E_INVALIDTYPE},
        {"floats of a PCM subformat",
         [](MediaType* t) {
             make_extensible_output_type(t, 48000, 6, 0x3F, true);
             (*t)->pbFormat[24] = 1;
         },
         DMO_E_INVALIDTYPE},
        {"mono floats", [](MediaType* t) { make_output_type(t, 48000, 1, true); },
         DMO_E_INVALIDTYPE},
        {"mono", [](MediaType* t) { make_output_type(t, 48000, 1); }, DMO_E_INVALIDTYPE},
        {"8 channels", [](MediaType* t) { make_output_type(t, 48000, 8); }, DMO_E_INVALIDTYPE},
        {"stereo at another rate", [](MediaType* t) { make_output_type(t, 44100, 2); },
         DMO_E_INVALIDTYPE},
        {"extensible stereo", [](MediaType* t) { make_extensible_output_type(t, 48000, 2, 0x3); },
         DMO_E_INVALIDTYPE},
    };
    // A new object for each row, so an output type accepted earlier cannot influence the next
    // verdict.
    for (const auto& c : cases) {
        Ref<IMediaObject> object = create_object();
        MediaType input;
        make_input_type(&input, 48000, 6);
        ASSERT_EQ(object->SetInputType(0, input.get(), 0), S_OK);
        MediaType output;
        // make starts from an empty type here, so each row builds a whole one.
        c.make(&output);
        EXPECT_EQ(object->SetOutputType(0, output.get(), DMO_SET_TYPEF_TEST_ONLY), c.expected)
            << c.what;
        EXPECT_EQ(object->SetOutputType(0, output.get(), 0), c.expected) << c.what;
    }
}

// Mono and stereo inputs offer their one type of 16-bit PCM, as they always
// have, and then the plain one of floats; then the same at HE-AAC's full
// rate (twice the input's), and for mono stereo (parametric stereo) after
// each.  Under a stereo output type an input of more channels is taken as
// well (the type is its downmix), one of another rate is not.
TEST(MediaObjectTypes, MonoAndStereoInputsOfferOneTypeOfEachSampleThenTheFullRate) {
    // The element type is spelled out so that both values are uint16_t and need no narrowing when
    // passed on.
    for (const uint16_t channels : {uint16_t{1}, uint16_t{2}}) {
        Ref<IMediaObject> object = create_object();
        MediaType input;
        make_input_type(&input, 48000, channels);
        ASSERT_EQ(object->SetInputType(0, input.get(), 0), S_OK);
        MediaType offered;
        ASSERT_EQ(object->GetOutputType(0, 0, offered.get()), S_OK);
        EXPECT_EQ(offered->cbFormat, 18u);
        EXPECT_EQ(offered.wave().wFormatTag, WAVE_FORMAT_PCM);
        EXPECT_EQ(offered.wave().nChannels, channels);
        EXPECT_EQ(offered.wave().nSamplesPerSec, 48000u);
        MediaType floats;
        ASSERT_EQ(object->GetOutputType(0, 1, floats.get()), S_OK);
        EXPECT_EQ(floats->subtype, kMediaSubtypeIeeeFloat);
        EXPECT_EQ(floats->cbFormat, 18u);
        EXPECT_EQ(floats.wave().wFormatTag, 3);
        EXPECT_EQ(floats.wave().nChannels, channels);
        // At the full rate: 16-bit, then floats; mono, then stereo for mono.
        struct Full {
            bool floats;
            uint16_t channels;
        };
        // The order expected from index 2 on. With the two types before them a mono input has six
        // offers and a stereo input four.
        const std::vector<Full> full =
            channels == 1 ? std::vector<Full>{{false, 1}, {false, 2}, {true, 1}, {true, 2}}
                          : std::vector<Full>{{false, 2}, {true, 2}};
        for (size_t i = 0; i < full.size(); ++i) {
            MediaType type;
            ASSERT_EQ(object->GetOutputType(0, static_cast<DWORD>(2 + i), type.get()), S_OK);
            EXPECT_EQ(type->cbFormat, 18u);
            EXPECT_EQ(type->subtype, full[i].floats ? kMediaSubtypeIeeeFloat : MEDIASUBTYPE_PCM);
            EXPECT_EQ(type.wave().nChannels, full[i].channels);
            EXPECT_EQ(type.wave().nSamplesPerSec, 96000u);
            // 2048 samples of 4 or 2 bytes for each channel: 4096 bytes for 16-bit mono and 16384
            // for float stereo.
            EXPECT_EQ(type->lSampleSize, (full[i].floats ? 8192u : 4096u) * full[i].channels);
            // Test-only, so the object still has no output type when the next offer is read.
            EXPECT_EQ(object->SetOutputType(0, type.get(), DMO_SET_TYPEF_TEST_ONLY), S_OK);
        }
        MediaType last;
        EXPECT_EQ(object->GetOutputType(0, static_cast<DWORD>(2 + full.size()), last.get()),
                  DMO_E_NO_MORE_ITEMS);
    }
    // Above 48000 Hz SBR does not apply: the core's types alone.
    {
        Ref<IMediaObject> object = create_object();
        MediaType input;
        // 64000 Hz is the next AAC rate above the limit. The first two offers remain, and index 2
        // is already past the end.
        make_input_type(&input, 64000, 2);
        ASSERT_EQ(object->SetInputType(0, input.get(), 0), S_OK);
        MediaType third;
        EXPECT_EQ(object->GetOutputType(0, 2, third.get()), DMO_E_NO_MORE_ITEMS);
        MediaType full;
        // Twice the input's rate, which would be taken as the full rate at 48000 Hz and below.
        make_output_type(&full, 128000, 2);
        EXPECT_EQ(object->SetOutputType(0, full.get(), 0), DMO_E_INVALIDTYPE);
    }
    Ref<IMediaObject> object = create_object();
    MediaType six;
    make_input_type(&six, 48000, 6);
    ASSERT_EQ(object->SetInputType(0, six.get(), 0), S_OK);
    MediaType stereo;
    make_output_type(&stereo, 48000, 2);
    // From here on the stereo type stays in force while the input types change beneath it.
    ASSERT_EQ(object->SetOutputType(0, stereo.get(), 0), S_OK);
    const struct {
        uint32_t rate;
        uint16_t channels;
        HRESULT expected;
    } inputs[] = {{48000, 2, S_OK}, {48000, 8, S_OK}, {44100, 8, DMO_E_INVALIDTYPE}};
    // The rows share one object and run in order: 2 and then 8 channels at 48000 Hz replace the
    // 6-channel input under the same output type. The last row has the channels just accepted and
    // differs in its rate alone.
    for (const auto& c : inputs) {
        MediaType input;
        make_input_type(&input, c.rate, c.channels);
        EXPECT_EQ(object->SetInputType(0, input.get(), 0), c.expected) << c.channels;
    }
}

}  // namespace
