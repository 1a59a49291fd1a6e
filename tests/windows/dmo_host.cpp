// dmo_host: a minimal DMO client for checking the registered decoder on
// Windows (or under Wine), using nothing but the system's COM and DMO
// runtime.
//
//   dmo_host list
//       the DMOs registered as audio decoders: "{clsid}<TAB>name" per line
//   dmo_host decode [--adts] INPUT OUTPUT [INPUT OUTPUT ...]
//       decodes ADTS streams through the object created with CoCreateInstance
//       to raw interleaved 16-bit little-endian PCM, one object per stream
//
// decode feeds bare access units by default, as a demultiplexer does; with
// --adts every input buffer is the whole ADTS frame, header included.
// Several streams per run keep the number of Wine start-ups down.
//
// Exit status: 0 success, 1 a failure (reported on stderr), 2 a usage error.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// windows.h first: the COM and DMO headers rely on its types.
#include <mediaobj.h>
#include <objbase.h>
// mingw-w64's dmort.h declares the Mo* helpers without C linkage.
extern "C" {
#include <dmort.h>
}
#include <dmo.h>
#include <dmoreg.h>
#include <mmreg.h>
#include <uuids.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "containers/adts_framer.h"
#include "containers/mp4_reader.h"
#include "tests/media_buffer.h"

namespace {

// {5c2e81d4-7a39-4f0b-b6e2-93d07c1a4e58}
constexpr CLSID kDecoderClsid = {
    0x5c2e81d4, 0x7a39, 0x4f0b, {0xb6, 0xe2, 0x93, 0xd0, 0x7c, 0x1a, 0x4e, 0x58}};
// Raw AAC audio, {000000FF-0000-0010-8000-00AA00389B71}.
constexpr GUID kSubtypeRawAac = {
    0x000000FF, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

constexpr int kSampleRates[12] = {96000, 88200, 64000, 48000, 44100, 32000,
                                  24000, 22050, 16000, 12000, 11025, 8000};
constexpr int kSamplesPerFrame = 1024;
// A stereo frame of 16-bit PCM.
constexpr DWORD kLargestFrameBytes = 2 * kSamplesPerFrame * 2;

constexpr char kUsage[] =
    "usage: dmo_host list\n"
    "       dmo_host decode [--adts] INPUT OUTPUT [INPUT OUTPUT ...]\n";

std::string guid_text(const GUID& g) {
    char text[40];
    std::snprintf(text, sizeof text, "{%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}",
                  static_cast<unsigned long>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1],
                  g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return text;
}

std::string utf8(const WCHAR* text) {
    if (text == nullptr) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return {};
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    out.resize(static_cast<size_t>(n - 1));
    return out;
}

int report(const std::string& what, HRESULT hr) {
    std::fprintf(stderr, "dmo_host: %s failed: 0x%08lx\n", what.c_str(),
                 static_cast<unsigned long>(hr));
    return 1;
}

// Owns one reference.
template <typename T>
struct Ref {
    T* p = nullptr;
    Ref() = default;
    explicit Ref(T* q) : p(q) {}
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    ~Ref() {
        if (p != nullptr) p->Release();
    }
    T* operator->() const { return p; }
};

int list() {
    IEnumDMO* raw = nullptr;
    HRESULT hr =
        DMOEnum(DMOCATEGORY_AUDIO_DECODER, DMO_ENUMF_INCLUDE_KEYED, 0, nullptr, 0, nullptr, &raw);
    if (FAILED(hr)) return report("DMOEnum", hr);
    Ref<IEnumDMO> items(raw);
    for (;;) {
        CLSID clsid;
        WCHAR* name = nullptr;
        DWORD fetched = 0;
        hr = items->Next(1, &clsid, &name, &fetched);
        if (FAILED(hr)) return report("IEnumDMO::Next", hr);
        if (hr != S_OK || fetched == 0) break;
        std::printf("%s\t%s\n", guid_text(clsid).c_str(), utf8(name).c_str());
        CoTaskMemFree(name);
    }
    return 0;
}

bool read_file(const std::string& path, std::vector<uint8_t>* bytes) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        bytes->insert(bytes->end(), chunk, chunk + n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

struct MediaType {
    DMO_MEDIA_TYPE mt{};
    bool owned = false;
    ~MediaType() {
        if (owned) MoFreeMediaType(&mt);
    }
};

int decode_one(const std::string& input, const std::string& output, bool whole_frames) {
    std::vector<uint8_t> stream;
    if (!read_file(input, &stream)) {
        std::fprintf(stderr, "dmo_host: %s: cannot read\n", input.c_str());
        return 1;
    }
    vellaac::MemorySource source(stream.data(), stream.size());
    vellaac::AdtsFramer framer(&source);
    vellaac::AdtsFrame frame;
    if (framer.next(&frame) != vellaac::AdtsFramer::Result::kFrame) {
        std::fprintf(stderr, "dmo_host: %s: no ADTS frame found\n", input.c_str());
        return 1;
    }
    const vellaac::AdtsHeader first = frame.header;
    if (first.sampling_frequency_index > 11) {
        std::fprintf(stderr, "dmo_host: %s: unsupported sampling frequency index\n", input.c_str());
        return 1;
    }
    const DWORD rate = static_cast<DWORD>(kSampleRates[first.sampling_frequency_index]);
    // Without a channel configuration the layout travels in the frames: a
    // program configuration at the front of the first one names it, as the
    // program reads it; otherwise the type says stereo.
    int stream_channels = first.channel_configuration;
    if (stream_channels == 0) {
        bool has_lfe = false;
        if (frame.access_unit_size == 0 || (frame.access_unit[0] >> 5) != 5 ||
            !vellaac::parse_program_config_channels(frame.access_unit, frame.access_unit_size, 3,
                                                    &stream_channels, &has_lfe) ||
            stream_channels < 1 || stream_channels > 2) {
            stream_channels = 2;
        }
    }
    const WORD channels = static_cast<WORD>(stream_channels);

    // Before the object, which may still hold the input when it goes.
    vellaac::test::TestBuffer in_buffer(vellaac::kAdtsMaxFrameBytes);
    IMediaObject* raw = nullptr;
    HRESULT hr = CoCreateInstance(kDecoderClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IMediaObject,
                                  reinterpret_cast<void**>(&raw));
    if (FAILED(hr)) return report("CoCreateInstance", hr);
    Ref<IMediaObject> object(raw);

    // The input type carries the stream's parameters in a WAVEFORMATEX.
    WAVEFORMATEX in_format{};
    in_format.wFormatTag = 0xFF;
    in_format.nChannels = channels;
    in_format.nSamplesPerSec = rate;
    in_format.wBitsPerSample = 16;
    in_format.nBlockAlign = static_cast<WORD>(2 * channels);
    in_format.nAvgBytesPerSec = rate * in_format.nBlockAlign;
    DMO_MEDIA_TYPE in_type{};
    in_type.majortype = MEDIATYPE_Audio;
    in_type.subtype = kSubtypeRawAac;
    in_type.formattype = FORMAT_WaveFormatEx;
    in_type.cbFormat = sizeof in_format;
    in_type.pbFormat = reinterpret_cast<BYTE*>(&in_format);
    hr = object->SetInputType(0, &in_type, 0);
    if (FAILED(hr)) return report("SetInputType", hr);

    MediaType out_type;
    hr = object->GetOutputType(0, 0, &out_type.mt);
    if (FAILED(hr)) return report("GetOutputType", hr);
    out_type.owned = true;
    hr = object->SetOutputType(0, &out_type.mt, 0);
    if (FAILED(hr)) return report("SetOutputType", hr);

    DWORD out_size = 0;
    DWORD out_alignment = 0;
    hr = object->GetOutputSizeInfo(0, &out_size, &out_alignment);
    if (FAILED(hr)) return report("GetOutputSizeInfo", hr);
    // The announced size covers a mono frame; a stereo one needs twice that.
    vellaac::test::TestBuffer out_buffer(std::max(out_size, kLargestFrameBytes));

    FILE* out = std::fopen(output.c_str(), "wb");
    if (out == nullptr) {
        std::fprintf(stderr, "dmo_host: %s: cannot create\n", output.c_str());
        return 1;
    }
    int status = 0;
    uint64_t index = 0;
    vellaac::AdtsFramer::Result r = vellaac::AdtsFramer::Result::kFrame;
    for (; r == vellaac::AdtsFramer::Result::kFrame && status == 0;
         r = framer.next(&frame), ++index) {
        const REFERENCE_TIME timestamp =
            static_cast<REFERENCE_TIME>(index * kSamplesPerFrame * 10000000ull / rate);
        if (whole_frames) {
            in_buffer.assign(frame.data, frame.size);
        } else {
            in_buffer.assign(frame.access_unit, frame.access_unit_size);
        }
        hr = object->ProcessInput(0, &in_buffer,
                                  DMO_INPUT_DATA_BUFFERF_SYNCPOINT | DMO_INPUT_DATA_BUFFERF_TIME,
                                  timestamp, 0);
        if (hr != S_OK) {
            status = report("ProcessInput of frame " + std::to_string(index), hr);
            break;
        }
        DMO_OUTPUT_DATA_BUFFER request{};
        request.pBuffer = &out_buffer;
        DWORD process_status = 0;
        out_buffer.SetLength(0);
        hr = object->ProcessOutput(0, 1, &request, &process_status);
        if (hr != S_OK) {
            status = report("ProcessOutput of frame " + std::to_string(index), hr);
            break;
        }
        const DWORD expected_flags =
            DMO_OUTPUT_DATA_BUFFERF_SYNCPOINT | DMO_OUTPUT_DATA_BUFFERF_TIME;
        if ((request.dwStatus & expected_flags) != expected_flags ||
            request.rtTimestamp != timestamp) {
            std::fprintf(
                stderr, "dmo_host: %s: frame %llu: status 0x%08lx, timestamp %lld, expected %lld\n",
                input.c_str(), static_cast<unsigned long long>(index),
                static_cast<unsigned long>(request.dwStatus),
                static_cast<long long>(request.rtTimestamp), static_cast<long long>(timestamp));
            status = 1;
            break;
        }
        if (std::fwrite(out_buffer.data(), 1, out_buffer.length(), out) != out_buffer.length()) {
            std::fprintf(stderr, "dmo_host: %s: write error\n", output.c_str());
            status = 1;
        }
    }
    if (std::fclose(out) != 0 && status == 0) {
        std::fprintf(stderr, "dmo_host: %s: write error\n", output.c_str());
        status = 1;
    }
    return status;
}

int decode(int argc, char** argv) {
    int i = 2;
    bool whole_frames = false;
    if (i < argc && std::string_view(argv[i]) == "--adts") {
        whole_frames = true;
        ++i;
    }
    if (i >= argc || (argc - i) % 2 != 0) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    int status = 0;
    for (; i + 1 < argc; i += 2) {
        if (decode_one(argv[i], argv[i + 1], whole_frames) != 0) {
            std::fprintf(stderr, "dmo_host: %s: decoding failed\n", argv[i]);
            status = 1;
        }
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string_view command = argv[1];
    if (command != "list" && command != "decode") {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (FAILED(hr)) return report("CoInitializeEx", hr);
    const int status = command == "list" ? list() : decode(argc, argv);
    CoUninitialize();
    return status;
}
