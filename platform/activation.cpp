// In-process activation from the registry's InprocServer32 entries.
#include "platform/activation.h"

#if !defined(_WIN32)

#include <dlfcn.h>

#include <algorithm>
#include <mutex>
#include <string>

#include "platform/guid_string.h"
#include "platform/registry.h"

namespace {

// COM's per-thread initialisation count and threading model.
thread_local int init_count = 0;
// Means something only while init_count is above 0; the first CoInitializeEx after a count of 0
// overwrites it.
thread_local DWORD init_model = 0;

using GetClassObjectFunction = HRESULT (*)(REFCLSID, REFIID, void**);

// The server's path, from the default value of its InprocServer32 key.
HRESULT server_path(REFCLSID clsid, std::string* path) {
    const std::string key_name = "CLSID\\" + vellaac::guid_string(clsid) + "\\InprocServer32";
    HKEY key = nullptr;
    LONG error = RegOpenKeyExA(HKEY_CLASSES_ROOT, key_name.c_str(), 0, KEY_READ, &key);
    if (error == ERROR_FILE_NOT_FOUND) return REGDB_E_CLASSNOTREG;
    if (error != ERROR_SUCCESS) return HRESULT_FROM_WIN32(error);
    DWORD type = 0;
    DWORD size = 0;
    // Without a data buffer this asks only for the type and size; the second query reads the text.
    error = RegQueryValueExA(key, nullptr, nullptr, &type, nullptr, &size);
    if (error == ERROR_SUCCESS && type != REG_SZ && type != REG_EXPAND_SZ) {
        error = ERROR_FILE_NOT_FOUND;
    }
    if (error == ERROR_SUCCESS) {
        path->assign(size, '\0');
        error = RegQueryValueExA(key, nullptr, nullptr, &type,
                                 reinterpret_cast<BYTE*>(path->data()), &size);
        // The stored size may or may not count a terminating null. Five characters with a null
        // give size 6 and find 5, so 5 remain; without one, find gives npos and the size of 5
        // wins.
        if (error == ERROR_SUCCESS) path->resize(std::min<size_t>(size, path->find('\0')));
    }
    RegCloseKey(key);
    // A missing value, one that is not a string and an empty path all count as an unregistered
    // class.
    if (error == ERROR_FILE_NOT_FOUND || (error == ERROR_SUCCESS && path->empty())) {
        return REGDB_E_CLASSNOTREG;
    }
    return error == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(error);
}

}  // namespace

HRESULT CoInitializeEx(void* /*reserved*/, DWORD flags) {
    const DWORD model = flags & COINIT_APARTMENTTHREADED;
    // A refused call is not counted, so it must not be paired with CoUninitialize. After two
    // apartment-threaded calls (S_OK, then S_FALSE) the count is 2, and a call with flags 0 fails
    // and leaves it at 2.
    if (init_count > 0 && model != init_model) return RPC_E_CHANGED_MODE;
    if (init_count == 0) init_model = model;
    return init_count++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize() {
    // Surplus calls stop at 0 instead of driving the count negative, which would upset the checks
    // for 0 elsewhere.
    if (init_count > 0) --init_count;
}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* /*server_info*/, REFIID riid,
                         void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (init_count == 0) return CO_E_NOTINITIALIZED;
    // Only in-process servers can be activated; a context naming several kinds passes as long as
    // it includes that bit.
    if ((context & CLSCTX_INPROC_SERVER) == 0) return REGDB_E_CLASSNOTREG;
    // Building the key name and path can throw std::bad_alloc, which has to become an HRESULT
    // before it reaches a COM caller.
    try {
        std::string path;
        const HRESULT found = server_path(clsid, &path);
        if (FAILED(found)) return found;
        GetClassObjectFunction get_class_object = nullptr;
        {
            // One load at a time, as Windows' loader lock has it: a thread
            // whose load finds the module mapped by another must not call
            // into it before that load has run its initialisers.
            static std::mutex loading;
            // Held only for the load and lookup. It is released before the server's function runs,
            // so a server that activates another class from there does not block on this
            // non-recursive mutex.
            const std::lock_guard<std::mutex> lock(loading);
            // RTLD_LOCAL keeps each server's symbols to itself, as separate
            // DLLs.
            void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (library == nullptr) return HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
            get_class_object =
                reinterpret_cast<GetClassObjectFunction>(dlsym(library, "DllGetClassObject"));
            if (get_class_object == nullptr) {
                // Gives back the reference this dlopen took, as nothing from the library will be
                // used.
                dlclose(library);
                return CO_E_ERRORINDLL;
            }
        }
        // The library stays loaded: objects it made may outlive this call.
        return get_class_object(clsid, riid, object);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid,
                         void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    IClassFactory* factory = nullptr;
    HRESULT hr = CoGetClassObject(clsid, context, nullptr, IID_IClassFactory,
                                  reinterpret_cast<void**>(&factory));
    if (FAILED(hr)) return hr;
    // Catches a server that reports success without giving a factory, before the pointer is used.
    if (factory == nullptr) return E_UNEXPECTED;
    hr = factory->CreateInstance(outer, riid, object);
    // The factory is needed only for this one call and is released whether or not it made an
    // object.
    factory->Release();
    return hr;
}

int StringFromGUID2(REFGUID guid, LPOLESTR text, int max) {
    // A buffer too small for the whole string and its null gets nothing written, and the result is
    // 0.
    if (text == nullptr || max < static_cast<int>(vellaac::kGuidStringLength + 1)) return 0;
    char narrow[vellaac::kGuidStringLength + 1];
    vellaac::format_guid(guid, narrow, true);
    // The bound takes in the terminating null, which the returned count includes as well.
    for (size_t i = 0; i <= vellaac::kGuidStringLength; ++i) text[i] = narrow[i];
    return static_cast<int>(vellaac::kGuidStringLength + 1);
}

HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid) {
    if (text == nullptr || clsid == nullptr) return E_INVALIDARG;
    char narrow[vellaac::kGuidStringLength + 1];
    size_t n = 0;
    while (n < vellaac::kGuidStringLength && text[n] != 0) {
        // Refused before narrowing, which would keep only the low byte: 0x0130 would become 0x30
        // and pass for the digit 0.
        if (text[n] > 0x7F) return CO_E_CLASSSTRING;
        narrow[n] = static_cast<char>(text[n]);
        ++n;
    }
    // The loop also ends at the full length, so a character still here means the text is too long.
    // Shorter text goes on to parse_guid, which decides.
    if (text[n] != 0) return CO_E_CLASSSTRING;
    narrow[n] = '\0';
    return vellaac::parse_guid(std::string_view(narrow, n), clsid) ? S_OK : CO_E_CLASSSTRING;
}

#endif  // !_WIN32
