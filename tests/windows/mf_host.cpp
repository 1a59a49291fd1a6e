// mf_host: a Media Foundation client for checking the registered decoder as
// a transform on Windows (or under Wine), using nothing but the system's
// Media Foundation and COM.
//
//   mf_host list
//       the audio decoder transforms MFTEnumEx finds for MFAudioFormat_AAC
//       input: "{clsid}<TAB>name" per line
//   mf_host decode [--adts] INPUT OUTPUT [INPUT OUTPUT ...]
//       decodes ADTS streams through our transform, activated from what
//       MFTEnumEx returned, to raw interleaved 16-bit little-endian PCM: media
//       types from MFCreateMediaType, one sample from MFCreateSample and
//       MFCreateMemoryBuffer per access unit, output samples of the size
//       GetOutputStreamInfo states, a drain at the end
//   mf_host read INPUT OUTPUT
//       the same through IMFSourceReader, with our transform registered for
//       the process (MFTRegisterLocalByCLSID, enumerated first), 16-bit PCM
//       asked for; exit status 77 when the source reader cannot open the
//       file, or its media source gives the audio already decoded (then no
//       decoder transform is used)
//
// decode feeds bare access units with their AudioSpecificConfig
// (MF_MT_AAC_PAYLOAD_TYPE 0) by default, with --adts whole ADTS frames
// (payload type 1); streams whose layout a program configuration in the
// frames gives (channel configuration 0) go as ADTS frames either way.
//
// Exit status: 0 success, 1 a failure (reported on stderr), 2 a usage error.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// windows.h first: the Media Foundation headers rely on its types.
#include <mfapi.h>
#include <mferror.h>
#include <mfidl.h>
#include <mfreadwrite.h>
#include <mftransform.h>
#include <objbase.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "containers/adts_framer.h"
#include "decoder/mpeg4_config.h"
#include "tests/windows/host_helpers.h"

namespace {

// {5c2e81d4-7a39-4f0b-b6e2-93d07c1a4e58}
constexpr CLSID kDecoderClsid = {
    0x5c2e81d4, 0x7a39, 0x4f0b, {0xb6, 0xe2, 0x93, 0xd0, 0x7c, 0x1a, 0x4e, 0x58}};

// Indexed by the ADTS sampling_frequency_index, so 4 gives 44100. split_adts refuses indexes above
// 11 before looking one up.
constexpr int kSampleRates[12] = {96000, 88200, 64000, 48000, 44100, 32000,
                                  24000, 22050, 16000, 12000, 11025, 8000};
// Passed on by main as the exit status, apart from 0, 1 and 2, so that a caller can tell a check
// that could not run from one that failed.
constexpr int kSkipped = 77;

constexpr char kUsage[] =
    "usage: mf_host list\n"
    "       mf_host decode [--adts] INPUT OUTPUT [INPUT OUTPUT ...]\n"
    "       mf_host read INPUT OUTPUT\n";

using vellaac::test::guid_text;
using vellaac::test::read_file;
using vellaac::test::utf8;

// The length n includes the terminator, which the final resize takes off: "a.aac" gives n = 6 and
// a string of 5. When the conversion fails n is 0, the string gets one placeholder character so
// that the resize still holds, and the result is empty.
std::wstring wide(const std::string& text) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    std::wstring out(static_cast<size_t>(n > 0 ? n : 1), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, out.data(), n);
    out.resize(out.size() - 1);
    return out;
}

// Returns the failure status itself, so that callers can report and leave in one statement.
int report(const std::string& what, HRESULT hr) {
    std::fprintf(stderr, "mf_host: %s failed: 0x%08lx\n", what.c_str(),
                 static_cast<unsigned long>(hr));
    return 1;
}

// Owns one reference.
template <typename T>
struct Ref {
    T* p = nullptr;
    Ref() = default;
    // A copy would hold the same pointer without a reference of its own, and the second destructor
    // would release it once too often.
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    ~Ref() {
        if (p != nullptr) p->Release();
    }
    T* operator->() const { return p; }
    // For calls that store a new reference through a pointer. Whatever p held before is
    // overwritten without a Release, so use it on an empty Ref.
    T** out() { return &p; }
};

// The activation objects MFTEnumEx returns, released together.
struct Activates {
    IMFActivate** items = nullptr;
    UINT32 count = 0;
    // MFTEnumEx hands over both the array and a reference to each object in it, so the objects are
    // released before the memory that lists them. With nothing found the loop does not run, and
    // CoTaskMemFree accepts null.
    ~Activates() {
        for (UINT32 i = 0; i < count; ++i) items[i]->Release();
        CoTaskMemFree(items);
    }
};

// MFT_ENUM_FLAG_LOCALMFT adds the transforms registered for this process alone to the synchronous
// ones. The null output type leaves the output format open. The caller's Activates owns what comes
// back.
HRESULT enumerate(Activates* found) {
    MFT_REGISTER_TYPE_INFO input = {MFMediaType_Audio, MFAudioFormat_AAC};
    return MFTEnumEx(MFT_CATEGORY_AUDIO_DECODER, MFT_ENUM_FLAG_SYNCMFT | MFT_ENUM_FLAG_LOCALMFT,
                     &input, nullptr, &found->items, &found->count);
}

int list() {
    Activates found;
    const HRESULT hr = enumerate(&found);
    if (FAILED(hr)) return report("MFTEnumEx", hr);
    for (UINT32 i = 0; i < found.count; ++i) {
        GUID clsid = GUID_NULL;
        found.items[i]->GetGUID(MFT_TRANSFORM_CLSID_Attribute, &clsid);
        // Starts as null so that a transform without a friendly name still gets its line: utf8
        // turns null into an empty string, and CoTaskMemFree ignores null.
        WCHAR* name = nullptr;
        UINT32 length = 0;
        found.items[i]->GetAllocatedString(MFT_FRIENDLY_NAME_Attribute, &name, &length);
        std::printf("%s\t%s\n", guid_text(clsid).c_str(), utf8(name).c_str());
        CoTaskMemFree(name);
    }
    return 0;
}

// frames and units run in parallel: the same index gives one ADTS frame whole and its access unit
// alone. Both hold copies, so they outlive the file's bytes and the framer. rate, channels and
// config come from the first frame.
struct AdtsStream {
    std::vector<std::vector<uint8_t>> frames;
    std::vector<std::vector<uint8_t>> units;
    uint32_t rate = 0;
    uint32_t channels = 0;
    // The AudioSpecificConfig of the first header; none for a stream whose
    // layout a program configuration in the frames gives, which then goes as
    // ADTS frames only.
    std::vector<uint8_t> config;
};

// Any result but kFrame ends the walk, and the frames gathered so far are kept. False means no
// frame at all, a sampling index without a rate, or a channel value outside 1 to 8.
bool split_adts(const std::vector<uint8_t>& data, AdtsStream* stream) {
    vellaac::MemorySource source(data.data(), data.size());
    vellaac::AdtsFramer framer(&source);
    vellaac::AdtsFrame frame;
    while (framer.next(&frame) == vellaac::AdtsFramer::Result::kFrame) {
        // The media type is set once per stream, so the first header decides the format and later
        // headers are not compared with it.
        if (stream->frames.empty()) {
            const vellaac::AdtsHeader& header = frame.header;
            if (header.sampling_frequency_index > 11) return false;
            stream->rate = static_cast<uint32_t>(kSampleRates[header.sampling_frequency_index]);
            int channels = header.channel_configuration;
            if (channels == 0) {
                // As dmo_host: the program configuration at the front of the
                // first frame names the channels, or the type says stereo.
                bool has_lfe = false;
                // The top three bits of an access unit are the id of its first element, and 5 is a
                // program configuration. The size is tested first so that there is a byte to look
                // at. A parsed count other than 1 or 2 also falls back to stereo.
                if (frame.access_unit_size == 0 || (frame.access_unit[0] >> 5) != 5 ||
                    !vellaac::parse_program_config_channels(
                        frame.access_unit, frame.access_unit_size, 3, &channels, &has_lfe) ||
                    channels < 1 || channels > 2) {
                    channels = 2;
                }
            } else {
                // Packs five bits of object type (the ADTS profile plus one), four of sampling
                // index and four of channel configuration, leaving the low three bits zero.
                // Profile 1, index 4 and 2 channels give 0x1000 | 0x200 | 0x10 = 0x1210, stored
                // high byte first as 12 10.
                const uint32_t config =
                    ((static_cast<uint32_t>(header.profile) + 1) << 11) |
                    (static_cast<uint32_t>(header.sampling_frequency_index) << 7) |
                    (static_cast<uint32_t>(channels) << 3);
                stream->config = {static_cast<uint8_t>(config >> 8), static_cast<uint8_t>(config)};
            }
            stream->channels = static_cast<uint32_t>(channels);
        }
        stream->frames.emplace_back(frame.data, frame.data + frame.size);
        stream->units.emplace_back(frame.access_unit, frame.access_unit + frame.access_unit_size);
    }
    return !stream->frames.empty() && stream->channels >= 1 && stream->channels <= 8;
}

// Goes through the enumeration instead of creating the class directly, so success also shows that
// the decoder is found as an AAC decoder. The new reference belongs to the caller; the activation
// objects are released on return.
HRESULT create_transform(IMFTransform** transform) {
    Activates found;
    HRESULT hr = enumerate(&found);
    if (FAILED(hr)) return hr;
    for (UINT32 i = 0; i < found.count; ++i) {
        GUID clsid = GUID_NULL;
        if (found.items[i]->GetGUID(MFT_TRANSFORM_CLSID_Attribute, &clsid) == S_OK &&
            clsid == kDecoderClsid) {
            return found.items[i]->ActivateObject(IID_IMFTransform,
                                                  reinterpret_cast<void**>(transform));
        }
    }
    return MF_E_TOPO_CODEC_NOT_FOUND;
}

// The input type goes first, because the output types a decoder offers depend on it. adts must
// match the kind of buffers fed afterwards.
HRESULT set_types(IMFTransform* transform, const AdtsStream& stream, bool adts) {
    Ref<IMFMediaType> input;
    HRESULT hr = MFCreateMediaType(input.out());
    if (FAILED(hr)) return hr;
    // The HEAACWAVEINFO after its WAVEFORMATEX: payload type, profile and
    // level (0xFE: none given), structure type 0, reserved; then the
    // AudioSpecificConfig for bare units.
    std::vector<uint8_t> user_data(12, 0);
    // Both fields are 16-bit little-endian words; the zero fill supplies their high bytes. The
    // blob is 12 bytes for ADTS frames and 14 for bare units with the two-byte config.
    user_data[0] = adts ? 1 : 0;
    user_data[2] = 0xFE;
    if (!adts) user_data.insert(user_data.end(), stream.config.begin(), stream.config.end());
    input->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio);
    input->SetGUID(MF_MT_SUBTYPE, MFAudioFormat_AAC);
    input->SetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, stream.rate);
    input->SetUINT32(MF_MT_AUDIO_NUM_CHANNELS, stream.channels);
    input->SetUINT32(MF_MT_AAC_PAYLOAD_TYPE, adts ? 1 : 0);
    input->SetBlob(MF_MT_USER_DATA, user_data.data(), static_cast<UINT32>(user_data.size()));
    hr = transform->SetInputType(0, input.p, 0);
    if (FAILED(hr)) return hr;
    Ref<IMFMediaType> output;
    hr = transform->GetOutputAvailableType(0, 0, output.out());
    if (FAILED(hr)) return hr;
    GUID subtype = GUID_NULL;
    output->GetGUID(MF_MT_SUBTYPE, &subtype);
    UINT32 bits = 0;
    output->GetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, &bits);
    // The PCM is written out raw, so another format would go unnoticed in the file. bits starts at
    // 0, so a type that states no sample size is refused as well.
    if (subtype != MFAudioFormat_PCM || bits != 16) return MF_E_INVALIDMEDIATYPE;
    return transform->SetOutputType(0, output.p, 0);
}

// Serves for input and for empty output samples alike. Once MFCreateSample has succeeded, the
// caller owns *sample even if a later step fails; the callers here pass a Ref, which releases it.
HRESULT make_sample(const std::vector<uint8_t>& bytes, LONGLONG time, IMFSample** sample) {
    HRESULT hr = MFCreateSample(sample);
    if (FAILED(hr)) return hr;
    Ref<IMFMediaBuffer> buffer;
    hr = MFCreateMemoryBuffer(static_cast<DWORD>(bytes.size()), buffer.out());
    BYTE* data = nullptr;
    if (SUCCEEDED(hr)) hr = buffer->Lock(&data, nullptr, nullptr);
    if (SUCCEEDED(hr)) {
        std::memcpy(data, bytes.data(), bytes.size());
        buffer->Unlock();
        // A new memory buffer has a current length of 0 whatever its capacity, so without this the
        // sample would look empty to the transform.
        hr = buffer->SetCurrentLength(static_cast<DWORD>(bytes.size()));
    }
    // The sample takes its own reference to the buffer, so the local Ref can let go of its one.
    if (SUCCEEDED(hr)) hr = (*sample)->AddBuffer(buffer.p);
    if (SUCCEEDED(hr)) hr = (*sample)->SetSampleTime(time);
    return hr;
}

// Every output the transform has, appended to pcm.
HRESULT take_outputs(IMFTransform* transform, DWORD size, std::vector<uint8_t>* pcm) {
    // Asking for more input is the normal way out, also after a drain. Other failure codes go back
    // to the caller, with the PCM gathered so far left in pcm.
    for (;;) {
        Ref<IMFSample> sample;
        // The caller supplies the output sample here, so a new one of the stated size is made for
        // each call; its zero bytes and zero time are placeholders.
        HRESULT hr = make_sample(std::vector<uint8_t>(size), 0, sample.out());
        if (FAILED(hr)) return hr;
        MFT_OUTPUT_DATA_BUFFER record = {0, sample.p, 0, nullptr};
        DWORD status = 0;
        hr = transform->ProcessOutput(0, 1, &record, &status);
        // The transform may attach events whether or not the call succeeds, and the client has to
        // release them, so this comes before hr is looked at.
        if (record.pEvents != nullptr) record.pEvents->Release();
        if (hr == MF_E_TRANSFORM_NEED_MORE_INPUT) return S_OK;
        if (FAILED(hr)) return hr;
        Ref<IMFMediaBuffer> buffer;
        hr = sample->ConvertToContiguousBuffer(buffer.out());
        BYTE* data = nullptr;
        DWORD length = 0;
        if (SUCCEEDED(hr)) hr = buffer->Lock(&data, nullptr, &length);
        if (FAILED(hr)) return hr;
        // length is the number of valid bytes, which can be less than the capacity asked for. The
        // copy is made while the buffer is locked, as data is not valid after Unlock.
        pcm->insert(pcm->end(), data, data + length);
        buffer->Unlock();
    }
}

bool write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose comes first in the condition so that the file is closed even after a short write. Its
    // result counts because buffered bytes may reach the disk only then.
    return std::fclose(file) == 0 && ok;
}

int decode_one(const std::string& input, const std::string& output, bool adts) {
    std::vector<uint8_t> bytes;
    AdtsStream stream;
    if (!read_file(input, &bytes) || !split_adts(bytes, &stream)) {
        std::fprintf(stderr, "mf_host: %s: not an ADTS stream of 1 to 8 channels\n", input.c_str());
        return 1;
    }
    // Without a config a bare unit would not tell the decoder its format, so such a stream goes as
    // whole frames. This has to happen before set_types and the choice of buffers, which must
    // agree.
    if (stream.config.empty()) adts = true;
    Ref<IMFTransform> transform;
    HRESULT hr = create_transform(transform.out());
    if (FAILED(hr)) return report("activating the decoder from MFTEnumEx", hr);
    hr = set_types(transform.p, stream, adts);
    if (FAILED(hr)) return report(input + ": media types", hr);
    MFT_OUTPUT_STREAM_INFO info = {};
    // Asked after the types are set, since the output size can depend on them. cbSize then sizes
    // every output sample below.
    hr = transform->GetOutputStreamInfo(0, &info);
    if (FAILED(hr)) return report("GetOutputStreamInfo", hr);
    transform->ProcessMessage(MFT_MESSAGE_NOTIFY_BEGIN_STREAMING, 0);
    transform->ProcessMessage(MFT_MESSAGE_NOTIFY_START_OF_STREAM, 0);
    const auto& buffers = adts ? stream.frames : stream.units;
    std::vector<uint8_t> pcm;
    LONGLONG time = 0;
    for (const auto& buffer : buffers) {
        Ref<IMFSample> sample;
        hr = make_sample(buffer, time, sample.out());
        if (SUCCEEDED(hr)) hr = transform->ProcessInput(0, sample.p, 0);
        if (FAILED(hr)) return report(input + ": ProcessInput", hr);
        // Emptying the transform after each input keeps it ready for the next: one that still
        // holds output may refuse ProcessInput.
        hr = take_outputs(transform.p, info.cbSize, &pcm);
        if (FAILED(hr)) return report(input + ": ProcessOutput", hr);
        // Sample times count units of 100 ns, and a frame is taken as 1024 samples. At 48000 Hz
        // the step is 10240000000 / 48000 = 213333, the fraction dropped.
        time += 10000000LL * 1024 / stream.rate;
    }
    transform->ProcessMessage(MFT_MESSAGE_NOTIFY_END_OF_STREAM, 0);
    // The drain makes the transform give up what it still holds back; without it and the
    // take_outputs after it, the end of the audio could be missing.
    transform->ProcessMessage(MFT_MESSAGE_COMMAND_DRAIN, 0);
    hr = take_outputs(transform.p, info.cbSize, &pcm);
    if (FAILED(hr)) return report(input + ": draining", hr);
    transform->ProcessMessage(MFT_MESSAGE_NOTIFY_END_STREAMING, 0);
    // The output file is opened only now, so a failure while decoding leaves an existing one
    // untouched.
    if (!write_file(output, pcm)) {
        std::fprintf(stderr, "mf_host: cannot write %s\n", output.c_str());
        return 1;
    }
    return 0;
}

int read_with_source_reader(const std::string& input, const std::string& output) {
    MFT_REGISTER_TYPE_INFO in_type = {MFMediaType_Audio, MFAudioFormat_AAC};
    MFT_REGISTER_TYPE_INFO out_type = {MFMediaType_Audio, MFAudioFormat_PCM};
    WCHAR name[] = L"Vell AAC Decoder Embedded";
    // Has to come before the reader is created and asked for PCM, so that its search for a decoder
    // can find this one. The registration lasts no longer than the process.
    HRESULT hr = MFTRegisterLocalByCLSID(kDecoderClsid, MFT_CATEGORY_AUDIO_DECODER, name, 0, 1,
                                         &in_type, 1, &out_type);
    if (FAILED(hr)) return report("MFTRegisterLocalByCLSID", hr);
    Ref<IMFSourceReader> reader;
    hr = MFCreateSourceReaderFromURL(wide(input).c_str(), nullptr, reader.out());
    // Being unable to open the file says nothing about the decoder, so this is a skip, told on
    // stdout, and not a failure.
    if (FAILED(hr)) {
        std::printf("source reader: cannot open %s (0x%08lx)\n", input.c_str(),
                    static_cast<unsigned long>(hr));
        return kSkipped;
    }
    const DWORD stream = static_cast<DWORD>(MF_SOURCE_READER_FIRST_AUDIO_STREAM);
    Ref<IMFMediaType> native;
    // The native type is what the media source delivers before any decoding. Only with AAC here
    // does the request for PCM below need a decoder.
    hr = reader->GetNativeMediaType(stream, 0, native.out());
    if (FAILED(hr)) return report("GetNativeMediaType", hr);
    GUID subtype = GUID_NULL;
    native->GetGUID(MF_MT_SUBTYPE, &subtype);
    if (subtype != MFAudioFormat_AAC) {
        std::printf(
            "source reader: the media source gives %s itself, not AAC: no decoder "
            "transform is used\n",
            guid_text(subtype).c_str());
        return kSkipped;
    }
    // A partial type is enough: the reader finds a decoder from the native type to this one and
    // fills in rate and channels. From here on errors are failures, not skips.
    Ref<IMFMediaType> pcm_type;
    hr = MFCreateMediaType(pcm_type.out());
    if (SUCCEEDED(hr)) hr = pcm_type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio);
    if (SUCCEEDED(hr)) hr = pcm_type->SetGUID(MF_MT_SUBTYPE, MFAudioFormat_PCM);
    if (SUCCEEDED(hr)) hr = pcm_type->SetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, 16);
    if (SUCCEEDED(hr)) hr = reader->SetCurrentMediaType(stream, nullptr, pcm_type.p);
    if (FAILED(hr)) return report("SetCurrentMediaType (16-bit PCM)", hr);
    std::vector<uint8_t> pcm;
    for (;;) {
        DWORD flags = 0;
        Ref<IMFSample> sample;
        hr = reader->ReadSample(stream, 0, nullptr, &flags, nullptr, sample.out());
        if (FAILED(hr)) return report("ReadSample", hr);
        // ReadSample can succeed without a sample, as at the end of the stream, so the pointer is
        // tested apart from hr and flags.
        if (sample.p != nullptr) {
            Ref<IMFMediaBuffer> buffer;
            BYTE* data = nullptr;
            DWORD length = 0;
            hr = sample->ConvertToContiguousBuffer(buffer.out());
            if (SUCCEEDED(hr)) hr = buffer->Lock(&data, nullptr, &length);
            if (FAILED(hr)) return report("reading a sample's buffer", hr);
            pcm.insert(pcm.end(), data, data + length);
            buffer->Unlock();
        }
        // Looked at after the sample, so that data arriving together with the flag would still be
        // kept.
        if ((flags & MF_SOURCE_READERF_ENDOFSTREAM) != 0) break;
    }
    if (!write_file(output, pcm)) {
        std::fprintf(stderr, "mf_host: cannot write %s\n", output.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string_view command = argv[1];
    HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (FAILED(hr)) return report("CoInitializeEx", hr);
    hr = MFStartup(MF_VERSION, MFSTARTUP_FULL);
    if (FAILED(hr)) return report("MFStartup", hr);
    // Stays 2 on the paths that print the usage text; the commands that run replace it.
    int status = 2;
    if (command == "list" && argc == 2) {
        status = list();
    } else if (command == "decode") {
        // Index of the first INPUT. For "decode --adts a b" argc is 5 and first becomes 3, which
        // leaves two arguments, one pair. No arguments or an odd number of them is a usage error.
        int first = 2;
        const bool adts = argc > 2 && std::string_view(argv[2]) == "--adts";
        if (adts) ++first;
        if (argc > first && (argc - first) % 2 == 0) {
            status = 0;
            // Stops at the first pair that fails, whose status becomes the exit status; outputs of
            // earlier pairs stay.
            for (int i = first; i + 1 < argc && status == 0; i += 2) {
                status = decode_one(argv[i], argv[i + 1], adts);
            }
        } else {
            std::fputs(kUsage, stderr);
        }
    } else if (command == "read" && argc == 4) {
        status = read_with_source_reader(argv[2], argv[3]);
    } else {
        std::fputs(kUsage, stderr);
    }
    // The Refs live inside the command functions, so their objects are released by now, before
    // Media Foundation and then COM shut down, in the reverse order of their start.
    MFShutdown();
    CoUninitialize();
    return status;
}
