// UTF-16 text, as COM and the DMO runtime hand names out (WCHAR), to UTF-8.
#pragma once

#include <cstdint>
#include <string>

#include "platform/types.h"

namespace vellaac {

// Unpaired surrogates become U+FFFD.
inline std::string utf16_to_utf8(const WCHAR* text) {
    // text must not be null and must end with a zero unit.
    std::string out;
    for (size_t i = 0; text[i] != 0; ++i) {
        uint32_t c = static_cast<uint16_t>(text[i]);
        // Stays in bounds: text[i] is not zero, so the next unit is at worst the terminator, which
        // is no low surrogate.
        const uint32_t next = static_cast<uint16_t>(text[i + 1]);
        if (c >= 0xD800 && c <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600; the extra step of i skips the
            // low half.
            c = 0x10000 + ((c - 0xD800) << 10) + (next - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            // The replacement character takes this branch and becomes EF BF BD.
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            // Four bytes suffice, since a surrogate pair reaches at most U+10FFFF.
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

}  // namespace vellaac
