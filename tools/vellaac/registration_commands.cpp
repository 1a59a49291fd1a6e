#include "tools/vellaac/registration_commands.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "media_object/media_object.h"
#include "platform/com_runtime.h"
#include "platform/dmo_runtime.h"
#include "platform/guid_string.h"
#include "platform/media_object.h"
#include "platform/registry.h"
#include "platform/utf16.h"
#include "tools/host/dmo_host.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace vellaac {

namespace {

using EntryPoint = HRESULT(STDMETHODCALLTYPE*)();

// The keys of HKEY_CLASSES_ROOT that the module's registry script writes and
// unregistering removes.
std::vector<std::string> class_keys() {
    return {"CLSID\\" + guid_string(CLSID_VellAacDecEmb), "DMO.VellAacDecEmb.1",
            "DMO.VellAacDecEmb"};
}

// DllUnregisterServer reports success whatever became of its changes, so the
// registry is read back: false, with a message, when the class is still
// registered or the registry cannot be read.
bool check_unregistered(const std::string& module) {
    for (const std::string& name : class_keys()) {
        HKEY key = nullptr;
        const LONG error = RegOpenKeyExA(HKEY_CLASSES_ROOT, name.c_str(), 0, KEY_READ, &key);
        if (error == ERROR_FILE_NOT_FOUND) continue;
        if (error == ERROR_SUCCESS) {
            RegCloseKey(key);
            std::fprintf(stderr,
                         "vellaac: DllUnregisterServer in %s returned success, but the registry "
                         "still holds HKEY_CLASSES_ROOT\\%s\n",
                         module.c_str(), name.c_str());
        } else {
            std::fprintf(stderr,
                         "vellaac: DllUnregisterServer in %s returned success, but the registry "
                         "cannot be read (%s)\n",
                         module.c_str(), describe_hresult(HRESULT_FROM_WIN32(error)).c_str());
        }
        return false;
    }
    return true;
}

// check: run after the entry point succeeded; false fails the command.
int call_entry_point(const std::string& named_module, const char* entry_name,
                     bool (*check)(const std::string& module) = nullptr) {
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
    if (check != nullptr && !check(module)) return 1;
    std::printf("%s in %s succeeded.\n", entry_name, module.c_str());
    return 0;
}

// The length of the UTF-8 character at text[i], 0 when the bytes there are
// not one.
size_t utf8_length(std::string_view text, size_t i) {
    const auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
    const uint8_t lead = byte(i);
    size_t length;
    uint8_t low = 0x80;
    uint8_t high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // overlong
        if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;   // overlong
        if (lead == 0xF4) high = 0x8F;  // beyond U+10FFFF
    } else {
        return 0;
    }
    if (i + length > text.size() || byte(i + 1) < low || byte(i + 1) > high) return 0;
    for (size_t k = 2; k < length; ++k) {
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
    }
    return length;
}

// Registry text as it may go to a terminal: control characters (C0, DEL and
// C1) escaped as \t, \n, \r or \xHH, and so is every byte that is not part
// of a UTF-8 character, so the tabs between the fields are the only ones.
// Backslashes stay as they are: Windows paths are full of them.
std::string printable(std::string_view text) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    const auto escape = [&](uint8_t b) {
        out += "\\x";
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    };
    size_t i = 0;
    while (i < text.size()) {
        const uint8_t b = static_cast<uint8_t>(text[i]);
        const size_t length = b < 0x80 ? 1 : utf8_length(text, i);
        if (b == '\t') {
            out += "\\t";
        } else if (b == '\n') {
            out += "\\n";
        } else if (b == '\r') {
            out += "\\r";
        } else if (b < 0x20 || b == 0x7F || length == 0) {
            escape(b);
        } else if (b == 0xC2 && static_cast<uint8_t>(text[i + 1]) < 0xA0) {
            escape(b);  // U+0080 to U+009F
            escape(static_cast<uint8_t>(text[i + 1]));
        } else {
            out.append(text.substr(i, length));
        }
        i += length == 0 ? 1 : length;
    }
    return out;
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
    return call_entry_point(module, "DllUnregisterServer", check_unregistered);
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
        std::printf("%s\t%s\t%s\t%s\n", printable(utf16_to_utf8(name)).c_str(), id.c_str(),
                    printable(class_value(class_key + "\\InprocServer32", nullptr, false)).c_str(),
                    class_value(class_key, "Merit", true).c_str());
        CoTaskMemFree(name);
    }
    enumerator->Release();
    return 0;
}

}  // namespace vellaac
