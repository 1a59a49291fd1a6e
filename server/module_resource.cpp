#include "server/module_resource.h"

#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <cstring>
#endif

namespace vellaac {

namespace {

constexpr LONG kErrorResourceTypeNotFound = 1813;
constexpr LONG kErrorResourceNameNotFound = 1814;

}  // namespace

#if defined(_WIN32)

LONG find_module_resource(void* module, const char* type, int id, std::string_view* data) {
    const HMODULE handle = static_cast<HMODULE>(module);
    HRSRC info = FindResourceA(handle, MAKEINTRESOURCEA(id), type);
    if (info == nullptr) return static_cast<LONG>(GetLastError());
    HGLOBAL loaded = LoadResource(handle, info);
    if (loaded == nullptr) return static_cast<LONG>(GetLastError());
    const void* bytes = LockResource(loaded);
    const DWORD size = SizeofResource(handle, info);
    if (bytes == nullptr) return kErrorResourceNameNotFound;
    *data = std::string_view(static_cast<const char*>(bytes), size);
    return ERROR_SUCCESS;
}

LONG module_file_path(void* module, std::string* path) {
    char buffer[MAX_PATH + 1];
    const DWORD n = GetModuleFileNameA(static_cast<HMODULE>(module), buffer, MAX_PATH + 1);
    if (n == 0) return static_cast<LONG>(GetLastError());
    // A full buffer means the path was cut short; registering a truncated
    // path would point COM at the wrong file.
    if (n > MAX_PATH) return ERROR_INSUFFICIENT_BUFFER;
    path->assign(buffer, n);
    return ERROR_SUCCESS;
}

#else  // !_WIN32

}  // namespace vellaac

// Generated from the resource files at build time.
extern const unsigned char kVellaacRegistryScript[];
extern const size_t kVellaacRegistryScriptSize;

namespace vellaac {

LONG find_module_resource(void* /*module*/, const char* type, int id, std::string_view* data) {
    if (type == nullptr || std::strcmp(type, "REGISTRY") != 0) return kErrorResourceTypeNotFound;
    if (id != kRegistryScriptResourceId) return kErrorResourceNameNotFound;
    *data = std::string_view(reinterpret_cast<const char*>(kVellaacRegistryScript),
                             kVellaacRegistryScriptSize);
    return ERROR_SUCCESS;
}

LONG module_file_path(void* /*module*/, std::string* path) {
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&module_file_path), &info) == 0 ||
        info.dli_fname == nullptr || info.dli_fname[0] == '\0') {
        return ERROR_MOD_NOT_FOUND;
    }
    // The loader reports the name it was given, which may be relative.
    char* resolved = realpath(info.dli_fname, nullptr);
    if (resolved == nullptr) return ERROR_MOD_NOT_FOUND;
    path->assign(resolved);
    free(resolved);
    return ERROR_SUCCESS;
}

#endif  // _WIN32

}  // namespace vellaac
