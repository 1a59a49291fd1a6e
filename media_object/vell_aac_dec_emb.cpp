// Identity, lifetime, Reset and Clone of the media object.
#include "media_object/vell_aac_dec_emb.h"

#include <new>

#include "decoder/aac_decoder.h"
#include "media_object/module_lock.h"
#include "media_object/object_factory.h"
#include "media_object/object_lock.h"
#include "platform/com_runtime.h"

namespace vellaac {

// Creates, hands out and tears down the COM object around the AAC decoder, and returns its decoder
// to a starting state. A new object has a count of 0: construct resets it, create adds the
// marshaler, and the query for the requested interface takes the first reference. A failure after
// construction raises the count and releases it, so that destroy runs. The public IUnknown methods
// go to the outer object when there is one, while inner_ and the internal_ methods work on the
// object's own count. Clone starts from the same construct and copies the media types across.
HRESULT create_media_object(IUnknown* outer, REFIID riid, void** object) {
    return CVellAacDecEmb::create(outer, riid, object);
}

CVellAacDecEmb::CVellAacDecEmb(IUnknown* outer) : inner_(this), outer_(outer) {
    InitializeCriticalSection(&lock_);
}

// The object comes back with a count of 0, so the caller must either take a reference or raise and
// release the count to get rid of it.
CVellAacDecEmb* CVellAacDecEmb::construct(IUnknown* outer) {
    CVellAacDecEmb* object = new (std::nothrow) CVellAacDecEmb(outer);
    if (object == nullptr) return nullptr;
    object->Reset();
    // Taken before the readiness check, because the destroy a failed check leads to gives it back
    // through module_unlock.
    module_lock();
    if (!aac_decoder_ready(&object->decoder_)) {
        // Destruction expects a count to bring down.
        object->internal_add_ref();
        object->internal_release();
        return nullptr;
    }
    return object;
}

HRESULT CVellAacDecEmb::create_marshaler() {
    // The marshaler may take and drop references on its controlling unknown
    // while it is built; the raised count keeps that from destroying us.
    internal_add_ref();
    const HRESULT hr = CoCreateFreeThreadedMarshaler(controlling_unknown(), &marshaler_);
    // A plain decrement, not internal_release: the count goes from 1 back to 0 here, and
    // internal_release would destroy the object still being built.
    InterlockedDecrement(&ref_count_);
    return hr;
}

HRESULT CVellAacDecEmb::create(IUnknown* outer, REFIID riid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    // An outer object has to ask for IUnknown, since only that query yields the unknown that does
    // not delegate back to it.
    if (outer != nullptr && riid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
    CVellAacDecEmb* instance = construct(outer);
    if (instance == nullptr) return E_OUTOFMEMORY;
    HRESULT hr = instance->create_marshaler();
    if (hr == S_OK) {
        // The aggregated form hands out the aggregate's own unknown.
        hr = outer != nullptr ? instance->inner_.QueryInterface(riid, object)
                              : instance->internal_query_interface(riid, object);
    } else if (SUCCEEDED(hr)) {
        // A success code other than S_OK becomes a failure, or the caller would see success with a
        // null *object.
        hr = E_FAIL;
    }
    // After a failure no reference has been handed out: 0 goes to 1 and back to 0, which runs
    // destroy.
    if (FAILED(hr)) {
        instance->internal_add_ref();
        instance->internal_release();
    }
    return hr;
}

void CVellAacDecEmb::destroy() {
    // References taken and dropped from here on must not come back to 0.
    ref_count_ = 1;
    FreeStreamingResources();
    if (marshaler_ != nullptr) {
        marshaler_->Release();
        marshaler_ = nullptr;
    }
    module_unlock();
    if (decoder_set_up_) {
        aac_decoder_free(&decoder_);
        decoder_set_up_ = false;
    }
    release_held();
    for (StreamSlot& slot : slots_) {
        if (slot.type_set) MoFreeMediaType(&slot.current_type);
        slot.type_set = false;
    }
    // Deleted only after FreeStreamingResources, which takes this lock as the IMediaObject methods
    // do.
    DeleteCriticalSection(&lock_);
    delete this;
}

HRESULT CVellAacDecEmb::internal_query_interface(REFIID riid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    // COM compares objects by their IUnknown pointer, so this answer has to be the same on each
    // query. An aggregated object gives inner_, whose count is its own.
    if (riid == IID_IUnknown) {
        *object = outer_ != nullptr ? static_cast<IUnknown*>(&inner_) : primary();
    } else if (riid == IID_IMediaObject) {
        *object = static_cast<IMediaObject*>(this);
    } else if (riid == IID_IMediaObjectInPlace) {
        *object = static_cast<IMediaObjectInPlace*>(this);
    } else if (riid == IID_IAacDecoderReset) {
        *object = static_cast<IAacDecoderReset*>(this);
    } else if (riid == IID_IAacDecoderStatus || riid == IID_IAacDecoderStatus2) {
        *object = static_cast<IAacDecoderStatus2*>(this);
    } else if (riid == IID_IAacDecoderErrorHandling) {
        *object = static_cast<IAacDecoderErrorHandling*>(this);
    } else if (riid == IID_IAacDecoderLayout) {
        *object = static_cast<IAacDecoderLayout*>(this);
    } else if (riid == IID_IMarshal) {
        // Returns without the AddRef below, as the marshaler's QueryInterface has already taken
        // the reference.
        return marshaler_ != nullptr ? marshaler_->QueryInterface(riid, object) : E_NOINTERFACE;
    } else {
        return E_NOINTERFACE;
    }
    // Called through the pointer handed out: inner_ raises the object's own count, while the other
    // interfaces raise the outer object's when aggregated.
    static_cast<IUnknown*>(*object)->AddRef();
    return S_OK;
}

ULONG CVellAacDecEmb::internal_add_ref() {
    return static_cast<ULONG>(InterlockedIncrement(&ref_count_));
}

ULONG CVellAacDecEmb::internal_release() {
    // Kept in a local because destroy deletes the object, after which no member may be read.
    const LONG count = InterlockedDecrement(&ref_count_);
    if (count == 0) destroy();
    return static_cast<ULONG>(count);
}

HRESULT CVellAacDecEmb::QueryInterface(REFIID riid, void** object) {
    if (outer_ == nullptr) return internal_query_interface(riid, object);
    if (object == nullptr) return E_POINTER;
    const HRESULT hr = outer_->QueryInterface(riid, object);
    if (SUCCEEDED(hr) || outer_ == primary()) return hr;
    return internal_query_interface(riid, object);
}

ULONG CVellAacDecEmb::AddRef() {
    return outer_ != nullptr ? outer_->AddRef() : internal_add_ref();
}

ULONG CVellAacDecEmb::Release() {
    return outer_ != nullptr ? outer_->Release() : internal_release();
}

HRESULT CVellAacDecEmb::InnerUnknown::QueryInterface(REFIID riid, void** object) {
    return owner_->internal_query_interface(riid, object);
}

ULONG CVellAacDecEmb::InnerUnknown::AddRef() {
    return owner_->internal_add_ref();
}

ULONG CVellAacDecEmb::InnerUnknown::Release() {
    return owner_->internal_release();
}

HRESULT CVellAacDecEmb::Reset() {
    ObjectLock lock(&lock_);
    streaming_started_ = false;
    adts_seen_ = false;
    last_was_adts_ = false;
    start_latm();
    // Only input_format_ is cleared; stream_format_ keeps the set type, and the calls below
    // configure the new decoder from it.
    input_format_ = InputFormat{};
    if (decoder_set_up_) aac_decoder_free(&decoder_);
    // Opened for every channel an input type may have, whatever the type
    // set: a stream whose channels change is mixed into its first layout.
    aac_decoder_open(&decoder_, DecoderLimits{kMaxTypeChannels, 0});
    decoder_set_up_ = true;
    // The set input type stays, and its rate and layout with it.
    rate_selected_ = aac_decoder_select_rate(&decoder_, stream_format_.sf_index);
    configure_decoder();
    // A held unit decoded by the old decoder is decoded again by the new one.
    held_decoded_ = false;
    samples_layout_ = SpeakerLayout{0, 0};
    frames_decoded_ = 0;
    frames_not_decoded_ = 0;
    frames_concealed_ = 0;
    // construct ignores this result and asks aac_decoder_ready itself.
    return aac_decoder_ready(&decoder_) ? S_OK : E_OUTOFMEMORY;
}

void CVellAacDecEmb::configure_decoder() {
    aac_decoder_set_channel_configuration(&decoder_, stream_format_.channel_configuration);
    // Configuration 0 leaves the speakers to a program config, so one is passed on only then, and
    // only if the format placed its channels. The default of -1 goes through without one.
    if (stream_format_.channel_configuration == 0 && stream_format_.placed) {
        aac_decoder_set_program_config(&decoder_, stream_format_.program);
    }
}

HRESULT CVellAacDecEmb::Clone(IMediaObjectInPlace** result) {
    if (result == nullptr) return E_POINTER;
    // The clone stands alone even if this object is aggregated. It gets no marshaler, so a query
    // for IMarshal on it gives E_NOINTERFACE.
    CVellAacDecEmb* instance = construct(nullptr);
    if (instance == nullptr) return E_OUTOFMEMORY;
    IMediaObject* clone = nullptr;
    // Takes the clone's first reference; from here on clone->Release is what ends it.
    HRESULT hr =
        instance->internal_query_interface(IID_IMediaObject, reinterpret_cast<void**>(&clone));
    if (FAILED(hr)) {
        instance->internal_add_ref();
        instance->internal_release();
        return hr;
    }

    DWORD inputs = 0;
    DWORD outputs = 0;
    hr = GetStreamCount(&inputs, &outputs);
    for (DWORD i = 0; SUCCEEDED(hr) && i < inputs; ++i) {
        DMO_MEDIA_TYPE type{};
        hr = GetInputCurrentType(i, &type);
        // A type not set is no error: the clone's stream is left unset too.
        if (hr == DMO_E_TYPE_NOT_SET) {
            hr = S_OK;
            continue;
        }
        if (FAILED(hr)) break;
        hr = clone->SetInputType(i, &type, 0);
        // The type filled in above is this function's own copy, freed whether or not the clone
        // accepted it.
        MoFreeMediaType(&type);
    }
    // Outputs follow inputs because an output type is judged against the input format.
    for (DWORD i = 0; SUCCEEDED(hr) && i < outputs; ++i) {
        DMO_MEDIA_TYPE type{};
        hr = GetOutputCurrentType(i, &type);
        if (hr == DMO_E_TYPE_NOT_SET) {
            hr = S_OK;
            continue;
        }
        if (FAILED(hr)) break;
        hr = clone->SetOutputType(i, &type, 0);
        MoFreeMediaType(&type);
    }
    IMediaObjectInPlace* in_place = nullptr;
    if (SUCCEEDED(hr)) {
        hr = clone->QueryInterface(IID_IMediaObjectInPlace, reinterpret_cast<void**>(&in_place));
    }
    // On success the count goes from 2 to 1, held by in_place; on failure it goes from 1 to 0 and
    // the clone is destroyed.
    clone->Release();
    if (SUCCEEDED(hr)) *result = in_place;
    return hr;
}

}  // namespace vellaac
