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

// Holds the registry's exclusive lock for a multi-step change, so that other
// processes' changes do not interleave with it, and makes the change one:
// its parts reach the file together when the outermost holder ends.
// Windows' registry has no such lock; there this holds nothing.
class ExclusiveRegistry {
  public:
#if defined(_WIN32)
    // User-provided, so that a guard that holds nothing is not an unused
    // variable to the compiler.
    ExclusiveRegistry() {}
    LONG error() const {
        return ERROR_SUCCESS;
    }
    LONG end() {
        return ERROR_SUCCESS;
    }
#else
    ExclusiveRegistry() : error_(VellaacRegistryBeginExclusive()), held_(error_ == ERROR_SUCCESS) {}
    ~ExclusiveRegistry() {
        end();
    }
    ExclusiveRegistry(const ExclusiveRegistry&) = delete;
    ExclusiveRegistry& operator=(const ExclusiveRegistry&) = delete;

    // Why the lock could not be taken, or ERROR_SUCCESS.
    LONG error() const {
        return error_;
    }
    // Lets the lock go; the result of writing the changes made meanwhile.
    LONG end() {
        if (!held_) return ERROR_SUCCESS;
        held_ = false;
        return VellaacRegistryEndExclusive();
    }

  private:
    LONG error_;
    bool held_;
#endif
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
