#include "tools/registration_commands.h"

#include <cstdio>
#include <string>
#include <vector>

#include "platform/com_runtime.h"
#include "platform/dmo_runtime.h"
#include "platform/guid_string.h"
#include "platform/media_object.h"
#include "platform/registry.h"
#include "platform/utf16.h"
#include "tools/dmo_host.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace vellaac {

namespace {

using EntryPoint = HRESULT(STDMETHODCALLTYPE*)();

int call_entry_point(const std::string& named_module, const char* entry_name) {
    const std::string module = module_path(named_module);
    std::string error;
    void* library = open_library(module, &error);
    if (library == nullptr) {
        std::fprintf(stderr, "vellaac: %s: %s\n", module.c_str(), error.c_str());
        return 1;
    }
    const auto entry = reinterpret_cast<EntryPoint>(find_symbol(library, entry_name));
    if (entry == nullptr) {
        std::fprintf(stderr, "vellaac: %s: no entry point %s\n", module.c_str(), entry_name);
        close_library(library);
        return 1;
    }
    const HRESULT hr = entry();
    close_library(library);
    if (FAILED(hr)) {
        std::fprintf(stderr, "vellaac: %s in %s failed: %s\n", entry_name, module.c_str(),
                     describe_hresult(hr).c_str());
        return 1;
    }
    std::printf("%s in %s succeeded.\n", entry_name, module.c_str());
    return 0;
}

// A value of HKEY_CLASSES_ROOT\path, or "-" when it is missing.
std::string class_value(const std::string& path, const char* name, bool dword) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return "-";
    }
    std::string result = "-";
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
        std::vector<BYTE> data(size + 1, 0);
        if (RegQueryValueExA(key, name, nullptr, &type, data.data(), &size) == ERROR_SUCCESS) {
            if (dword && type == REG_DWORD && size == 4) {
                char text[16];
                std::snprintf(text, sizeof text, "0x%08X",
                              static_cast<unsigned>(data[0] | (data[1] << 8) | (data[2] << 16) |
                                                    (static_cast<uint32_t>(data[3]) << 24)));
                result = text;
            } else if (!dword && (type == REG_SZ || type == REG_EXPAND_SZ)) {
                result = reinterpret_cast<const char*>(data.data());
            }
        }
    }
    RegCloseKey(key);
    return result;
}

}  // namespace

int run_register(const std::string& module) {
    return call_entry_point(module, "DllRegisterServer");
}

int run_unregister(const std::string& module) {
    return call_entry_point(module, "DllUnregisterServer");
}

int run_list() {
    IEnumDMO* enumerator = nullptr;
    const HRESULT hr = DMOEnum(DMOCATEGORY_AUDIO_DECODER, DMO_ENUMF_INCLUDE_KEYED, 0, nullptr, 0,
                               nullptr, &enumerator);
    if (FAILED(hr) || enumerator == nullptr) {
        std::fprintf(stderr, "vellaac: cannot list the registered decoders: %s\n",
                     describe_hresult(hr).c_str());
        return 1;
    }
    std::printf("NAME\tCLSID\tMODULE\tMERIT\n");
    CLSID clsid;
    WCHAR* name = nullptr;
    DWORD fetched = 0;
    while (enumerator->Next(1, &clsid, &name, &fetched) == S_OK && fetched == 1) {
        const std::string id = guid_string(clsid);
        const std::string class_key = "CLSID\\" + id;
        std::printf("%s\t%s\t%s\t%s\n", utf16_to_utf8(name).c_str(), id.c_str(),
                    class_value(class_key + "\\InprocServer32", nullptr, false).c_str(),
                    class_value(class_key, "Merit", true).c_str());
        CoTaskMemFree(name);
    }
    enumerator->Release();
    return 0;
}

}  // namespace vellaac
