// Decodes an ADTS file through the installed media object, as a host does:
// the module's class factory, the input and output types, one frame a
// buffer through ProcessInput and ProcessOutput.  libvellaac splits the
// frames.  The module is loaded with dlopen, on Windows with LoadLibrary.
//   dmo_decode IN.aac OUT.s16
#include <media_object/media_object.h>
#include <platform/com_runtime.h>
#include <platform/media_object.h>
#include <vellaac/vellaac.h>

#if !defined(_WIN32)
#include <dlfcn.h>
#endif

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

// An IMediaBuffer over a vector, on the stack; reference counts unused.
class Buffer : public IMediaBuffer {
  public:
    // The vector's size is the fixed capacity; length_ counts the valid bytes apart from it and
    // starts at 0, so a new buffer reads as empty.
    explicit Buffer(size_t capacity) : bytes_(capacity) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    // The counts are constants and nothing is ever freed here: the buffer's lifetime is that of
    // its scope in main.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    // A length equal to the capacity is accepted; a larger one is refused and leaves length_ as it
    // was.
    HRESULT STDMETHODCALLTYPE SetLength(DWORD length) override {
        if (length > bytes_.size()) return E_INVALIDARG;
        length_ = length;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetMaxLength(DWORD* max) override {
        *max = static_cast<DWORD>(bytes_.size());
        return S_OK;
    }
    // Either pointer may be null when the caller wants just the other value.
    HRESULT STDMETHODCALLTYPE GetBufferAndLength(BYTE** data, DWORD* length) override {
        if (data != nullptr) *data = bytes_.data();
        if (length != nullptr) *length = length_;
        return S_OK;
    }
    std::vector<BYTE> bytes_;
    DWORD length_ = 0;
};

// Returns 1 so that main can report and exit in a single statement.
int fail(const char* what) {
    std::fprintf(stderr, "dmo_decode: %s\n", what);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return fail("usage: dmo_decode IN.aac OUT.s16");
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), {});
    size_t skip = 0, length = 0;
    if (vellaac_adts_next(file.data(), file.size(), &skip, &length) != VELLAAC_OK) {
        return fail("no ADTS frame");
    }
    // This decoder decodes nothing: it is opened on the first frame to learn the rate and channel
    // count that the input type must state below.
    vellaac_decoder* probe = nullptr;
    if (vellaac_decoder_create_adts(file.data() + skip, length, &probe) != VELLAAC_OK) {
        return fail("unsupported stream");
    }
    const uint32_t rate = vellaac_decoder_sample_rate(probe);
    const uint16_t channels = static_cast<uint16_t>(vellaac_decoder_channels(probe));
    vellaac_decoder_destroy(probe);

    using GetClassObject = HRESULT(STDMETHODCALLTYPE*)(REFCLSID, REFIID, void**);
#if defined(_WIN32)
    HMODULE module = LoadLibraryA(VELLAAC_MODULE);
    auto get_class_object = module ? reinterpret_cast<GetClassObject>(reinterpret_cast<void*>(
                                         GetProcAddress(module, "DllGetClassObject")))
                                   : nullptr;
#else
    // RTLD_NOW makes an unresolved symbol fail here, as a null module, rather than at a later
    // call.
    void* module = dlopen(VELLAAC_MODULE, RTLD_NOW | RTLD_LOCAL);
    auto get_class_object =
        module ? reinterpret_cast<GetClassObject>(dlsym(module, "DllGetClassObject")) : nullptr;
#endif
    IClassFactory* factory = nullptr;
    IMediaObject* object = nullptr;
    // The order matters: a module that did not load leaves get_class_object null, and each later
    // call uses the pointer the one before it filled.
    if (get_class_object == nullptr ||
        get_class_object(CLSID_VellAacDecEmb, IID_IClassFactory,
                         reinterpret_cast<void**>(&factory)) != S_OK ||
        factory->CreateInstance(nullptr, IID_IMediaObject, reinterpret_cast<void**>(&object)) !=
            S_OK) {
        return fail("cannot create the media object");
    }
    factory->Release();

    DMO_MEDIA_TYPE type{};
    // Allocates the format block that pbFormat points to, so it must precede the memcpy;
    // MoFreeMediaType releases it.
    MoInitMediaType(&type, sizeof(WAVEFORMATEX));
    type.majortype = MEDIATYPE_Audio;
    type.subtype = kMediaSubtypeRawAac1;
    type.formattype = FORMAT_WaveFormatEx;
    WAVEFORMATEX wave{};
    wave.wFormatTag = 0xFF;
    wave.nChannels = channels;
    wave.nSamplesPerSec = rate;
    // Bytes for one sample of every channel, 4 for stereo.
    wave.nBlockAlign = static_cast<WORD>(2 * channels);
    wave.wBitsPerSample = 16;
    std::memcpy(type.pbFormat, &wave, sizeof(wave));
    HRESULT hr = object->SetInputType(0, &type, 0);
    MoFreeMediaType(&type);
    // The freed type is filled again with the first output type on offer, which is then set
    // unchanged.
    if (hr != S_OK || object->GetOutputType(0, 0, &type) != S_OK) return fail("input type");
    hr = object->SetOutputType(0, &type, 0);
    MoFreeMediaType(&type);
    if (hr != S_OK) return fail("output type");

    std::FILE* out = std::fopen(argv[2], "wb");
    if (out == nullptr) return fail("cannot write the output");
    // An ADTS frame length has 13 bits, at most 8191, so a frame fits.
    Buffer input(8192);
    // Room for 1024 samples of 2 bytes per channel: 4096 bytes for stereo.
    Buffer output(2 * 1024 * channels);
    // skip counts from pos: at pos 0, a skip of 10 and a length of 300 put the next search at 310.
    for (size_t pos = 0;
         vellaac_adts_next(file.data() + pos, file.size() - pos, &skip, &length) == VELLAAC_OK;
         pos += skip + length) {
        std::memcpy(input.bytes_.data(), file.data() + pos + skip, length);
        input.length_ = static_cast<DWORD>(length);
        DMO_OUTPUT_DATA_BUFFER record{&output, 0, 0, 0};
        DWORD status = 0;
        // S_FALSE, a success code that can mean no output, also fails here, so each frame must
        // yield PCM at once.
        if (object->ProcessInput(0, &input, 0, 0, 0) != S_OK ||
            object->ProcessOutput(0, 1, &record, &status) != S_OK) {
            return fail("a frame failed");
        }
        // Writes what the object declared through SetLength, not the whole capacity.
        std::fwrite(output.bytes_.data(), 1, output.length_, out);
    }
    object->Release();
    // Closing flushes buffered output, so a failure at this point becomes exit status 1.
    return std::fclose(out) != 0;
}
