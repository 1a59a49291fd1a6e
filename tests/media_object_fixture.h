// Helpers for tests that drive the media object through its COM interfaces:
// the tests' media buffer (media_buffer.h) and interface pointer
// (com_ref.h), media-type builders, and frame-by-frame decoding of a stream.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "containers/adts_framer.h"
#include "decoder/sampling_frequencies.h"
#include "media_object/object_factory.h"
#include "platform/media_object.h"
#include "tests/com_ref.h"
#include "tests/media_buffer.h"
#include "tests/stream_fixture.h"

namespace vellaac::test {

// A counted IUnknown, to see that references placed in media types come back.
class TestUnknown final : public IUnknown {
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        if (riid != IID_IUnknown) return E_NOINTERFACE;
        *object = this;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs_; }
    int extra_refs() const { return refs_ - 1; }

  private:
    std::atomic<int> refs_{1};
};

// A media type with its own format block, freed on destruction.
class MediaType {
  public:
    MediaType() = default;
    MediaType(const MediaType&) = delete;
    MediaType& operator=(const MediaType&) = delete;
    ~MediaType() { MoFreeMediaType(&type_); }
    DMO_MEDIA_TYPE* get() { return &type_; }
    const DMO_MEDIA_TYPE* get() const { return &type_; }
    DMO_MEDIA_TYPE* operator->() { return &type_; }
    WAVEFORMATEX wave() const {
        WAVEFORMATEX w{};
        if (type_.pbFormat != nullptr && type_.cbFormat >= sizeof(w)) {
            std::memcpy(&w, type_.pbFormat, sizeof(w));
        }
        return w;
    }
    void set_format(uint32_t bytes) {
        MoFreeMediaType(&type_);
        DMO_MEDIA_TYPE keep = type_;
        MoInitMediaType(&type_, bytes);
        type_.majortype = keep.majortype;
        type_.subtype = keep.subtype;
        type_.formattype = keep.formattype;
        type_.lSampleSize = keep.lSampleSize;
        type_.bFixedSizeSamples = keep.bFixedSizeSamples;
    }
    void set_wave(const WAVEFORMATEX& w) {
        std::memcpy(type_.pbFormat, &w, std::min<size_t>(sizeof(w), type_.cbFormat));
    }

  private:
    DMO_MEDIA_TYPE type_{};
};

inline void make_input_type(MediaType* type, uint32_t rate, uint16_t channels, uint16_t bits = 16,
                            uint16_t block_align = 0) {
    type->set_format(sizeof(WAVEFORMATEX));
    (*type)->majortype = MEDIATYPE_Audio;
    (*type)->subtype = kMediaSubtypeRawAac1;
    (*type)->formattype = FORMAT_WaveFormatEx;
    WAVEFORMATEX w{};
    w.wFormatTag = 0xFF;
    w.nChannels = channels;
    w.nSamplesPerSec = rate;
    w.nAvgBytesPerSec = 16000;
    w.nBlockAlign = block_align != 0 ? block_align : static_cast<uint16_t>(channels * 2);
    w.wBitsPerSample = bits;
    type->set_wave(w);
}

// The same type with an AudioSpecificConfig (AAC LC, the rate's index and
// the channel configuration) after the WAVEFORMATEX, as MP4 demuxers describe
// bare access units.
inline std::vector<uint8_t> lc_config(uint32_t rate, uint16_t channels) {
    uint32_t index = 0;
    while (index < kDecodableSamplingFrequencies && kSamplingFrequencies[index] != rate) ++index;
    const uint32_t config = (2u << 11) | (index << 7) | (static_cast<uint32_t>(channels) << 3);
    return {static_cast<uint8_t>(config >> 8), static_cast<uint8_t>(config)};
}

// The type's format block extended by extra bytes after the WAVEFORMATEX
// (cbSize says how many).
inline void append_to_format(MediaType* type, const std::vector<uint8_t>& extra) {
    WAVEFORMATEX w = type->wave();
    type->set_format(static_cast<uint32_t>(sizeof(WAVEFORMATEX) + extra.size()));
    w.cbSize = static_cast<uint16_t>(extra.size());
    type->set_wave(w);
    std::copy(extra.begin(), extra.end(), (*type)->pbFormat + sizeof(WAVEFORMATEX));
}

inline void make_raw_input_type(MediaType* type, uint32_t rate, uint16_t channels) {
    make_input_type(type, rate, channels);
    append_to_format(type, lc_config(rate, channels));
}

// MEDIASUBTYPE_MPEG_HEAAC: an HEAACWAVEINFO whose payload type says what a
// buffer holds (0 a bare unit, 1 an ADTS frame, 3 a LOAS element), config
// (an AudioSpecificConfig, perhaps none) after it.
inline void make_he_aac_input_type(MediaType* type, uint32_t rate, uint16_t channels,
                                   uint16_t payload_type, const std::vector<uint8_t>& config,
                                   uint16_t struct_type = 0) {
    make_input_type(type, rate, channels);
    (*type)->subtype = kMediaSubtypeMpegHeAac;
    // wPayloadType, wAudioProfileLevelIndication (0xFE: not given),
    // wStructType, wReserved1, dwReserved2.
    std::vector<uint8_t> extra = {static_cast<uint8_t>(payload_type),
                                  static_cast<uint8_t>(payload_type >> 8),
                                  0xFE,
                                  0,
                                  static_cast<uint8_t>(struct_type),
                                  static_cast<uint8_t>(struct_type >> 8),
                                  0,
                                  0,
                                  0,
                                  0,
                                  0,
                                  0};
    extra.insert(extra.end(), config.begin(), config.end());
    append_to_format(type, extra);
}

// 16-bit PCM, or with float_samples 32-bit float (MEDIASUBTYPE_IEEE_FLOAT,
// WAVE_FORMAT_IEEE_FLOAT).
inline void make_output_type(MediaType* type, uint32_t rate, uint16_t channels,
                             bool float_samples = false) {
    type->set_format(sizeof(WAVEFORMATEX));
    (*type)->majortype = MEDIATYPE_Audio;
    (*type)->subtype = float_samples ? kMediaSubtypeIeeeFloat : MEDIASUBTYPE_PCM;
    (*type)->formattype = FORMAT_WaveFormatEx;
    const uint16_t bytes = float_samples ? 4 : 2;
    WAVEFORMATEX w{};
    w.wFormatTag = float_samples ? 3 : WAVE_FORMAT_PCM;
    w.nChannels = channels;
    w.nSamplesPerSec = rate;
    w.nBlockAlign = static_cast<uint16_t>(channels * bytes);
    w.nAvgBytesPerSec = rate * w.nBlockAlign;
    w.wBitsPerSample = static_cast<uint16_t>(8 * bytes);
    type->set_wave(w);
}

inline Ref<IMediaObject> create_object() {
    Ref<IMediaObject> object;
    if (create_media_object(nullptr, IID_IMediaObject, object.out_void()) != S_OK) {
        object.reset();
    }
    return object;
}

// Sets both stream types for a stream of the given rate and channel count;
// with raw_units the input type declares bare access units, with
// float_samples the output is 32-bit float.
inline HRESULT set_types(IMediaObject* object, uint32_t rate, uint16_t channels,
                         bool raw_units = false, bool float_samples = false) {
    MediaType input;
    if (raw_units) {
        make_raw_input_type(&input, rate, channels);
    } else {
        make_input_type(&input, rate, channels);
    }
    HRESULT hr = object->SetInputType(0, input.get(), 0);
    if (hr != S_OK) return hr;
    MediaType output;
    make_output_type(&output, rate, channels, float_samples);
    return object->SetOutputType(0, output.get(), 0);
}

// Pushes each unit through ProcessInput/ProcessOutput, into output buffers
// of capacity bytes, and returns the output's bytes in order; stops at the
// first call that does not return S_OK.
inline std::vector<uint8_t> decode_unit_bytes(IMediaObject* object,
                                              const std::vector<std::vector<uint8_t>>& units,
                                              HRESULT* failure = nullptr,
                                              uint32_t capacity = 4096) {
    std::vector<uint8_t> pcm;
    TestBuffer out(capacity);
    for (size_t i = 0; i < units.size(); ++i) {
        TestBuffer in(units[i]);
        HRESULT hr = object->ProcessInput(0, &in, DMO_INPUT_DATA_BUFFERF_TIME,
                                          static_cast<REFERENCE_TIME>(i) * 1000, 0);
        if (hr == S_OK) {
            DMO_OUTPUT_DATA_BUFFER record{&out, 0, 0, 0};
            DWORD status = 0;
            hr = object->ProcessOutput(0, 1, &record, &status);
            if (hr == S_OK) pcm.insert(pcm.end(), out.data(), out.data() + out.length());
        }
        if (hr != S_OK) {
            if (failure != nullptr) *failure = hr;
            break;
        }
    }
    return pcm;
}

// The same as 16-bit samples.
inline std::vector<int16_t> decode_units(IMediaObject* object,
                                         const std::vector<std::vector<uint8_t>>& units,
                                         HRESULT* failure = nullptr) {
    return to_samples(decode_unit_bytes(object, units, failure));
}

// The same as float samples, through output buffers of room for a stereo
// frame of them.
inline std::vector<float> decode_float_units(IMediaObject* object,
                                             const std::vector<std::vector<uint8_t>>& units,
                                             HRESULT* failure = nullptr) {
    const std::vector<uint8_t> bytes = decode_unit_bytes(object, units, failure, 8192);
    std::vector<float> samples(bytes.size() / sizeof(float));
    if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

using Buffers = std::vector<std::vector<uint8_t>>;

// Pushes buffers[from, to) and takes every block of each (every output
// buffer up to one without DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE); the PCM in
// order.  Stops at the first call that does not return S_OK, which *failure
// gets.
inline std::vector<int16_t> decode_blocks(IMediaObject* object, const Buffers& buffers, size_t from,
                                          size_t to, HRESULT* failure = nullptr) {
    std::vector<int16_t> pcm;
    TestBuffer out(4096);
    for (size_t i = from; i < to; ++i) {
        TestBuffer in(buffers[i]);
        HRESULT hr = object->ProcessInput(0, &in, DMO_INPUT_DATA_BUFFERF_TIME, 0, 0);
        DMO_OUTPUT_DATA_BUFFER record{};
        while (hr == S_OK) {
            record = {&out, 0, 0, 0};
            DWORD status = 0;
            hr = object->ProcessOutput(0, 1, &record, &status);
            if (hr != S_OK) break;
            const std::vector<int16_t> frame = out.samples();
            pcm.insert(pcm.end(), frame.begin(), frame.end());
            if ((record.dwStatus & DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE) == 0) break;
        }
        if (hr != S_OK) {
            if (failure != nullptr) *failure = hr;
            break;
        }
    }
    return pcm;
}

// Pushes each buffer and takes every block of each, through output buffers
// of the size the object asks for: the output's bytes in order, whatever
// its sample type.  Stops at the first call that does not return S_OK,
// which *failure gets.
inline std::vector<uint8_t> decode_output(IMediaObject* object, const Buffers& buffers,
                                          HRESULT* failure) {
    std::vector<uint8_t> bytes;
    DWORD size = 0, alignment = 0;
    HRESULT hr = object->GetOutputSizeInfo(0, &size, &alignment);
    TestBuffer out(size);
    for (size_t i = 0; hr == S_OK && i < buffers.size(); ++i) {
        TestBuffer in(buffers[i]);
        hr = object->ProcessInput(0, &in, DMO_INPUT_DATA_BUFFERF_TIME, 0, 0);
        while (hr == S_OK) {
            DMO_OUTPUT_DATA_BUFFER record{&out, 0, 0, 0};
            DWORD status = 0;
            hr = object->ProcessOutput(0, 1, &record, &status);
            if (hr != S_OK) break;
            bytes.insert(bytes.end(), out.data(), out.data() + out.length());
            if ((record.dwStatus & DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE) == 0) break;
        }
    }
    *failure = hr;
    return bytes;
}

// The ADTS frame f with its aac_frame_length field set to length.
inline std::vector<uint8_t> with_frame_length(std::vector<uint8_t> f, uint32_t length) {
    f[3] = static_cast<uint8_t>((f[3] & 0xFC) | ((length >> 11) & 3));
    f[4] = static_cast<uint8_t>(length >> 3);
    f[5] = static_cast<uint8_t>((f[5] & 0x1F) | ((length & 7) << 5));
    return f;
}

// Index of the first sample that differs by more than 1, or -1 when the two
// agree in length and every sample.
inline long first_mismatch(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
    const size_t i = first_difference(a, b);
    if (i != SIZE_MAX) return static_cast<long>(i);
    return a.size() == b.size() ? -1 : static_cast<long>(std::min(a.size(), b.size()));
}

// The frames of an ADTS stream, whole and as bare access units.
struct StreamFrames {
    uint32_t rate = 0;
    uint16_t channels = 0;
    std::vector<std::vector<uint8_t>> frames;
    std::vector<std::vector<uint8_t>> units;
};

inline StreamFrames load_frames(const std::string& path) {
    StreamFrames stream;
    const std::vector<uint8_t> bytes = read_file(path);
    MemorySource source(bytes.data(), bytes.size());
    AdtsFramer framer(&source);
    AdtsFrame frame;
    while (framer.next(&frame) == AdtsFramer::Result::kFrame) {
        if (stream.frames.empty()) {
            const int index = frame.header.sampling_frequency_index;
            stream.rate = index < kDecodableSamplingFrequencies ? kSamplingFrequencies[index] : 0;
            stream.channels = static_cast<uint16_t>(frame.header.channel_configuration);
            // Configuration 0 leaves the layout to a program configuration
            // in the frames; the types then say stereo, as a host that
            // knows no better does (the output has the type's shape).
            if (stream.channels == 0) stream.channels = 2;
        }
        stream.frames.emplace_back(frame.data, frame.data + frame.size);
        stream.units.emplace_back(frame.access_unit, frame.access_unit + frame.access_unit_size);
    }
    return stream;
}

inline std::vector<int16_t> read_pcm(const std::string& path) {
    return to_samples(read_file(path));
}

}  // namespace vellaac::test
