// Small registry helpers shared by the registrar and the DMO runtime; they
// use only the Win32 registry calls, so they serve on Windows as well.
#pragma once

#include "platform/registry.h"

namespace vellaac {

// An open key that closes itself.
class ScopedKey {
  public:
    ScopedKey() = default;
    ScopedKey(const ScopedKey&) = delete;
    ScopedKey& operator=(const ScopedKey&) = delete;
    ~ScopedKey() {
        if (handle != nullptr) RegCloseKey(handle);
    }
    HKEY handle = nullptr;
};

// Deletes the key name under parent with everything below it (RegDeleteKeyA
// refuses a key that still has subkeys).
inline LONG delete_registry_tree(HKEY parent, const char* name) {
    {
        ScopedKey key;
        LONG error = RegOpenKeyExA(parent, name, 0, KEY_ALL_ACCESS, &key.handle);
        if (error != ERROR_SUCCESS) return error;
        char child[256];
        while (true) {
            DWORD size = sizeof child;
            error = RegEnumKeyExA(key.handle, 0, child, &size, nullptr, nullptr, nullptr, nullptr);
            if (error == ERROR_NO_MORE_ITEMS) break;
            if (error != ERROR_SUCCESS) return error;
            error = delete_registry_tree(key.handle, child);
            if (error != ERROR_SUCCESS) return error;
        }
    }
    return RegDeleteKeyA(parent, name);
}

}  // namespace vellaac
