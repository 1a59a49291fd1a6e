// Writes small CAF files (Apple's Core Audio Format) around given AAC
// access units, for the tests of the CAF reader: the 'desc' chunk, the
// 'kuki' magic cookie (an ES descriptor with the AudioSpecificConfig), the
// 'pakt' packet table with its priming and remainder frames, and the 'data'
// chunk.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace vellaac::test {

struct CafLayout {
    std::vector<uint8_t> config;  // the AudioSpecificConfig
    double rate = 44100;
    uint32_t channels = 2;
    std::string format = "aac ";
    uint32_t priming = 0;
    uint32_t remainder = 0;
    bool packet_table = true;
    bool table_after_data = false;  // as a writer that streams does
    bool data_to_end = false;       // the data chunk's size -1: to the end of the file
    std::vector<uint8_t> data;      // the data chunk's bytes when not the units (other formats)
};

namespace caf_detail {

inline void put(std::vector<uint8_t>& out, uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

inline void chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& body,
                  bool to_end = false) {
    out.insert(out.end(), type, type + 4);
    put(out, to_end ? ~uint64_t{0} : body.size(), 8);
    out.insert(out.end(), body.begin(), body.end());
}

// An MPEG-4 descriptor with a 4-byte size, as Apple writes them.
inline std::vector<uint8_t> descriptor(uint8_t tag, const std::vector<uint8_t>& body) {
    const size_t n = body.size();
    std::vector<uint8_t> d = {tag, static_cast<uint8_t>(0x80 | ((n >> 21) & 0x7F)),
                              static_cast<uint8_t>(0x80 | ((n >> 14) & 0x7F)),
                              static_cast<uint8_t>(0x80 | ((n >> 7) & 0x7F)),
                              static_cast<uint8_t>(n & 0x7F)};
    d.insert(d.end(), body.begin(), body.end());
    return d;
}

}  // namespace caf_detail

inline std::vector<uint8_t> build_caf(const std::vector<std::vector<uint8_t>>& units,
                                      const CafLayout& c) {
    using caf_detail::put;
    std::vector<uint8_t> out = {'c', 'a', 'f', 'f', 0, 1, 0, 0};
    std::vector<uint8_t> desc;
    uint64_t rate_bits;
    std::memcpy(&rate_bits, &c.rate, sizeof rate_bits);
    put(desc, rate_bits, 8);
    desc.insert(desc.end(), c.format.begin(), c.format.end());
    put(desc, 0, 4);                              // mFormatFlags
    put(desc, c.format == "aac " ? 0 : 4, 4);     // mBytesPerPacket
    put(desc, c.format == "aac " ? 1024 : 1, 4);  // mFramesPerPacket
    put(desc, c.channels, 4);
    put(desc, c.format == "aac " ? 0 : 16, 4);  // mBitsPerChannel
    caf_detail::chunk(out, "desc", desc);
    if (!c.config.empty()) {
        std::vector<uint8_t> dc = {0x40, 0x15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        const std::vector<uint8_t> dsi = caf_detail::descriptor(5, c.config);
        dc.insert(dc.end(), dsi.begin(), dsi.end());
        std::vector<uint8_t> es = {0, 0, 0};
        const std::vector<uint8_t> dcd = caf_detail::descriptor(4, dc);
        es.insert(es.end(), dcd.begin(), dcd.end());
        const std::vector<uint8_t> sl = caf_detail::descriptor(6, {2});
        es.insert(es.end(), sl.begin(), sl.end());
        caf_detail::chunk(out, "kuki", caf_detail::descriptor(3, es));
    }
    std::vector<uint8_t> pakt;
    put(pakt, units.size(), 8);
    put(pakt, units.size() * 1024 - c.priming - c.remainder, 8);
    put(pakt, c.priming, 4);
    put(pakt, c.remainder, 4);
    for (const auto& u : units) {
        // Variable-length: 7 bits a byte, the high bit for more to come.
        const size_t n = u.size();
        if (n >= 1 << 14) pakt.push_back(static_cast<uint8_t>(0x80 | (n >> 14)));
        if (n >= 1 << 7) pakt.push_back(static_cast<uint8_t>(0x80 | ((n >> 7) & 0x7F)));
        pakt.push_back(static_cast<uint8_t>(n & 0x7F));
    }
    if (c.packet_table && !c.table_after_data) caf_detail::chunk(out, "pakt", pakt);
    caf_detail::chunk(out, "free", std::vector<uint8_t>(16, 0));
    std::vector<uint8_t> data = {0, 0, 0, 1};  // mEditCount
    if (c.data.empty()) {
        for (const auto& u : units) data.insert(data.end(), u.begin(), u.end());
    } else {
        data.insert(data.end(), c.data.begin(), c.data.end());
    }
    caf_detail::chunk(out, "data", data, c.data_to_end);
    if (c.packet_table && c.table_after_data && !c.data_to_end) {
        caf_detail::chunk(out, "pakt", pakt);
    }
    return out;
}

}  // namespace vellaac::test
