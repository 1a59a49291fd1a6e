// GUIDs in registry form, "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}", for code
// that keys the registry by them.  Header-only, so that both sides of the
// module boundary (and Windows builds) share one spelling.
#pragma once

#include <string>
#include <string_view>

#include "platform/types.h"

namespace vellaac {

inline constexpr size_t kGuidStringLength = 38;

// Writes 38 characters and a terminator.
inline void format_guid(const GUID& guid, char* out, bool upper_case) {
    const char* digits = upper_case ? "0123456789ABCDEF" : "0123456789abcdef";
    auto put = [&](uint32_t value, int nibbles) {
        for (int i = nibbles - 1; i >= 0; --i) *out++ = digits[(value >> (4 * i)) & 15];
    };
    *out++ = '{';
    put(guid.Data1, 8);
    *out++ = '-';
    put(guid.Data2, 4);
    *out++ = '-';
    put(guid.Data3, 4);
    *out++ = '-';
    put(guid.Data4[0], 2);
    put(guid.Data4[1], 2);
    *out++ = '-';
    for (int i = 2; i < 8; ++i) put(guid.Data4[i], 2);
    *out++ = '}';
    *out = '\0';
}

inline std::string guid_string(const GUID& guid, bool upper_case = false) {
    char text[kGuidStringLength + 1];
    format_guid(guid, text, upper_case);
    return text;
}

// Accepts exactly the braced form, digits in either case.
inline bool parse_guid(std::string_view text, GUID* guid) {
    if (text.size() != kGuidStringLength || text.front() != '{' || text.back() != '}') {
        return false;
    }
    size_t pos = 1;
    auto take = [&](int nibbles, uint32_t* value) {
        uint32_t v = 0;
        for (int i = 0; i < nibbles; ++i, ++pos) {
            const char c = text[pos];
            int d;
            if (c >= '0' && c <= '9') {
                d = c - '0';
            } else if (c >= 'a' && c <= 'f') {
                d = c - 'a' + 10;
            } else if (c >= 'A' && c <= 'F') {
                d = c - 'A' + 10;
            } else {
                return false;
            }
            v = (v << 4) | static_cast<uint32_t>(d);
        }
        *value = v;
        return true;
    };
    auto dash = [&] { return text[pos++] == '-'; };
    uint32_t d1, d2, d3, b;
    if (!take(8, &d1) || !dash() || !take(4, &d2) || !dash() || !take(4, &d3) || !dash()) {
        return false;
    }
    GUID g{};
    g.Data1 = d1;
    g.Data2 = static_cast<uint16_t>(d2);
    g.Data3 = static_cast<uint16_t>(d3);
    for (int i = 0; i < 8; ++i) {
        if (i == 2 && !dash()) return false;
        if (!take(2, &b)) return false;
        g.Data4[i] = static_cast<uint8_t>(b);
    }
    *guid = g;
    return true;
}

}  // namespace vellaac
