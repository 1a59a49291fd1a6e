// Composes and reads back bitstreams for the tests and benchmarks: an
// MSB-first bit writer, the codeword lookup that turns a packed codebook
// value back into its bits, code tables rebuilt with other lookup stages, and
// bit-by-bit reading the way the decoders hold a stream.  Free of GoogleTest,
// so that the benchmarks can use it; tests/bit_writer.h adds put_code.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "decoder/huffman_codebooks.h"

class BitWriter {
  public:
    // Appends the low n bits of value (n 0..32), most significant first.
    void put(uint32_t value, int n) {
        for (int i = n - 1; i >= 0; --i) put_bit((value >> i) & 1u);
    }
    void put_bit(uint32_t bit) {
        if (bits_ % 8 == 0) bytes_.push_back(0);
        if (bit) bytes_.back() |= static_cast<uint8_t>(0x80u >> (bits_ % 8));
        ++bits_;
    }
    // Zero bits up to the next byte boundary.
    void align() {
        while (bits_ % 8 != 0) put_bit(0);
    }
    int64_t bit_count() const { return bits_; }
    // The bits written, the last byte padded with zeros.
    const std::vector<uint8_t>& bytes() const { return bytes_; }

  private:
    std::vector<uint8_t> bytes_;
    int64_t bits_ = 0;
};

// A raw data block of three silent channels: a single channel element and a
// pair (no common window), each channel a long window with no bands, then the
// end element.
inline void put_silent_single_and_pair(BitWriter& w) {
    for (uint32_t id : {0u, 1u}) {
        w.put(id, 3);
        w.put(0, 4);               // element_instance_tag
        if (id == 1) w.put(0, 1);  // no common window
        for (uint32_t c = 0; c <= id; ++c) {
            w.put(100, 8);  // global_gain
            w.put(0, 11);   // ics_info: long window, max_sfb 0
            w.put(0, 3);    // no pulse, TNS or gain control data
        }
    }
    w.put(7, 3);  // ID_END
}

struct HuffmanCode {
    uint32_t code = 0;
    int length = 0;  // 0 when the value is not in the book
};

// The codeword of a packed value in kHuffmanCodeTables[book], found by walking
// the code-table format of primitives/huffman.h: longest length, stage count
// and widths, then per length a count and (code, value) pairs, a negative
// count last.
inline HuffmanCode find_code(int book, int32_t value) {
    const int32_t* t = vellaac::kHuffmanCodeTables[book];
    const int longest = t[0];
    int pos = 2 + t[1];
    for (int length = 1; length <= longest; ++length) {
        const int32_t count = t[pos++];
        if (count < 0) break;
        for (int32_t i = 0; i < count; ++i, pos += 2) {
            if (t[pos + 1] == value) return {static_cast<uint32_t>(t[pos]), length};
        }
    }
    return {};
}

// The same code table with different lookup stages: the header rewritten,
// the (length, code, value) part kept.
inline std::vector<int32_t> with_stages(const int32_t* code_table,
                                        const std::vector<int32_t>& stages) {
    std::vector<int32_t> out = {code_table[0], static_cast<int32_t>(stages.size())};
    out.insert(out.end(), stages.begin(), stages.end());
    const int32_t* p = code_table + 2 + code_table[1];
    for (;;) {
        const int32_t count = *p++;
        out.push_back(count);
        if (count < 0) break;
        out.insert(out.end(), p, p + 2 * count);
        p += 2 * count;
    }
    return out;
}

// The next n bits (0..32) of a stream held as the decoders hold it: the
// current big-endian word and the bits left in it (1..32), both advanced.
inline uint32_t take_bits(const uint32_t*& word, int& bits_left, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
        uint32_t w;
        std::memcpy(&w, word, 4);
        w = __builtin_bswap32(w);
        v = v << 1 | ((w >> (bits_left - 1)) & 1u);
        if (--bits_left == 0) {
            bits_left = 32;
            ++word;
        }
    }
    return v;
}
