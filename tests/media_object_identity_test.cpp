// The media object as a COM object: interfaces, identity, aggregation,
// lifetime, Reset and Clone.
#include <gtest/gtest.h>

#include <string>

#include "media_object/module_lock.h"
#include "platform/com_runtime.h"
#include "tests/media_object_fixture.h"

namespace vellaac {
namespace {

using namespace vellaac::test;

// Creates media objects, queries and releases their interfaces, and judges the result by return
// codes, pointer comparisons and reference counts. Two kinds of counter carry the evidence:
// extra_refs on test buffers and unknowns, and the process-wide module_lock_count, which tests
// compare with a value read at the start. Where a test decodes, the order is types first, then
// ProcessInput or decode_units, and the samples are compared with reference PCM. Outer plays the
// controlling object for the aggregation test, so that the direction of AddRef, Release and
// QueryInterface calls can be seen in its own count.
const std::string kData = VELLAAC_TEST_DATA;

// The reference QueryInterface adds is given back at once, so the returned pointer is borrowed: it
// is good for comparing while the caller keeps the object alive. A failed query yields null, which
// no comparison with a live object accepts.
IUnknown* identity(IUnknown* object) {
    IUnknown* unknown = nullptr;
    if (object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)) != S_OK) {
        return nullptr;
    }
    unknown->Release();
    return unknown;
}

TEST(MediaObjectIdentity, CreationArguments) {
    EXPECT_EQ(create_media_object(nullptr, IID_IMediaObject, nullptr), E_POINTER);
    // A non-null start value shows that the failing call itself writes null; the same trick is
    // used for the aggregation case below.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(create_media_object(nullptr, IID_IClassFactory, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    TestUnknown outer;
    object = reinterpret_cast<void*>(1);
    // COM lets an aggregate be created through IID_IUnknown alone, because the outer object needs
    // the inner's own unknown. The refusal must also leave no reference on the outer object.
    EXPECT_EQ(create_media_object(&outer, IID_IMediaObject, &object), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(outer.extra_refs(), 0);
}

TEST(MediaObjectIdentity, InterfacesShareOneIdentity) {
    Ref<IMediaObject> object = create_object();
    ASSERT_TRUE(object);
    IUnknown* self = identity(object.get());
    EXPECT_EQ(self, static_cast<IUnknown*>(object.get()));

    Ref<IMediaObjectInPlace> in_place =
        query<IMediaObjectInPlace>(object.get(), IID_IMediaObjectInPlace);
    Ref<IAacDecoderReset> reset = query<IAacDecoderReset>(object.get(), IID_IAacDecoderReset);
    // The pointer is typed IUnknown because the test compares its identity and calls no
    // marshalling method.
    Ref<IUnknown> marshal = query<IUnknown>(object.get(), IID_IMarshal);
    ASSERT_TRUE(in_place);
    ASSERT_TRUE(reset);
    ASSERT_TRUE(marshal);
    // COM compares objects by their IUnknown pointer, so a query for it through a secondary
    // interface has to give exactly the pointer the main interface gives.
    EXPECT_EQ(identity(in_place.get()), self);
    EXPECT_EQ(identity(reset.get()), self);
    EXPECT_EQ(identity(marshal.get()), self);
    Ref<IMediaObject> back = query<IMediaObject>(reset.get(), IID_IMediaObject);
    EXPECT_EQ(back.get(), object.get());

    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(object->QueryInterface(IID_IMediaBuffer, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(object->QueryInterface(IID_IMediaObject, nullptr), E_POINTER);

    // All interfaces count on one count.
    const ULONG before = object->AddRef();
    // With before = n, the calls give n + 1, n and n - 1. The one extra AddRef above is thereby
    // paid back, through a different interface than the one that took it, and the Ref holders
    // still balance.
    EXPECT_EQ(in_place->AddRef(), before + 1);
    EXPECT_EQ(reset->Release(), before);
    EXPECT_EQ(object->Release(), before - 1);
}

TEST(MediaObjectIdentity, EveryLiveObjectHoldsTheModule) {
    const LONG before = module_lock_count();
    {
        Ref<IMediaObject> a = create_object();
        Ref<IMediaObject> b = create_object();
        EXPECT_EQ(module_lock_count(), before + 2);
        // A further interface of a is not a further object, so it adds nothing to the module
        // count; of the three locks expected below, the third is the clone's.
        Ref<IMediaObjectInPlace> in_place =
            query<IMediaObjectInPlace>(a.get(), IID_IMediaObjectInPlace);
        Ref<IMediaObjectInPlace> clone;
        ASSERT_EQ(in_place->Clone(clone.out()), S_OK);
        EXPECT_EQ(module_lock_count(), before + 3);
    }
    EXPECT_EQ(module_lock_count(), before);
}

// The last Release gives back every reference the object took: the held
// input buffer, the references in its media types and the module lock.
TEST(MediaObjectIdentity, DestructionReleasesEveryReference) {
    const StreamFrames stream = load_frames(kData + "/tones8s.aac");
    ASSERT_FALSE(stream.frames.empty());
    const LONG before = module_lock_count();
    // Runs with 0, 1 and 2 resets between the decoding and the teardown, so a reference lost or
    // taken twice by Reset would show in the counts.
    for (int resets = 0; resets < 3; ++resets) {
        // The counted helpers live outside the inner scope: they must outlive the object so that
        // their counts can be read after its last Release.
        TestUnknown in_unk;
        TestUnknown out_unk;
        TestBuffer held(stream.frames[1]);
        {
            Ref<IMediaObject> object = create_object();
            MediaType input;
            make_input_type(&input, stream.rate, stream.channels);
            // The pointer is lent for the length of the call. The object takes its own reference
            // when it accepts the type, and the local type then drops the pointer without a
            // Release, since no reference was taken for it.
            input->pUnk = &in_unk;
            ASSERT_EQ(object->SetInputType(0, input.get(), 0), S_OK);
            input->pUnk = nullptr;
            MediaType output;
            make_output_type(&output, stream.rate, stream.channels);
            output->pUnk = &out_unk;
            ASSERT_EQ(object->SetOutputType(0, output.get(), 0), S_OK);
            output->pUnk = nullptr;
            // 2048 samples are one frame of 1024 for each of two channels. Decoding first means
            // the teardown also covers an object whose decoder has been used.
            EXPECT_EQ(decode_units(object.get(), {stream.frames[0]}).size(), 2048u);
            Ref<IAacDecoderReset> reset =
                query<IAacDecoderReset>(object.get(), IID_IAacDecoderReset);
            for (int i = 0; i < resets; ++i) ASSERT_EQ(reset->Reset(), S_OK);
            // This input is never followed by ProcessOutput, so the object still holds it when the
            // scope ends. That it is accepted without setting types again shows that the resets
            // kept them.
            ASSERT_EQ(object->ProcessInput(0, &held, 0, 0, 0), S_OK);
            EXPECT_EQ(held.extra_refs(), 1);
            EXPECT_EQ(in_unk.extra_refs(), 1);
            EXPECT_EQ(out_unk.extra_refs(), 1);
        }
        EXPECT_EQ(held.extra_refs(), 0);
        EXPECT_EQ(in_unk.extra_refs(), 0);
        EXPECT_EQ(out_unk.extra_refs(), 0);
        EXPECT_EQ(module_lock_count(), before);
    }
}

// An outer object that aggregates the media object, the way COM aggregation
// is used: it answers IUnknown itself and delegates the media object's
// interfaces to the inner unknown.
class Outer final : public IUnknown {
  public:
    // Passing this as the outer object makes the new object an aggregate. The unknown stored in
    // inner is the owning reference, which the test has to release itself.
    HRESULT create() {
        return create_media_object(this, IID_IUnknown, reinterpret_cast<void**>(&inner));
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        ++queries;
        if (object == nullptr) return E_POINTER;
        // Answering IUnknown here, and not through inner, is what gives the whole aggregate a
        // single identity.
        if (riid == IID_IUnknown) {
            *object = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        // The inner unknown hands out an interface whose reference is counted on this object, so
        // nothing is added here. With delegate off, the query ends in E_NOINTERFACE.
        if (delegate && inner != nullptr) return inner->QueryInterface(riid, object);
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    // Reaching zero destroys nothing, because the object lives on the test's stack; refs starts at
    // 1 for that owner.
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }

    IUnknown* inner = nullptr;
    bool delegate = true;
    int refs = 1;
    int queries = 0;
};

TEST(MediaObjectIdentity, Aggregation) {
    const LONG before = module_lock_count();
    Outer outer;
    ASSERT_EQ(outer.create(), S_OK);
    ASSERT_NE(outer.inner, nullptr);
    // The aggregate keeps a bare pointer to its outer object. A counted one would form a cycle,
    // with each side keeping the other alive.
    EXPECT_EQ(outer.refs, 1);
    EXPECT_EQ(module_lock_count(), before + 1);

    // The inner unknown is the aggregate's own.
    IUnknown* inner_self = nullptr;
    ASSERT_EQ(outer.inner->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&inner_self)),
              S_OK);
    EXPECT_EQ(inner_self, outer.inner);
    inner_self->Release();

    IMediaObject* object = nullptr;
    ASSERT_EQ(outer.QueryInterface(IID_IMediaObject, reinterpret_cast<void**>(&object)), S_OK);
    EXPECT_EQ(outer.refs, 2);
    // The interfaces count on the outer object and report its identity.
    object->AddRef();
    EXPECT_EQ(outer.refs, 3);
    object->Release();
    // The query travels from the inner interface to Outer::QueryInterface, which answers with
    // itself. The reference it adds is released inside identity, so refs stays at 2.
    EXPECT_EQ(identity(object), static_cast<IUnknown*>(&outer));
    IUnknown* marshal = nullptr;
    ASSERT_EQ(object->QueryInterface(IID_IMarshal, reinterpret_cast<void**>(&marshal)), S_OK);
    // Three references: the stack owner's, the one behind object and the one behind marshal.
    EXPECT_EQ(outer.refs, 3);
    EXPECT_EQ(identity(marshal), static_cast<IUnknown*>(&outer));
    marshal->Release();

    // When the outer object does not answer, the inner interfaces still find
    // the media object's own.
    outer.delegate = false;
    IAacDecoderReset* reset = nullptr;
    ASSERT_EQ(object->QueryInterface(IID_IAacDecoderReset, reinterpret_cast<void**>(&reset)), S_OK);
    EXPECT_EQ(reset->Reset(), S_OK);
    reset->Release();
    outer.delegate = true;

    ASSERT_EQ(set_types(object, 44100, 2), S_OK);
    // Interfaces go before the inner unknown, since their Release calls land on the outer object.
    // What remains is the inner's own single count, and its Release returns 0 and frees the module
    // lock.
    object->Release();
    EXPECT_EQ(outer.refs, 1);
    EXPECT_EQ(outer.inner->Release(), 0u);
    EXPECT_EQ(module_lock_count(), before);
}

TEST(MediaObjectIdentity, ResetKeepsTypesAndHeldBufferButForgetsTheFormat) {
    const StreamFrames stream = load_frames(kData + "/sweep_noise44s.aac");
    Ref<IMediaObject> object = create_object();
    ASSERT_EQ(set_types(object.get(), stream.rate, stream.channels), S_OK);
    TestBuffer held(stream.frames[0]);
    ASSERT_EQ(object->ProcessInput(0, &held, DMO_INPUT_DATA_BUFFERF_TIME, 5, 0), S_OK);

    Ref<IAacDecoderReset> reset = query<IAacDecoderReset>(object.get(), IID_IAacDecoderReset);
    ASSERT_EQ(reset->Reset(), S_OK);
    EXPECT_EQ(held.extra_refs(), 1);
    MediaType input, output, offered;
    EXPECT_EQ(object->GetInputCurrentType(0, input.get()), S_OK);
    EXPECT_EQ(object->GetOutputCurrentType(0, output.get()), S_OK);
    // The current types can still be read, yet the offered output type shows 0 channels at 0 Hz:
    // Reset clears the format behind the offer, not the types themselves.
    ASSERT_EQ(object->GetOutputType(0, 0, offered.get()), S_OK);
    EXPECT_EQ(offered.wave().nChannels, 0);
    EXPECT_EQ(offered.wave().nSamplesPerSec, 0u);

    // The held frame is decoded by the fresh decoder.
    ASSERT_EQ(set_types(object.get(), stream.rate, stream.channels), S_OK);
    // One frame of 16-bit stereo: 1024 samples * 2 channels * 2 bytes = 4096 bytes, or the first
    // 2048 samples of the reference.
    TestBuffer out(4096);
    DMO_OUTPUT_DATA_BUFFER record{&out, 0, 0, 0};
    DWORD status = 0;
    ASSERT_EQ(object->ProcessOutput(0, 1, &record, &status), S_OK);
    const std::vector<int16_t> reference = read_pcm(kData + "/sweep_noise44s.ref.s16");
    EXPECT_EQ(first_mismatch(out.samples(),
                             std::vector<int16_t>(reference.begin(), reference.begin() + 2048)),
              -1);
}

// After a Reset the stream decodes as from a fresh object: overlap buffers
// are empty again.
TEST(MediaObjectIdentity, ResetStartsTheDecoderAfresh) {
    const StreamFrames stream = load_frames(kData + "/buzz16m.aac");
    const std::vector<int16_t> reference = read_pcm(kData + "/buzz16m.ref.s16");
    Ref<IMediaObject> object = create_object();
    Ref<IAacDecoderReset> reset = query<IAacDecoderReset>(object.get(), IID_IAacDecoderReset);
    for (int round = 0; round < 2; ++round) {
        // Round 0 resets an object that has decoded nothing, round 1 one that has run through the
        // whole stream. AAC adds the tail of one frame to the head of the next, so a tail left
        // over from round 0 would spoil the first frame of round 1.
        ASSERT_EQ(reset->Reset(), S_OK);
        ASSERT_EQ(set_types(object.get(), stream.rate, stream.channels), S_OK);
        EXPECT_EQ(first_mismatch(decode_units(object.get(), stream.frames), reference), -1);
    }
}

TEST(MediaObjectIdentity, CloneCopiesTheTypesOnly) {
    const StreamFrames stream = load_frames(kData + "/chord48m_fast.aac");
    const std::vector<int16_t> reference = read_pcm(kData + "/chord48m_fast.ref.s16");
    Ref<IMediaObject> object = create_object();
    Ref<IMediaObjectInPlace> in_place =
        query<IMediaObjectInPlace>(object.get(), IID_IMediaObjectInPlace);
    EXPECT_EQ(in_place->Clone(nullptr), E_POINTER);

    // Without types, the clone has none.
    Ref<IMediaObjectInPlace> bare;
    ASSERT_EQ(in_place->Clone(bare.out()), S_OK);
    Ref<IMediaObject> bare_object = query<IMediaObject>(bare.get(), IID_IMediaObject);
    MediaType none;
    EXPECT_EQ(bare_object->GetInputCurrentType(0, none.get()), DMO_E_TYPE_NOT_SET);
    EXPECT_EQ(bare_object->GetOutputCurrentType(0, none.get()), DMO_E_TYPE_NOT_SET);

    ASSERT_EQ(set_types(object.get(), stream.rate, stream.channels), S_OK);
    TestBuffer held(stream.frames[0]);
    // The original is made to hold a buffer before it is cloned, so that the checks below can tell
    // copied types from copied stream state.
    ASSERT_EQ(object->ProcessInput(0, &held, DMO_INPUT_DATA_BUFFERF_TIME, 0, 0), S_OK);
    Ref<IMediaObjectInPlace> copy;
    ASSERT_EQ(in_place->Clone(copy.out()), S_OK);
    Ref<IMediaObject> clone = query<IMediaObject>(copy.get(), IID_IMediaObject);
    ASSERT_TRUE(clone);
    EXPECT_NE(clone.get(), object.get());
    EXPECT_EQ(held.extra_refs(), 1);  // not shared with the clone
    void* marshal = nullptr;
    // An object from create_object answers this query, as the identity test shows; a clone does
    // not.
    EXPECT_EQ(clone->QueryInterface(IID_IMarshal, &marshal), E_NOINTERFACE);

    MediaType a, b;
    ASSERT_EQ(object->GetOutputType(0, 0, a.get()), S_OK);
    ASSERT_EQ(clone->GetOutputType(0, 0, b.get()), S_OK);
    EXPECT_EQ(a->cbFormat, b->cbFormat);
    EXPECT_EQ(std::memcmp(a->pbFormat, b->pbFormat, a->cbFormat), 0);
    EXPECT_EQ(a->lSampleSize, b->lSampleSize);
    DWORD status = 0;
    ASSERT_EQ(clone->GetInputStatus(0, &status), S_OK);
    // The clone is ready for input although the original is still holding its buffer.
    EXPECT_EQ(status, static_cast<DWORD>(DMO_INPUT_STATUSF_ACCEPT_DATA));

    // The clone decodes with a fresh decoder.
    EXPECT_EQ(first_mismatch(decode_units(clone.get(), stream.frames), reference), -1);
    // Both references to the original must go before it is destroyed. The clone is still alive
    // here, so a count of 0 also proves that it never took the held buffer.
    in_place.reset();
    object.reset();
    EXPECT_EQ(held.extra_refs(), 0);
}

#if !defined(_WIN32)
// Built off Windows only, where the marshaler function comes from the project's platform layer and
// not from the system.
TEST(MediaObjectIdentity, FreeThreadedMarshalerStandIn) {
    TestUnknown outer;
    IUnknown* marshaler = nullptr;
    ASSERT_EQ(CoCreateFreeThreadedMarshaler(&outer, &marshaler), S_OK);
    // Like any aggregate, the marshaler must not count its outer object, or neither could ever be
    // freed.
    EXPECT_EQ(outer.extra_refs(), 0);
    IMarshal* marshal = nullptr;
    ASSERT_EQ(marshaler->QueryInterface(IID_IMarshal, reinterpret_cast<void**>(&marshal)), S_OK);
    // The marshal interface belongs to the outer object's identity.
    EXPECT_EQ(outer.extra_refs(), 1);
    DWORD size = 0;
    EXPECT_EQ(marshal->GetMarshalSizeMax(IID_IMediaObject, nullptr, 0, nullptr, 0, &size),
              E_NOTIMPL);
    marshal->Release();
    EXPECT_EQ(outer.extra_refs(), 0);
    // The marshaler's own unknown has a count separate from the outer object's, so this one
    // Release ends it.
    EXPECT_EQ(marshaler->Release(), 0u);
    EXPECT_EQ(CoCreateFreeThreadedMarshaler(&outer, nullptr), E_POINTER);
}
#endif

}  // namespace
}  // namespace vellaac
