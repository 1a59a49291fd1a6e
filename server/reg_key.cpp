/*
 * Opens, probes and writes registry keys through owned handles, turning failed opens and writes
 * into RegKeyException. Copying a key or opening a subkey yields an object with a handle of its
 * own, and the predefined roots live in one static array that is closed through the same Close as
 * other keys.
 */
#include "server/reg_key.h"

namespace vellaac {

void RegKeyHandle::Close() {
    if (handle_ != nullptr) {
        RegCloseKey(handle_);
        // Nulling the handle lets the destructors, which call Close again, do nothing.
        handle_ = nullptr;
    }
}

RegKey::RegKey(const RegKeyHandle& source) {
    if (&source == this) return;
    HKEY handle = nullptr;
    const LONG error = RegOpenKeyExA(source.Handle(), nullptr, 0, KEY_ALL_ACCESS, &handle);
    if (error != ERROR_SUCCESS) throw RegKeyException(error);
    handle_ = handle;
}

bool RegKey::SubKeyExists(const char* name) const {
    HKEY handle = nullptr;
    const LONG error = RegOpenKeyExA(handle_, name, 0, KEY_READ, &handle);
    // Only a missing key counts as absent; denied access, for instance, throws.
    if (error == ERROR_FILE_NOT_FOUND) return false;
    if (error != ERROR_SUCCESS) throw RegKeyException(error);
    RegCloseKey(handle);
    return true;
}

RegKey RegKey::OpenSubKey(const char* name) const {
    HKEY handle = nullptr;
    const LONG error = RegOpenKeyExA(handle_, name, 0, KEY_ALL_ACCESS, &handle);
    if (error != ERROR_SUCCESS) throw RegKeyException(error);
    // Built directly in the caller's object, so the copy constructor does not open the key a
    // second time.
    return RegKey(handle);
}

void RegKey::SetDwordValue(const char* name, uint32_t value) const {
    // REG_DWORD is little-endian whatever the host's order.
    const BYTE data[4] = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8),
                          static_cast<BYTE>(value >> 16), static_cast<BYTE>(value >> 24)};
    const LONG error = RegSetValueExA(handle_, name, 0, REG_DWORD, data, sizeof data);
    if (error != ERROR_SUCCESS) throw RegKeyException(error);
}

namespace {

struct SharedRoot {
    RegKey key;
    bool closed = false;
};

// Created in this order when the module loads; no registration step reads
// them, they are kept for callers that want a predefined root as a key
// object.
SharedRoot shared_roots[] = {
    {RegKey(HKEY_CLASSES_ROOT)},  {RegKey(HKEY_CURRENT_CONFIG)}, {RegKey(HKEY_CURRENT_USER)},
    {RegKey(HKEY_LOCAL_MACHINE)}, {RegKey(HKEY_USERS)},
};

// Defined after shared_roots and so destroyed before it: the keys are still alive when closed
// here.
struct SharedRootCloser {
    ~SharedRootCloser() { close_shared_root_keys(); }
} shared_root_closer;

}  // namespace

const RegKey& shared_root_key(RegRoot root) {
    // The enum value is the array index, so both orders must match: kCurrentUser is 2, the third
    // entry.
    return shared_roots[static_cast<int>(root)].key;
}

void close_shared_root_keys() {
    for (SharedRoot& root : shared_roots) {
        if (root.closed) continue;
        root.key.Close();
        root.closed = true;
    }
}

}  // namespace vellaac
