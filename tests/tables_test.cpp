// Checks of the generated constant tables (tools/tablegen/gen_tables.py): the Huffman
// code tables must be well-formed prefix codes with the packing the decoder
// relies on, the band tables must be consistent, and the KBD windows must be
// the ISO/IEC 14496-3 windows to float precision.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <set>
#include <vector>

#include "decoder/band_tables.h"
#include "decoder/huffman_codebooks.h"
#include "synthesis/kbd_windows.h"
#include "synthesis/sine_windows.h"

using namespace vellaac;

namespace {

struct Code {
    uint32_t code;
    int length;
    int32_t value;
};

struct WalkedTable {
    int longest = 0;
    std::vector<int> stages;
    std::vector<Code> codes;
    bool terminated = false;  // the -1 follows the block for the longest length
};

// Reads a table in the primitives/huffman.h code-table format.  The walk is
// capped so a table missing its terminator fails instead of running on.
WalkedTable walk(const int32_t* table) {
    constexpr int kCap = 4096;
    WalkedTable t;
    int pos = 0;
    t.longest = table[pos++];
    const int stage_count = table[pos++];
    if (stage_count < 1 || stage_count > 8) return t;
    for (int i = 0; i < stage_count; ++i) t.stages.push_back(table[pos++]);
    for (int length = 1; pos < kCap; ++length) {
        const int count = table[pos++];
        if (count < 0) {
            t.terminated = length == t.longest + 1;
            break;
        }
        if (count > kCap / 2) break;
        for (int i = 0; i < count && pos < kCap; ++i, pos += 2) {
            t.codes.push_back({static_cast<uint32_t>(table[pos]), length, table[pos + 1]});
        }
    }
    return t;
}

// The decoder's value packing (decoder/huffman_codebooks.h), written out
// independently of the generator.
int32_t pack(int book, const std::vector<int>& v) {
    auto sign_magnitude = [](int x, int sign_bit) { return std::abs(x) | (x < 0 ? sign_bit : 0); };
    if (book == 0) return v[0];
    if (book <= 2) {
        int32_t packed = 0;
        for (int x : v) packed = (packed << 4) | sign_magnitude(x, 8);
        return packed;
    }
    if (book <= 4) return (v[0] << 12) | (v[1] << 8) | (v[2] << 4) | v[3];
    if (book <= 6) return (sign_magnitude(v[0], 0x80) << 8) | sign_magnitude(v[1], 0x80);
    if (book <= 10) return (v[0] << 8) | v[1];
    return v[0] | (v[1] << 8);
}

struct BookShape {
    int longest;
    std::vector<int> stages;
    int codes;
    int dimension;  // coefficients per codeword (1 for scale factors)
    int low, high;  // range of each coefficient
    bool complete;  // Kraft sum exactly 1; the data shows all twelve complete
};

const BookShape kBooks[12] = {
    {19, {10, 9}, 121, 1, 0, 120, true}, {11, {9, 2}, 81, 4, -1, 1, true},
    {9, {9}, 81, 4, -1, 1, true},        {16, {9, 7}, 81, 4, 0, 2, true},
    {12, {9, 3}, 81, 4, 0, 2, true},     {13, {9, 4}, 81, 2, -4, 4, true},
    {11, {9, 2}, 81, 2, -4, 4, true},    {12, {9, 3}, 64, 2, 0, 7, true},
    {10, {9, 1}, 64, 2, 0, 7, true},     {15, {10, 5}, 169, 2, 0, 12, true},
    {12, {10, 2}, 169, 2, 0, 12, true},  {12, {10, 2}, 289, 2, 0, 16, true},
};

// Every packed value the book must contain exactly once.
std::multiset<int32_t> expected_values(int book) {
    const BookShape& s = kBooks[book];
    std::multiset<int32_t> values;
    std::vector<int> v(s.dimension, s.low);
    while (true) {
        values.insert(pack(book, v));
        int i = s.dimension - 1;
        while (i >= 0 && v[i] == s.high) v[i--] = s.low;
        if (i < 0) break;
        ++v[i];
    }
    return values;
}

class CodeTableTest : public testing::TestWithParam<int> {};

TEST_P(CodeTableTest, IsAWellFormedPrefixCodeWithTheDecodersPacking) {
    const int book = GetParam();
    const BookShape& shape = kBooks[book];
    ASSERT_NE(kHuffmanCodeTables[book], nullptr);
    const WalkedTable t = walk(kHuffmanCodeTables[book]);

    EXPECT_EQ(t.longest, shape.longest);
    EXPECT_EQ(t.stages, shape.stages);
    int stage_bits = 0;
    for (int w : t.stages) stage_bits += w;
    EXPECT_GE(stage_bits, t.longest);
    EXPECT_TRUE(t.terminated);
    ASSERT_EQ(static_cast<int>(t.codes.size()), shape.codes);

    uint64_t kraft = 0;  // in units of 2^-32
    for (const Code& c : t.codes) {
        ASSERT_LE(c.length, t.longest);
        EXPECT_LT(c.code, 1u << c.length) << std::hex << c.code << " length " << c.length;
        kraft += uint64_t{1} << (32 - c.length);
    }
    for (size_t i = 0; i < t.codes.size(); ++i) {
        for (size_t j = 0; j < t.codes.size(); ++j) {
            const Code& a = t.codes[i];
            const Code& b = t.codes[j];
            if (i == j || a.length > b.length) continue;
            EXPECT_NE(b.code >> (b.length - a.length), a.code)
                << std::hex << a.code << "/" << a.length << " prefixes " << b.code << "/"
                << b.length;
        }
    }
    const bool complete = kraft == uint64_t{1} << 32;
    EXPECT_EQ(complete, shape.complete) << "Kraft sum " << kraft / 4294967296.0;
    RecordProperty("complete", complete ? "yes" : "no");

    std::multiset<int32_t> values;
    for (const Code& c : t.codes) values.insert(c.value);
    EXPECT_EQ(values, expected_values(book));
}

INSTANTIATE_TEST_SUITE_P(AllBooks, CodeTableTest, testing::Range(0, 12));

const Code* find(int book, int32_t value) {
    static std::vector<WalkedTable> walked;
    if (walked.empty()) {
        for (int b = 0; b < 12; ++b) walked.push_back(walk(kHuffmanCodeTables[b]));
    }
    for (const Code& c : walked[book].codes) {
        if (c.value == value) return &c;
    }
    return nullptr;
}

TEST(CodeTableTest, KnownEntriesMatchTheData) {
    struct Case {
        int book;
        std::vector<int> values;
        uint32_t code;
        int length;
    };
    // From data/tables/huffman_codebooks.tsv; chosen to pin signs and the
    // order of coefficients within the packed value.
    const Case cases[] = {
        {0, {60}, 0x0, 1},
        {0, {120}, 0x7fff3, 19},
        {1, {0, -1, -1, -1}, 0x1f2, 9},
        {1, {1, 1, 1, 1}, 0x7f4, 11},
        {2, {-1, -1, -1, 1}, 0x1fd, 9},
        {3, {0, 0, 1, 2}, 0xf0, 8},
        {4, {2, 2, 1, 2}, 0x7f5, 11},
        {5, {-3, 4}, 0xffa, 12},
        {6, {4, 3}, 0x3fb, 10},
        {7, {1, 7}, 0x1f5, 9},
        {8, {1, 0}, 0x3, 4},
        {9, {0, 12}, 0x1fec, 13},
        {10, {12, 12}, 0xfff, 12},
        {11, {0, 16}, 0x38e, 10},
        {11, {16, 16}, 0x4, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "book " << c.book << " entry " << c.code);
        const Code* found = find(c.book, pack(c.book, c.values));
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->code, c.code);
        EXPECT_EQ(found->length, c.length);
    }
    // The packing itself, spelled out for the books where order or sign
    // flags are easy to get backwards.
    EXPECT_EQ(pack(1, {0, -1, -1, -1}), 0x0999);
    EXPECT_EQ(pack(5, {-3, 4}), 0x8304);
    EXPECT_EQ(pack(11, {0, 16}), 0x1000);
}

TEST(BandTableTest, RowsAreConsistent) {
    const int32_t rates[12] = {96000, 88200, 64000, 48000, 44100, 32000,
                               24000, 22050, 16000, 12000, 11025, 8000};
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        const BandTableRow& row = BandTable[i];
        EXPECT_EQ(row.sample_rate, rates[i]);
        ASSERT_NE(row.swb_offset_long, nullptr);
        ASSERT_NE(row.swb_offset_short, nullptr);
        ASSERT_GT(row.num_swb_long, 0);
        ASSERT_LE(row.num_swb_long, 51);
        ASSERT_GT(row.num_swb_short, 0);
        ASSERT_LE(row.num_swb_short, 15);
        EXPECT_EQ(row.swb_offset_long[0], 0);
        EXPECT_EQ(row.swb_offset_long[row.num_swb_long], 1024);
        EXPECT_EQ(row.swb_offset_short[0], 0);
        EXPECT_EQ(row.swb_offset_short[row.num_swb_short], 128);
        for (int b = 0; b < row.num_swb_long; ++b) {
            EXPECT_LT(row.swb_offset_long[b], row.swb_offset_long[b + 1]);
        }
        for (int b = 0; b < row.num_swb_short; ++b) {
            EXPECT_LT(row.swb_offset_short[b], row.swb_offset_short[b + 1]);
        }
        // TNS may not reach past the last band.
        EXPECT_GT(TnsMaxBands[i][0], 0);
        EXPECT_LE(TnsMaxBands[i][0], row.num_swb_long);
        EXPECT_GT(TnsMaxBands[i][1], 0);
        EXPECT_LE(TnsMaxBands[i][1], row.num_swb_short);
    }
    for (int i = 12; i < 16; ++i) {
        EXPECT_EQ(BandTable[i].sample_rate, 0);
        EXPECT_EQ(BandTable[i].num_swb_long, 0);
        EXPECT_EQ(BandTable[i].swb_offset_long, nullptr);
        EXPECT_EQ(BandTable[i].num_swb_short, 0);
        EXPECT_EQ(BandTable[i].swb_offset_short, nullptr);
        EXPECT_EQ(TnsMaxBands[i][0], 0);
        EXPECT_EQ(TnsMaxBands[i][1], 0);
    }
}

TEST(BandTableTest, KnownRows) {
    const BandTableRow& r44 = BandTable[4];
    EXPECT_EQ(r44.num_swb_long, 49);
    EXPECT_EQ(r44.num_swb_short, 14);
    EXPECT_EQ(r44.swb_offset_long[48], 928);
    EXPECT_EQ(r44.swb_offset_short[13], 112);
    EXPECT_EQ(TnsMaxBands[4][0], 42);
    EXPECT_EQ(TnsMaxBands[4][1], 14);
    EXPECT_EQ(BandTable[11].num_swb_long, 40);
    EXPECT_EQ(BandTable[11].swb_offset_long[1], 12);
    EXPECT_EQ(TnsMaxBands[5][0], 51);
}

// Reference KBD window in double precision, for comparison with the floats.
std::vector<double> reference_kbd(int n, double alpha) {
    auto i0 = [](double x) {
        double sum = 1, term = 1;
        for (int k = 1; term > 1e-18 * sum; ++k) {
            term *= (x * x / 4) / (double(k) * k);
            sum += term;
        }
        return sum;
    };
    std::vector<double> cumulative(n / 2 + 1);
    double total = 0;
    for (int p = 0; p <= n / 2; ++p) {
        const double r = (p - n / 4.0) / (n / 4.0);
        total += i0(std::numbers::pi * alpha * std::sqrt(std::max(0.0, 1 - r * r)));
        cumulative[p] = total;
    }
    std::vector<double> w(n);
    for (int i = 0; i < n / 2; ++i) w[i] = w[n - 1 - i] = std::sqrt(cumulative[i] / total);
    return w;
}

void check_kbd(const float* w, int n, double alpha) {
    const std::vector<double> ref = reference_kbd(n, alpha);
    EXPECT_GT(w[0], 0.0f);
    for (int i = 0; i < n; ++i) {
        // A float nearest to a value below 1 is within 2^-25 of it.
        EXPECT_NEAR(w[i], ref[i], 3.0e-8) << i;
        EXPECT_EQ(w[i], w[n - 1 - i]) << i;
    }
    // Non-decreasing only: near the top the short window's steps are below
    // float resolution and neighbours round to the same float.
    for (int i = 0; i + 1 < n / 2; ++i) EXPECT_LE(w[i], w[i + 1]) << i;
    EXPECT_LT(w[0], w[n / 4]);
    for (int i = 0; i < n / 2; ++i) {
        const double sum = double(w[i]) * w[i] + double(w[i + n / 2]) * w[i + n / 2];
        EXPECT_NEAR(sum, 1.0, 1e-6) << i;
    }
}

TEST(KbdWindowTest, LongWindow) {
    check_kbd(kKbdLongWindow, 2048, 4);
}
TEST(KbdWindowTest, ShortWindow) {
    check_kbd(kKbdShortWindow, 256, 6);
}

TEST(KbdWindowTest, IsAlignedForVectorLoads) {
    EXPECT_EQ(reinterpret_cast<uintptr_t>(kKbdLongWindow) % 32, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(kKbdShortWindow) % 32, 0u);
}

// The sine windows are sin((i + 0.5) pi / N) with pi rounded to float, each
// rounded once to the nearest float: within half a float ulp (2^-25 below 1)
// plus the double reference's own error of the exact value.
void check_sine(const float* w, int n) {
    const double step = 3.1415927410125732 / n;
    for (int i = 0; i < n; ++i) {
        EXPECT_NEAR(w[i], std::sin((i + 0.5) * step), 3.0e-8) << i;
    }
    for (int i = 0; i < n / 2; ++i) {
        const double sum = double(w[i]) * w[i] + double(w[i + n / 2]) * w[i + n / 2];
        EXPECT_NEAR(sum, 1.0, 1e-6) << i;
    }
}

TEST(SineWindowTest, LongAndShortWindows) {
    check_sine(kSineLongWindow, 2048);
    check_sine(kSineShortWindow, 256);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(kSineLongWindow) % 32, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(kSineShortWindow) % 32, 0u);
}

}  // namespace
