// vellaacdmo.dll on the real platform (Windows, or Wine): self-registration
// in the system registry and with the DMO runtime, activation through
// CoCreateInstance, and the module's lock count as DllCanUnloadNow reports
// it.  The module is loaded from the build tree (VELLAAC_MODULE).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "media_object/media_object.h"
#include "platform/dmo_runtime.h"
#include "platform/media_object.h"
#include "platform/types.h"
#include "tests/registry_reader.h"

namespace {

using vellaac::test::kClassEntries;
using vellaac::test::kClassKey;
using vellaac::test::kInprocKey;

using EntryPoint = HRESULT(STDAPICALLTYPE*)();
using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);

// An export of module as a function of type F (through void (*)(), the type
// that converts to any other without a warning).
template <typename F>
F Export(HMODULE module, const char* name) {
    // GetProcAddress gives null for a name the module does not export, and the null survives both
    // casts, so SetUp can compare the result with nullptr.
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// A value under HKEY_CLASSES_ROOT: its type and bytes, or found = false.
struct RegistryValue {
    bool found = false;
    DWORD type = REG_NONE;
    std::vector<BYTE> data;

    // The bytes as a string without trailing NULs. A REG_SZ value is normally stored with its
    // terminator, so "abc" held as four bytes still compares equal to "abc".
    std::string text() const {
        std::string s(data.begin(), data.end());
        while (!s.empty() && s.back() == '\0') s.pop_back();
        return s;
    }
};

// A null name reads the key's default value. When the value is absent the result keeps found =
// false, type REG_NONE and no data, so a caller can still run its comparisons and report each
// mismatch.
RegistryValue ReadValue(const std::string& key, const char* name) {
    RegistryValue value;
    if (auto raw = vellaac::test::read_value(HKEY_CLASSES_ROOT, key, name)) {
        value.found = true;
        value.type = raw->first;
        value.data = std::move(raw->second);
    }
    return value;
}

bool KeyExists(const std::string& key) {
    return vellaac::test::key_exists(HKEY_CLASSES_ROOT, key);
}

// The name the DMO runtime lists the class under, or empty.
std::wstring EnumeratedName() {
    IEnumDMO* items = nullptr;
    // Keyed objects are hidden from an enumeration by default; the flag lists them too, so the
    // class cannot be missed for that reason.
    if (FAILED(DMOEnum(DMOCATEGORY_AUDIO_DECODER, DMO_ENUMF_INCLUDE_KEYED, 0, nullptr, 0, nullptr,
                       &items))) {
        return {};
    }
    std::wstring found;
    for (;;) {
        CLSID clsid;
        WCHAR* name = nullptr;
        DWORD fetched = 0;
        // Next answers S_FALSE once fewer items than requested are left, which with a request of
        // one means the end of the list.
        if (items->Next(1, &clsid, &name, &fetched) != S_OK || fetched == 0) break;
        if (IsEqualCLSID(clsid, CLSID_VellAacDecEmb)) found = name != nullptr ? name : L"";
        // The enumerator allocates each name for its caller, so it is freed on every pass, whether
        // or not the class matched.
        CoTaskMemFree(name);
    }
    items->Release();
    return found;
}

// Each test gets a fresh fixture: COM entered, the module loaded and its four entry points looked
// up. A failed assertion in SetUp skips the test body but not TearDown, so the members start as
// null and TearDown checks them.
class Module : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
        module_ = LoadLibraryA(VELLAAC_MODULE);
        ASSERT_NE(module_, nullptr) << VELLAAC_MODULE << ": error " << GetLastError();
        register_ = Export<EntryPoint>(module_, "DllRegisterServer");
        unregister_ = Export<EntryPoint>(module_, "DllUnregisterServer");
        can_unload_ = Export<EntryPoint>(module_, "DllCanUnloadNow");
        get_class_object_ = Export<GetClassObject>(module_, "DllGetClassObject");
        ASSERT_NE(register_, nullptr);
        ASSERT_NE(unregister_, nullptr);
        ASSERT_NE(can_unload_, nullptr);
        ASSERT_NE(get_class_object_, nullptr);
        char path[MAX_PATH] = {};
        // The loader's own spelling of the path is kept, because the registration test compares it
        // with the text found under the in-process server key.
        ASSERT_GT(GetModuleFileNameA(module_, path, MAX_PATH), 0u);
        path_ = path;
    }
    void TearDown() override {
        // Unregistering here leaves no entries behind even when a test stopped halfway. It has to
        // come before FreeLibrary, since the function lives in the module.
        if (unregister_ != nullptr) unregister_();
        if (module_ != nullptr) FreeLibrary(module_);
        CoUninitialize();
    }
    HMODULE module_ = nullptr;
    EntryPoint register_ = nullptr;
    EntryPoint unregister_ = nullptr;
    EntryPoint can_unload_ = nullptr;
    GetClassObject get_class_object_ = nullptr;
    std::string path_;
};

TEST_F(Module, RegistrationWritesTheClassEntries) {
    ASSERT_EQ(register_(), S_OK);
    struct Expected {
        std::string key;
        const char* name;
        std::string text;
    };
    // The fixed entries, and the module's own path.
    std::vector<Expected> strings;
    for (const vellaac::test::Entry& e : kClassEntries) strings.push_back({e.key, e.value, e.data});
    strings.push_back({kInprocKey, nullptr, path_});
    for (const Expected& e : strings) {
        const RegistryValue v = ReadValue(e.key, e.name);
        EXPECT_TRUE(v.found) << e.key << " " << (e.name ? e.name : "(default)");
        EXPECT_EQ(v.type, static_cast<DWORD>(REG_SZ)) << e.key;
        EXPECT_EQ(v.text(), e.text) << e.key << " " << (e.name ? e.name : "(default)");
    }
    const RegistryValue merit = ReadValue(kClassKey, "Merit");
    ASSERT_TRUE(merit.found);
    EXPECT_EQ(merit.type, static_cast<DWORD>(REG_DWORD));
    ASSERT_EQ(merit.data.size(), 4u);
    // REG_DWORD data is little-endian: the bytes 00 00 99 00 give 0x99 << 16, which is 0x00990000.
    EXPECT_EQ(merit.data[0] | merit.data[1] << 8 | merit.data[2] << 16 | merit.data[3] << 24,
              0x00990000);
    EXPECT_EQ(EnumeratedName(), L"Vell AAC Decoder Embedded");
}

TEST_F(Module, RegisteringAgainRemovesStraySubkeysAndRewritesMerit) {
    ASSERT_EQ(register_(), S_OK);
    // A subkey that registration does not write itself. If the second call only overwrote values
    // the stray key would survive, so its absence shows that the old class key was cleared first.
    ASSERT_TRUE(vellaac::test::create_key(HKEY_CLASSES_ROOT, std::string(kClassKey) + "\\Stray"));
    ASSERT_EQ(register_(), S_OK);
    EXPECT_FALSE(KeyExists(std::string(kClassKey) + "\\Stray"));
    EXPECT_TRUE(ReadValue(kClassKey, "Merit").found);
}

TEST_F(Module, UnregistrationRemovesTheEntriesAndMayBeRepeated) {
    ASSERT_EQ(register_(), S_OK);
    EXPECT_EQ(unregister_(), S_OK);
    for (const char* key : {kClassKey, "DMO.VellAacDecEmb", "DMO.VellAacDecEmb.1"}) {
        EXPECT_FALSE(KeyExists(key)) << key;
    }
    // Removal must stop at the class's own keys: the shared CLSID parent holds every other class
    // on the system.
    EXPECT_TRUE(KeyExists("CLSID"));
    EXPECT_EQ(EnumeratedName(), L"");
    // With nothing left to remove, the call must still succeed; TearDown makes one more such call.
    EXPECT_EQ(unregister_(), S_OK);
}

TEST_F(Module, ObjectsAndServerLocksKeepTheModuleLoaded) {
    ASSERT_EQ(register_(), S_OK);
    // The baseline: neither registration nor the fixture's LoadLibrary counts as a use of the
    // module. The S_FALSE answers below therefore come from the object, the factory reference or
    // the server lock.
    EXPECT_EQ(can_unload_(), S_OK);

    IMediaObject* object = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_VellAacDecEmb, nullptr, CLSCTX_INPROC_SERVER, IID_IMediaObject,
                               reinterpret_cast<void**>(&object)),
              S_OK);
    ASSERT_NE(object, nullptr);
    // The object aggregates the free-threaded marshaler.
    IUnknown* marshal = nullptr;
    EXPECT_EQ(object->QueryInterface(IID_IMarshal, reinterpret_cast<void**>(&marshal)), S_OK);
    if (marshal != nullptr) marshal->Release();
    DWORD inputs = 0;
    DWORD outputs = 0;
    EXPECT_EQ(object->GetStreamCount(&inputs, &outputs), S_OK);
    EXPECT_EQ(inputs, 1u);
    EXPECT_EQ(outputs, 1u);
    EXPECT_EQ(can_unload_(), S_FALSE);
    object->Release();
    EXPECT_EQ(can_unload_(), S_OK);

    IClassFactory* factory = nullptr;
    ASSERT_EQ(get_class_object_(CLSID_VellAacDecEmb, IID_IClassFactory,
                                reinterpret_cast<void**>(&factory)),
              S_OK);
    EXPECT_EQ(can_unload_(), S_FALSE);  // a reference beside the module's own
    // The lock must belong to the module and not to this factory reference: it still holds after
    // the factory is released, and is undone below through a factory fetched anew.
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    factory->Release();
    EXPECT_EQ(can_unload_(), S_FALSE);
    ASSERT_EQ(get_class_object_(CLSID_VellAacDecEmb, IID_IClassFactory,
                                reinterpret_cast<void**>(&factory)),
              S_OK);
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    factory->Release();
    EXPECT_EQ(can_unload_(), S_OK);

    // Starts as a non-null value so that the last check proves the failing call cleared the
    // pointer itself.
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(get_class_object_(IID_IUnknown, IID_IClassFactory, &none), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(none, nullptr);
}

}  // namespace
