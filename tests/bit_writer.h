// Composes bitstreams for the unit tests: an MSB-first bit writer and the
// codeword lookup that turns a packed codebook value back into its bits.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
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

struct HuffmanCode {
    uint32_t code = 0;
    int length = 0;  // 0 when the value is not in the book
};

// The codeword of a packed value in HuffmanCodeTables[book], found by walking
// the code-table format of primitives/huffman.h: longest length, stage count
// and widths, then per length a count and (code, value) pairs, a negative
// count last.
inline HuffmanCode find_code(int book, int32_t value) {
    const int32_t* t = HuffmanCodeTables[book];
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

// Appends the codeword of value in book; a value missing from the book fails
// the test.
inline void put_code(BitWriter& w, int book, int32_t value) {
    const HuffmanCode c = find_code(book, value);
    ASSERT_GT(c.length, 0) << "value 0x" << std::hex << value << " not in book " << std::dec
                           << book;
    w.put(c.code, c.length);
}
