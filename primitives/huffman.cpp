// Decoding through the multi-stage lookup tables of primitives/huffman_tables.h.
#include "primitives/huffman.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "primitives/huffman_cache.h"
#include "primitives/huffman_tables.h"

namespace {

using namespace vellaac::primitives::hdt;
using vellaac::primitives::BitCache;
using vellaac::primitives::load_be64;
using vellaac::primitives::Stages;

// --- decoding --------------------------------------------------------------

inline const Ipp32s* lookup(const Ipp32s* table, uint64_t bits) {
    return Stages(table).find(bits);
}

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
    // The codes are sorted in the scratch area, 8-byte aligned.
    uintptr_t base = reinterpret_cast<uintptr_t>(scratch);
    uintptr_t aligned = (base + 7) & ~static_cast<uintptr_t>(7);
    if (scratchSize < 0 || aligned - base > static_cast<uintptr_t>(scratchSize)) {
        return ippStsSizeErr;
    }
    const size_t capacity = (static_cast<size_t>(scratchSize) - (aligned - base)) / 8;
    return vellaac::primitives::hdt::built_size(codeTable, reinterpret_cast<uint64_t*>(aligned),
                                                capacity, size);
}

IppStatus ippsBuildHDT_32s(const Ipp32s* codeTable, Ipp32s* table, int size) {
    if (!codeTable || !table) return ippStsNullPtrErr;
    return vellaac::primitives::hdt::build(codeTable, table, size);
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
[[gnu::always_inline]] inline bool for_each_grouped(BitCache& bc, int count, One&& one) {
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
[[gnu::always_inline]] inline bool grouped(BitCache& bc, int count, int reach, One&& one) {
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
[[gnu::always_inline]] inline IppStatus pairs_from_cache(BitCache& bc, const Ipp32s* table,
                                                         int pairs, Ipp16s* dst) {
    const int max_length = table[1];
    const Stages stages(table);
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
    return status;
}

template <bool kEscape>
IppStatus decode_pairs(const Ipp32u** ppWord, int* pBitsLeft, const Ipp32s* table, int pairs,
                       Ipp16s* dst) {
    if (!valid_position(ppWord, pBitsLeft) || !table || !dst) return ippStsNullPtrErr;
    if (pairs <= 0) return ippStsSizeErr;
    if (*pBitsLeft < 1 || *pBitsLeft > 32) return ippStsSizeErr;
    if (table[0] != kTableMagic) return ippStsVLCUsrTblCodeLengthErr;
    BitCache bc(*ppWord, *pBitsLeft);
    const IppStatus status = pairs_from_cache<kEscape>(bc, table, pairs, dst);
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

namespace {

[[gnu::always_inline]] inline IppStatus quads_from_cache(BitCache& bc, const Ipp32s* table,
                                                         int quads, bool signedValues,
                                                         Ipp16s* dst) {
    const Stages stages(table);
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
    return ok ? ippStsNoErr : ippStsVLCInputDataErr;
}

[[gnu::always_inline]] inline IppStatus signed_pairs_from_cache(BitCache& bc, const Ipp32s* table,
                                                                int pairs, Ipp16s* dst) {
    const Stages stages(table);
    const bool ok = grouped(bc, pairs, table[1], [&](int i) {
        const Ipp32s* e = stages.find(bc.cache);
        if (e[1] == 0) return false;
        bc.skip(e[1] & kLengthMask);
        const uint32_t v = static_cast<uint32_t>(e[0]);
        dst[2 * i] = kSignedBytes[(v >> 8) & 0xff];
        dst[2 * i + 1] = kSignedBytes[v & 0xff];
        return true;
    });
    return ok ? ippStsNoErr : ippStsVLCInputDataErr;
}

// Runs body on a copy of the caller's cache, which the compiler keeps in
// registers, and hands the copy back.
template <class Body>
IppStatus on_local_cache(BitCache& shared, Body&& body) {
    BitCache bc = shared;
    const IppStatus status = body(bc);
    shared = bc;
    return status;
}

}  // namespace

IppStatus decode_quads(BitCache& cache, const Ipp32s* table, int quads, bool signedValues,
                       Ipp16s* dst) {
    return on_local_cache(
        cache, [&](BitCache& bc) { return quads_from_cache(bc, table, quads, signedValues, dst); });
}

IppStatus decode_signed_quads(BitCache& cache, const Ipp32s* table, const hdt::QuadPairEntry* pairs,
                              int quads, Ipp16s* dst) {
    if (pairs == nullptr) return decode_quads(cache, table, quads, true, dst);
    return on_local_cache(cache, [&](BitCache& bc) {
        const Stages stages(table);
        // Two codewords or more left: one lookup takes the next two where
        // both end within its bits, else the first alone, else (a longer
        // first codeword) the table decodes that one.  Each step takes at
        // most the longest code's bits (11 in book 1: five steps a refill).
        const int steps = 56 / std::max(table[1], hdt::kQuadPairBits);
        int i = 0;
        while (quads - i >= 2) {
            bc.refill();
            for (int k = 0; k < steps && quads - i >= 2; ++k) {
                const hdt::QuadPairEntry& two = pairs[bc.cache >> (64 - hdt::kQuadPairBits)];
                if (two.count != 0) [[likely]] {
                    // Eight values fit: at least two codewords' room is left.
                    std::memcpy(dst + 4 * i, two.values, sizeof two.values);
                    bc.skip(two.bits);
                    i += two.count;
                    continue;
                }
                const Ipp32s* e = stages.find(bc.cache);
                if (e[1] == 0) return ippStsVLCInputDataErr;
                bc.skip(e[1] & kLengthMask);
                const uint32_t v = static_cast<uint32_t>(e[0]);
                std::memcpy(dst + 4 * i, &kNibblePairs[(v >> 8) & 0xff], sizeof(NibblePair));
                std::memcpy(dst + 4 * i + 2, &kNibblePairs[v & 0xff], sizeof(NibblePair));
                ++i;
            }
        }
        return i < quads ? quads_from_cache(bc, table, quads - i, true, dst + 4 * i) : ippStsNoErr;
    });
}

IppStatus decode_vlc_quads(const Ipp32u** ppWord, int* pBitsLeft, const Ipp32s* table, int quads,
                           bool signedValues, Ipp16s* dst) {
    IppStatus status;
    if (!valid_block(ppWord, pBitsLeft, table, dst, quads, &status)) return status;
    BitCache bc(*ppWord, *pBitsLeft);
    status = quads_from_cache(bc, table, quads, signedValues, dst);
    bc.store(ppWord, pBitsLeft);
    return status;
}

IppStatus decode_signed_pairs(BitCache& cache, const Ipp32s* table, int pairs, Ipp16s* dst) {
    return on_local_cache(
        cache, [&](BitCache& bc) { return signed_pairs_from_cache(bc, table, pairs, dst); });
}

IppStatus decode_vlc_signed_pairs(const Ipp32u** ppWord, int* pBitsLeft, const Ipp32s* table,
                                  int pairs, Ipp16s* dst) {
    IppStatus status;
    if (!valid_block(ppWord, pBitsLeft, table, dst, pairs, &status)) return status;
    BitCache bc(*ppWord, *pBitsLeft);
    status = signed_pairs_from_cache(bc, table, pairs, dst);
    bc.store(ppWord, pBitsLeft);
    return status;
}

IppStatus decode_unsigned_pairs(BitCache& cache, const Ipp32s* table, int pairs, Ipp16s* dst) {
    return on_local_cache(
        cache, [&](BitCache& bc) { return pairs_from_cache<false>(bc, table, pairs, dst); });
}

IppStatus decode_escape_pairs(BitCache& cache, const Ipp32s* table, int pairs, Ipp16s* dst) {
    return on_local_cache(
        cache, [&](BitCache& bc) { return pairs_from_cache<true>(bc, table, pairs, dst); });
}

}  // namespace vellaac::primitives
