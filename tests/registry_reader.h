// Reading the registry back in tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/registry.h"

namespace vellaac::test {

// Reads and prepares registry state through the Win32 calls, so a test sees what a caller would
// see and not the file's text. read_value makes the raw query, and read_string and read_dword
// narrow its result to one type. The writing helpers open or create the key and close it again
// before they return. A failure comes back as false or an empty optional, without its error code.
// The tables at the end hold the keys and values expected from registration.
inline bool key_exists(HKEY root, const std::string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// The raw value (type and bytes), if present.
inline std::optional<std::pair<DWORD, std::vector<uint8_t>>> read_value(HKEY root,
                                                                        const std::string& path,
                                                                        const char* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
    DWORD type = 0;
    DWORD size = 0;
    std::optional<std::pair<DWORD, std::vector<uint8_t>>> result;
    // Without a buffer the call reports only the type and the size, which sizes the buffer for the
    // second call.
    if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
        std::vector<uint8_t> data(size);
        if (RegQueryValueExA(key, name, nullptr, &type, data.data(), &size) == ERROR_SUCCESS) {
            // The second call sets size again, so the vector is cut to the bytes it really
            // delivered.
            data.resize(size);
            result.emplace(type, std::move(data));
        }
    }
    RegCloseKey(key);
    return result;
}

// A REG_SZ value as text, if present and of that type.
inline std::optional<std::string> read_string(HKEY root, const std::string& path,
                                              const char* name = nullptr) {
    auto value = read_value(root, path, name);
    // The stored bytes must end in the terminating zero, which the return below then drops: 'a',
    // 'b', 0 gives "ab". A lone zero gives an empty string, while a value without bytes gives
    // nothing.
    if (!value || value->first != REG_SZ || value->second.empty() || value->second.back() != 0) {
        return {};
    }
    return std::string(value->second.begin(), value->second.end() - 1);
}

// Puts the bytes together lowest first, whatever the byte order of the host: 00 00 99 00 gives
// 0x00990000. A value of the right type but not exactly four bytes long counts as absent.
inline std::optional<uint32_t> read_dword(HKEY root, const std::string& path, const char* name) {
    auto value = read_value(root, path, name);
    if (!value || value->first != REG_DWORD || value->second.size() != 4) return {};
    const auto& d = value->second;
    return static_cast<uint32_t>(d[0]) | (static_cast<uint32_t>(d[1]) << 8) |
           (static_cast<uint32_t>(d[2]) << 16) | (static_cast<uint32_t>(d[3]) << 24);
}

// Also returns true when the key was there already, since RegCreateKeyExA opens an existing key.
inline bool create_key(HKEY root, const std::string& path) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(key);
    return true;
}

inline bool write_string(HKEY root, const std::string& path, const char* name,
                         const std::string& text) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS) {
        return false;
    }
    // The size counts the terminating zero that c_str() supplies, so "1" is stored as two bytes.
    const LONG e = RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                  static_cast<DWORD>(text.size() + 1));
    // Closed before the result is looked at, so a failed write does not leak the handle.
    RegCloseKey(key);
    return e == ERROR_SUCCESS;
}

// The registry entries that registration writes, as (key, value name, data);
// an empty value name is the default value.
struct Entry {
    const char* key;
    // Null in the table below selects the key's default value.
    const char* value;
    const char* data;
};

// For InprocServer32 only ThreadingModel is listed; its default value is not part of this table.
inline constexpr Entry kClassEntries[] = {
    {"DMO.VellAacDecEmb.1", nullptr, "CVellAacDecEmb Class"},
    {"DMO.VellAacDecEmb.1\\CLSID", nullptr, "{5c2e81d4-7a39-4f0b-b6e2-93d07c1a4e58}"},
    {"DMO.VellAacDecEmb", nullptr, "CVellAacDecEmb Class"},
    {"DMO.VellAacDecEmb\\CLSID", nullptr, "{5c2e81d4-7a39-4f0b-b6e2-93d07c1a4e58}"},
    {"DMO.VellAacDecEmb\\CurVer", nullptr, "DMO.VellAacDecEmb.1"},
    {"CLSID\\{5c2e81d4-7a39-4f0b-b6e2-93d07c1a4e58}", nullptr, "CVellAacDecEmb Class"},
    {"CLSID\\{5c2e81d4-7a39-4f0b-b6e2-93d07c1a4e58}\\ProgID", nullptr, "DMO.VellAacDecEmb.1"},
    {"CLSID\\{5c2e81d4-7a39-4f0b-b6e2-93d07c1a4e58}\\VersionIndependentProgID", nullptr,
     "DMO.VellAacDecEmb"},
    {"CLSID\\{5c2e81d4-7a39-4f0b-b6e2-93d07c1a4e58}\\InprocServer32", "ThreadingModel", "Both"},
};

inline constexpr char kClassKey[] = "CLSID\\{5c2e81d4-7a39-4f0b-b6e2-93d07c1a4e58}";
inline constexpr char kInprocKey[] =
    "CLSID\\{5c2e81d4-7a39-4f0b-b6e2-93d07c1a4e58}\\InprocServer32";
// Under DirectShow the class id is written without the braces it has under CLSID.
inline constexpr char kDmoRecordKey[] =
    "DirectShow\\MediaObjects\\5c2e81d4-7a39-4f0b-b6e2-93d07c1a4e58";
inline constexpr char kDmoCategoryEntryKey[] =
    "DirectShow\\MediaObjects\\Categories\\57f2db8b-e6bb-4513-9d43-dcd2a6593125\\"
    "5c2e81d4-7a39-4f0b-b6e2-93d07c1a4e58";

// The keys registration creates and unregistration removes.
inline constexpr const char* kRegisteredKeys[] = {
    "DMO.VellAacDecEmb.1", "DMO.VellAacDecEmb", kClassKey, kDmoRecordKey, kDmoCategoryEntryKey,
};

}  // namespace vellaac::test
