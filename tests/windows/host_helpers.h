// What the Windows test hosts share: GUIDs in registry form, UTF-16 names
// as UTF-8, whole files read.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace vellaac::test {

inline std::string guid_text(const GUID& g) {
    // The text has 38 characters: two braces, 32 hex digits and four hyphens. With the terminator
    // that fits in 40 bytes.
    char text[40];
    std::snprintf(text, sizeof text, "{%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}",
                  static_cast<unsigned long>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1],
                  g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return text;
}

inline std::string utf8(const WCHAR* text) {
    if (text == nullptr) return {};
    // With -1 as the length, n counts the terminator too: 0 means failure and 1 an empty text, and
    // both give an empty string.
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return {};
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    out.resize(static_cast<size_t>(n - 1));
    return out;
}

// Appends to bytes without clearing it first.
inline bool read_file(const std::string& path, std::vector<uint8_t>* bytes) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        bytes->insert(bytes->end(), chunk, chunk + n);
    // fread returns 0 at the end of the file and on an error alike; ferror tells them apart and
    // needs f still open.
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

}  // namespace vellaac::test
