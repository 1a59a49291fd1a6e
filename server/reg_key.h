// Owning wrappers around open registry keys that report every registry
// error by throwing RegKeyException.
#pragma once

#include <cstdint>

#include "platform/registry.h"

namespace vellaac {

// The Win32 error code of the registry call that failed.
class RegKeyException {
  public:
    explicit RegKeyException(int32_t error) : error_(error) {}
    virtual ~RegKeyException() = default;
    int32_t error() const { return error_; }

  private:
    int32_t error_;
};

// Owns one key handle (null when none).
class RegKeyHandle {
  public:
    RegKeyHandle() = default;
    explicit RegKeyHandle(HKEY handle) : handle_(handle) {}
    RegKeyHandle(const RegKeyHandle&) = delete;
    RegKeyHandle& operator=(const RegKeyHandle&) = delete;
    virtual ~RegKeyHandle() { Close(); }

    void Close();
    HKEY Handle() const { return handle_; }

  protected:
    HKEY handle_ = nullptr;
};

class RegKey : public RegKeyHandle {
  public:
    // Takes ownership of handle.
    explicit RegKey(HKEY handle) : RegKeyHandle(handle) {}
    // Opens the source's key again with full access, so that each object owns
    // (and closes) its own handle.  Throws RegKeyException on failure.
    RegKey(const RegKeyHandle& source);  // NOLINT(google-explicit-constructor)
    RegKey(const RegKey& source) : RegKey(static_cast<const RegKeyHandle&>(source)) {}
    RegKey& operator=(const RegKey&) = delete;
    ~RegKey() override { Close(); }

    // False when the subkey does not exist; throws on any other error.
    bool SubKeyExists(const char* name) const;
    // The subkey opened with full access.
    RegKey OpenSubKey(const char* name) const;
    void SetDwordValue(const char* name, uint32_t value) const;
};

// The predefined roots as shared key objects, created when the module loads
// and closed once when it unloads.
enum class RegRoot { kClassesRoot, kCurrentConfig, kCurrentUser, kLocalMachine, kUsers };
const RegKey& shared_root_key(RegRoot root);
// Closes every shared root; later calls do nothing.
void close_shared_root_keys();

}  // namespace vellaac
