// What the DMO and Media Foundation runtimes' stand-ins share of their
// registry records (off Windows only): GUIDs as key names, and lists of
// (major type, subtype) pairs kept as REG_BINARY values.
#pragma once

#if !defined(_WIN32)

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/guid_string.h"
#include "platform/registry.h"
#include "platform/registry_tree.h"

namespace vellaac {

// A (major type, subtype) pair as both runtimes store it: two GUIDs.
struct TypePair {
    GUID major;
    GUID subtype;
};

// The runtimes name their keys by GUIDs without braces.
inline std::string key_name(const GUID& guid) {
    return guid_string(guid).substr(1, 36);
}

// Also accepts braces.
inline bool parse_key_name(std::string_view name, GUID* guid) {
    if (name.size() == 36) return parse_guid("{" + std::string(name) + "}", guid);
    return parse_guid(name, guid);
}

inline LONG set_type_pairs(HKEY key, const char* name, const std::vector<TypePair>& pairs) {
    std::vector<BYTE> data(pairs.size() * sizeof(TypePair));
    if (!pairs.empty()) std::memcpy(data.data(), pairs.data(), data.size());
    return RegSetValueExA(key, name, 0, REG_BINARY, data.data(), static_cast<DWORD>(data.size()));
}

// GUID_NULL on either side matches anything.
inline bool type_matches(const GUID& wanted, const GUID& offered) {
    return wanted == GUID_NULL || offered == GUID_NULL || wanted == offered;
}

// Whether the pairs stored under value hold one that matches one of wanted;
// true when nothing is wanted.  A record with no pairs of that direction
// accepts none.
inline bool accepts_types(HKEY record, const char* value, const std::vector<TypePair>& wanted) {
    if (wanted.empty()) return true;
    DWORD size = 0;
    DWORD type = 0;
    if (RegQueryValueExA(record, value, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        type != REG_BINARY) {
        return false;
    }
    std::vector<BYTE> data(size);
    if (size != 0 &&
        RegQueryValueExA(record, value, nullptr, &type, data.data(), &size) != ERROR_SUCCESS) {
        return false;
    }
    const size_t offered = size / sizeof(TypePair);
    for (const TypePair& w : wanted) {
        for (size_t o = 0; o < offered; ++o) {
            TypePair pair;
            std::memcpy(&pair, data.data() + o * sizeof pair, sizeof pair);
            if (type_matches(w.major, pair.major) && type_matches(w.subtype, pair.subtype)) {
                return true;
            }
        }
    }
    return false;
}

// For each subkey of HKEY_CLASSES_ROOT\list_path named by a GUID whose
// record HKEY_CLASSES_ROOT\records_path\GUID exists, each(clsid, record):
// ERROR_SUCCESS goes on, anything else ends the walk and is returned.  A
// list entry without its record is left over, and passed over; a missing
// list lists nothing.
template <typename Each>
LONG for_each_listed_record(const std::string& list_path, const std::string& records_path,
                            Each each) {
    ScopedKey list;
    LONG error = RegOpenKeyExA(HKEY_CLASSES_ROOT, list_path.c_str(), 0, KEY_READ, &list.handle);
    if (error == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
    if (error != ERROR_SUCCESS) return error;
    for (DWORD i = 0;; ++i) {
        char child[256];
        DWORD size = sizeof child;
        error = RegEnumKeyExA(list.handle, i, child, &size, nullptr, nullptr, nullptr, nullptr);
        // A list gone meanwhile has ended too.
        if (error == ERROR_NO_MORE_ITEMS || error == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
        if (error == ERROR_MORE_DATA) continue;  // not a class identifier
        if (error != ERROR_SUCCESS) return error;
        GUID clsid;
        if (!parse_key_name(child, &clsid)) continue;
        ScopedKey record;
        error = RegOpenKeyExA(HKEY_CLASSES_ROOT, (records_path + "\\" + child).c_str(), 0, KEY_READ,
                              &record.handle);
        if (error == ERROR_FILE_NOT_FOUND) continue;
        if (error == ERROR_SUCCESS) error = each(clsid, record.handle);
        if (error != ERROR_SUCCESS) return error;
    }
}

}  // namespace vellaac

#endif  // !_WIN32
