// Feeds arbitrary buffers, bare access units and ADTS frames mixed, through
// the media object's ProcessInput and ProcessOutput, with output buffers of
// varying capacity and failing SetLength calls, on one object per process as
// a host would stream.
//
// Input: byte 0 selects the input rate (bits 0-3, index mod 12; 12 to 15
// also take the float output type, the last offered, instead of 16-bit PCM),
// the channels from byte 1 (bit 4; otherwise stereo), a type that declares
// bare units with an AudioSpecificConfig (bit 5), LOAS elements
// (MEDIASUBTYPE_MPEG_HEAAC of payload type 3, bit 6, over bit 5) and a Reset
// first (bit 7).  With bit 4, byte 1 gives the type's channels (1 + bits
// 0-2; an AudioSpecificConfig says those of the configuration of that many,
// 8 for 7) and, for more than two, the stereo downmix as the output type
// (bit 3; of 16-bit PCM, the type offered for it).  Then records of
// [length: 2 bytes big-endian][control: 1 byte][length bytes].  Control
// bits: 0-2 the ProcessInput flags, 3-4 the output capacity (the size the
// object asks for, half of it, 0, one byte less), 5 a failing SetLength
// before the real one, 6 a Flush after the input, 7 a Discontinuity.  The
// error mode is the input's size mod 3, and a record whose length is 3 mod
// 7 is marked damaged before it is given.
//
// Besides memory errors it traps when a buffer is left held or referenced
// once its blocks are delivered, when an output buffer does not hold 1024
// samples of each channel of the output type (float ones finite),
// when the object refuses its own output type, when ProcessInput answers
// anything but S_OK, S_FALSE or E_INVALIDARG, and when one refused buffer
// silences the next: S_FALSE twice in a row, or at all for declared bare
// units and LOAS elements.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "decoder/sampling_frequencies.h"
#include "media_object/object_factory.h"
#include "platform/media_object.h"

using namespace vellaac;

namespace {

class FuzzBuffer final : public IMediaBuffer {
  public:
    void assign(const uint8_t* data, size_t size, size_t capacity) {
        // An exact-size heap block, so that any access beyond it is caught.
        storage_.assign(data, data + size);
        storage_.resize(capacity);
        storage_.shrink_to_fit();
        length_ = size;
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs_; }
    HRESULT STDMETHODCALLTYPE SetLength(DWORD length) override {
        if (fail_next_set_length) {
            fail_next_set_length = false;
            return E_FAIL;
        }
        if (length > storage_.size()) __builtin_trap();  // the object overran the capacity
        length_ = length;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetMaxLength(DWORD* max_length) override {
        *max_length = static_cast<DWORD>(storage_.size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetBufferAndLength(BYTE** buffer, DWORD* length) override {
        *buffer = storage_.empty() ? nullptr : storage_.data();
        *length = static_cast<DWORD>(length_);
        return S_OK;
    }
    ULONG refs() const { return refs_; }
    size_t length() const { return length_; }
    bool finite_floats() const {
        for (size_t at = 0; at + sizeof(float) <= length_; at += sizeof(float)) {
            float sample;
            std::memcpy(&sample, storage_.data() + at, sizeof sample);
            if (!std::isfinite(sample)) return false;
        }
        return true;
    }

    bool fail_next_set_length = false;

  private:
    std::vector<uint8_t> storage_;
    size_t length_ = 0;
    ULONG refs_ = 1;
};

IMediaObject* fuzz_object() {
    static IMediaObject* object = [] {
        IMediaObject* o = nullptr;
        vellaac::create_media_object(nullptr, IID_IMediaObject, reinterpret_cast<void**>(&o));
        return o;
    }();
    return object;
}

// What the input type says a buffer holds.
enum class Carriage { kBySyncword, kBareUnits, kLoas };

// Sets the types and returns the output type's channels.
uint16_t set_types(IMediaObject* object, int rate_index, uint16_t channels, bool downmix,
                   Carriage carriage, bool float_output) {
    // An AudioSpecificConfig of AAC LC at the rate and the channel
    // configuration of that many channels, after an HEAACWAVEINFO (payload
    // type 3, structure type 0) for LOAS.
    const uint32_t configuration = channels <= 6 ? channels : 7;
    if (carriage != Carriage::kBySyncword && configuration == 7) channels = 8;
    const uint32_t config =
        (2u << 11) | (static_cast<uint32_t>(rate_index) << 7) | (configuration << 3);
    std::vector<uint8_t> extra;
    if (carriage == Carriage::kLoas) extra = {3, 0, 0xFE, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    if (carriage != Carriage::kBySyncword) {
        extra.push_back(static_cast<uint8_t>(config >> 8));
        extra.push_back(static_cast<uint8_t>(config));
    }
    DMO_MEDIA_TYPE input{};
    MoInitMediaType(&input, static_cast<DWORD>(sizeof(WAVEFORMATEX) + extra.size()));
    input.majortype = MEDIATYPE_Audio;
    input.subtype = carriage == Carriage::kLoas ? kMediaSubtypeMpegHeAac : kMediaSubtypeRawAac1;
    input.formattype = FORMAT_WaveFormatEx;
    WAVEFORMATEX w{};
    w.nChannels = channels;
    w.nSamplesPerSec = kSamplingFrequencies[rate_index];
    w.nBlockAlign = static_cast<uint16_t>(2 * channels);
    w.wBitsPerSample = 16;
    w.cbSize = static_cast<uint16_t>(extra.size());
    std::memcpy(input.pbFormat, &w, sizeof(w));
    if (!extra.empty()) std::memcpy(input.pbFormat + sizeof(w), extra.data(), extra.size());
    // An input type of another rate or channel count is refused while the
    // output type of the last one is set: as a host that reconnects, clear
    // it first.
    if (object->SetOutputType(0, nullptr, DMO_SET_TYPEF_CLEAR) != S_OK) __builtin_trap();
    if (object->SetInputType(0, &input, 0) != S_OK) __builtin_trap();
    MoFreeMediaType(&input);
    DMO_MEDIA_TYPE output{};
    DWORD index = downmix && channels > 2 && !float_output ? 1 : 0;
    // The float type is the last offered.
    while (float_output && object->GetOutputType(0, index + 1, nullptr) == S_OK) ++index;
    if (object->GetOutputType(0, index, &output) != S_OK) __builtin_trap();
    if (float_output && output.subtype != kMediaSubtypeIeeeFloat) __builtin_trap();
    if (object->SetOutputType(0, &output, 0) != S_OK) __builtin_trap();
    WAVEFORMATEX format{};
    std::memcpy(&format, output.pbFormat, sizeof(format));
    MoFreeMediaType(&output);
    return format.nChannels;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    IMediaObject* object = fuzz_object();
    if (object == nullptr || size < 1) return 0;
    if ((data[0] & 0x80) != 0) {
        IAacDecoderReset* reset = nullptr;
        if (object->QueryInterface(IID_IAacDecoderReset, reinterpret_cast<void**>(&reset)) ==
            S_OK) {
            reset->Reset();
            reset->Release();
        }
    }
    const Carriage carriage = (data[0] & 0x40) != 0   ? Carriage::kLoas
                              : (data[0] & 0x20) != 0 ? Carriage::kBareUnits
                                                      : Carriage::kBySyncword;
    size_t pos = 1;
    uint16_t type_channels = 2;
    bool downmix = false;
    if ((data[0] & 0x10) != 0) {
        if (size < 2) return 0;
        type_channels = static_cast<uint16_t>(1 + (data[1] & 7));
        downmix = (data[1] & 8) != 0;
        pos = 2;
    }
    const bool float_output = (data[0] & 0x0F) >= kDecodableSamplingFrequencies;
    const uint16_t channels = set_types(object, (data[0] & 0x0F) % kDecodableSamplingFrequencies,
                                        type_channels, downmix, carriage, float_output);
    const size_t sample_bytes = float_output ? 4 : 2;
    DWORD frame_bytes = 0, alignment = 0;
    if (object->GetOutputSizeInfo(0, &frame_bytes, &alignment) != S_OK ||
        frame_bytes < 1024u * sample_bytes * channels) {
        __builtin_trap();
    }
    const size_t capacities[4] = {frame_bytes, frame_bytes / 2, 0, frame_bytes - 1};
    // Nothing is locked for this thread to unlock.
    if (object->Lock(0) != E_UNEXPECTED) __builtin_trap();
    IAacDecoderErrorHandling* errors = nullptr;
    if (object->QueryInterface(IID_IAacDecoderErrorHandling, reinterpret_cast<void**>(&errors)) !=
        S_OK) {
        __builtin_trap();
    }
    if (errors->SetErrorMode(static_cast<uint32_t>(size % 3)) != S_OK) __builtin_trap();

    static FuzzBuffer in;
    static FuzzBuffer out;
    // The previous ProcessInput, of this run or the one before, refused its
    // buffer as not ADTS.
    static bool last_skipped = false;
    while (pos + 3 <= size) {
        const size_t length = std::min<size_t>((data[pos] << 8) | data[pos + 1], size - pos - 3);
        const uint8_t control = data[pos + 2];
        pos += 3;
        in.assign(data + pos, length, length);
        pos += length;
        if (length % 7 == 3) errors->MarkNextInputDamaged();

        const HRESULT taken =
            object->ProcessInput(0, &in, control & 7, static_cast<REFERENCE_TIME>(pos), 0);
        if (taken != S_OK && taken != S_FALSE && taken != E_INVALIDARG) __builtin_trap();
        if (taken == S_FALSE && (carriage != Carriage::kBySyncword || last_skipped)) {
            __builtin_trap();
        }
        last_skipped = taken == S_FALSE;
        if ((control & 0x40) != 0) object->Flush();
        if ((control & 0x80) != 0) object->Discontinuity(0);
        out.assign(nullptr, 0, capacities[(control >> 3) & 3]);
        out.fail_next_set_length = (control & 0x20) != 0;
        DMO_OUTPUT_DATA_BUFFER record{&out, 0, 0, 0};
        DWORD status = 0;
        HRESULT hr = object->ProcessOutput(0, 1, &record, &status);
        // Retries with room give the held frame back, once a SetLength
        // armed to fail has failed.
        for (int retry = 0; retry < 2 && hr != S_OK && hr != S_FALSE; ++retry) {
            out.assign(nullptr, 0, frame_bytes);
            hr = object->ProcessOutput(0, 1, &record, &status);
        }
        // The rest of an ADTS frame's raw data blocks (at most four) or of a
        // LOAS element's payloads (at most 64), one buffer each; each buffer
        // has the shape of the type.
        const int most = carriage == Carriage::kLoas ? 64 : 4;
        for (int block = 1; hr == S_OK; ++block) {
            if (out.length() != 1024u * sample_bytes * channels) __builtin_trap();
            if (float_output && !out.finite_floats()) __builtin_trap();
            if ((record.dwStatus & DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE) == 0) break;
            if (block == most) __builtin_trap();
            out.assign(nullptr, 0, frame_bytes);
            record = {&out, 0, 0, 0};
            hr = object->ProcessOutput(0, 1, &record, &status);
        }
        // Nothing may stay held once the frame has been delivered or refused.
        DWORD flags = 0;
        object->GetInputStatus(0, &flags);
        if (flags != DMO_INPUT_STATUSF_ACCEPT_DATA) __builtin_trap();
        if (in.refs() != 1 || out.refs() != 1) __builtin_trap();
    }
    errors->Release();
    return 0;
}
