// MSB-first bit reader over a buffer of big-endian 32-bit words.
//
// The position is a word pointer plus the count of that word's unread bits,
// the same pair the Huffman primitives take, so reader calls and codeword
// decoding interleave without conversion.  Words are loaded afresh on every
// call; a word that reaches past `capacity` is read with zeros in place of the
// missing bytes, so no read ever leaves the buffer.
#pragma once

#include <cstdint>
#include <cstring>

#include "syntax/status.h"

namespace vellaac {

// Readable padding behind an access unit that the parse relies on.  A
// channel stream is checked against the access unit's end between its
// parts, so no parse reads further past the end than one spectral section or
// one group of scale factors (and the Huffman decoders' look-ahead).
inline constexpr int32_t kInputPaddingBytes = 6144;

struct BitReader {
    const uint8_t* start;  // first byte, 4-byte aligned for word access
    int32_t length;        // valid bytes of the current data
    int32_t bits_left;     // unread bits of *word, 1..32
    const uint32_t* word;  // current word: start + a multiple of 4 bytes
    int32_t capacity;      // readable bytes from start (>= length)
};

// Points the reader at data of length bytes, of which capacity are readable.
inline void bit_reader_init(BitReader* r, const uint8_t* data, int32_t length, int32_t capacity) {
    r->start = data;
    r->length = length;
    r->capacity = capacity;
    r->bits_left = 32;
    r->word = reinterpret_cast<const uint32_t*>(data);
}

// Big-endian value of the word at p, zero-filled past capacity.
inline uint32_t bit_reader_load(const BitReader* r, const uint32_t* p) {
    const uint8_t* b = reinterpret_cast<const uint8_t*>(p);
    intptr_t offset = b - r->start;
    if (offset >= 0 && offset + 4 <= r->capacity) {
        uint32_t v;
        std::memcpy(&v, b, 4);
        return __builtin_bswap32(v);
    }
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        v <<= 8;
        if (offset + i >= 0 && offset + i < r->capacity) v |= b[i];
    }
    return v;
}

// Bits consumed since start.
inline int64_t bit_position(const BitReader* r) {
    return 8 * static_cast<int64_t>(reinterpret_cast<const uint8_t*>(r->word) - r->start) + 32 -
           r->bits_left;
}

// True once the position has gone beyond the valid data.
inline bool bit_reader_overrun(const BitReader* r) {
    return bit_position(r) > 8 * static_cast<int64_t>(r->length);
}

// The next n bits (1..32), first bit most significant.
inline uint32_t get_bits(BitReader* r, int n) {
    uint32_t w = bit_reader_load(r, r->word);
    int left = r->bits_left;
    if (n < left) {
        r->bits_left = left - n;
        return (w << (32 - left)) >> (32 - n);
    }
    uint32_t high = left == 32 ? w : w & ((1u << left) - 1);
    ++r->word;
    if (n == left) {
        r->bits_left = 32;
        return high;
    }
    int m = n - left;
    uint32_t w2 = bit_reader_load(r, r->word);
    r->bits_left = 32 - m;
    return (high << m) | (w2 >> (32 - m));
}

// The bits from the position on, first bit most significant: at least 33 of
// them, zeros past capacity.  The position does not move.
inline uint64_t peek_bits(const BitReader* r) {
    const uint64_t w =
        static_cast<uint64_t>(bit_reader_load(r, r->word)) << 32 | bit_reader_load(r, r->word + 1);
    return w << (32 - r->bits_left);
}

// Advances to the next multiple of 8 bits counted from start.
inline void byte_align(BitReader* r) {
    int rem = r->bits_left % 8;
    r->bits_left -= rem;
    if (r->bits_left == 0) {
        r->bits_left = 32;
        ++r->word;
    }
}

// Advances the position by n bits without reading them.
inline void skip_bits(BitReader* r, int64_t n) {
    int64_t pos = bit_position(r) + n;
    r->word = reinterpret_cast<const uint32_t*>(r->start + (pos >> 5) * 4);
    r->bits_left = 32 - static_cast<int32_t>(pos & 31);
}

// kOk, or kPastEnd once the reader has gone beyond the access unit.
inline Status end_check(const BitReader* r) {
    return bit_reader_overrun(r) ? Status::kPastEnd : Status::kOk;
}

}  // namespace vellaac
