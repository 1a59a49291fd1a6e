// The bit reader's position bookkeeping (word pointer plus unread bits of
// that word), which the Huffman primitives share, and its bounds at the end
// of the buffer.
#include "decoder/bit_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

using namespace vellaac;

namespace {

// Checks the bit reader through its visible state, namely the current word pointer, the unread
// bits in that word and the position derived from them. Each test but the one on a three-byte heap
// block wraps its data in a fixture that owns a zero-padded copy and a reader set up over it. The
// tests then read, align or skip, and compare both the returned bits and the state left behind,
// since a wrong pointer or count may only show in a later read.
struct Reader {
    explicit Reader(std::vector<uint8_t> data) : bytes(std::move(data)) {
        // Rounds up to whole words, then adds two zero words: 4 bytes become 12, 16 become 24. The
        // resize must come before the init, as it may move the storage that the reader points
        // into.
        bytes.resize((bytes.size() + 3) / 4 * 4 + 8);  // word-sized and some
        const int32_t n = static_cast<int32_t>(bytes.size());
        bit_reader_init(&r, bytes.data(), n, n);
    }
    const uint32_t* word(int index) const {
        return reinterpret_cast<const uint32_t*>(bytes.data()) + index;
    }
    std::vector<uint8_t> bytes;
    BitReader r{};
};

TEST(BitReader, ReadsWithinAWordMsbFirst) {
    Reader t({0xA5, 0x0F, 0xF0, 0x00});
    EXPECT_EQ(get_bits(&t.r, 4), 0xAu);
    EXPECT_EQ(get_bits(&t.r, 8), 0x50u);
    EXPECT_EQ(get_bits(&t.r, 4), 0xFu);
    EXPECT_EQ(bit_position(&t.r), 16);
    EXPECT_EQ(t.r.bits_left, 16);
    EXPECT_EQ(t.r.word, t.word(0));
}

TEST(BitReader, ReadingTheRestOfAWordMovesToTheNextWord) {
    Reader t({0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0});
    EXPECT_EQ(get_bits(&t.r, 32), 0x12345678u);
    // A used-up word is not left at 0 unread bits: the pointer moves on and the count restarts at
    // 32.
    EXPECT_EQ(t.r.bits_left, 32);
    EXPECT_EQ(t.r.word, t.word(1));

    EXPECT_EQ(get_bits(&t.r, 25), 0x9ABCDEF0u >> 7);
    EXPECT_EQ(t.r.bits_left, 7);
    // The low seven bits of 0xF0 are 1110000, which is 0x70.
    EXPECT_EQ(get_bits(&t.r, 7), 0x70u);
    EXPECT_EQ(t.r.bits_left, 32);
    EXPECT_EQ(t.r.word, t.word(2));
    EXPECT_EQ(bit_position(&t.r), 64);
}

TEST(BitReader, ReadAcrossAWordBoundaryJoinsBothWords) {
    Reader t({0x00, 0x00, 0x00, 0x15, 0xFE, 0x00, 0x00, 0x00});
    get_bits(&t.r, 27);
    ASSERT_EQ(t.r.bits_left, 5);
    // Five bits 10101 of the first word, seven bits 1111111 of the second.
    EXPECT_EQ(get_bits(&t.r, 12), 0xAFFu);
    EXPECT_EQ(t.r.bits_left, 25);
    EXPECT_EQ(t.r.word, t.word(1));
    EXPECT_EQ(get_bits(&t.r, 1), 0u);
}

TEST(BitReader, ByteAlignAdvancesOnlyInsideAByte) {
    struct Case {
        int consumed;  // bits read before aligning
        int bits_left;
        int word;
    };
    // From 29 bits the next byte boundary is 32, so the state is already that of word 1; from 19
    // it is 24, leaving 8 bits of word 0.
    const Case cases[] = {
        {0, 32, 0}, {8, 24, 0}, {16, 16, 0}, {24, 8, 0}, {29, 32, 1}, {19, 8, 0}, {32, 32, 1},
    };
    for (const Case& c : cases) {
        Reader t({1, 2, 3, 4, 5, 6, 7, 8});
        if (c.consumed > 0) get_bits(&t.r, c.consumed);
        byte_align(&t.r);
        EXPECT_EQ(t.r.bits_left, c.bits_left) << "after " << c.consumed << " bits";
        EXPECT_EQ(t.r.word, t.word(c.word)) << "after " << c.consumed << " bits";
        EXPECT_EQ(bit_position(&t.r) % 8, 0);
    }
}

TEST(BitReader, SkipBitsMovesThePositionLikeReads) {
    // With the 3 bits read first, 13 stays in the first word, 31 crosses into the second and 96
    // ends in the fourth, where 16 more bits still fit in the data.
    const int64_t skips[] = {0, 1, 13, 31, 32, 45, 96};
    for (int64_t n : skips) {
        Reader skipped({0xDE, 0xAD, 0xBE, 0xEF, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                        0xF0, 0x0F, 0x55, 0xAA});
        Reader read(skipped.bytes);
        get_bits(&skipped.r, 3);
        get_bits(&read.r, 3);
        skip_bits(&skipped.r, n);
        for (int64_t left = n; left > 0; left -= 16)
            get_bits(&read.r, static_cast<int>(left < 16 ? left : 16));
        EXPECT_EQ(bit_position(&skipped.r), 3 + n);
        EXPECT_EQ(skipped.r.bits_left, read.r.bits_left) << "skip " << n;
        EXPECT_EQ(get_bits(&skipped.r, 16), get_bits(&read.r, 16)) << "skip " << n;
    }
}

TEST(BitReader, ReadsPastCapacityGiveZerosAndStayInTheBuffer) {
    // Exactly three bytes on the heap, so a sanitizer build catches any access
    // beyond them.
    std::unique_ptr<uint8_t[]> data(new uint8_t[3]{0xFF, 0x81, 0xC3});
    BitReader r{};
    bit_reader_init(&r, data.get(), 3, 3);
    EXPECT_EQ(get_bits(&r, 20), 0xFF81Cu);
    EXPECT_EQ(get_bits(&r, 8), 0x30u);  // four real bits, four zeros
    EXPECT_EQ(get_bits(&r, 32), 0u);
    EXPECT_EQ(get_bits(&r, 32), 0u);
    EXPECT_TRUE(bit_reader_overrun(&r));
}

TEST(BitReader, OverrunStartsOnlyBeyondTheLength) {
    Reader t({0xAA, 0xBB, 0xCC, 0xDD});
    // Only the length shrinks; the buffer keeps its size, so the 17th bit is still real data yet
    // counts as overrun.
    t.r.length = 2;
    get_bits(&t.r, 16);
    EXPECT_FALSE(bit_reader_overrun(&t.r));
    get_bits(&t.r, 1);
    EXPECT_TRUE(bit_reader_overrun(&t.r));
}

}  // namespace
