// The DMO runtime and COM activation stand-ins, on a temporary registry.
#include "platform/dmo_runtime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/activation.h"
#include "platform/com_runtime.h"
#include "platform/media_object.h"
#include "platform/registry.h"
#include "tests/registry_fixture.h"
#include "tests/registry_reader.h"

namespace {

using namespace vellaac::test;

// Just the first field varies, which makes the text form easy to predict: make_guid(0xB) prints as
// 0000000b-1111-2222-3333-444444444444, the key name that RecordsWhereWindowsKeepsThem looks up.
constexpr GUID make_guid(uint32_t first) {
    return {first, 0x1111, 0x2222, {0x33, 0x33, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44}};
}

// kMp3 and kAac differ in their first field alone, so a type filter that skipped it would confuse
// the two.
const GUID kMp3 = {0x55, 0, 0x10, {0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71}};
const GUID kAac = {0xFF, 0, 0x10, {0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71}};
// Holds d_ alone, so a search of the audio decoders that returned d_ would show the category being
// ignored.
const GUID kOtherCategory = make_guid(0xCA7E6081);

// Copies what was fetched before looking at the result, because the last, short batch arrives
// together with S_FALSE. With step 2 and one object left, Next gives fetched 1 and S_FALSE: one id
// is kept, then the loop ends. The names are allocated for the caller, who has to free them.
std::vector<CLSID> drain(IEnumDMO* enumerator, DWORD step = 1) {
    std::vector<CLSID> found;
    std::vector<CLSID> ids(step);
    std::vector<WCHAR*> names(step);
    while (true) {
        DWORD fetched = 0;
        const HRESULT hr = enumerator->Next(step, ids.data(), names.data(), &fetched);
        for (DWORD i = 0; i < fetched; ++i) {
            found.push_back(ids[i]);
            CoTaskMemFree(names[i]);
        }
        if (hr != S_OK) break;
    }
    return found;
}

// An empty list is passed as a count of 0, which puts no condition on that side. When DMOEnum
// fails, the expectation records it and the result is an empty list, so the calling test carries
// on.
std::vector<CLSID> enumerate(REFGUID category, DWORD flags, std::vector<DMO_PARTIAL_MEDIATYPE> in,
                             std::vector<DMO_PARTIAL_MEDIATYPE> out = {}) {
    IEnumDMO* enumerator = nullptr;
    EXPECT_EQ(DMOEnum(category, flags, static_cast<DWORD>(in.size()), in.data(),
                      static_cast<DWORD>(out.size()), out.data(), &enumerator),
              S_OK);
    if (enumerator == nullptr) return {};
    std::vector<CLSID> found = drain(enumerator);
    enumerator->Release();
    return found;
}

// gtest builds a new fixture for each test, so what one test unregisters or overwrites is back for
// the next. registry_ is a member and so exists before SetUp makes its registrations.
class DmoRuntime : public ::testing::Test {
  protected:
    void SetUp() override {
        const DMO_PARTIAL_MEDIATYPE aac = {MEDIATYPE_Audio, kAac};
        const DMO_PARTIAL_MEDIATYPE mp3 = {MEDIATYPE_Audio, kMp3};
        const DMO_PARTIAL_MEDIATYPE pcm = {MEDIATYPE_Audio, MEDIASUBTYPE_PCM};
        // Registered before A although its CLSID is the greater one: the lists {a_, b_} expected
        // below cannot come from the order of registration.
        ASSERT_EQ(DMORegister(u"B aac", b_, DMOCATEGORY_AUDIO_DECODER, 0, 1, &aac, 1, &pcm), S_OK);
        ASSERT_EQ(DMORegister(u"A mp3", a_, DMOCATEGORY_AUDIO_DECODER, 0, 1, &mp3, 1, &pcm), S_OK);
        // The last character of the name lies outside the basic plane and takes two UTF-16 units,
        // so reading the name back also covers surrogate pairs. This object is the keyed one,
        // hidden unless the search asks for keyed objects.
        ASSERT_EQ(DMORegister(u"C keyed \u00e9\U0001F3B5", c_, DMOCATEGORY_AUDIO_DECODER,
                              DMO_REGISTERF_IS_KEYED, 1, &aac, 0, nullptr),
                  S_OK);
        ASSERT_EQ(DMORegister(u"D elsewhere", d_, kOtherCategory, 0, 1, &aac, 0, nullptr), S_OK);
    }

    TempRegistry registry_;
    const CLSID a_ = make_guid(0xA);
    const CLSID b_ = make_guid(0xB);
    const CLSID c_ = make_guid(0xC);
    const CLSID d_ = make_guid(0xD);
};

TEST_F(DmoRuntime, EnumeratesByCategoryAndType) {
    const DMO_PARTIAL_MEDIATYPE aac = {MEDIATYPE_Audio, kAac};
    const DMO_PARTIAL_MEDIATYPE any_audio = {MEDIATYPE_Audio, GUID_NULL};
    const DMO_PARTIAL_MEDIATYPE pcm = {MEDIATYPE_Audio, MEDIASUBTYPE_PCM};
    const DMO_PARTIAL_MEDIATYPE video = {make_guid(0x5D), GUID_NULL};
    using List = std::vector<CLSID>;
    EXPECT_EQ(enumerate(DMOCATEGORY_AUDIO_DECODER, 0, {}), (List{a_, b_}));
    EXPECT_EQ(enumerate(DMOCATEGORY_AUDIO_DECODER, DMO_ENUMF_INCLUDE_KEYED, {}),
              (List{a_, b_, c_}));
    EXPECT_EQ(enumerate(DMOCATEGORY_AUDIO_DECODER, 0, {aac}), (List{b_}));
    EXPECT_EQ(enumerate(DMOCATEGORY_AUDIO_DECODER, DMO_ENUMF_INCLUDE_KEYED, {aac}), (List{b_, c_}));
    // GUID_NULL as the subtype stands for every subtype of the major type, so both the AAC and the
    // MP3 decoder match.
    EXPECT_EQ(enumerate(DMOCATEGORY_AUDIO_DECODER, 0, {any_audio}), (List{a_, b_}));
    // Several input types are alternatives: video matches nothing here, and aac alone is enough to
    // find b_.
    EXPECT_EQ(enumerate(DMOCATEGORY_AUDIO_DECODER, 0, {video, aac}), (List{b_}));
    EXPECT_EQ(enumerate(DMOCATEGORY_AUDIO_DECODER, 0, {video}), (List{}));
    EXPECT_EQ(enumerate(DMOCATEGORY_AUDIO_DECODER, DMO_ENUMF_INCLUDE_KEYED, {aac}, {pcm}),
              (List{b_}));  // the keyed one has no output types
    EXPECT_EQ(enumerate(kOtherCategory, 0, {}), (List{d_}));
    // GUID_NULL as the category searches across categories, which brings in d_ as well.
    EXPECT_EQ(enumerate(GUID_NULL, DMO_ENUMF_INCLUDE_KEYED, {}), (List{a_, b_, c_, d_}));
    // A category without registrations is no error: enumerate still expects S_OK and gets an
    // enumerator with nothing in it.
    EXPECT_EQ(enumerate(make_guid(0xE), 0, {}), (List{}));
}

TEST_F(DmoRuntime, EnumeratorNextSkipResetClone) {
    IEnumDMO* enumerator = nullptr;
    ASSERT_EQ(DMOEnum(GUID_NULL, DMO_ENUMF_INCLUDE_KEYED, 0, nullptr, 0, nullptr, &enumerator),
              S_OK);
    CLSID ids[3];
    WCHAR* names[3] = {};
    DWORD fetched = 0;
    // The count pointer may be null just when one item is asked for. The refused call must not
    // move the position, since the next one still starts at A.
    EXPECT_EQ(enumerator->Next(3, ids, nullptr, nullptr), E_POINTER);
    EXPECT_EQ(enumerator->Next(3, ids, names, &fetched), S_OK);
    ASSERT_EQ(fetched, 3u);
    EXPECT_EQ(std::u16string(names[0]), u"A mp3");
    EXPECT_EQ(std::u16string(names[2]), u"C keyed \u00e9\U0001F3B5");
    for (WCHAR* name : names) CoTaskMemFree(name);

    // The original stands after three of the four objects. Draining the clone must leave it there,
    // which the next call on the original proves by still finding d_.
    IEnumDMO* clone = nullptr;
    ASSERT_EQ(enumerator->Clone(&clone), S_OK);
    EXPECT_EQ(drain(clone, 2), (std::vector<CLSID>{d_}));  // from the same position
    // One object is left of the three asked for, so the call succeeds in part: S_FALSE with a
    // count of 1. Null is accepted for the names when they are not wanted.
    EXPECT_EQ(enumerator->Next(3, ids, nullptr, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 1u);
    EXPECT_EQ(enumerator->Next(1, ids, nullptr, nullptr), S_FALSE);
    EXPECT_EQ(enumerator->Reset(), S_OK);
    // Skipping a_, b_ and c_ leaves the position at d_.
    EXPECT_EQ(enumerator->Skip(3), S_OK);
    EXPECT_EQ(enumerator->Next(1, ids, nullptr, nullptr), S_OK);
    EXPECT_EQ(ids[0], d_);
    EXPECT_EQ(enumerator->Skip(1), S_FALSE);
    // A count of 0 shows that neither enumerator holds a reference to the other or has leaked one.
    EXPECT_EQ(clone->Release(), 0u);
    EXPECT_EQ(enumerator->Release(), 0u);
}

TEST_F(DmoRuntime, RecordsWhereWindowsKeepsThem) {
    const std::string record = "DirectShow\\MediaObjects\\0000000b-1111-2222-3333-444444444444";
    EXPECT_EQ(read_string(HKEY_CLASSES_ROOT, record), "B aac");
    const auto inputs = read_value(HKEY_CLASSES_ROOT, record, "InputTypes");
    ASSERT_TRUE(inputs);
    EXPECT_EQ(inputs->first, REG_BINARY);
    // One input type is a pair of 16-byte GUIDs, major type first and subtype second, hence 32
    // bytes.
    ASSERT_EQ(inputs->second.size(), 32u);
    GUID pair[2];
    std::memcpy(pair, inputs->second.data(), sizeof pair);
    EXPECT_EQ(pair[0], MEDIATYPE_Audio);
    EXPECT_EQ(pair[1], kAac);
    EXPECT_TRUE(
        key_exists(HKEY_CLASSES_ROOT,
                   "DirectShow\\MediaObjects\\Categories\\"
                   "57f2db8b-e6bb-4513-9d43-dcd2a6593125\\0000000b-1111-2222-3333-444444444444"));
    // DMOGetName takes no length; its contract is a buffer of 80 characters.
    WCHAR name[80];
    EXPECT_EQ(DMOGetName(b_, name), S_OK);
    EXPECT_EQ(std::u16string(name), u"B aac");
}

TEST_F(DmoRuntime, UnregisterRemovesOnlyThatObject) {
    EXPECT_EQ(DMOUnregister(b_, DMOCATEGORY_AUDIO_DECODER), S_OK);
    // The object is already gone from the category, which is reported as S_FALSE and not as a
    // failure.
    EXPECT_EQ(DMOUnregister(b_, DMOCATEGORY_AUDIO_DECODER), S_FALSE);
    EXPECT_EQ(enumerate(GUID_NULL, DMO_ENUMF_INCLUDE_KEYED, {}), (std::vector<CLSID>{a_, c_, d_}));
    EXPECT_EQ(DMOUnregister(d_, GUID_NULL), S_OK);  // from every category
    EXPECT_EQ(enumerate(kOtherCategory, 0, {}), (std::vector<CLSID>{}));
    WCHAR name[80];
    // b_ was in one category; leaving it removed the record with the name too.
    EXPECT_EQ(DMOGetName(b_, name), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
}

TEST_F(DmoRuntime, RegistryErrorsComeBack) {
    // SetUp has already registered its objects, so this replaces a good registry with text that
    // cannot be parsed. Both reading and registering must then pass the registry's own error on as
    // an HRESULT.
    registry_.write("not a registry\n");
    IEnumDMO* enumerator = nullptr;
    EXPECT_EQ(DMOEnum(GUID_NULL, 0, 0, nullptr, 0, nullptr, &enumerator),
              HRESULT_FROM_WIN32(ERROR_BADDB));
    EXPECT_EQ(enumerator, nullptr);
    EXPECT_EQ(DMORegister(u"x", a_, GUID_NULL, 0, 0, nullptr, 0, nullptr),
              HRESULT_FROM_WIN32(ERROR_BADDB));
}

TEST(Activation, InitialisationIsCountedPerThread) {
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
    // A refused change of mode does not count as an initialisation. The S_FALSE call above does,
    // so two calls of CoUninitialize bring the count to 0, and the activation below finds COM
    // uninitialised.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), RPC_E_CHANGED_MODE);
    CoUninitialize();
    CoUninitialize();
    void* object = nullptr;
    EXPECT_EQ(CoCreateInstance(make_guid(1), nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
              CO_E_NOTINITIALIZED);
}

TEST(Activation, FailuresOfTheServerEntry) {
    TempRegistry registry;
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    const struct {
        // The rows share one CLSID and run in order. The null row has to come first, because the
        // later ones write the key and nothing removes it.
        const char* path;  // null: no InprocServer32 key
        HRESULT result;
    } cases[] = {
        {nullptr, REGDB_E_CLASSNOTREG},
        {"", REGDB_E_CLASSNOTREG},
        {"/nonexistent/server.so", HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND)},
        {VELLAAC_PLATFORM_LIBRARY, CO_E_ERRORINDLL},  // loads, but is no server
    };
    for (const auto& c : cases) {
        const CLSID clsid = make_guid(0x5E);
        const std::string key = "CLSID\\{0000005e-1111-2222-3333-444444444444}";
        if (c.path != nullptr) {
            ASSERT_TRUE(write_string(HKEY_CLASSES_ROOT, key + "\\InprocServer32", nullptr, c.path));
        }
        // Starts as a non-null value so that the check below proves a failed activation clears the
        // pointer.
        void* object = reinterpret_cast<void*>(1);
        EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
                  c.result)
            << (c.path ? c.path : "(none)");
        EXPECT_EQ(object, nullptr);
    }
    // The last row's library is still registered as an in-process server. Asking for a local
    // server must not consider it, so the class counts as unregistered and the result is not
    // CO_E_ERRORINDLL.
    void* object = nullptr;
    EXPECT_EQ(
        CoCreateInstance(make_guid(0x5E), nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown, &object),
        REGDB_E_CLASSNOTREG);
    CoUninitialize();
}

TEST(Activation, GuidStrings) {
    const GUID guid = {
        0x5c2e81d4, 0x7a39, 0x4f0b, {0xb6, 0xe2, 0x93, 0xd0, 0x7c, 0x1a, 0x4e, 0x58}};
    // The text has 32 digits, 4 hyphens and 2 braces, 38 characters, and the terminator makes 39.
    // A buffer of 38 is therefore one short and yields 0.
    WCHAR text[39];
    EXPECT_EQ(StringFromGUID2(guid, text, 38), 0);
    ASSERT_EQ(StringFromGUID2(guid, text, 39), 39);
    EXPECT_EQ(std::u16string(text), u"{5C2E81D4-7A39-4F0B-B6E2-93D07C1A4E58}");
    CLSID back{};
    EXPECT_EQ(CLSIDFromString(u"{5c2e81d4-7a39-4f0b-b6e2-93d07c1a4e58}", &back), S_OK);
    EXPECT_EQ(back, guid);
    // In turn: empty, without braces, a digit short, a digit too many, a wrong separator, and a
    // letter that is no hexadecimal digit.
    for (const char16_t* bad :
         {u"", u"5c2e81d4-7a39-4f0b-b6e2-93d07c1a4e58", u"{5c2e81d4-7a39-4f0b-b6e2-93d07c1a4e5}",
          u"{5c2e81d4-7a39-4f0b-b6e2-93d07c1a4e589}", u"{5c2e81d4x7a39-4f0b-b6e2-93d07c1a4e58}",
          u"{5c2e81d4-7a39-4f0b-b6e2-93d07c1a4eg8}"}) {
        EXPECT_EQ(CLSIDFromString(bad, &back), CO_E_CLASSSTRING);
    }
}

}  // namespace
