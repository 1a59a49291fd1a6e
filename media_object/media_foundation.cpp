// The media object's Media Foundation transform face.
#include "media_object/media_foundation.h"

#include <cstring>
#include <iterator>

#include "media_object/media_object.h"
#include "media_object/mf_calls.h"
#include "media_object/object_lock.h"
#include "media_object/vell_aac_dec_emb.h"
#include "media_object/wave_format.h"

namespace vellaac {

namespace {

// Values for wFormatTag. The two AAC tags differ in what follows the WAVEFORMATEX: input_to_dmo
// adds no extra bytes for ADTS, and the HEAACWAVEINFO tail for 0x1610.
constexpr uint16_t kWaveFormatPcm = 1;
constexpr uint16_t kWaveFormatAdts = 0x1600;
constexpr uint16_t kWaveFormatHeAac = 0x1610;
// "No audio profile specified".
constexpr UINT32 kProfileNotGiven = 0xFE;
// Samples per channel in one AAC frame. set_type doubles it when the object puts out the full rate
// of an SBR stream.
constexpr uint32_t kFrameSamples = 1024;
// Media Foundation counts time in units of 100 ns, so one second is 10,000,000 of them. As a
// LONGLONG it also makes the duration arithmetic in ProcessOutput 64-bit.
constexpr LONGLONG kTicksPerSecond = 10000000;

// The input types offered, in order: MFAudioFormat_AAC of each payload
// type, then MFAudioFormat_ADTS.
struct InputTypeEntry {
    const GUID* subtype;
    // When false, GetInputAvailableType leaves MF_MT_AAC_PAYLOAD_TYPE off the offered type and
    // payload_type is not read.
    bool has_payload_type;
    UINT32 payload_type;
};
// The position in this table is the index a caller passes to GetInputAvailableType, so reordering
// the rows changes the order in which types are offered.
const InputTypeEntry kInputTypes[] = {
    {&MFAudioFormat_AAC, true, kPayloadRaw},
    {&MFAudioFormat_AAC, true, kPayloadAdts},
    {&MFAudioFormat_AAC, true, kPayloadLoas},
    {&MFAudioFormat_ADTS, false, 0},
};

// A DMO_MEDIA_TYPE freed on every return path.
class DmoType {
  public:
    DmoType() = default;
    // A copy would share pbFormat, and both destructors would then free the same block.
    DmoType(const DmoType&) = delete;
    DmoType& operator=(const DmoType&) = delete;
    ~DmoType() { MoFreeMediaType(&type_); }
    DMO_MEDIA_TYPE* get() { return &type_; }

  private:
    // Must start zeroed: a conversion can fail before anything is allocated, and the destructor
    // still passes this to MoFreeMediaType, which frees nothing when the format size and pointers
    // are zero.
    DMO_MEDIA_TYPE type_{};
};

// Holds one reference.
template <typename T>
class Held {
  public:
    Held() = default;
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() {
        if (p_ != nullptr) p_->Release();
    }
    // For calls that return a new reference through a pointer. Use it only while nothing is held,
    // since the old pointer would be overwritten without a Release.
    T** out() { return &p_; }
    T* get() const { return p_; }
    // Hands the reference over to the caller. The destructor then finds null and releases nothing,
    // which is how a finished type leaves a method while the early returns still clean up.
    T* detach() {
        T* p = p_;
        p_ = nullptr;
        return p;
    }

  private:
    T* p_ = nullptr;
};

// The fallback is used both when the item is absent and when it is stored as something other than
// a UINT32, because GetUINT32 fails in either case.
UINT32 uint32_or(IMFAttributes* attributes, REFGUID key, UINT32 fallback) {
    UINT32 value = 0;
    return attributes->GetUINT32(key, &value) == S_OK ? value : fallback;
}

// Tells an item stated as 0 from one that is absent, which uint32_or with a fallback of 0 cannot
// do.
bool has_item(IMFAttributes* attributes, REFGUID key) {
    UINT32 value = 0;
    return attributes->GetUINT32(key, &value) == S_OK;
}

// Requires the major type to be audio before it reads the subtype. An absent item and a wrong
// major type give the same error.
HRESULT audio_subtype(IMFMediaType* type, GUID* subtype) {
    GUID major{};
    if (type->GetGUID(MF_MT_MAJOR_TYPE, &major) != S_OK || major != MFMediaType_Audio ||
        type->GetGUID(MF_MT_SUBTYPE, subtype) != S_OK) {
        return MF_E_INVALIDMEDIATYPE;
    }
    return S_OK;
}

// A format block of a WAVEFORMATEX and extra bytes after it (cbSize).
HRESULT init_wave_type(DMO_MEDIA_TYPE* out, const WAVEFORMATEX& wave, uint32_t extra) {
    // Allocates the format block inside out. The caller owns it from here on; set_type passes a
    // DmoType, which frees it on every path.
    const HRESULT hr = MoInitMediaType(out, static_cast<DWORD>(sizeof(WAVEFORMATEX) + extra));
    if (FAILED(hr)) return hr;
    out->majortype = MEDIATYPE_Audio;
    out->formattype = FORMAT_WaveFormatEx;
    // The extra bytes start as zero, so a caller that fills only part of the tail leaves the rest
    // defined.
    std::memset(out->pbFormat, 0, out->cbFormat);
    WAVEFORMATEX header = wave;
    // cbSize is 16 bits wide, so extra must not exceed 0xFFFF. input_to_dmo checks the user data's
    // size for this before it calls.
    header.cbSize = static_cast<WORD>(extra);
    std::memcpy(out->pbFormat, &header, sizeof header);
    return S_OK;
}

// The WAVEFORMATEX of a type's audio attributes (0 for those it lacks);
// false when one does not fit its 16-bit field, which a type of that many
// channels or bits would not describe.
bool wave_of(IMFMediaType* type, uint16_t tag, WAVEFORMATEX* wave) {
    const UINT32 channels = uint32_or(type, MF_MT_AUDIO_NUM_CHANNELS, 0);
    const UINT32 bits = uint32_or(type, MF_MT_AUDIO_BITS_PER_SAMPLE, 0);
    const UINT32 block_align = uint32_or(type, MF_MT_AUDIO_BLOCK_ALIGNMENT, 0);
    // Without this check the casts below would wrap: 65537 channels would become 1 and pass for
    // mono. The sample rate and byte rate have 32-bit fields and need no check.
    if (channels > 0xFFFF || bits > 0xFFFF || block_align > 0xFFFF) return false;
    *wave = WAVEFORMATEX{};
    wave->wFormatTag = tag;
    wave->nChannels = static_cast<WORD>(channels);
    wave->nSamplesPerSec = uint32_or(type, MF_MT_AUDIO_SAMPLES_PER_SECOND, 0);
    wave->wBitsPerSample = static_cast<WORD>(bits);
    wave->nBlockAlign = static_cast<WORD>(block_align);
    wave->nAvgBytesPerSec = uint32_or(type, MF_MT_AUDIO_AVG_BYTES_PER_SECOND, 0);
    return true;
}

// The DMO input type of an MFAudioFormat_AAC or MFAudioFormat_ADTS type.
HRESULT input_to_dmo(IMFMediaType* type, DMO_MEDIA_TYPE* out) {
    GUID subtype{};
    if (FAILED(audio_subtype(type, &subtype))) return MF_E_INVALIDMEDIATYPE;
    WAVEFORMATEX wave;
    if (subtype == MFAudioFormat_ADTS) {
        if (!wave_of(type, kWaveFormatAdts, &wave)) return MF_E_INVALIDMEDIATYPE;
        const HRESULT hr = init_wave_type(out, wave, 0);
        out->subtype = kMediaSubtypeMpegAdtsAac;
        return hr;
    }
    if (subtype != MFAudioFormat_AAC) return MF_E_INVALIDMEDIATYPE;
    // The HEAACWAVEINFO tail and the AudioSpecificConfig as the user data
    // gives them; without it, the tail of the payload type and profile
    // attributes.
    UINT32 size = 0;
    const bool user_data = type->GetBlobSize(MF_MT_USER_DATA, &size) == S_OK;
    // The lower limit guarantees that the whole fixed tail is there, including the two payload
    // type bytes read below. The upper limit is 65535 - 18 = 65517 bytes, which keeps cbSize
    // within 16 bits and the whole block within 65535 bytes.
    if (user_data && (size < kHeAacInfoBytes || size > 0xFFFF - sizeof(WAVEFORMATEX))) {
        return MF_E_INVALIDMEDIATYPE;
    }
    const uint32_t extra = user_data ? size : kHeAacInfoBytes;
    if (!wave_of(type, kWaveFormatHeAac, &wave)) return MF_E_INVALIDMEDIATYPE;
    HRESULT hr = init_wave_type(out, wave, extra);
    if (FAILED(hr)) return hr;
    out->subtype = kMediaSubtypeMpegHeAac;
    BYTE* tail = out->pbFormat + sizeof(WAVEFORMATEX);
    if (user_data) {
        UINT32 read = 0;
        hr = type->GetBlob(MF_MT_USER_DATA, tail, size, &read);
        // A short read would leave zeros at the end of the tail, which would pass for
        // configuration data, so it is refused as well.
        if (FAILED(hr) || read != size) return MF_E_INVALIDMEDIATYPE;
        // Two statements of the payload type must agree.
        const UINT32 stated = static_cast<UINT32>(tail[0] | (tail[1] << 8));
        // The user data holds the payload type low byte first: the bytes 01 00 give 1. The
        // attribute is compared only when present, since a fallback of 0 would wrongly contradict
        // user data that states another type.
        if (has_item(type, MF_MT_AAC_PAYLOAD_TYPE) &&
            uint32_or(type, MF_MT_AAC_PAYLOAD_TYPE, 0) != stated) {
            return MF_E_INVALIDMEDIATYPE;
        }
        return S_OK;
    }
    const UINT32 payload = uint32_or(type, MF_MT_AAC_PAYLOAD_TYPE, 0);
    // The profile is optional; left out, it is written as 0xFE, that is as the bytes FE 00.
    const UINT32 profile =
        uint32_or(type, MF_MT_AAC_AUDIO_PROFILE_LEVEL_INDICATION, kProfileNotGiven);
    // Both values go into 16-bit fields of the tail, low byte first. A larger one is refused here,
    // not cut down to another valid-looking value.
    if (payload > 0xFFFF || profile > 0xFFFF) return MF_E_INVALIDMEDIATYPE;
    tail[0] = static_cast<BYTE>(payload);
    tail[1] = static_cast<BYTE>(payload >> 8);
    tail[2] = static_cast<BYTE>(profile);
    tail[3] = static_cast<BYTE>(profile >> 8);
    return S_OK;
}

// The DMO output type of an MFAudioFormat_PCM or MFAudioFormat_Float type:
// a WAVEFORMATEXTENSIBLE with the channel mask for more than two channels
// when the type gives one, a WAVEFORMATEX otherwise.
HRESULT output_to_dmo(IMFMediaType* type, DMO_MEDIA_TYPE* out) {
    GUID subtype{};
    if (FAILED(audio_subtype(type, &subtype))) return MF_E_INVALIDMEDIATYPE;
    const bool float_samples = subtype == MFAudioFormat_Float;
    if (!float_samples && subtype != MFAudioFormat_PCM) return MF_E_INVALIDMEDIATYPE;
    WAVEFORMATEX wave;
    if (!wave_of(type, float_samples ? kWaveFormatIeeeFloat : kWaveFormatPcm, &wave)) {
        return MF_E_INVALIDMEDIATYPE;
    }
    // Only an absent item is derived. A block alignment given as 0 stays 0 and goes to the object
    // as stated. For 2 channels of 16 bits the derived value is 2 * 16 / 8 = 4 bytes.
    if (!has_item(type, MF_MT_AUDIO_BLOCK_ALIGNMENT)) {
        wave.nBlockAlign = static_cast<WORD>(wave.nChannels * wave.wBitsPerSample / 8);
    }
    if (!has_item(type, MF_MT_AUDIO_AVG_BYTES_PER_SECOND)) {
        // Depends on the block alignment settled just above: 48000 samples of 4 bytes give 192000
        // bytes a second.
        wave.nAvgBytesPerSec = wave.nSamplesPerSec * wave.nBlockAlign;
    }
    // More than two channels without a mask go on as a plain WAVEFORMATEX, so no speaker layout is
    // made up for them.
    const bool extensible = wave.nChannels > 2 && has_item(type, MF_MT_AUDIO_CHANNEL_MASK);
    // The tag no longer says whether samples are PCM or float. The SubFormat written below carries
    // that instead.
    if (extensible) wave.wFormatTag = kWaveFormatExtensible;
    const HRESULT hr =
        init_wave_type(out, wave, extensible ? kExtensibleBytes - sizeof(WAVEFORMATEX) : 0);
    if (FAILED(hr)) return hr;
    out->subtype = subtype;
    out->bFixedSizeSamples = TRUE;
    // One frame of 1024 samples: 4096 bytes for 16-bit stereo. The size reported to Media
    // Foundation callers is not this one but frame_bytes_, which set_type works out once the
    // object has taken the type.
    out->lSampleSize = wave.nBlockAlign * kFrameSamples;
    if (extensible) {
        // When the type does not say how many bits are valid, the whole container counts as valid,
        // for example 24 of 24.
        const WORD valid = static_cast<WORD>(
            uint32_or(type, MF_MT_AUDIO_VALID_BITS_PER_SAMPLE, wave.wBitsPerSample));
        const DWORD mask = uint32_or(type, MF_MT_AUDIO_CHANNEL_MASK, 0);
        // The fields are copied by offset because pbFormat is a plain byte block with no promise
        // of alignment for the wider types.
        std::memcpy(out->pbFormat + kValidBitsOffset, &valid, sizeof valid);
        std::memcpy(out->pbFormat + kChannelMaskOffset, &mask, sizeof mask);
        std::memcpy(out->pbFormat + kSubFormatOffset, &subtype, sizeof subtype);
    }
    return S_OK;
}

// The Media Foundation type of a PCM type the object offers.
HRESULT dmo_output_to_mf(const DMO_MEDIA_TYPE& dmo, IMFMediaType* type) {
    if (dmo.pbFormat == nullptr || dmo.cbFormat < sizeof(WAVEFORMATEX)) return E_UNEXPECTED;
    WAVEFORMATEX wave;
    std::memcpy(&wave, dmo.pbFormat, sizeof wave);
    HRESULT hr = type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio);
    if (SUCCEEDED(hr)) hr = type->SetGUID(MF_MT_SUBTYPE, dmo.subtype);
    if (SUCCEEDED(hr)) hr = type->SetUINT32(MF_MT_AUDIO_NUM_CHANNELS, wave.nChannels);
    if (SUCCEEDED(hr)) hr = type->SetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, wave.nSamplesPerSec);
    if (SUCCEEDED(hr)) hr = type->SetUINT32(MF_MT_AUDIO_BLOCK_ALIGNMENT, wave.nBlockAlign);
    if (SUCCEEDED(hr)) hr = type->SetUINT32(MF_MT_AUDIO_AVG_BYTES_PER_SECOND, wave.nAvgBytesPerSec);
    if (SUCCEEDED(hr)) hr = type->SetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, wave.wBitsPerSample);
    if (SUCCEEDED(hr)) hr = type->SetUINT32(MF_MT_ALL_SAMPLES_INDEPENDENT, TRUE);
    // The tag alone does not prove that the longer structure is there. Both the block's real size
    // and its own cbSize must cover the extension before bytes past the WAVEFORMATEX are read.
    if (SUCCEEDED(hr) && wave.wFormatTag == kWaveFormatExtensible &&
        dmo.cbFormat >= kExtensibleBytes && wave.cbSize >= kExtensibleCbSize) {
        WORD valid = 0;
        DWORD mask = 0;
        std::memcpy(&valid, dmo.pbFormat + kValidBitsOffset, sizeof valid);
        std::memcpy(&mask, dmo.pbFormat + kChannelMaskOffset, sizeof mask);
        hr = type->SetUINT32(MF_MT_AUDIO_VALID_BITS_PER_SAMPLE, valid);
        if (SUCCEEDED(hr)) hr = type->SetUINT32(MF_MT_AUDIO_CHANNEL_MASK, mask);
    }
    return hr;
}

// The object's refusals in Media Foundation's words.
HRESULT from_dmo(HRESULT hr) {
    if (hr == DMO_E_TYPE_NOT_SET) return MF_E_TRANSFORM_TYPE_NOT_SET;
    if (hr == DMO_E_INVALIDTYPE) return MF_E_INVALIDMEDIATYPE;
    if (hr == DMO_E_NOTACCEPTING) return MF_E_NOTACCEPTING;
    if (hr == DMO_E_NO_MORE_ITEMS) return MF_E_NO_MORE_TYPES;
    if (hr == HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER)) return MF_E_BUFFERTOOSMALL;
    return hr;
}

}  // namespace

// Locks the buffer and lends its memory out as an IMediaBuffer. On success the caller owns the
// first reference and must Release it. On failure nothing is kept, since the reference and the
// fields are taken only after Lock succeeds. A second attach is refused while an earlier buffer is
// still held.
HRESULT LockedBuffer::attach(IMFMediaBuffer* buffer) {
    if (buffer_ != nullptr) return E_UNEXPECTED;
    BYTE* data = nullptr;
    DWORD max_length = 0;
    DWORD length = 0;
    const HRESULT hr = buffer->Lock(&data, &max_length, &length);
    if (FAILED(hr)) return hr;
    buffer->AddRef();
    buffer_ = buffer;
    data_ = data;
    max_length_ = max_length;
    length_ = length;
    references_ = 1;
    return S_OK;
}

HRESULT LockedBuffer::QueryInterface(REFIID riid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (riid != IID_IUnknown && riid != IID_IMediaBuffer) return E_NOINTERFACE;
    *object = static_cast<IMediaBuffer*>(this);
    AddRef();
    return S_OK;
}

ULONG LockedBuffer::AddRef() {
    return ++references_;
}

// Reaching zero does not delete the object: it unlocks and lets go of the media buffer, after
// which attach can be used again. The last Release may come from the object, well after
// ProcessInput has returned.
ULONG LockedBuffer::Release() {
    const ULONG count = --references_;
    if (count == 0 && buffer_ != nullptr) {
        IMFMediaBuffer* buffer = buffer_;
        buffer_ = nullptr;
        data_ = nullptr;
        max_length_ = 0;
        length_ = 0;
        // Unlock comes before Release, which may destroy the buffer. The fields are already
        // cleared by then, so nothing here still points at the unlocked memory.
        buffer->Unlock();
        buffer->Release();
    }
    return count;
}

HRESULT LockedBuffer::SetLength(DWORD length) {
    if (buffer_ == nullptr) return E_UNEXPECTED;
    if (length > max_length_) return E_INVALIDARG;
    // The media buffer is told first and length_ follows only on success, so the two lengths stay
    // in agreement.
    const HRESULT hr = buffer_->SetCurrentLength(length);
    if (SUCCEEDED(hr)) length_ = length;
    return hr;
}

HRESULT LockedBuffer::GetMaxLength(DWORD* max_length) {
    if (max_length == nullptr) return E_POINTER;
    *max_length = max_length_;
    return S_OK;
}

HRESULT LockedBuffer::GetBufferAndLength(BYTE** buffer, DWORD* length) {
    // Either pointer may be null when the caller wants just one of the values, but not both.
    if (buffer == nullptr && length == nullptr) return E_POINTER;
    if (buffer != nullptr) *buffer = data_;
    if (length != nullptr) *length = length_;
    return S_OK;
}

MediaFoundationTransform::~MediaFoundationTransform() {
    for (IMFMediaType*& type : types_) {
        if (type != nullptr) type->Release();
        type = nullptr;
    }
}

HRESULT MediaFoundationTransform::QueryInterface(REFIID riid, void** object) {
    // All three IUnknown methods go to identity_, so this interface shares one reference count and
    // one identity with the rest of the object, as COM requires.
    return identity_->QueryInterface(riid, object);
}

ULONG MediaFoundationTransform::AddRef() {
    return identity_->AddRef();
}

ULONG MediaFoundationTransform::Release() {
    return identity_->Release();
}

HRESULT MediaFoundationTransform::GetStreamLimits(DWORD* input_minimum, DWORD* input_maximum,
                                                  DWORD* output_minimum, DWORD* output_maximum) {
    if (input_minimum == nullptr || input_maximum == nullptr || output_minimum == nullptr ||
        output_maximum == nullptr) {
        return E_POINTER;
    }
    *input_minimum = *input_maximum = *output_minimum = *output_maximum = 1;
    return S_OK;
}

HRESULT MediaFoundationTransform::GetStreamCount(DWORD* inputs, DWORD* outputs) {
    return object_->GetStreamCount(inputs, outputs);
}

// Fixed streams numbered from 0: their identifiers are not given.
HRESULT MediaFoundationTransform::GetStreamIDs(DWORD, DWORD*, DWORD, DWORD*) {
    return E_NOTIMPL;
}

HRESULT MediaFoundationTransform::GetInputStreamInfo(DWORD stream, MFT_INPUT_STREAM_INFO* info) {
    if (stream != 0) return MF_E_INVALIDSTREAMNUMBER;
    if (info == nullptr) return E_POINTER;
    // One access unit (or ADTS frame, or LOAS element) a sample, of any size.
    *info = MFT_INPUT_STREAM_INFO{};
    // cbSize stays 0 from the reset above, so no minimum input buffer size is demanded.
    info->dwFlags = MFT_INPUT_STREAM_WHOLE_SAMPLES | MFT_INPUT_STREAM_SINGLE_SAMPLE_PER_BUFFER;
    return S_OK;
}

HRESULT MediaFoundationTransform::GetOutputStreamInfo(DWORD stream, MFT_OUTPUT_STREAM_INFO* info) {
    if (stream != 0) return MF_E_INVALIDSTREAMNUMBER;
    if (info == nullptr) return E_POINTER;
    CVellAacDecEmb::ObjectLock lock(lock_);
    // frame_bytes_ has a meaning only while an output type is set; clearing that type sets it back
    // to 0.
    if (types_[kOutput] == nullptr) return MF_E_TRANSFORM_TYPE_NOT_SET;
    // The caller provides samples of room for one frame each.
    *info = MFT_OUTPUT_STREAM_INFO{};
    info->dwFlags = MFT_OUTPUT_STREAM_WHOLE_SAMPLES | MFT_OUTPUT_STREAM_SINGLE_SAMPLE_PER_BUFFER |
                    MFT_OUTPUT_STREAM_FIXED_SAMPLE_SIZE;
    info->cbSize = frame_bytes_;
    return S_OK;
}

HRESULT MediaFoundationTransform::GetAttributes(IMFAttributes**) {
    return E_NOTIMPL;
}

HRESULT MediaFoundationTransform::GetInputStreamAttributes(DWORD, IMFAttributes**) {
    return E_NOTIMPL;
}

HRESULT MediaFoundationTransform::GetOutputStreamAttributes(DWORD, IMFAttributes**) {
    return E_NOTIMPL;
}

// There is one fixed stream each way, so streams can be neither removed nor added.
HRESULT MediaFoundationTransform::DeleteInputStream(DWORD) {
    return E_NOTIMPL;
}

HRESULT MediaFoundationTransform::AddInputStreams(DWORD, DWORD*) {
    return E_NOTIMPL;
}

HRESULT MediaFoundationTransform::GetInputAvailableType(DWORD stream, DWORD index,
                                                        IMFMediaType** type) {
    if (stream != 0) return MF_E_INVALIDSTREAMNUMBER;
    if (type == nullptr) return E_POINTER;
    *type = nullptr;
    // Indexes 0 to 2 are the AAC payload types and 3 is ADTS; 4 ends the enumeration. The test
    // must come before the table is indexed.
    if (index >= std::size(kInputTypes)) return MF_E_NO_MORE_TYPES;
    // Partial types: the rate, the channels and the AudioSpecificConfig are
    // the stream's.
    const InputTypeEntry& entry = kInputTypes[index];
    Held<IMFMediaType> offered;
    HRESULT hr = mf_create_media_type(offered.out());
    if (SUCCEEDED(hr)) hr = offered.get()->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio);
    if (SUCCEEDED(hr)) hr = offered.get()->SetGUID(MF_MT_SUBTYPE, *entry.subtype);
    if (SUCCEEDED(hr) && entry.has_payload_type) {
        hr = offered.get()->SetUINT32(MF_MT_AAC_PAYLOAD_TYPE, entry.payload_type);
    }
    if (FAILED(hr)) return hr;
    *type = offered.detach();
    return S_OK;
}

HRESULT MediaFoundationTransform::GetOutputAvailableType(DWORD stream, DWORD index,
                                                         IMFMediaType** type) {
    if (stream != 0) return MF_E_INVALIDSTREAMNUMBER;
    if (type == nullptr) return E_POINTER;
    *type = nullptr;
    // Taken before types_ is read, so that the input type cannot change between the check and the
    // object's answer.
    CVellAacDecEmb::ObjectLock lock(lock_);
    // The PCM is that of the input: without an input type there is none.
    if (types_[kInput] == nullptr) return MF_E_TRANSFORM_TYPE_NOT_SET;
    DmoType dmo;
    HRESULT hr = object_->GetOutputType(0, index, dmo.get());
    if (FAILED(hr)) return from_dmo(hr);
    Held<IMFMediaType> offered;
    hr = mf_create_media_type(offered.out());
    if (SUCCEEDED(hr)) hr = dmo_output_to_mf(*dmo.get(), offered.get());
    if (FAILED(hr)) return hr;
    *type = offered.detach();
    return S_OK;
}

// Does the work of SetInputType and SetOutputType: check the arguments, convert the type, copy it,
// offer it to the object, and only then replace the stored type. A refusal at any step leaves the
// previous type and the frame figures as they were.
HRESULT MediaFoundationTransform::set_type(Stream which, DWORD stream, IMFMediaType* type,
                                           DWORD flags) {
    if (stream != 0) return MF_E_INVALIDSTREAMNUMBER;
    // Any flag other than the test one is refused, not ignored.
    if ((flags & ~static_cast<DWORD>(MFT_SET_TYPE_TEST_ONLY)) != 0) return E_INVALIDARG;
    const bool test_only = (flags & MFT_SET_TYPE_TEST_ONLY) != 0;
    CVellAacDecEmb::ObjectLock lock(lock_);
    if (type == nullptr) {
        // A null type clears the stream's type.
        if (test_only) return S_OK;
        const HRESULT hr = which == kInput
                               ? object_->SetInputType(0, nullptr, DMO_SET_TYPEF_CLEAR)
                               : object_->SetOutputType(0, nullptr, DMO_SET_TYPEF_CLEAR);
        if (FAILED(hr)) return from_dmo(hr);
        if (types_[which] != nullptr) types_[which]->Release();
        types_[which] = nullptr;
        // These figures are derived from the output type and go with it. ProcessOutput checks for
        // a rate of 0 before it divides.
        if (which == kOutput) rate_ = frame_bytes_ = frame_samples_ = 0;
        return S_OK;
    }
    // The PCM formats depend on the input, so the input type must be set first, for a test as
    // well.
    if (which == kOutput && types_[kInput] == nullptr) return MF_E_TRANSFORM_TYPE_NOT_SET;
    DmoType dmo;
    HRESULT hr = which == kInput ? input_to_dmo(type, dmo.get()) : output_to_dmo(type, dmo.get());
    if (FAILED(hr)) return hr;
    // The copy kept for GetCurrentType, made before the object takes the
    // type, so that a type taken is always one that can be given back.
    Held<IMFMediaType> copy;
    if (!test_only) {
        hr = mf_create_media_type(copy.out());
        if (SUCCEEDED(hr)) hr = type->CopyAllItems(copy.get());
        if (FAILED(hr)) return hr;
    }
    const DWORD dmo_flags = test_only ? DMO_SET_TYPEF_TEST_ONLY : 0;
    hr = which == kInput ? object_->SetInputType(0, dmo.get(), dmo_flags)
                         : object_->SetOutputType(0, dmo.get(), dmo_flags);
    if (FAILED(hr)) return from_dmo(hr);
    if (test_only) return S_OK;
    if (types_[which] != nullptr) types_[which]->Release();
    types_[which] = copy.detach();
    if (which == kOutput) {
        WAVEFORMATEX wave;
        // output_to_dmo has succeeded by now, so the block holds at least a whole WAVEFORMATEX.
        std::memcpy(&wave, dmo.get()->pbFormat, sizeof wave);
        rate_ = wave.nSamplesPerSec;
        // A type at the full rate of an SBR stream makes the object's frames
        // 2048 samples long.
        frame_samples_ =
            static_cast<CVellAacDecEmb*>(object_)->full_rate_ ? 2 * kFrameSamples : kFrameSamples;
        // For 16-bit stereo this is 4 * 1024 = 4096 bytes, or 4 * 2048 = 8192 at the full SBR
        // rate. It must follow SetOutputType, because full_rate_ is read after the object has
        // taken the type.
        frame_bytes_ = wave.nBlockAlign * frame_samples_;
    }
    return S_OK;
}

HRESULT MediaFoundationTransform::SetInputType(DWORD stream, IMFMediaType* type, DWORD flags) {
    return set_type(kInput, stream, type, flags);
}

HRESULT MediaFoundationTransform::SetOutputType(DWORD stream, IMFMediaType* type, DWORD flags) {
    return set_type(kOutput, stream, type, flags);
}

// Gives out a fresh copy, so a caller that edits the returned type does not alter the one kept
// here.
HRESULT MediaFoundationTransform::current_type(Stream which, DWORD stream, IMFMediaType** type) {
    if (stream != 0) return MF_E_INVALIDSTREAMNUMBER;
    if (type == nullptr) return E_POINTER;
    *type = nullptr;
    CVellAacDecEmb::ObjectLock lock(lock_);
    if (types_[which] == nullptr) return MF_E_TRANSFORM_TYPE_NOT_SET;
    Held<IMFMediaType> copy;
    HRESULT hr = mf_create_media_type(copy.out());
    if (SUCCEEDED(hr)) hr = types_[which]->CopyAllItems(copy.get());
    if (FAILED(hr)) return hr;
    *type = copy.detach();
    return S_OK;
}

HRESULT MediaFoundationTransform::GetInputCurrentType(DWORD stream, IMFMediaType** type) {
    return current_type(kInput, stream, type);
}

HRESULT MediaFoundationTransform::GetOutputCurrentType(DWORD stream, IMFMediaType** type) {
    return current_type(kOutput, stream, type);
}

// Takes no lock itself; its callers already hold it. Flags of 0 mean that the object still holds
// input, which GetOutputStatus and ProcessOutput read as output being ready.
HRESULT MediaFoundationTransform::input_status(DWORD* flags) {
    *flags = 0;
    DWORD status = 0;
    const HRESULT hr = object_->GetInputStatus(0, &status);
    if (FAILED(hr)) return from_dmo(hr);
    if ((status & DMO_INPUT_STATUSF_ACCEPT_DATA) != 0) *flags = MFT_INPUT_STATUS_ACCEPT_DATA;
    return S_OK;
}

HRESULT MediaFoundationTransform::GetInputStatus(DWORD stream, DWORD* flags) {
    if (stream != 0) return MF_E_INVALIDSTREAMNUMBER;
    if (flags == nullptr) return E_POINTER;
    CVellAacDecEmb::ObjectLock lock(lock_);
    return input_status(flags);
}

HRESULT MediaFoundationTransform::GetOutputStatus(DWORD* flags) {
    if (flags == nullptr) return E_POINTER;
    CVellAacDecEmb::ObjectLock lock(lock_);
    DWORD input = 0;
    const HRESULT hr = input_status(&input);
    *flags = 0;
    // Must come before the test below: input_status also leaves 0 behind when it fails, and that
    // would look like a ready sample.
    if (FAILED(hr)) return hr;
    // Held input is output ready to be taken.
    if (input == 0) *flags = MFT_OUTPUT_STATUS_SAMPLE_READY;
    return S_OK;
}

HRESULT MediaFoundationTransform::SetOutputBounds(LONGLONG, LONGLONG) {
    return E_NOTIMPL;
}

HRESULT MediaFoundationTransform::ProcessEvent(DWORD, IMFMediaEvent*) {
    return E_NOTIMPL;
}

HRESULT MediaFoundationTransform::ProcessMessage(MFT_MESSAGE_TYPE message, ULONG_PTR) {
    CVellAacDecEmb::ObjectLock lock(lock_);
    switch (message) {
        case MFT_MESSAGE_COMMAND_FLUSH:
            // What is held goes, and the next input starts anew (a seek).
            return object_->Flush();
        case MFT_MESSAGE_COMMAND_DRAIN:
            // Nothing is queued beyond the one input held, which
            // ProcessOutput gives out before it asks for more input: that is
            // the drain, and no input is taken meanwhile.
        case MFT_MESSAGE_NOTIFY_BEGIN_STREAMING:
        case MFT_MESSAGE_NOTIFY_END_STREAMING:
        case MFT_MESSAGE_NOTIFY_END_OF_STREAM:
            // Nothing to set up or to let go: decoding allocates nothing.
            return S_OK;
        case MFT_MESSAGE_NOTIFY_START_OF_STREAM:
            // Samples without a time stamp of their own are counted on from here, so a new stream
            // begins at 0.
            next_time_ = 0;
            return S_OK;
        default:
            // No Direct3D device manager, and no other command.
            return E_NOTIMPL;
    }
}

HRESULT MediaFoundationTransform::ProcessInput(DWORD stream, IMFSample* sample, DWORD flags) {
    if (stream != 0) return MF_E_INVALIDSTREAMNUMBER;
    if (sample == nullptr) return E_POINTER;
    if (flags != 0) return E_INVALIDARG;
    CVellAacDecEmb::ObjectLock lock(lock_);
    DWORD accepting = 0;
    HRESULT hr = input_status(&accepting);
    if (FAILED(hr)) return hr;
    // Refused before the sample is touched. The caller has to take the output first and then offer
    // the same sample again.
    if (accepting == 0) return MF_E_NOTACCEPTING;
    Held<IMFMediaBuffer> buffer;
    // Joins the sample's buffers into one, because the object is handed a single IMediaBuffer.
    hr = sample->ConvertToContiguousBuffer(buffer.out());
    if (FAILED(hr)) return hr;
    hr = input_buffer_.attach(buffer.get());
    if (FAILED(hr)) return hr;
    LONGLONG time = 0;
    // A sample may carry no time. The flag then stays off, and the 0 in time is not presented as a
    // real stamp.
    const DWORD dmo_flags = sample->GetSampleTime(&time) == S_OK ? DMO_INPUT_DATA_BUFFERF_TIME : 0;
    // If the object keeps a reference, the media buffer stays locked beyond this call. The
    // LockedBuffer holds its own reference to it, so it outlives the local one dropped on return.
    hr = object_->ProcessInput(0, &input_buffer_, dmo_flags, time, 0);
    // The object keeps its own reference to what it holds.
    input_buffer_.Release();
    // A buffer that gives nothing (S_FALSE) is taken all the same.
    return SUCCEEDED(hr) ? S_OK : from_dmo(hr);
}

HRESULT MediaFoundationTransform::ProcessOutput(DWORD flags, DWORD count,
                                                MFT_OUTPUT_DATA_BUFFER* buffers, DWORD* status) {
    if (buffers == nullptr || status == nullptr) return E_POINTER;
    *status = 0;
    if (count != 1 || (flags & ~static_cast<DWORD>(MFT_PROCESS_OUTPUT_DISCARD_WHEN_NO_BUFFER))) {
        return E_INVALIDARG;
    }
    CVellAacDecEmb::ObjectLock lock(lock_);
    MFT_OUTPUT_DATA_BUFFER& output = buffers[0];
    output.dwStatus = 0;
    DWORD accepting = 0;
    HRESULT hr = input_status(&accepting);
    if (FAILED(hr)) return hr;
    // Not a failure in the usual sense: it asks the caller for more input, and during a drain it
    // says that everything has been given out.
    if (accepting != 0) return MF_E_TRANSFORM_NEED_MORE_INPUT;
    IMFSample* sample = output.pSample;
    if (sample == nullptr) return E_INVALIDARG;
    Held<IMFMediaBuffer> buffer;
    // For a sample with one buffer this returns that same buffer, so the PCM is written straight
    // into the caller's memory.
    hr = sample->ConvertToContiguousBuffer(buffer.out());
    if (FAILED(hr)) return hr;
    hr = output_buffer_.attach(buffer.get());
    if (FAILED(hr)) return hr;
    DMO_OUTPUT_DATA_BUFFER record{&output_buffer_, 0, 0, 0};
    DWORD dmo_status = 0;
    hr = object_->ProcessOutput(0, 1, &record, &dmo_status);
    // Done before the result is looked at, so the buffer is unlocked on failure too. Otherwise the
    // next attach would be refused.
    output_buffer_.Release();
    // Input was held, so a success other than S_OK, such as S_FALSE for no output, is not expected
    // here and is reported as an error.
    if (hr != S_OK) return FAILED(hr) ? from_dmo(hr) : E_UNEXPECTED;
    // The object's own stamp wins. Without one, the sample starts where the previous one ended.
    const LONGLONG time =
        (record.dwStatus & DMO_OUTPUT_DATA_BUFFERF_TIME) != 0 ? record.rtTimestamp : next_time_;
    // Adding half the rate rounds to the nearest tick. For 1024 samples at 44100 Hz the exact
    // value is 232199.55, which gives 232200 where plain division would give 232199.
    const LONGLONG duration =
        rate_ != 0 ? (frame_samples_ * kTicksPerSecond + rate_ / 2) / rate_ : 0;
    // With no stamps from the input, frames of 232200 ticks start at 0, 232200, 464400 and so on.
    // A stamped frame moves the count to its own time.
    next_time_ = time + duration;
    hr = sample->SetSampleTime(time);
    if (SUCCEEDED(hr)) hr = sample->SetSampleDuration(duration);
    // Decoded PCM needs no earlier sample to be played, so each output sample is marked as a point
    // where playback may start.
    if (SUCCEEDED(hr)) hr = sample->SetUINT32(MFSampleExtension_CleanPoint, TRUE);
    if (FAILED(hr)) return hr;
    // Tells the caller that the same input has more output to give, so ProcessOutput should be
    // called again before new input is offered.
    if ((record.dwStatus & DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE) != 0) {
        output.dwStatus |= MFT_OUTPUT_DATA_BUFFER_INCOMPLETE;
    }
    return S_OK;
}

}  // namespace vellaac
