// The built decoding tables of the Huffman decoders (primitives/huffman.h):
// their layout, and how they are built from a code table.  The building is
// constexpr, so that the decoder's codebooks are built when compiling and
// every decoder of a process reads the same constant tables.
//
// Built table layout (Ipp32s):
//   [0] kTableMagic, [1] longest code length, [2] first stage width,
//   [3] number of entries, then the entries, two Ipp32s each:
//     leaf:     value, leaf info (below; code length L, 1..32, in bits 0..7)
//     pointer:  first entry of the next stage's subtable,
//               -(bit offset of that stage << 8 | its width)
//     missing:  kHuffmanMissingValue, 0
// Stage k of a code is indexed by the code's bits [offset, offset + width),
// counted from its first bit.
// A leaf's info also gives the bits the block decoders take for the codeword
// with its sign bits, so that the cache moves on by one figure read with the
// value: bits 8..15 hold L plus one for each nonzero byte of the value's low
// 16 bits (the unsigned pair books), bits 16..23 L plus one for each nonzero
// nibble of them (the unsigned quadruple books).  Bits 24 and 25 tell which
// of those two bytes are nonzero (the low one in bit 24), bit 26 that one of
// them is 16 (an escape in book 11), bits 27..30 which nibbles are nonzero
// (bits 12..15 in bit 30).  Bit 31 stays clear: a leaf's info is positive.
#pragma once

#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>

#include "primitives/huffman.h"
#include "primitives/types.h"

namespace vellaac::primitives::hdt {

inline constexpr Ipp32s kTableMagic = 0x48445431;  // "HDT1"
inline constexpr int kHeaderWords = 4;
inline constexpr int kMaxCodeLength = 32;
inline constexpr int kMaxStages = 32;

// --- code table parsing ----------------------------------------------------

struct Layout {
    int max_length;
    int stage_count;
    int start[kMaxStages];  // bit offset of each stage
    int width[kMaxStages];
    const Ipp32s* codes;  // first count (for length 1)
};

// Reads the header; stage widths beyond the longest code are trimmed, which
// changes nothing that could be decoded.
constexpr bool parse_layout(const Ipp32s* ct, Layout* layout) {
    int max_length = ct[0];
    int stages = ct[1];
    if (max_length < 1 || max_length > kMaxCodeLength) return false;
    if (stages < 1 || stages > kMaxStages) return false;
    int start = 0;
    layout->stage_count = 0;
    for (int i = 0; i < stages; ++i) {
        int w = ct[2 + i];
        if (w < 1 || w > kMaxCodeLength) return false;
        if (start >= max_length) continue;
        layout->start[layout->stage_count] = start;
        layout->width[layout->stage_count] = std::min(w, max_length - start);
        ++layout->stage_count;
        start += layout->width[layout->stage_count - 1];
    }
    if (start < max_length) return false;
    layout->max_length = max_length;
    layout->codes = ct + 2 + stages;
    return true;
}

constexpr uint32_t left_aligned(uint32_t code, int length) {
    return length == 32 ? code : code << (32 - length);
}

// Calls visit(left_aligned_code, length, value) for every code after checking
// the counts, the lengths and that each code fits its length; also checks
// Kraft's inequality as it goes, so a bad count cannot make it read on.
template <class Visit>
constexpr bool for_each_code(const Layout& layout, Visit&& visit) {
    const Ipp32s* p = layout.codes;
    const uint64_t full = uint64_t{1} << 32;  // Kraft sum in units of 2^-32
    uint64_t used = 0;
    int total = 0;
    for (int length = 1;; ++length) {
        Ipp32s count = *p++;
        if (count < 0) break;
        if (length > kMaxCodeLength) return false;
        if (count == 0) continue;
        if (length > layout.max_length) return false;
        const uint64_t unit = uint64_t{1} << (32 - length);
        if (static_cast<uint64_t>(count) > (full - used) / unit) return false;
        used += unit * static_cast<uint64_t>(count);
        for (Ipp32s i = 0; i < count; ++i) {
            uint32_t code = static_cast<uint32_t>(p[0]);
            if (length < 32 && (code >> length) != 0) return false;
            if (!visit(left_aligned(code, length), length, p[1])) return false;
            p += 2;
        }
        total += count;
    }
    return total > 0;
}

inline constexpr int kLengthMask = 0xff;
inline constexpr int kPairBitsShift = 8;
inline constexpr int kQuadBitsShift = 16;
inline constexpr int kNonzeroBytesShift = 24;
inline constexpr uint32_t kHasSixteen = 1u << 26;
inline constexpr int kNonzeroNibblesShift = 27;

constexpr Ipp32s leaf_info(int length, Ipp32s value) {
    const uint32_t v = static_cast<uint32_t>(value);
    const uint32_t low = v & 0xff, high = (v >> 8) & 0xff;
    const int bytes = (low != 0) + (high != 0);
    int nibbles = 0;
    for (int i = 0; i < 4; ++i) nibbles += ((v >> (4 * i)) & 15) != 0;
    const uint32_t nonzero = (low != 0) | (high != 0) << 1;
    const uint32_t sixteen = low == 16 || high == 16 ? kHasSixteen : 0;
    uint32_t nibble_mask = 0;  // bit 3 for bits 12..15, the first value
    for (int i = 0; i < 4; ++i) nibble_mask |= (((v >> (4 * i)) & 15) != 0) << i;
    return static_cast<Ipp32s>(
        static_cast<uint32_t>(length) | static_cast<uint32_t>(length + bytes) << kPairBitsShift |
        static_cast<uint32_t>(length + nibbles) << kQuadBitsShift | nonzero << kNonzeroBytesShift |
        sixteen | nibble_mask << kNonzeroNibblesShift);
}

// The most codes of a table built when compiling (the AAC books hold at most
// 289).
inline constexpr size_t kMaxCodes = 1024;

constexpr IppStatus built_size(const Ipp32s* codeTable, uint64_t* keys, size_t capacity,
                               int* size) {
    Layout layout;
    if (!parse_layout(codeTable, &layout)) return ippStsVLCUsrTblCodeLengthErr;

    // Sort the codes (left-aligned, then by length) in keys: a code that is a
    // prefix of another then sits right before one it prefixes, and codes
    // sharing a subtable are adjacent.
    size_t count = 0;
    bool overflow = false;
    bool ok = for_each_code(layout, [&](uint32_t left, int length, Ipp32s) {
        if (count == capacity) {
            overflow = true;
            return false;
        }
        keys[count++] = (static_cast<uint64_t>(left) << 6) | static_cast<uint64_t>(length);
        return true;
    });
    if (overflow) return ippStsSizeErr;
    if (!ok) return ippStsVLCUsrTblCodeLengthErr;
    std::sort(keys, keys + count);
    for (size_t i = 1; i < count; ++i) {
        uint32_t a = static_cast<uint32_t>(keys[i - 1] >> 6);
        int la = static_cast<int>(keys[i - 1] & 63);
        uint32_t b = static_cast<uint32_t>(keys[i] >> 6);
        uint32_t mask = la == 32 ? ~0u : ~(~0u >> la);
        if ((a & mask) == (b & mask)) return ippStsVLCUsrTblCodeLengthErr;
    }

    uint64_t entries = uint64_t{1} << layout.width[0];
    for (int k = 1; k < layout.stage_count; ++k) {
        const int start = layout.start[k];
        uint64_t subtables = 0;
        bool have_last = false;
        uint32_t last = 0;
        for (size_t i = 0; i < count; ++i) {
            if (static_cast<int>(keys[i] & 63) <= start) continue;
            uint32_t prefix = static_cast<uint32_t>(keys[i] >> 6) >> (32 - start);
            if (!have_last || prefix != last) ++subtables;
            have_last = true;
            last = prefix;
        }
        entries += subtables << layout.width[k];
    }
    const uint64_t bytes = 4 * (kHeaderWords + 2 * entries);
    if (bytes > static_cast<uint64_t>(INT_MAX)) return ippStsSizeErr;
    *size = static_cast<int>(bytes);
    return ippStsNoErr;
}

constexpr IppStatus build(const Ipp32s* codeTable, Ipp32s* table, int size) {
    Layout layout;
    if (!parse_layout(codeTable, &layout)) return ippStsVLCUsrTblCodeLengthErr;
    if (size < 4 * kHeaderWords) return ippStsSizeErr;
    const uint64_t capacity = (static_cast<uint64_t>(size) / 4 - kHeaderWords) / 2;
    Ipp32s* entries = table + kHeaderWords;
    uint64_t used = 0;
    auto allocate = [&](int width, uint64_t* first) {
        uint64_t n = uint64_t{1} << width;
        if (n > capacity - used) return false;
        for (uint64_t i = 0; i < n; ++i) {
            entries[2 * (used + i)] = kHuffmanMissingValue;
            entries[2 * (used + i) + 1] = 0;
        }
        *first = used;
        used += n;
        return true;
    };
    uint64_t root;
    if (!allocate(layout.width[0], &root)) return ippStsSizeErr;

    bool too_small = false;
    bool ok = for_each_code(layout, [&](uint32_t left, int length, Ipp32s value) {
        uint64_t sub = root;
        for (int k = 0;; ++k) {
            const int start = layout.start[k];
            const int width = layout.width[k];
            const int end = start + width;
            const uint64_t index = static_cast<uint64_t>(left << start) >> (32 - width);
            Ipp32s* e = entries + 2 * (sub + index);
            if (length <= end) {
                const uint64_t span = uint64_t{1} << (end - length);
                for (uint64_t i = 0; i < span; ++i) {
                    if (e[2 * i + 1] != 0) return false;  // overlaps another code
                    e[2 * i] = value;
                    e[2 * i + 1] = leaf_info(length, value);
                }
                return true;
            }
            if (e[1] > 0) return false;  // a shorter code is a prefix of this one
            if (e[1] == 0) {
                uint64_t first;
                if (!allocate(layout.width[k + 1], &first)) {
                    too_small = true;
                    return false;
                }
                e[0] = static_cast<Ipp32s>(first);
                e[1] = -((layout.start[k + 1] << 8) | layout.width[k + 1]);
            }
            sub = static_cast<uint64_t>(e[0]);
        }
    });
    if (too_small) return ippStsSizeErr;
    if (!ok) return ippStsVLCUsrTblCodeLengthErr;
    table[0] = kTableMagic;
    table[1] = layout.max_length;
    table[2] = layout.width[0];
    table[3] = static_cast<Ipp32s>(used);
    return ippStsNoErr;
}

// The later stages of a lookup, from a first-stage entry that is a pointer
// or missing.
constexpr const Ipp32s* descend(const Ipp32s* entries, const Ipp32s* e, uint64_t bits) {
    while (e[1] < 0) {
        int info = -e[1];
        int start = info >> 8;
        int width = info & 0xff;
        e = entries + 2 * (e[0] + static_cast<Ipp32s>((bits << start) >> (64 - width)));
    }
    return e;
}

// Two codewords a lookup for the signed quadruple books (AAC books 1 and 2),
// whose codewords carry their signs: by the next kQuadPairBits bits of the
// stream, the values of the codewords that end within them (up to two, in
// order), how many those are (0 when the first is longer) and the bits they
// take.
inline constexpr int kQuadPairBits = 10;

struct QuadPairEntry {
    Ipp16s values[8];
    uint8_t count;
    uint8_t bits;
};

using QuadPairTable = std::array<QuadPairEntry, 1u << kQuadPairBits>;

// The pair table of a built table of a signed quadruple book, built when
// compiling: each value a 3-bit magnitude under a sign flag, nibbles 12..15
// first.
template <size_t kWords>
constexpr QuadPairTable quad_pair_table(const std::array<Ipp32s, kWords>& built) {
    QuadPairTable pairs{};
    const Ipp32s* entries = built.data() + kHeaderWords;
    const int shift = 64 - built[2];
    for (uint32_t pattern = 0; pattern < pairs.size(); ++pattern) {
        QuadPairEntry& entry = pairs[pattern];
        // The pattern's bits on top, zeros below: a codeword that ends
        // within them is found whatever follows.
        uint64_t bits = static_cast<uint64_t>(pattern) << (64 - kQuadPairBits);
        int used = 0;
        for (int k = 0; k < 2; ++k) {
            const Ipp32s* e = entries + 2 * (bits >> shift);
            if (e[1] <= 0) e = descend(entries, e, bits);
            const int length = e[1] & kLengthMask;
            if (length == 0 || used + length > kQuadPairBits) break;
            for (int j = 0; j < 4; ++j) {
                const int field = (e[0] >> (12 - 4 * j)) & 15;
                const int magnitude = field & 7;
                entry.values[4 * k + j] = static_cast<Ipp16s>(field & 8 ? -magnitude : magnitude);
            }
            used += length;
            bits <<= length;
            ++entry.count;
        }
        entry.bits = static_cast<uint8_t>(used);
    }
    return pairs;
}

// A code table's built table, of its size in 32-bit words, built when
// compiling: constexpr auto table = built_table<built_words(codes)>(codes).
// A code table that does not build gives a table without kTableMagic, which
// the caller checks with a static_assert.
template <size_t kWords>
constexpr std::array<Ipp32s, kWords> built_table(const Ipp32s* codeTable) {
    std::array<Ipp32s, kWords> table{};
    if (build(codeTable, table.data(), static_cast<int>(4 * kWords)) != ippStsNoErr) {
        table[0] = 0;  // not a table: every decode of it fails
    }
    return table;
}

// The size in 32-bit words of a code table's built table; 0 when it does not
// build.
constexpr size_t built_words(const Ipp32s* codeTable) {
    std::array<uint64_t, kMaxCodes> keys{};
    int size = 0;
    return built_size(codeTable, keys.data(), keys.size(), &size) == ippStsNoErr ? size / 4 : 0;
}

}  // namespace vellaac::primitives::hdt
