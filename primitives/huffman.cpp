// Multi-stage lookup tables for prefix codes.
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
#include "primitives/huffman.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

constexpr Ipp32s kTableMagic = 0x48445431;  // "HDT1"
constexpr int kHeaderWords = 4;
constexpr int kMaxCodeLength = 32;
constexpr int kMaxStages = 32;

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
bool parse_layout(const Ipp32s* ct, Layout* layout) {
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

uint32_t left_aligned(uint32_t code, int length) {
    return length == 32 ? code : code << (32 - length);
}

// Calls visit(left_aligned_code, length, value) for every code after checking
// the counts, the lengths and that each code fits its length; also checks
// Kraft's inequality as it goes, so a bad count cannot make it read on.
template <class Visit>
bool for_each_code(const Layout& layout, Visit&& visit) {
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

// --- decoding --------------------------------------------------------------

inline uint64_t load_be64(const void* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return v;
#else
    return __builtin_bswap64(v);
#endif
}

// The later stages of a lookup, from a first-stage entry that is a pointer
// or missing.
inline const Ipp32s* descend(const Ipp32s* entries, const Ipp32s* e, uint64_t bits) {
    while (e[1] < 0) {
        int info = -e[1];
        int start = info >> 8;
        int width = info & 0xff;
        e = entries + 2 * (e[0] + static_cast<Ipp32s>((bits << start) >> (64 - width)));
    }
    return e;
}

// A built table's entries and the shift that takes the first stage's index
// from the top of a 64-bit cache, read once per block.
struct Stages {
    const Ipp32s* entries;
    int shift;

    explicit Stages(const Ipp32s* table) : entries(table + kHeaderWords), shift(64 - table[2]) {}

    // The entry of the codeword at the top of bits (at least the longest
    // code's length valid): [0] value, [1] leaf info, 0 if missing.  Most
    // codewords end in the first stage: one test sends the rest (pointers
    // and missing codes alike) to the later stages.
    const Ipp32s* find(uint64_t bits) const {
        const Ipp32s* e = entries + 2 * (bits >> shift);
        if (e[1] <= 0) [[unlikely]]
            e = descend(entries, e, bits);
        return e;
    }
};

inline const Ipp32s* lookup(const Ipp32s* table, uint64_t bits) {
    return Stages(table).find(bits);
}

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

bool valid_position(const Ipp32u* const* ppWord, const int* pBitsLeft) {
    return ppWord && *ppWord && pBitsLeft;
}

inline Ipp16s with_sign(int magnitude, bool negative) {
    return static_cast<Ipp16s>(negative ? -magnitude : magnitude);
}

// Unsigned values take their sign bits as lanes to negate: a value becomes
// (m ^ n) + (n & 1) per 16-bit lane, -m where n is all ones, which only a
// nonzero m gets, so no carry crosses a lane.

// Two magnitude nibbles (high one first) as 16-bit lanes, the first in the
// low half: the magnitudes of books 3 and 4 by byte of the value.
constexpr std::array<uint32_t, 256> kNibbleLanes = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t b = 0; b < 256; ++b) t[b] = (b >> 4) | (b & 15) << 16;
    return t;
}();

// The lanes four values' sign bits negate, by which values are nonzero (bit
// 3 the first) and the next four bits of the stream (the first in bit 3):
// each nonzero value takes the next bit in order.
constexpr std::array<uint64_t, 256> kQuadNegate = [] {
    std::array<uint64_t, 256> t{};
    for (uint32_t nonzero = 0; nonzero < 16; ++nonzero) {
        for (uint32_t next = 0; next < 16; ++next) {
            int used = 0;
            uint64_t negate = 0;
            for (int lane = 0; lane < 4; ++lane) {
                if (((nonzero >> (3 - lane)) & 1) == 0) continue;
                if ((next >> (3 - used++)) & 1) negate |= uint64_t{0xffff} << (16 * lane);
            }
            t[nonzero << 4 | next] = negate;
        }
    }
    return t;
}();

inline void store_lanes(Ipp16s* dst, uint32_t lanes) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    dst[0] = static_cast<Ipp16s>(lanes & 0xffff);
    dst[1] = static_cast<Ipp16s>(lanes >> 16);
#else
    std::memcpy(dst, &lanes, sizeof lanes);  // the low lane first
#endif
}

inline void store_lanes(Ipp16s* dst, uint64_t lanes) {
    store_lanes(dst, static_cast<uint32_t>(lanes));
    store_lanes(dst + 2, static_cast<uint32_t>(lanes >> 32));
}

constexpr int kLengthMask = 0xff;
constexpr int kPairBitsShift = 8;
constexpr int kQuadBitsShift = 16;
constexpr int kNonzeroBytesShift = 24;
constexpr uint32_t kHasSixteen = 1u << 26;
constexpr int kNonzeroNibblesShift = 27;

Ipp32s leaf_info(int length, Ipp32s value) {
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

// The lanes a pair's sign bits negate, by its nonzero bytes (bit 0 the low
// byte) and the next two bits of the stream (the first in bit 1): one table
// for each order of the values (kLowFirst: the low byte is the first value).
template <bool kLowFirst>
constexpr std::array<uint32_t, 16> kPairNegate = [] {
    std::array<uint32_t, 16> t{};
    for (uint32_t nonzero = 0; nonzero < 4; ++nonzero) {
        const bool first = (nonzero >> (kLowFirst ? 0 : 1)) & 1;
        const bool second = (nonzero >> (kLowFirst ? 1 : 0)) & 1;
        for (uint32_t next = 0; next < 4; ++next) {
            int used = 0;
            uint32_t negate = 0;
            if (first && ((next >> (1 - used++)) & 1)) negate |= 0xffffu;
            if (second && ((next >> (1 - used++)) & 1)) negate |= 0xffff0000u;
            t[nonzero << 2 | next] = negate;
        }
    }
    return t;
}();

}  // namespace

IppStatus ippsGetSizeHDT_32s(const Ipp32s* codeTable, Ipp8u* scratch, int scratchSize, int* size) {
    if (!codeTable || !scratch || !size) return ippStsNullPtrErr;
    Layout layout;
    if (!parse_layout(codeTable, &layout)) return ippStsVLCUsrTblCodeLengthErr;

    // Sort the codes (left-aligned, then by length) in the scratch area: a
    // code that is a prefix of another then sits right before one it prefixes,
    // and codes sharing a subtable are adjacent.
    uintptr_t base = reinterpret_cast<uintptr_t>(scratch);
    uintptr_t aligned = (base + 7) & ~static_cast<uintptr_t>(7);
    if (scratchSize < 0 || aligned - base > static_cast<uintptr_t>(scratchSize)) {
        return ippStsSizeErr;
    }
    const size_t capacity = (static_cast<size_t>(scratchSize) - (aligned - base)) / 8;
    uint64_t* keys = reinterpret_cast<uint64_t*>(aligned);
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

IppStatus ippsBuildHDT_32s(const Ipp32s* codeTable, Ipp32s* table, int size) {
    if (!codeTable || !table) return ippStsNullPtrErr;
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

IppStatus ippsDecodeVLC_32s(const Ipp32u** ppWord, int* pBitsLeft, const Ipp32s* table,
                            Ipp32s* dst) {
    if (!valid_position(ppWord, pBitsLeft) || !table || !dst) return ippStsNullPtrErr;
    int bits_left = *pBitsLeft;
    if (bits_left < 1 || bits_left > 32) return ippStsSizeErr;
    if (table[0] != kTableMagic) return ippStsVLCUsrTblCodeLengthErr;
    const Ipp32u* p = *ppWord;
    const Ipp32s* e = lookup(table, load_be64(p) << (32 - bits_left));
    int length = e[1] & kLengthMask;
    IppStatus status = ippStsNoErr;
    if (length == 0) {
        length = table[1];
        status = ippStsVLCInputDataErr;
    }
    *dst = e[0];  // kHuffmanMissingValue for a missing codeword
    bits_left -= length;
    if (bits_left <= 0) {
        bits_left += 32;
        ++p;
    }
    *ppWord = p;
    *pBitsLeft = bits_left;
    return status;
}

namespace {

// Codewords with their sign bits of at most this many bits can be decoded k
// at a time after one refill (which leaves at least 56 bits): the number of
// codewords per refill, 1..4.
constexpr int group_size(int reach) {
    return reach <= 14 ? 4 : reach <= 18 ? 3 : reach <= 28 ? 2 : 1;
}

// Calls one(i) for i = 0 .. count - 1, refilling before each group of kGroup
// codewords; stops at the first that fails.  The decoders' loops differ only
// in their groups, so each instantiates this with its own one().
template <int kGroup, class One>
bool for_each_grouped(BitCache& bc, int count, One&& one) {
    int i = 0;
    for (; i + kGroup <= count; i += kGroup) {
        bc.refill();
#pragma GCC unroll 4
        for (int j = 0; j < kGroup; ++j) {
            if (!one(i + j)) return false;
        }
    }
    bc.refill();
    for (; i < count; ++i) {
        if (!one(i)) return false;
    }
    return true;
}

// Runs for_each_grouped with the group size that reach allows.
template <class One>
bool grouped(BitCache& bc, int count, int reach, One&& one) {
    switch (group_size(reach)) {
        case 4:
            return for_each_grouped<4>(bc, count, one);
        case 3:
            return for_each_grouped<3>(bc, count, one);
        case 2:
            return for_each_grouped<2>(bc, count, one);
        default:
            return for_each_grouped<1>(bc, count, one);
    }
}

// Shared body of the pair decoders.  kEscape selects the book 11 layout.
template <bool kEscape>
IppStatus decode_pairs(const Ipp32u** ppWord, int* pBitsLeft, const Ipp32s* table, int pairs,
                       Ipp16s* dst) {
    if (!valid_position(ppWord, pBitsLeft) || !table || !dst) return ippStsNullPtrErr;
    if (pairs <= 0) return ippStsSizeErr;
    if (*pBitsLeft < 1 || *pBitsLeft > 32) return ippStsSizeErr;
    if (table[0] != kTableMagic) return ippStsVLCUsrTblCodeLengthErr;
    const int max_length = table[1];
    const Stages stages(table);
    BitCache bc(*ppWord, *pBitsLeft);
    IppStatus status = ippStsNoErr;
    auto one = [&](int i) {
        const Ipp32s* e = stages.find(bc.cache);
        const uint32_t info = static_cast<uint32_t>(e[1]);
        if (info == 0) {
            bc.skip(max_length);
            std::fill(dst + 2 * i, dst + 2 * pairs, Ipp16s{0});
            status = ippStsVLCInputDataErr;
            return false;
        }
        const uint32_t v = static_cast<uint32_t>(e[0]);
        // The two magnitudes as 16-bit lanes, the first value in the low one.
        const uint32_t lanes =
            kEscape ? (v & 0xff) | (v & 0xff00) << 8 : (v >> 8 & 0xff) | (v & 0xff) << 16;
        // One sign bit per nonzero value follows the codeword, taken without
        // a branch per value.
        const uint32_t nonzero = (info >> kNonzeroBytesShift) & 3;
        const uint32_t negate =
            kPairNegate<kEscape>[nonzero << 2 |
                                 static_cast<uint32_t>((bc.cache << (info & kLengthMask)) >> 62)];
        bc.skip(static_cast<int>((info >> kPairBitsShift) & 0xff));
        if (!kEscape || (info & kHasSixteen) == 0) [[likely]] {
            store_lanes(dst + 2 * i, (lanes ^ negate) + (negate & 0x00010001u));
            return true;
        }
        const uint32_t first = lanes & 0xffff, second = lanes >> 16;
        // An escape: its magnitude follows the sign bits, saturated to the
        // range its sign allows.  A refill before each leaves the 39 bits the
        // longest takes, and one after leaves the group what it had.
        const bool first_negative = (negate & 1) != 0;
        const bool second_negative = (negate >> 31) != 0;
        int magnitudes[2] = {static_cast<int>(first), static_cast<int>(second)};
        for (int& m : magnitudes) {
            if (m != 16) continue;
            bc.refill();
            const int ones = std::countl_one(bc.cache);
            if (ones + 4 > 21) {
                bc.skip(std::min(ones, 32));
                status = ippStsVLCAACEscCodeLengthErr;
                return false;
            }
            bc.skip(ones + 1);
            m = (1 << (ones + 4)) + static_cast<int>(bc.take(ones + 4));
        }
        bc.refill();
        dst[2 * i] =
            with_sign(std::min(magnitudes[0], first_negative ? 32768 : 32767), first_negative);
        dst[2 * i + 1] =
            with_sign(std::min(magnitudes[1], second_negative ? 32768 : 32767), second_negative);
        return true;
    };
    grouped(bc, pairs, max_length + 2, one);
    bc.store(ppWord, pBitsLeft);
    return status;
}

}  // namespace

IppStatus ippsDecodeVLC_Block_32s(const Ipp32u** ppWord, int* pBitsLeft, const Ipp32s* table,
                                  int pairs, Ipp16s* dst) {
    return decode_pairs<false>(ppWord, pBitsLeft, table, pairs, dst);
}

IppStatus ippsDecodeVLC_AACESCBlock_32s(const Ipp32u** ppWord, int* pBitsLeft, const Ipp32s* table,
                                        int pairs, Ipp16s* dst) {
    return decode_pairs<true>(ppWord, pBitsLeft, table, pairs, dst);
}

namespace vellaac::primitives {

namespace {

// Two sign-and-magnitude nibbles (high one first) as two values, and one
// sign-and-magnitude byte as a value: the unpacking of books 1, 2, 5 and 6 as
// table lookups.
struct NibblePair {
    Ipp16s v[2];
};

constexpr Ipp16s signed_field(int field, int sign_flag) {
    const int magnitude = field & (sign_flag - 1);
    return static_cast<Ipp16s>((field & sign_flag) ? -magnitude : magnitude);
}

constexpr std::array<NibblePair, 256> kNibblePairs = [] {
    std::array<NibblePair, 256> t{};
    for (int b = 0; b < 256; ++b) t[b] = {{signed_field(b >> 4, 8), signed_field(b & 15, 8)}};
    return t;
}();

constexpr std::array<Ipp16s, 256> kSignedBytes = [] {
    std::array<Ipp16s, 256> t{};
    for (int b = 0; b < 256; ++b) t[b] = signed_field(b, 0x80);
    return t;
}();

bool valid_block(const Ipp32u* const* ppWord, const int* pBitsLeft, const Ipp32s* table,
                 const Ipp16s* dst, int count, IppStatus* status) {
    *status = ippStsNoErr;
    if (!valid_position(ppWord, pBitsLeft) || !table || !dst) {
        *status = ippStsNullPtrErr;
    } else if (count < 0 || *pBitsLeft < 1 || *pBitsLeft > 32) {
        *status = ippStsSizeErr;
    } else if (table[0] != kTableMagic) {
        *status = ippStsVLCUsrTblCodeLengthErr;
    }
    return *status == ippStsNoErr && count > 0;
}

}  // namespace

IppStatus decode_vlc_run(const Ipp32u** ppWord, int* pBitsLeft, const Ipp32s* table, int count,
                         Ipp32s* dst) {
    if (!valid_position(ppWord, pBitsLeft) || !table || !dst) return ippStsNullPtrErr;
    if (count < 0 || *pBitsLeft < 1 || *pBitsLeft > 32) return ippStsSizeErr;
    if (table[0] != kTableMagic) return ippStsVLCUsrTblCodeLengthErr;
    if (count == 0) return ippStsNoErr;
    const Stages stages(table);
    BitCache bc(*ppWord, *pBitsLeft);
    const bool ok = grouped(bc, count, table[1], [&](int i) {
        const Ipp32s* e = stages.find(bc.cache);
        if (e[1] == 0) return false;
        bc.skip(e[1] & kLengthMask);
        dst[i] = e[0];
        return true;
    });
    bc.store(ppWord, pBitsLeft);
    return ok ? ippStsNoErr : ippStsVLCInputDataErr;
}

IppStatus decode_vlc_quads(const Ipp32u** ppWord, int* pBitsLeft, const Ipp32s* table, int quads,
                           bool signedValues, Ipp16s* dst) {
    IppStatus status;
    if (!valid_block(ppWord, pBitsLeft, table, dst, quads, &status)) return status;
    const Stages stages(table);
    BitCache bc(*ppWord, *pBitsLeft);
    bool ok;
    if (signedValues) {
        ok = grouped(bc, quads, table[1], [&](int i) {
            const Ipp32s* e = stages.find(bc.cache);
            if (e[1] == 0) return false;
            bc.skip(e[1] & kLengthMask);
            const uint32_t v = static_cast<uint32_t>(e[0]);
            std::memcpy(dst + 4 * i, &kNibblePairs[(v >> 8) & 0xff], sizeof(NibblePair));
            std::memcpy(dst + 4 * i + 2, &kNibblePairs[v & 0xff], sizeof(NibblePair));
            return true;
        });
    } else {
        // The sign bits of the nonzero values follow the codeword in order.
        ok = grouped(bc, quads, table[1] + 4, [&](int i) {
            const Ipp32s* e = stages.find(bc.cache);
            const uint32_t info = static_cast<uint32_t>(e[1]);
            if (info == 0) return false;
            const uint32_t v = static_cast<uint32_t>(e[0]);
            const uint64_t lanes = kNibbleLanes[(v >> 8) & 0xff] | uint64_t{kNibbleLanes[v & 0xff]}
                                                                       << 32;
            const uint32_t next = static_cast<uint32_t>((bc.cache << (info & kLengthMask)) >> 60);
            const uint64_t negate = kQuadNegate[(info >> kNonzeroNibblesShift) << 4 | next];
            store_lanes(dst + 4 * i, (lanes ^ negate) + (negate & 0x0001000100010001u));
            bc.skip(static_cast<int>((info >> kQuadBitsShift) & 0xff));
            return true;
        });
    }
    bc.store(ppWord, pBitsLeft);
    return ok ? ippStsNoErr : ippStsVLCInputDataErr;
}

IppStatus decode_vlc_signed_pairs(const Ipp32u** ppWord, int* pBitsLeft, const Ipp32s* table,
                                  int pairs, Ipp16s* dst) {
    IppStatus status;
    if (!valid_block(ppWord, pBitsLeft, table, dst, pairs, &status)) return status;
    const Stages stages(table);
    BitCache bc(*ppWord, *pBitsLeft);
    const bool ok = grouped(bc, pairs, table[1], [&](int i) {
        const Ipp32s* e = stages.find(bc.cache);
        if (e[1] == 0) return false;
        bc.skip(e[1] & kLengthMask);
        const uint32_t v = static_cast<uint32_t>(e[0]);
        dst[2 * i] = kSignedBytes[(v >> 8) & 0xff];
        dst[2 * i + 1] = kSignedBytes[v & 0xff];
        return true;
    });
    bc.store(ppWord, pBitsLeft);
    return ok ? ippStsNoErr : ippStsVLCInputDataErr;
}

}  // namespace vellaac::primitives
