// The Huffman block decoders' bit cache and table lookup (primitives/huffman.h,
// primitives/huffman_tables.h), for parsers that decode codewords one at a
// time in loops of their own and keep the cache in registers across them.
#pragma once

#include <cstdint>
#include <cstring>

#include "primitives/huffman_tables.h"
#include "primitives/types.h"

namespace vellaac::primitives {

inline uint64_t load_be64(const void* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return v;
#else
    return __builtin_bswap64(v);
#endif
}

// A built table's entries and the shift that takes the first stage's index
// from the top of a 64-bit cache, read once per block.
struct Stages {
    const Ipp32s* entries;
    int shift;

    explicit Stages(const Ipp32s* table)
        : entries(table + hdt::kHeaderWords), shift(64 - table[2]) {}

    // The entry of the codeword at the top of bits (at least the longest
    // code's length valid): [0] value, [1] leaf info, 0 if missing.  Most
    // codewords end in the first stage: one test sends the rest (pointers
    // and missing codes alike) to the later stages.
    const Ipp32s* find(uint64_t bits) const {
        const Ipp32s* e = entries + 2 * (bits >> shift);
        if (e[1] <= 0) [[unlikely]]
            e = hdt::descend(entries, e, bits);
        return e;
    }
};

// The block decoders' bit cache: the unread bits top-aligned in cache, n of
// them counted; the bits below those are the stream's following bits or
// zero.  next is the first byte none of whose bits are counted, so the
// position is 8 * next - n.  A refill ORs the eight bytes at next below the
// counted bits, which leaves the bits already there unchanged, and counts
// whole bytes of them: afterwards 56..63 bits are counted, without a branch.
// It reads at most 15 bytes beyond the word holding the position.
struct BitCache {
    uint64_t cache = 0;
    int n = 0;
    const uint8_t* next;
    const uint8_t* base;  // the first word's first byte

    BitCache(const Ipp32u* p, int bits_left) : base(reinterpret_cast<const uint8_t*>(p)) {
        const int used = 32 - bits_left;
        next = base + used / 8;
        refill();
        skip(used % 8);
    }

    void refill() {
        cache |= load_be64(next) >> n;
        next += (63 - n) >> 3;
        n |= 56;
    }
    void skip(int bits) {
        cache <<= bits;
        n -= bits;
    }
    uint32_t take(int bits) {  // 1..32 bits
        uint32_t v = static_cast<uint32_t>(cache >> (64 - bits));
        skip(bits);
        return v;
    }
    void store(const Ipp32u** ppWord, int* pBitsLeft) const {
        const int64_t position = 8 * static_cast<int64_t>(next - base) - n;
        *ppWord = reinterpret_cast<const Ipp32u*>(base) + (position >> 5);
        *pBitsLeft = 32 - static_cast<int>(position & 31);
    }
};

}  // namespace vellaac::primitives
