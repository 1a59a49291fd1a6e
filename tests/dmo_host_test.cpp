// A host's view of the module: only its exported entry points and the
// platform library (registry, DMO runtime, activation), the way a media
// pipeline finds, creates and drives the decoder.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/activation.h"
#include "platform/com_runtime.h"
#include "platform/dmo_runtime.h"
#include "platform/media_object.h"
#include "platform/mf_types.h"
#include "platform/registry.h"
#include "tests/media_buffer.h"
#include "tests/registry_fixture.h"
#include "tests/registry_reader.h"

namespace {

using namespace vellaac::test;

// {5c2e81d4-7a39-4f0b-b6e2-93d07c1a4e58}
constexpr CLSID kDecoderClsid = {
    0x5c2e81d4, 0x7a39, 0x4f0b, {0xb6, 0xe2, 0x93, 0xd0, 0x7c, 0x1a, 0x4e, 0x58}};
// MEDIASUBTYPE_RAW_AAC1 {000000FF-0000-0010-8000-00AA00389B71}
constexpr GUID kRawAac = {
    0x000000FF, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

// The module's exports, looked up as regsvr32 and COM do.
struct Module {
    // Everything starts out null, and a failed load or a missing export leaves its pointer null,
    // which ok() then reports.
    void* library = nullptr;
    HRESULT (*register_server)() = nullptr;
    HRESULT (*unregister_server)() = nullptr;
    HRESULT (*can_unload_now)() = nullptr;
    HRESULT (*get_class_object)(REFCLSID, REFIID, void**) = nullptr;

    // RTLD_NOW resolves all symbols here, so an undefined one fails the load instead of a later
    // call. Loading a path that is already loaded gives the same library again, so the tests of
    // one process share its object and lock counts, and each must release all it takes.
    explicit Module(const std::string& path) {
        library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) return;
        register_server = reinterpret_cast<HRESULT (*)()>(dlsym(library, "DllRegisterServer"));
        unregister_server = reinterpret_cast<HRESULT (*)()>(dlsym(library, "DllUnregisterServer"));
        can_unload_now = reinterpret_cast<HRESULT (*)()>(dlsym(library, "DllCanUnloadNow"));
        get_class_object = reinterpret_cast<HRESULT (*)(REFCLSID, REFIID, void**)>(
            dlsym(library, "DllGetClassObject"));
    }
    // To be asserted before an export is called, since a call through a null pointer would crash
    // the whole test program.
    bool ok() const {
        return register_server && unregister_server && can_unload_now && get_class_object;
    }
};

// Keeps COM initialized on this thread for a scope. The tests release their interface pointers
// before the scope ends, so that no object outlives CoUninitialize. S_OK is required, so two of
// these must not be nested on one thread: COM answers the second call with S_FALSE.
struct ComThread {
    ComThread() { EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK); }
    ~ComThread() { CoUninitialize(); }
};

// A file that cannot be opened gives an empty vector. The callers notice: decode() expects at
// least one frame, and a reference must have the size of the samples.
std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
}

// Splits an ADTS stream into whole frames (header included).
std::vector<std::vector<uint8_t>> adts_frames(const std::vector<uint8_t>& data) {
    std::vector<std::vector<uint8_t>> frames;
    size_t pos = 0;
    // Seven bytes are the shortest ADTS header, so the header reads below stay inside the data.
    while (pos + 7 <= data.size()) {
        // The mask checks the last four sync bits and the two layer bits, and ignores the MPEG
        // version and protection bits: 0xF1 and 0xF9 both pass, while 0xFB, a layer III header,
        // does not. Without a match the search moves on by one byte.
        if (data[pos] != 0xFF || (data[pos + 1] & 0xF6) != 0xF0) {
            ++pos;
            continue;
        }
        // The 13-bit frame length lies across three bytes. With low bits 0 in the first, then 0x2E
        // and 0x7F, it is 0 + 368 + 3 = 371 bytes, header included.
        const size_t length =
            ((data[pos + 3] & 3u) << 11) | (data[pos + 4] << 3u) | (data[pos + 5] >> 5u);
        // A length below the header's own size cannot be right, and 0 would keep the loop in place
        // for ever. A last frame cut off by the end of the data is dropped.
        if (length < 7 || pos + length > data.size()) break;
        frames.emplace_back(data.begin() + pos, data.begin() + pos + length);
        pos += length;
    }
    return frames;
}

// Indexed by the header's sampling frequency index: 4 gives 44100. Indices 12 to 15 have no entry,
// and decode() turns them away.
constexpr uint32_t kRates[12] = {96000, 88200, 64000, 48000, 44100, 32000,
                                 24000, 22050, 16000, 12000, 11025, 8000};

// Decodes a stream through IMediaObject as a pipeline would: one ADTS frame
// per input buffer, one output buffer per frame.
std::vector<int16_t> decode(IMediaObject* object, const std::vector<uint8_t>& stream) {
    const auto frames = adts_frames(stream);
    EXPECT_FALSE(frames.empty());
    if (frames.empty()) return {};
    // The first frame's header speaks for the whole stream. Header bytes 2 and 3 of 0x50 and 0x80
    // give (0 << 2) | 2 = 2 channels, and rate index (0x50 >> 2) & 15 = 4.
    const uint16_t channels = ((frames[0][2] & 1) << 2) | (frames[0][3] >> 6);
    const size_t rate_index = (frames[0][2] >> 2) & 15;
    EXPECT_LT(rate_index, std::size(kRates))
        << "unsupported sampling frequency index " << rate_index;
    // EXPECT only records a failure, and ASSERT cannot be used in a function that returns a value,
    // so the return is what prevents a read past the table.
    if (rate_index >= std::size(kRates)) return {};
    const uint32_t rate = kRates[rate_index];

    DMO_MEDIA_TYPE input;
    // Allocates the format block that the memcpy below fills. Each media type here is paired with
    // a MoFreeMediaType, which frees that block.
    EXPECT_EQ(MoInitMediaType(&input, sizeof(WAVEFORMATEX)), S_OK);
    input.majortype = MEDIATYPE_Audio;
    input.subtype = kRawAac;
    input.formattype = FORMAT_WaveFormatEx;
    // Average bytes per second and extra size are 0. The block align is that of 16-bit samples: 4
    // for two channels.
    WAVEFORMATEX format = {0xFF, channels, rate, 0, static_cast<WORD>(2 * channels), 16, 0};
    std::memcpy(input.pbFormat, &format, sizeof format);
    EXPECT_EQ(object->SetInputType(0, &input, 0), S_OK);
    MoFreeMediaType(&input);
    DMO_MEDIA_TYPE output;
    // The input type is set before this, because what a DMO can put out depends on it. The first
    // type offered is handed back unchanged, so the test does not build an output format of its
    // own.
    EXPECT_EQ(object->GetOutputType(0, 0, &output), S_OK);
    EXPECT_EQ(object->SetOutputType(0, &output, 0), S_OK);
    MoFreeMediaType(&output);

    std::vector<int16_t> pcm;
    REFERENCE_TIME time = 0;
    for (const auto& frame : frames) {
        TestBuffer in(frame);
        EXPECT_EQ(object->ProcessInput(0, &in, DMO_INPUT_DATA_BUFFERF_TIME, time, 0), S_OK);
        // At 1024 samples of 16 bits per channel, 8192 bytes are enough for four channels.
        TestBuffer out(8192);
        DMO_OUTPUT_DATA_BUFFER data = {&out, 0, 0, 0};
        DWORD status = 0;
        EXPECT_EQ(object->ProcessOutput(0, 1, &data, &status), S_OK);
        const auto* samples = reinterpret_cast<const int16_t*>(out.data());
        // length() is in bytes, so half of it is the number of samples, those of all channels
        // interleaved.
        pcm.insert(pcm.end(), samples, samples + out.length() / 2);
        // Both buffers are local to this iteration. A reference the object still held here would
        // dangle once they are destroyed, so this is checked after every frame.
        EXPECT_EQ(in.extra_refs(), 0);
        EXPECT_EQ(out.extra_refs(), 0);
        // Reference time counts units of 100 ns: a frame at 44100 Hz lasts 10000000 * 1024 / 44100
        // = 232199 units, rounded down. The product exceeds 32 bits, hence the LL.
        time += 10000000LL * 1024 / rate;
    }
    return pcm;
}

// Allows each sample to be off by one, which leaves room for rounding differences. A fatal failure
// here ends only this helper, and the calling test goes on.
void expect_matches_reference(const std::vector<int16_t>& pcm, const std::string& reference) {
    const auto bytes = read_file(reference);
    // Must come first and be fatal: the loop indexes the reference by the number of decoded
    // samples.
    ASSERT_EQ(pcm.size() * 2, bytes.size()) << reference;
    size_t worst = 0;
    int worst_difference = 0;
    for (size_t i = 0; i < pcm.size(); ++i) {
        // The reference is little-endian whatever the host: bytes 0xFE 0xFF make 0xFFFE, which is
        // -2.
        const int16_t expected = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        const int difference = std::abs(pcm[i] - expected);
        // Strictly greater, so that the sample reported is the first one with the largest
        // difference.
        if (difference > worst_difference) {
            worst_difference = difference;
            worst = i;
        }
    }
    EXPECT_LE(worst_difference, 1) << reference << " at sample " << worst;
}

// Lists the registered audio decoders that accept raw AAC, as class id and name. An empty result
// is also what a failed enumeration gives, but that records a test failure as well.
std::vector<std::pair<CLSID, std::u16string>> enumerate_decoders() {
    const DMO_PARTIAL_MEDIATYPE aac = {MEDIATYPE_Audio, kRawAac};
    IEnumDMO* enumerator = nullptr;
    EXPECT_EQ(DMOEnum(DMOCATEGORY_AUDIO_DECODER, 0, 1, &aac, 0, nullptr, &enumerator), S_OK);
    std::vector<std::pair<CLSID, std::u16string>> found;
    if (enumerator == nullptr) return found;
    CLSID clsid;
    WCHAR* name = nullptr;
    DWORD fetched = 0;
    // One entry per call, until Next returns something other than S_OK.
    while (enumerator->Next(1, &clsid, &name, &fetched) == S_OK && fetched == 1) {
        found.emplace_back(clsid, name);
        // The caller owns each name. The string above has taken its copy before the memory is
        // freed.
        CoTaskMemFree(name);
    }
    enumerator->Release();
    return found;
}

void expect_unregistered_entries() {
    for (const char* key : kRegisteredKeys) {
        EXPECT_FALSE(key_exists(HKEY_CLASSES_ROOT, key)) << key;
    }
}

class DmoHost : public ::testing::Test {
  protected:
    // Members are constructed in this order and destroyed in reverse, so the registry is set up
    // before the module is loaded and outlives it.
    TempRegistry registry_;
    Module module_{VELLAAC_MODULE};
};

TEST_F(DmoHost, RegisterFindCreateDecodeUnregister) {
    ASSERT_TRUE(module_.ok()) << dlerror();
    // A neighbour under the same CLSID key. It must survive unregistering, which may remove only
    // the module's own entries.
    ASSERT_TRUE(write_string(HKEY_CLASSES_ROOT, "CLSID\\{00000000-1111-2222-3333-444444444444}",
                             nullptr, "Unrelated"));
    ASSERT_EQ(module_.register_server(), S_OK);

    // Other decoders are registered beside it and filtered out by type.
    const DMO_PARTIAL_MEDIATYPE mp3 = {MEDIATYPE_Audio,
                                       {0x55, 0, 0x10, {0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71}}};
    const CLSID other = {0x11111111, 0x2222, 0x3333, {4, 4, 4, 4, 4, 4, 4, 4}};
    ASSERT_EQ(DMORegister(u"Other", other, DMOCATEGORY_AUDIO_DECODER, 0, 1, &mp3, 0, nullptr),
              S_OK);
    // Two decoders are registered by now, so a count of one shows that the type filter works.
    const auto decoders = enumerate_decoders();
    ASSERT_EQ(decoders.size(), 1u);
    EXPECT_EQ(decoders[0].first, kDecoderClsid);
    EXPECT_EQ(decoders[0].second, u"Vell AAC Decoder Embedded");

    ComThread com;
    EXPECT_EQ(module_.can_unload_now(), S_OK);
    IMediaObject* object = nullptr;
    ASSERT_EQ(CoCreateInstance(kDecoderClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IMediaObject,
                               reinterpret_cast<void**>(&object)),
              S_OK);
    ASSERT_NE(object, nullptr);
    // This asks the library loaded by the fixture, while the object came through CoCreateInstance.
    // The answer changes because both use the same loaded module and its one count.
    EXPECT_EQ(module_.can_unload_now(), S_FALSE);

    expect_matches_reference(decode(object, read_file(VELLAAC_TEST_DATA "/sample.aac")),
                             VELLAAC_TEST_DATA "/sample.ref.s16");
    EXPECT_EQ(module_.can_unload_now(), S_FALSE);
    object->Release();
    EXPECT_EQ(module_.can_unload_now(), S_OK);

    const std::string corpus = VELLAAC_CORPUS "/lc128_music44s.aac";
    // The corpus is optional: without the file this second pass, with a newly created object, is
    // skipped.
    if (std::filesystem::exists(corpus)) {
        ASSERT_EQ(CoCreateInstance(kDecoderClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IMediaObject,
                                   reinterpret_cast<void**>(&object)),
                  S_OK);
        expect_matches_reference(decode(object, read_file(corpus)),
                                 VELLAAC_CORPUS "/lc128_music44s.ref.s16");
        object->Release();
        EXPECT_EQ(module_.can_unload_now(), S_OK);
    }

    EXPECT_EQ(module_.unregister_server(), S_OK);
    expect_unregistered_entries();
    EXPECT_TRUE(enumerate_decoders().empty());
    EXPECT_EQ(read_string(HKEY_CLASSES_ROOT, "CLSID\\{00000000-1111-2222-3333-444444444444}"),
              "Unrelated");
    // The other decoder's record is looked up by key, since enumerate_decoders() would filter it
    // out by type.
    EXPECT_TRUE(key_exists(HKEY_CLASSES_ROOT,
                           "DirectShow\\MediaObjects\\11111111-2222-3333-0404-040404040404"));
    // The library is still loaded here, so the failure shows that activation goes by the registry
    // entry and not by what is in memory.
    EXPECT_EQ(CoCreateInstance(kDecoderClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IMediaObject,
                               reinterpret_cast<void**>(&object)),
              REGDB_E_CLASSNOTREG);
}

// The object is registered as a Media Foundation audio decoder beside the
// DMO record: MFTEnum finds it by its input types (and not by another's),
// CoCreateInstance gives its IMFTransform, and unregistering removes it.
TEST_F(DmoHost, RegisteredAsMediaFoundationTransform) {
    ASSERT_TRUE(module_.ok()) << dlerror();
    const CLSID other = {0x11111111, 0x2222, 0x3333, {4, 4, 4, 4, 4, 4, 4, 4}};
    MFT_REGISTER_TYPE_INFO mp3 = {MFMediaType_Audio,
                                  {0x55, 0, 0x10, {0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71}}};
    // Registered with no output types, which matters for the last check of this test.
    ASSERT_EQ(
        MFTRegister(other, MFT_CATEGORY_AUDIO_DECODER, nullptr, 0, 1, &mp3, 0, nullptr, nullptr),
        S_OK);
    ASSERT_EQ(module_.register_server(), S_OK);
    // Those that take subtype, and give 16-bit PCM unless any output will do.
    auto found = [](const GUID& subtype, bool pcm_out = true) {
        MFT_REGISTER_TYPE_INFO input = {MFMediaType_Audio, subtype};
        MFT_REGISTER_TYPE_INFO output = {MFMediaType_Audio, MFAudioFormat_PCM};
        CLSID* clsids = nullptr;
        UINT32 count = 0;
        EXPECT_EQ(MFTEnum(MFT_CATEGORY_AUDIO_DECODER, 0, &input, pcm_out ? &output : nullptr,
                          nullptr, &clsids, &count),
                  S_OK);
        // Copied before the array is freed. With a count of 0 the list is simply empty.
        std::vector<CLSID> list(clsids, clsids + count);
        CoTaskMemFree(clsids);
        return list;
    };
    for (const GUID& subtype : {MFAudioFormat_AAC, MFAudioFormat_ADTS}) {
        const std::vector<CLSID> listed = found(subtype);
        ASSERT_EQ(listed.size(), 1u);
        EXPECT_EQ(listed[0], kDecoderClsid);
    }
    EXPECT_EQ(read_string(HKEY_CLASSES_ROOT,
                          "MediaFoundation\\Transforms\\5c2e81d4-7a39-4f0b-b6e2-93d07c1a4e58"),
              "Vell AAC Decoder Embedded");

    ComThread com;
    IMFTransform* transform = nullptr;
    ASSERT_EQ(CoCreateInstance(kDecoderClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IMFTransform,
                               reinterpret_cast<void**>(&transform)),
              S_OK);
    DWORD inputs = 0;
    DWORD outputs = 0;
    // Shows that the pointer works as an IMFTransform. The counts themselves are not checked.
    EXPECT_EQ(transform->GetStreamCount(&inputs, &outputs), S_OK);
    transform->Release();

    EXPECT_EQ(module_.unregister_server(), S_OK);
    EXPECT_TRUE(found(MFAudioFormat_AAC).empty());
    EXPECT_FALSE(key_exists(HKEY_CLASSES_ROOT,
                            "MediaFoundation\\Transforms\\5c2e81d4-7a39-4f0b-b6e2-93d07c1a4e58"));
    // The other transform stays.
    EXPECT_EQ(found(mp3.guidSubtype, false).size(), 1u);
}

TEST_F(DmoHost, ClassObjectAndServerLock) {
    ASSERT_TRUE(module_.ok()) << dlerror();
    IClassFactory* factory = nullptr;
    EXPECT_EQ(module_.get_class_object(kDecoderClsid, IID_IUnknown, nullptr), E_POINTER);
    EXPECT_EQ(
        module_.get_class_object(GUID_NULL, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
        CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(factory, nullptr);
    EXPECT_EQ(module_.get_class_object(kDecoderClsid, IID_IMediaObject,
                                       reinterpret_cast<void**>(&factory)),
              E_NOINTERFACE);
    // The refused requests above must not leave a reference behind that would keep the module
    // loaded.
    EXPECT_EQ(module_.can_unload_now(), S_OK);

    ASSERT_EQ(module_.get_class_object(kDecoderClsid, IID_IClassFactory,
                                       reinterpret_cast<void**>(&factory)),
              S_OK);
    // A reference beyond the module's own cache keeps the module.
    EXPECT_EQ(module_.can_unload_now(), S_FALSE);
    IClassFactory* second = nullptr;
    ASSERT_EQ(module_.get_class_object(kDecoderClsid, IID_IClassFactory,
                                       reinterpret_cast<void**>(&second)),
              S_OK);
    // The module hands out one shared class object, and each successful request adds a reference
    // that needs its own Release.
    EXPECT_EQ(second, factory);
    second->Release();
    EXPECT_EQ(module_.can_unload_now(), S_FALSE);

    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    // With the last outside reference gone, only the lock can still hold the module.
    factory->Release();
    EXPECT_EQ(module_.can_unload_now(), S_FALSE);  // the server lock alone

    // The earlier pointer was given up, so a new one is needed to undo the lock. Lock calls count
    // for the server, not for the pointer they are made through.
    ASSERT_EQ(module_.get_class_object(kDecoderClsid, IID_IClassFactory,
                                       reinterpret_cast<void**>(&factory)),
              S_OK);
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    IUnknown* outer = reinterpret_cast<IUnknown*>(factory);  // any non-null outer
    // Starts non-null, so that the null found after the refused call must have been written by it.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory->CreateInstance(outer, IID_IMediaObject, &object), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IMediaObject, nullptr), E_POINTER);
    IMediaObject* media_object = nullptr;
    ASSERT_EQ(
        factory->CreateInstance(nullptr, IID_IMediaObject, reinterpret_cast<void**>(&media_object)),
        S_OK);
    // Released before the check, so that the created object is all that is left to hold the
    // module.
    factory->Release();
    EXPECT_EQ(module_.can_unload_now(), S_FALSE);  // the object alone
    media_object->Release();
    EXPECT_EQ(module_.can_unload_now(), S_OK);
}

// %MODULE% stands inside a quoted script string; a quote in the path must
// still reach InprocServer32 as it is, and activation must find the file.
TEST_F(DmoHost, ModulePathWithQuote) {
    const std::string folder = registry_.folder() + "/it's here";
    std::filesystem::create_directories(folder);
    const std::string copy = folder + "/vellaacdmo 'copy'.so";
    // A copy is a different file and so loads as a library of its own, with its own counts. The
    // fixture's module is loaded too but is not registered in this test.
    std::filesystem::copy_file(VELLAAC_MODULE, copy);
    Module quoted(copy);
    ASSERT_TRUE(quoted.ok()) << dlerror();
    ASSERT_EQ(quoted.register_server(), S_OK);
    EXPECT_EQ(read_string(HKEY_CLASSES_ROOT, kInprocKey), copy);
    EXPECT_EQ(read_dword(HKEY_CLASSES_ROOT, kClassKey, "Merit"), 0x00990000u);

    ComThread com;
    IMediaObject* object = nullptr;
    ASSERT_EQ(CoCreateInstance(kDecoderClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IMediaObject,
                               reinterpret_cast<void**>(&object)),
              S_OK);
    EXPECT_EQ(quoted.can_unload_now(), S_FALSE);  // the copy made it
    object->Release();
    EXPECT_EQ(quoted.unregister_server(), S_OK);
    EXPECT_FALSE(key_exists(HKEY_CLASSES_ROOT, kClassKey));
}

// Runs count children at once (released together through a pipe), each
// calling the entry point and writing a key of its own; returns how many
// succeeded.
int run_children(const Module& module, int count, bool do_register, const char* own_key_prefix) {
    int start[2];
    // Without a pipe nothing is started, and 0 fails the callers' comparison with the number of
    // children.
    if (pipe(start) != 0) return 0;
    std::vector<pid_t> children;
    for (int i = 0; i < count; ++i) {
        const pid_t pid = fork();
        if (pid == 0) {
            // The read below sees end of file only when every write end is closed, the child's
            // inherited one included. A child that kept its own would wait for ever.
            close(start[1]);
            char go;
            (void)!read(start[0], &go, 1);  // returns at end of file
            const HRESULT hr = do_register ? module.register_server() : module.unregister_server();
            const bool own =
                write_string(HKEY_CURRENT_USER, std::string(own_key_prefix) + std::to_string(i),
                             "n", std::to_string(i));
            // _exit skips the destructors and exit handlers inherited from the parent, which would
            // otherwise clean up the fixture and test state the parent still uses.
            _exit(hr == S_OK && own ? 0 : 1);
        }
        // A failed fork adds no child, so the total falls short and the caller's check fails.
        if (pid > 0) children.push_back(pid);
    }
    close(start[0]);
    // Closes the last write end, which releases all waiting children at once. It has to come
    // before the waitpid loop, or both sides would wait for each other.
    close(start[1]);
    int succeeded = 0;
    for (pid_t pid : children) {
        int status = 0;
        // A child that crashed or was killed by a signal did not exit normally and counts as
        // failed.
        if (waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
            ++succeeded;
        }
    }
    return succeeded;
}

TEST_F(DmoHost, ConcurrentRegistrations) {
    ASSERT_TRUE(module_.ok()) << dlerror();
    // Unrelated values in two root keys, written before the children start: a process that rewrote
    // the registry from an outdated view could lose them.
    ASSERT_TRUE(write_string(HKEY_LOCAL_MACHINE, "Software\\Unrelated", "v", "kept"));
    ASSERT_TRUE(write_string(HKEY_CLASSES_ROOT, "CLSID\\{00000000-1111-2222-3333-444444444444}",
                             nullptr, "Unrelated"));
    constexpr int kProcesses = 20;

    ASSERT_EQ(run_children(module_, kProcesses, true, "Software\\Registering\\Child"), kProcesses);
    for (const Entry& e : kClassEntries) {
        EXPECT_EQ(read_string(HKEY_CLASSES_ROOT, e.key, e.value), e.data) << e.key;
    }
    EXPECT_EQ(read_dword(HKEY_CLASSES_ROOT, kClassKey, "Merit"), 0x00990000u);
    // Twenty registrations of the same class must leave one record, not twenty.
    EXPECT_EQ(enumerate_decoders().size(), 1u);
    for (int i = 0; i < kProcesses; ++i) {
        EXPECT_EQ(
            read_string(HKEY_CURRENT_USER, "Software\\Registering\\Child" + std::to_string(i), "n"),
            std::to_string(i));
    }

    ASSERT_EQ(run_children(module_, kProcesses, false, "Software\\Unregistering\\Child"),
              kProcesses);
    expect_unregistered_entries();
    EXPECT_TRUE(enumerate_decoders().empty());
    EXPECT_EQ(read_string(HKEY_LOCAL_MACHINE, "Software\\Unrelated", "v"), "kept");
    EXPECT_EQ(read_string(HKEY_CLASSES_ROOT, "CLSID\\{00000000-1111-2222-3333-444444444444}"),
              "Unrelated");
    for (int i = 0; i < kProcesses; ++i) {
        // The keys of the first round must also survive the second. A missing one would mean that
        // one process overwrote another's update.
        for (const char* prefix :
             {"Software\\Registering\\Child", "Software\\Unregistering\\Child"}) {
            EXPECT_EQ(read_string(HKEY_CURRENT_USER, prefix + std::to_string(i), "n"),
                      std::to_string(i));
        }
    }
    // Nothing was left beside the registry file.
    for (const auto& entry : std::filesystem::directory_iterator(registry_.folder())) {
        const std::string name = entry.path().filename();
        // Any other name, such as a temporary file that a process left behind, fails the test.
        EXPECT_TRUE(name == "registry.reg" || name == "registry.reg.lock") << name;
    }
}

}  // namespace
