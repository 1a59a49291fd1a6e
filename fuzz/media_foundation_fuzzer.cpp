// Feeds arbitrary media types and samples through the media object's
// IMFTransform: the input type's attributes (the user data among them) as
// a host or a file gives them, then samples through ProcessInput and
// ProcessOutput, on one object per input.
//
// Input: byte 0 selects the input type: bits 0-1 MFAudioFormat_AAC with
// MF_MT_AAC_PAYLOAD_TYPE 0, 1 or 3 (values 0-2) or MFAudioFormat_ADTS (3),
// bit 2 leaves the payload type attribute out, bit 3 takes the output type
// offered last (float) instead of the first, bit 4 gives MF_MT_USER_DATA.
// Byte 1 is the rate's index (12 to 15: 44000 Hz, which has no tables),
// byte 2 the channels, byte 3 the length N of the user data, which the next
// N bytes are.  Then records of [length: 2 bytes big-endian][control: 1
// byte][length bytes], each one input sample.  Control bits: 0-1 the output
// sample's size (the size the transform asks for, half of it, one byte
// less, 0), 2 the sample split over two buffers, 3 a flush after the input,
// 4 a drain after it, 5 a time on the sample.
//
// Besides memory errors it traps when a type is refused with anything but
// MF_E_INVALIDMEDIATYPE, when the transform refuses an output type it
// offered, when ProcessInput answers anything but S_OK or E_INVALIDARG,
// when an output sample does not hold one frame of the output type, and
// when input is left held once its output has been taken.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "decoder/sampling_frequencies.h"
#include "media_object/object_factory.h"
#include "platform/mf_types.h"

using namespace vellaac;

namespace {

constexpr UINT32 kPayloadTypes[] = {0, 1, 3};

template <typename T>
struct Held {
    T* p = nullptr;
    Held() = default;
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() {
        if (p != nullptr) p->Release();
    }
};

Held<IMFSample>* new_sample(const uint8_t* data, size_t size, bool split) {
    auto* sample = new Held<IMFSample>();
    if (MFCreateSample(&sample->p) != S_OK) return sample;
    const size_t half = split ? size / 2 : size;
    const size_t bounds[3] = {0, half, size};
    for (int part = 0; part < 2; ++part) {
        const size_t length = bounds[part + 1] - bounds[part];
        if (length == 0 && part == 1) continue;
        Held<IMFMediaBuffer> buffer;
        if (MFCreateMemoryBuffer(static_cast<DWORD>(length), &buffer.p) != S_OK) continue;
        BYTE* bytes = nullptr;
        buffer.p->Lock(&bytes, nullptr, nullptr);
        if (length != 0) std::memcpy(bytes, data + bounds[part], length);
        buffer.p->Unlock();
        buffer.p->SetCurrentLength(static_cast<DWORD>(length));
        sample->p->AddBuffer(buffer.p);
    }
    return sample;
}

// Takes every output until the transform asks for input.
void take_outputs(IMFTransform* transform, uint32_t frame_bytes, int size_mode) {
    const uint32_t sizes[4] = {frame_bytes, frame_bytes / 2, frame_bytes - 1, 0};
    for (int guard = 0; guard < 64; ++guard) {
        const uint32_t capacity = sizes[size_mode];
        Held<IMFSample> sample;
        Held<IMFMediaBuffer> buffer;
        if (MFCreateSample(&sample.p) != S_OK ||
            MFCreateMemoryBuffer(capacity, &buffer.p) != S_OK) {
            return;
        }
        sample.p->AddBuffer(buffer.p);
        MFT_OUTPUT_DATA_BUFFER record{0, sample.p, 0, nullptr};
        DWORD status = 0;
        const HRESULT hr = transform->ProcessOutput(0, 1, &record, &status);
        if (hr == MF_E_TRANSFORM_NEED_MORE_INPUT) return;
        if (hr == MF_E_BUFFERTOOSMALL && capacity < frame_bytes) {
            size_mode = 0;  // the next, large enough, gets the frame
            continue;
        }
        if (hr != S_OK) __builtin_trap();
        DWORD length = 0;
        buffer.p->GetCurrentLength(&length);
        if (length != frame_bytes) __builtin_trap();
    }
    __builtin_trap();  // the held input never ran out
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const uint8_t select = data[0];
    const uint32_t rate = (data[1] & 15) < 12 ? kSamplingFrequencies[data[1] & 15] : 44000;
    const UINT32 channels = data[2];
    const size_t user_bytes = data[3];
    size_t pos = 4;
    if (size - pos < user_bytes) return 0;
    const uint8_t* user_data = data + pos;
    pos += user_bytes;

    static const bool kStarted = MFStartup(MF_VERSION, MFSTARTUP_FULL) == S_OK;
    if (!kStarted) __builtin_trap();
    Held<IMFTransform> transform;
    if (create_media_object(nullptr, IID_IMFTransform, reinterpret_cast<void**>(&transform.p)) !=
        S_OK) {
        return 0;
    }
    Held<IMFMediaType> input;
    if (MFCreateMediaType(&input.p) != S_OK) return 0;
    const int kind = select & 3;
    input.p->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio);
    input.p->SetGUID(MF_MT_SUBTYPE, kind == 3 ? MFAudioFormat_ADTS : MFAudioFormat_AAC);
    input.p->SetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, rate);
    input.p->SetUINT32(MF_MT_AUDIO_NUM_CHANNELS, channels);
    if (kind != 3 && (select & 4) == 0) {
        input.p->SetUINT32(MF_MT_AAC_PAYLOAD_TYPE, kPayloadTypes[kind]);
    }
    if ((select & 16) != 0) {
        input.p->SetBlob(MF_MT_USER_DATA, user_data, static_cast<UINT32>(user_bytes));
    }
    HRESULT hr = transform.p->SetInputType(0, input.p, 0);
    if (hr == MF_E_INVALIDMEDIATYPE) return 0;
    if (hr != S_OK) __builtin_trap();

    // The first output type offered, or the last.
    Held<IMFMediaType> output;
    for (DWORD index = 0;; ++index) {
        Held<IMFMediaType> offered;
        if (transform.p->GetOutputAvailableType(0, index, &offered.p) != S_OK) break;
        if (output.p != nullptr) output.p->Release();
        output.p = offered.p;
        offered.p = nullptr;
        if ((select & 8) == 0) break;
    }
    if (output.p == nullptr) __builtin_trap();
    if (transform.p->SetOutputType(0, output.p, 0) != S_OK) __builtin_trap();
    MFT_OUTPUT_STREAM_INFO info{};
    if (transform.p->GetOutputStreamInfo(0, &info) != S_OK || info.cbSize == 0) __builtin_trap();

    LONGLONG time = 0;
    while (size - pos >= 3) {
        const size_t length = (static_cast<size_t>(data[pos]) << 8) | data[pos + 1];
        const uint8_t control = data[pos + 2];
        pos += 3;
        if (length > size - pos) break;
        Held<IMFSample>* sample = new_sample(data + pos, length, (control & 4) != 0);
        pos += length;
        if (sample->p != nullptr) {
            if ((control & 32) != 0) sample->p->SetSampleTime(time);
            time += 1000;
            hr = transform.p->ProcessInput(0, sample->p, 0);
            if (hr != S_OK && hr != E_INVALIDARG) __builtin_trap();
            if ((control & 8) != 0) transform.p->ProcessMessage(MFT_MESSAGE_COMMAND_FLUSH, 0);
            if ((control & 16) != 0) transform.p->ProcessMessage(MFT_MESSAGE_COMMAND_DRAIN, 0);
            take_outputs(transform.p, info.cbSize, control & 3);
            DWORD status = 0;
            if (transform.p->GetInputStatus(0, &status) != S_OK ||
                status != MFT_INPUT_STATUS_ACCEPT_DATA) {
                __builtin_trap();
            }
        }
        delete sample;
    }
    return 0;
}
