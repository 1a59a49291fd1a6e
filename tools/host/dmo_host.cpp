/*
 * Hosts the decoder media object: finds and loads its module or uses the registered class, creates
 * objects, and runs one stream through each. A DecoderFactory holds either a class object from a
 * loaded library or a COM initialisation, and create() picks its route by which one is there.
 * DmoStreamDecoder::open() must succeed before decode(): it sets the input type, then the output
 * type, and sizes the buffers from what the object answers. Each decode() call then pushes one
 * access unit in and pulls one out, brings the result to the stream's channel count and mixes it
 * down if asked. The factory must outlive the objects made from it, as its destructor may unload
 * their code.
 */
#include "tools/host/dmo_host.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "media_object/media_object.h"
#include "synthesis/downmix.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>

#include "platform/activation.h"
#endif

namespace vellaac {

namespace {

// Output samples per channel of one access unit.
constexpr int kUnitSamples = 1024;

using DllGetClassObjectFn = HRESULT(STDMETHODCALLTYPE*)(REFCLSID, REFIID, void**);
using DllCanUnloadNowFn = HRESULT(STDMETHODCALLTYPE*)();

// An empty path means the directory is unknown, and default_module_path() then leaves the search
// to the loader.
std::filesystem::path program_directory() {
#if defined(_WIN32)
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    // A return value equal to the buffer size means that the path was cut short, so it is treated
    // like a failure.
    if (n == 0 || n >= MAX_PATH) return {};
    return std::filesystem::path(std::string(path, n)).parent_path();
#else
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : exe.parent_path();
#endif
}

// Builds the WAVEFORMATEX of the compressed input, the AudioSpecificConfig
// after it: the object takes rate, channels, bits and block alignment from
// it for the PCM it offers.
void fill_input_type(DMO_MEDIA_TYPE* type, int rate, int channels,
                     const std::vector<uint8_t>& config) {
    // The caller must have allocated pbFormat with room for the WAVEFORMATEX and all of config, as
    // open() does through MoInitMediaType; nothing is allocated or checked here.
    type->majortype = MEDIATYPE_Audio;
    type->subtype = kMediaSubtypeRawAac1;
    type->bFixedSizeSamples = FALSE;
    type->bTemporalCompression = TRUE;
    type->lSampleSize = 0;
    type->formattype = FORMAT_WaveFormatEx;
    WAVEFORMATEX format{};
    format.wFormatTag = 0x00FF;  // raw AAC
    format.nChannels = static_cast<WORD>(channels);
    format.nSamplesPerSec = static_cast<DWORD>(rate);
    format.wBitsPerSample = 16;
    // Describes the 16-bit PCM to come, not the compressed data: 2 channels give 4 bytes per
    // sample frame, and at 48000 Hz 192000 bytes per second.
    format.nBlockAlign = static_cast<WORD>(2 * channels);
    format.nAvgBytesPerSec = format.nBlockAlign * format.nSamplesPerSec;
    format.cbSize = static_cast<WORD>(config.size());
    std::memcpy(type->pbFormat, &format, sizeof format);
    if (!config.empty()) std::memcpy(type->pbFormat + sizeof format, config.data(), config.size());
}

// Turns a plain WAVEFORMATEX type of 16-bit PCM into the same of 32-bit
// floats (WAVE_FORMAT_IEEE_FLOAT).
void make_float_type(DMO_MEDIA_TYPE* type) {
    // A type without a complete WAVEFORMATEX, or one that is not plain PCM, is left as it is.
    // open() then sees that the subtype is still not float and goes on looking through the
    // object's types.
    if (type->pbFormat == nullptr || type->cbFormat < sizeof(WAVEFORMATEX)) return;
    WAVEFORMATEX format;
    std::memcpy(&format, type->pbFormat, sizeof format);
    if (format.wFormatTag != WAVE_FORMAT_PCM) return;
    format.wFormatTag = 3;  // WAVE_FORMAT_IEEE_FLOAT
    format.wBitsPerSample = 32;
    // The sizes that follow from the sample width have to change with it: for stereo, 8 bytes per
    // sample frame and 8 * 1024 = 8192 bytes per access unit.
    format.nBlockAlign = static_cast<WORD>(4 * format.nChannels);
    format.nAvgBytesPerSec = format.nBlockAlign * format.nSamplesPerSec;
    std::memcpy(type->pbFormat, &format, sizeof format);
    type->subtype = kMediaSubtypeIeeeFloat;
    type->lSampleSize = static_cast<ULONG>(format.nBlockAlign) * kUnitSamples;
}

}  // namespace

#if defined(_WIN32)
void* open_library(const std::string& path, std::string* error) {
    HMODULE module = LoadLibraryA(path.c_str());
    if (!module) *error = "cannot load module (error " + std::to_string(GetLastError()) + ")";
    return reinterpret_cast<void*>(module);
}
void* find_symbol(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}
void close_library(void* library) {
    FreeLibrary(static_cast<HMODULE>(library));
}
#else
void* open_library(const std::string& path, std::string* error) {
    // RTLD_NOW resolves every function at load time, so a missing one is reported here and not in
    // the middle of decoding. RTLD_LOCAL keeps the module's symbols from serving libraries loaded
    // later.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* why = dlerror();
        *error = std::string("cannot load module: ") + (why ? why : "unknown error");
    }
    return library;
}
void* find_symbol(void* library, const char* name) {
    return dlsym(library, name);
}
void close_library(void* library) {
    dlclose(library);
}
#endif

std::string describe_hresult(HRESULT hr) {
    char text[16];
    // Ten characters and the terminator fit the buffer; E_INVALIDARG, for example, gives
    // 0x80070057.
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    return text;
}

// --- DecoderFactory ----------------------------------------------------------

DecoderFactory::~DecoderFactory() {
    // The class object is code and data of the module, so its reference goes before the module is
    // asked whether it may unload.
    if (class_object_) class_object_->Release();
    if (library_) {
        // Unload only when the module says nothing of it is alive.
        auto can_unload =
            reinterpret_cast<DllCanUnloadNowFn>(find_symbol(library_, "DllCanUnloadNow"));
        // Without the export, or with something still alive, the library stays loaded for the rest
        // of the process: unmapping it would leave live objects pointing at code that is gone.
        if (can_unload && can_unload() == S_OK) close_library(library_);
    }
    if (com_initialised_) CoUninitialize();
}

std::unique_ptr<DecoderFactory> DecoderFactory::load_module(const std::string& path,
                                                            std::string* error) {
    // The factory owns whatever it has acquired so far, so each early return below unloads the
    // library through the destructor.
    std::unique_ptr<DecoderFactory> factory(new DecoderFactory);
    factory->library_ = open_library(path, error);
    if (!factory->library_) return nullptr;
    auto get_class_object =
        reinterpret_cast<DllGetClassObjectFn>(find_symbol(factory->library_, "DllGetClassObject"));
    if (!get_class_object) {
        *error = "not a decoder module: no DllGetClassObject";
        return nullptr;
    }
    void* object = nullptr;
    const HRESULT hr = get_class_object(CLSID_VellAacDecEmb, IID_IClassFactory, &object);
    if (FAILED(hr) || !object) {
        *error = "DllGetClassObject failed (" + describe_hresult(hr) + ")";
        return nullptr;
    }
    factory->class_object_ = static_cast<IClassFactory*>(object);
    return factory;
}

std::unique_ptr<DecoderFactory> DecoderFactory::registered(std::string* error) {
    std::unique_ptr<DecoderFactory> factory(new DecoderFactory);
    const HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (FAILED(hr)) {
        *error = "CoInitializeEx failed (" + describe_hresult(hr) + ")";
        return nullptr;
    }
    // Set only after success, since the destructor pairs it with one CoUninitialize. S_FALSE, for
    // a thread already in COM, is a success too and needs the same pairing.
    factory->com_initialised_ = true;
    return factory;
}

DecoderFactory::ThreadScope::ThreadScope(const DecoderFactory& factory) {
    // Remembers whether this very call succeeded, so that the destructor leaves COM only where the
    // constructor entered it. It must run on the same thread, because the count is kept per
    // thread.
    entered_ = factory.com_initialised_ && SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
}

DecoderFactory::ThreadScope::~ThreadScope() {
    if (entered_) CoUninitialize();
}

IMediaObject* DecoderFactory::create(std::string* error) {
    void* object = nullptr;
    HRESULT hr;
    // A factory from load_module() has a class object and needs no registry entry; one from
    // registered() has none and goes through COM. Either way the caller receives one reference,
    // which DmoStreamDecoder::open() takes over.
    if (class_object_) {
        hr = class_object_->CreateInstance(nullptr, IID_IMediaObject, &object);
    } else {
        hr = CoCreateInstance(CLSID_VellAacDecEmb, nullptr, CLSCTX_INPROC_SERVER, IID_IMediaObject,
                              &object);
        if (hr == REGDB_E_CLASSNOTREG) {
            *error = "the decoder is not registered (run: vellaac register)";
            return nullptr;
        }
    }
    if (FAILED(hr) || !object) {
        *error = "cannot create the decoder object (" + describe_hresult(hr) + ")";
        return nullptr;
    }
    return static_cast<IMediaObject*>(object);
}

std::string module_path(const std::string& named) {
    return named.empty() ? default_module_path() : named;
}

std::string default_module_path() {
#if defined(_WIN32)
    const char* name = "vellaacdmo.dll";
#else
    const char* name = "libvellaacdmo.so";
#endif
    const std::filesystem::path dir = program_directory();
    if (!dir.empty()) {
#if defined(VELLAAC_INSTALL_LIBDIR)
        const std::filesystem::path installed = dir / ".." / VELLAAC_INSTALL_LIBDIR / name;
#else
        const std::filesystem::path installed = dir / ".." / "lib" / name;
#endif
        // The first regular file wins, so a module beside the program hides an installed one. The
        // error code overload makes a missing or unreadable candidate count as no match instead of
        // throwing.
        for (const auto& candidate : {dir / name, installed, dir / ".." / "server" / name}) {
            std::error_code ec;
            if (std::filesystem::is_regular_file(candidate, ec)) {
                // Folds the ".." textually: /opt/x/bin/../lib becomes /opt/x/lib.
                return candidate.lexically_normal().string();
            }
        }
    }
    return name;  // left to the loader's search path
}

// --- DmoStreamDecoder --------------------------------------------------------

DmoStreamDecoder::~DmoStreamDecoder() {
    // These interfaces are further references to the same object and are dropped first; object_
    // keeps its own reference, so it is still valid for the flush and the freeing of resources.
    // After an open() that failed early, the ones not obtained are null and skipped.
    if (status_) status_->Release();
    if (status2_) status2_->Release();
    if (errors_) errors_->Release();
    if (layout_) layout_->Release();
    if (object_) {
        object_->Flush();
        object_->FreeStreamingResources();
        object_->Release();
    }
}

bool DmoStreamDecoder::open(IMediaObject* object, int rate, int channels,
                            const std::vector<uint8_t>& config, int downmix, std::string* error,
                            bool float_samples) {
    // Ownership passes before the first check, so a failed open() still releases the object
    // through the destructor and the caller must not release it again.
    object_ = object;
    channels_ = channels;
    rate_ = rate;
    float_samples_ = float_samples;
    if (channels < 0 || channels > kMaxMixOutputs) {
        *error = "unsupported channel count " + std::to_string(channels);
        return false;
    }
    // A downmix value other than 1 or 2 counts as none.
    downmix_ = downmix == 1 || downmix == 2 ? downmix : 0;
    // Without a count the type says stereo; the first decoded frame tells.
    if (channels == 0) channels = 2;

    // The limit makes the header and the config together fit 16 bits, so the cast to the WORD
    // cbSize in fill_input_type() loses nothing.
    if (config.size() > UINT16_MAX - sizeof(WAVEFORMATEX)) {
        *error = "AudioSpecificConfig too large";
        return false;
    }
    DMO_MEDIA_TYPE input{};
    HRESULT hr = MoInitMediaType(&input, static_cast<DWORD>(sizeof(WAVEFORMATEX) + config.size()));
    if (FAILED(hr)) {
        *error = "cannot allocate a media type (" + describe_hresult(hr) + ")";
        return false;
    }
    fill_input_type(&input, rate, channels, config);
    hr = object_->SetInputType(0, &input, 0);
    // Freed before the result is looked at, so that the refusal path does not leak the format
    // block.
    MoFreeMediaType(&input);
    if (FAILED(hr)) {
        *error = "the decoder refused the input type: " + std::to_string(rate) + " Hz, " +
                 std::to_string(channels) + (channels == 1 ? " channel (" : " channels (") +
                 describe_hresult(hr) + ")";
        return false;
    }

    // Every channel, or for a downmix of more than two the object's stereo
    // downmix, its second type.
    DMO_MEDIA_TYPE output{};
    // With 6 channels and downmix 1 the object delivers stereo through type 1, and
    // decode_samples() mixes that to mono. With 2 channels or fewer type 0 is taken and any mixing
    // happens here.
    const DWORD index = downmix_ != 0 && channels > 2 ? 1 : 0;
    hr = object_->GetOutputType(0, index, &output);
    if (FAILED(hr)) {
        *error = "the decoder offers no output type (" + describe_hresult(hr) + ")";
        return false;
    }
    if (float_samples && index == 1) {
        // The object offers floats of every channel; its stereo downmix is
        // taken in floats as the 16-bit type's format with float samples.
        make_float_type(&output);
    }
    // The float type is offered after the 16-bit ones.
    for (DWORD next = 1; float_samples && output.subtype != kMediaSubtypeIeeeFloat; ++next) {
        MoFreeMediaType(&output);
        output = DMO_MEDIA_TYPE{};
        if (FAILED(object_->GetOutputType(0, next, &output))) {
            *error = "the decoder offers no float output type (a module older than the program?)";
            return false;
        }
    }
    hr = object_->SetOutputType(0, &output, 0);
    // The accepted type decides the count from here on: a 6-channel stream taken through the
    // stereo type has channels_ = 2. An unannounced count stays 0, as the type's stereo was only
    // an assumption.
    if (SUCCEEDED(hr) && channels_ != 0 && output.pbFormat != nullptr &&
        output.cbFormat >= sizeof(WAVEFORMATEX)) {
        WAVEFORMATEX format;
        std::memcpy(&format, output.pbFormat, sizeof format);
        channels_ = format.nChannels;
    }
    MoFreeMediaType(&output);
    if (FAILED(hr)) {
        *error = "the decoder refused its own output type (" + describe_hresult(hr) + ")";
        return false;
    }

    DWORD input_size = 0, lookahead = 0, input_alignment = 0;
    DWORD output_size = 0, output_alignment = 0;
    // Asked only now because buffer sizes can depend on both types.
    hr = object_->GetInputSizeInfo(0, &input_size, &lookahead, &input_alignment);
    if (SUCCEEDED(hr)) hr = object_->GetOutputSizeInfo(0, &output_size, &output_alignment);
    if (SUCCEEDED(hr)) hr = object_->AllocateStreamingResources();
    if (FAILED(hr)) {
        *error = "cannot start streaming (" + describe_hresult(hr) + ")";
        return false;
    }
    // The interfaces from here on are optional. One that the object does not answer stays null and
    // its information is reported as unknown or zero, without failing open().
    if (FAILED(
            object_->QueryInterface(IID_IAacDecoderStatus, reinterpret_cast<void**>(&status_)))) {
        status_ = nullptr;
    }
    if (FAILED(
            object_->QueryInterface(IID_IAacDecoderStatus2, reinterpret_cast<void**>(&status2_)))) {
        status2_ = nullptr;
    }
    if (FAILED(object_->QueryInterface(IID_IAacDecoderErrorHandling,
                                       reinterpret_cast<void**>(&errors_))) ||
        FAILED(errors_->SetErrorMode(kAacErrorModeConceal))) {
        if (errors_ != nullptr) errors_->Release();
        errors_ = nullptr;
    }
    if (FAILED(
            object_->QueryInterface(IID_IAacDecoderLayout, reinterpret_cast<void**>(&layout_)))) {
        layout_ = nullptr;
    }
    // At least one byte, so that an object reporting size 0 still gets a real buffer.
    input_ = std::make_unique<HostMediaBuffer>(std::max<DWORD>(input_size, 1));
    output_ = std::make_unique<HostMediaBuffer>(std::max<DWORD>(output_size, 1));
    if (float_samples) {
        mapped_floats_.assign(static_cast<size_t>(kMaxMixOutputs) * kUnitSamples, 0.0f);
        mixed_floats_.assign(2 * kUnitSamples, 0.0f);
    } else {
        mapped_.assign(static_cast<size_t>(kMaxMixOutputs) * kUnitSamples, 0);
        mixed_.assign(2 * kUnitSamples, 0);
    }
    return true;
}

bool DmoStreamDecoder::output_layout(uint32_t* channels, uint32_t* mask) const {
    // A layout whose count differs from the PCM's is rejected, since its mask would name speakers
    // for the wrong channels.
    return layout_ != nullptr && SUCCEEDED(layout_->GetOutputLayout(channels, mask)) &&
           static_cast<int>(*channels) == channels_;
}

int DmoStreamDecoder::frame_channels() const {
    uint32_t channels = 0, mask = 0;
    if (layout_ == nullptr || FAILED(layout_->GetFrameLayout(&channels, &mask))) return 0;
    return static_cast<int>(channels);
}

uint32_t DmoStreamDecoder::channel_mask() const {
    if (downmix_ != 0) return default_channel_mask(downmix_);
    uint32_t channels = 0, mask = 0;
    return output_layout(&channels, &mask) ? mask : 0;
}

uint64_t DmoStreamDecoder::undecoded_frames() const {
    uint32_t decoded = 0;
    uint32_t not_decoded = 0;
    // When the object cannot be asked, only the units counted in mismatched_ remain.
    if (status_ == nullptr || FAILED(status_->GetFrameCounts(&decoded, &not_decoded))) {
        not_decoded = 0;
    }
    return mismatched_ + not_decoded;
}

uint64_t DmoStreamDecoder::concealed_frames() const {
    uint32_t concealed = 0;
    if (status2_ == nullptr || FAILED(status2_->GetConcealedFrames(&concealed))) return 0;
    return concealed;
}

bool DmoStreamDecoder::decode(const uint8_t* data, size_t size, const int16_t** pcm,
                              std::string* error, bool damaged) {
    // The two overloads share decode_samples(), and the sample type is fixed by open(). A call to
    // the wrong one fails before the object sees the unit, so the stream position does not move.
    if (float_samples_) {
        *error = "the decoder gives float samples";
        return false;
    }
    return decode_samples(data, size, pcm, &mapped_, &mixed_, error, damaged);
}

bool DmoStreamDecoder::decode(const uint8_t* data, size_t size, const float** pcm,
                              std::string* error, bool damaged) {
    if (!float_samples_) {
        *error = "the decoder gives 16-bit samples";
        return false;
    }
    return decode_samples(data, size, pcm, &mapped_floats_, &mixed_floats_, error, damaged);
}

template <typename Sample>
bool DmoStreamDecoder::decode_samples(const uint8_t* data, size_t size, const Sample** pcm,
                                      std::vector<Sample>* mapped, std::vector<Sample>* mixed,
                                      std::string* error, bool damaged) {
    constexpr DWORD kFrameBytesPerChannel = sizeof(Sample) * kUnitSamples;
    if (size > UINT32_MAX) {
        *error = "access unit too large";
        return false;
    }
    input_->reserve(size);
    if (size > 0) std::memcpy(input_->data(), data, size);
    input_->SetLength(static_cast<DWORD>(size));

    // Time stamps count output samples, in 100 ns units.
    const REFERENCE_TIME timestamp = frames_ * kUnitSamples * 10000000 / rate_;
    // Counted before the outcome is known: a refused unit still takes up its 1024 samples, and the
    // later time stamps stay in step with the silence given for it.
    ++frames_;
    // Has to come before ProcessInput, as the mark applies to the next input.
    if (damaged && errors_ != nullptr) errors_->MarkNextInputDamaged();
    HRESULT hr = object_->ProcessInput(
        0, input_.get(), DMO_INPUT_DATA_BUFFERF_SYNCPOINT | DMO_INPUT_DATA_BUFFERF_TIME, timestamp,
        0);
    DWORD frame_channels = 0;
    if (hr == S_OK) {
        DMO_OUTPUT_DATA_BUFFER out{};
        out.pBuffer = output_.get();
        DWORD status = 0;
        hr = object_->ProcessOutput(0, 1, &out, &status);
        // S_FALSE, which means no output, is an error here as well, because one unit in must give
        // one unit out. The flush drops the pending input.
        if (hr != S_OK) {
            *error = "ProcessOutput failed (" + describe_hresult(hr) + ")";
            object_->Flush();
            return false;
        }
        // With 16-bit samples a channel takes 2048 bytes per unit, so 4096 bytes mean stereo. A
        // length that is not a whole number of channels is treated as no output.
        frame_channels = output_->length() / kFrameBytesPerChannel;
        if (output_->length() % kFrameBytesPerChannel != 0) frame_channels = 0;
    } else if (hr != S_FALSE && hr != E_INVALIDARG) {
        // S_FALSE and E_INVALIDARG refuse this one buffer (not an ADTS frame
        // in ADTS mode, or beyond the object's limits); anything else is the
        // object failing.
        *error = "ProcessInput failed (" + describe_hresult(hr) + ")";
        return false;
    }

    const Sample* samples = reinterpret_cast<const Sample*>(output_->data());
    // The first frame fixes a layout the stream did not announce (stereo
    // when that frame gave nothing).
    if (channels_ == 0) channels_ = frame_channels != 0 ? static_cast<int>(frame_channels) : 2;
    uint32_t decoded = 0, not_decoded = not_decoded_;
    if (status_ != nullptr && FAILED(status_->GetFrameCounts(&decoded, &not_decoded))) {
        not_decoded = not_decoded_;
    }
    last_decoded_ = hr == S_OK && not_decoded == not_decoded_;
    not_decoded_ = not_decoded;
    if (static_cast<int>(frame_channels) != channels_) {
        last_decoded_ = false;
        // Map what came out onto the output's layout: silence for nothing, a
        // mono frame to both sides, the first channel of a stereo frame.
        ++mismatched_;
        if (frame_channels == 0) {
            std::fill(mapped->begin(), mapped->end(), Sample{0});
        } else {
            for (int i = 0; i < kUnitSamples; ++i) {
                for (int c = 0; c < channels_; ++c) {
                    // Channels beyond the frame's last repeat that last one. A mono frame in a
                    // stereo stream reads channel 0 twice; a stereo frame in a mono stream reads
                    // only channel 0.
                    const int source = std::min<int>(c, static_cast<int>(frame_channels) - 1);
                    (*mapped)[static_cast<size_t>(i) * channels_ + c] =
                        samples[i * frame_channels + source];
                }
            }
        }
        samples = mapped->data();
    }
    *pcm = samples;
    // Nothing to mix when the object already delivers the wanted count, as with its own stereo
    // type for downmix 2.
    if (downmix_ == 0 || downmix_ == channels_) return true;
    // What the object gives, mixed into the downmix.
    uint32_t channels = 0, mask = 0;
    // The mix depends on which speaker each channel belongs to, so the object's own mask is
    // preferred and the default one for the count is the fallback.
    if (!output_layout(&channels, &mask)) mask = default_channel_mask(channels_);
    MixMatrix matrix;
    downmix_matrix(SpeakerLayout{channels_, mask},
                   SpeakerLayout{downmix_, default_channel_mask(downmix_)}, nullptr, &matrix);
    mix_interleaved(matrix, samples, mixed->data(), kUnitSamples);
    *pcm = mixed->data();
    return true;
}

}  // namespace vellaac
