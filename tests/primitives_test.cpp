// The signal-processing primitives against plain references written here:
// the FFT-based inverse MDCT against the direct O(N^2) sum in double and its
// vector variant against the portable one, the multi-stage Huffman tables
// against a one-bit-per-stage tree and the block decoders against
// codeword-by-codeword decoding, the 16-bit conversion's vector body against
// its scalar path, and the quantisation helpers' table against the formula.
// Buffers are allocated to their exact documented size so that the asan
// preset catches any access beyond them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "decoder/huffman_codebooks.h"
#include "primitives/convert.h"
#include "primitives/convert_kernels.h"
#include "primitives/cpu_variants.h"
#include "primitives/huffman.h"
#include "primitives/huffman_cache.h"
#include "primitives/kernel_check.h"
#include "primitives/mdct.h"
#include "primitives/mdct_internal.h"
#include "primitives/memory.h"
#include "primitives/qmf_transform.h"
#include "primitives/vector.h"
#include "tests/bit_writer.h"

using namespace vellaac;

namespace {

// ---------------------------------------------------------------------------
// Inverse MDCT

// y[n] = (2/N) sum_k x[k] cos(pi / (2N) (2n + 1 + N/2) (2k + 1)) in double.
// The angle is reduced exactly in integers (period 4N) before the cosine.
std::vector<double> direct_imdct(const std::vector<float>& x, int n_out) {
    const int64_t period = 4 * static_cast<int64_t>(n_out);
    std::vector<double> cosine(period);
    for (int64_t m = 0; m < period; ++m) {
        cosine[m] = std::cos(std::numbers::pi * static_cast<double>(m) / (2.0 * n_out));
    }
    std::vector<double> y(n_out);
    for (int n = 0; n < n_out; ++n) {
        const int64_t a = 2 * n + 1 + n_out / 2;
        double sum = 0;
        for (int k = 0; k < n_out / 2; ++k) sum += x[k] * cosine[(a * (2 * k + 1)) % period];
        y[n] = 2.0 / n_out * sum;
    }
    return y;
}

struct Mdct {
    explicit Mdct(int len) : len(len) {
        EXPECT_EQ(ippsMDCTInvInitAlloc_32f(&setup, len), ippStsNoErr);
        int size = 0;
        if (setup != nullptr) {
            EXPECT_EQ(ippsMDCTInvGetBufSize_32f(setup, &size), ippStsNoErr);
        }
        EXPECT_GT(size, 0);
        work_size = size;
        // Exactly the reported size: a sanitizer build sees any access past it.
        work = std::make_unique<uint8_t[]>(static_cast<size_t>(size));
    }
    ~Mdct() { ippsMDCTInvFree_32f(setup); }
    // The transform of x, in buffers of exactly the documented sizes.
    std::vector<float> run(const std::vector<float>& x, bool portable = false) const {
        auto src = std::make_unique<float[]>(len / 2);
        auto dst = std::make_unique<float[]>(len);
        std::memcpy(src.get(), x.data(), sizeof(float) * (len / 2));
        const IppStatus status =
            portable
                ? vellaac::primitives::mdct_inv_portable(src.get(), dst.get(), setup, work.get())
                : ippsMDCTInv_32f(src.get(), dst.get(), setup, work.get());
        EXPECT_EQ(status, ippStsNoErr);
        for (int k = 0; k < len / 2; ++k) EXPECT_EQ(src[k], x[k]) << "input changed at " << k;
        return std::vector<float>(dst.get(), dst.get() + len);
    }
    int len;
    IppsMDCTInvSpec_32f* setup = nullptr;
    int work_size = 0;
    std::unique_ptr<uint8_t[]> work;
};

std::vector<float> random_spectrum(int n, uint32_t seed, float scale) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-scale, scale);
    std::vector<float> x(n);
    for (float& v : x) v = value(random);
    return x;
}

class MdctSizes : public testing::TestWithParam<int> {};

// The float transform against the exact sum.  Each output of a radix-4 FFT
// of Q = N/4 points passes through about log2(Q) complex butterflies plus the
// pre- and post-twiddle, each adding a rounding error of order FLT_EPSILON
// relative to the data's magnitude, and the errors add up like a random walk
// at worst linearly.  So the error is bounded by a small multiple of
// FLT_EPSILON * log2(N) * rms(y); 2 * FLT_EPSILON * log2(N) * rms(y) is well
// above what a correct transform shows, and far below what a wrong twiddle,
// index or scale gives (errors of order rms(y) itself).
TEST_P(MdctSizes, MatchesTheDirectSum) {
    const int len = GetParam();
    Mdct mdct(len);
    ASSERT_NE(mdct.setup, nullptr);
    for (uint32_t seed : {1u, 2u}) {
        const std::vector<float> x = random_spectrum(len / 2, seed * 7919 + len, 1000.0f);
        const std::vector<double> ref = direct_imdct(x, len);
        const std::vector<float> y = mdct.run(x);
        double sum_squares = 0;
        for (double v : ref) sum_squares += v * v;
        const double rms = std::sqrt(sum_squares / len);
        const double tolerance = 2.0 * FLT_EPSILON * std::log2(len) * rms;
        for (int n = 0; n < len; ++n) {
            ASSERT_NEAR(y[n], ref[n], tolerance) << "N " << len << " n " << n;
        }
    }
}

TEST_P(MdctSizes, SingleCoefficientsGiveTheirCosines) {
    const int len = GetParam();
    Mdct mdct(len);
    ASSERT_NE(mdct.setup, nullptr);
    for (int k : {0, 1, len / 4, len / 2 - 1}) {
        std::vector<float> x(len / 2, 0.0f);
        x[k] = 1.0f;
        const std::vector<double> ref = direct_imdct(x, len);
        const std::vector<float> y = mdct.run(x);
        // The output is (2/N) cos(...): relative precision of a few float
        // roundings per stage.
        const double tolerance = 2.0 * FLT_EPSILON * std::log2(len) * (2.0 / len);
        for (int n = 0; n < len; ++n)
            ASSERT_NEAR(y[n], ref[n], tolerance) << "k " << k << " n " << n;
    }
}

TEST_P(MdctSizes, VectorVariantEqualsPortableBitForBit) {
    const int len = GetParam();
    Mdct mdct(len);
    ASSERT_NE(mdct.setup, nullptr);
    if (!vellaac::primitives::mdct_inv_has_vector_path()) {
        GTEST_SKIP() << "this build has no vector variant";
    }
    for (uint32_t seed : {3u, 4u, 5u}) {
        const std::vector<float> x = random_spectrum(len / 2, seed, seed == 5 ? 3.0e7f : 1.0f);
        const std::vector<float> fast = mdct.run(x);
        const std::vector<float> plain = mdct.run(x, true);
        for (int n = 0; n < len; ++n) {
            // Compared as bit patterns so that signed zeros count too.
            uint32_t a, b;
            std::memcpy(&a, &fast[n], 4);
            std::memcpy(&b, &plain[n], 4);
            ASSERT_EQ(a, b) << "N " << len << " n " << n << ": " << fast[n] << " vs " << plain[n];
        }
    }
}

// Every instruction-set variant that runs here, called directly, against the
// portable one, on random spectra and on edge inputs: zeros, a single line at
// either end, huge, tiny (subnormal results) and alternating values.
TEST_P(MdctSizes, EveryVariantEqualsPortableBitForBit) {
    using vellaac::primitives::MdctVariant;
    const int len = GetParam();
    Mdct mdct(len);
    ASSERT_NE(mdct.setup, nullptr);
    std::vector<std::vector<float>> inputs;
    for (uint32_t seed : {6u, 7u}) inputs.push_back(random_spectrum(len / 2, seed, 1.0f));
    inputs.push_back(random_spectrum(len / 2, 8, 1.0e-38f));
    inputs.push_back(std::vector<float>(len / 2, 0.0f));
    std::vector<float> edge(len / 2, 0.0f);
    edge.front() = 3.0e38f;
    edge.back() = -3.0e38f;
    inputs.push_back(edge);
    std::vector<float> alternating(len / 2);
    for (int k = 0; k < len / 2; ++k) alternating[k] = k % 2 ? -32768.0f : 32767.0f;
    inputs.push_back(alternating);

    auto run = [&](MdctVariant variant, const std::vector<float>& x) {
        std::vector<float> src(x), dst(len);
        EXPECT_EQ(vellaac::primitives::mdct_inv_with(variant, src.data(), dst.data(), mdct.setup,
                                                     mdct.work.get()),
                  ippStsNoErr);
        return dst;
    };
    int variants = 0;
    for (MdctVariant variant : {MdctVariant::kSse2, MdctVariant::kAvx2}) {
        if (!vellaac::primitives::mdct_inv_has_variant(variant)) continue;
        ++variants;
        for (size_t i = 0; i < inputs.size(); ++i) {
            const std::vector<float> fast = run(variant, inputs[i]);
            const std::vector<float> plain = run(MdctVariant::kPortable, inputs[i]);
            ASSERT_EQ(std::memcmp(fast.data(), plain.data(), sizeof(float) * len), 0)
                << "N " << len << " variant " << static_cast<int>(variant) << " input " << i;
        }
    }
    if (variants == 0) GTEST_SKIP() << "no vector variant runs here";
}

// N = 2048 and 256 run through plans fixed when compiling, every other size
// through the plan read at run time: for every variant, on the inputs above,
// both must give the same bits.
TEST_P(MdctSizes, FixedPlansEqualTheGeneralPlanBitForBit) {
    using vellaac::primitives::MdctVariant;
    const int len = GetParam();
    Mdct mdct(len);
    ASSERT_NE(mdct.setup, nullptr);
    std::vector<std::vector<float>> inputs;
    inputs.push_back(random_spectrum(len / 2, 10, 1.0f));
    inputs.push_back(random_spectrum(len / 2, 11, 3.0e7f));
    inputs.push_back(random_spectrum(len / 2, 12, 1.0e-38f));
    std::vector<float> impulse(len / 2, 0.0f);
    impulse.back() = -1.0f;
    inputs.push_back(impulse);
    for (MdctVariant variant : {MdctVariant::kPortable, MdctVariant::kSse2, MdctVariant::kAvx2}) {
        if (!vellaac::primitives::mdct_inv_has_variant(variant)) continue;
        for (size_t i = 0; i < inputs.size(); ++i) {
            std::vector<float> src(inputs[i]), fixed(len), general(len);
            ASSERT_EQ(vellaac::primitives::mdct_inv_with(variant, src.data(), fixed.data(),
                                                         mdct.setup, mdct.work.get()),
                      ippStsNoErr);
            ASSERT_EQ(vellaac::primitives::mdct_inv_with_general_plan(
                          variant, src.data(), general.data(), mdct.setup, mdct.work.get()),
                      ippStsNoErr);
            ASSERT_EQ(std::memcmp(fixed.data(), general.data(), sizeof(float) * len), 0)
                << "N " << len << " variant " << static_cast<int>(variant) << " input " << i;
        }
    }
}

// 16 and 32 take the small scalar path, 64 and up the vector one; the odd
// powers of two of Q (N = 32, 128, 512, 2048) end in a radix-2 stage.
INSTANTIATE_TEST_SUITE_P(PowersOfTwo, MdctSizes,
                         testing::Values(16, 32, 64, 128, 256, 512, 1024, 2048, 4096));

TEST(Mdct, WritesExactlyNOutputs) {
    for (int len : {256, 2048}) {
        Mdct mdct(len);
        ASSERT_NE(mdct.setup, nullptr);
        const std::vector<float> x = random_spectrum(len / 2, 9, 100.0f);
        constexpr float kGuard = 12345.0f;
        std::vector<float> dst(len + 64, kGuard);
        ASSERT_EQ(ippsMDCTInv_32f(x.data(), dst.data() + 32, mdct.setup, mdct.work.get()),
                  ippStsNoErr);
        for (int i = 0; i < 32; ++i) EXPECT_EQ(dst[i], kGuard) << "before, " << i;
        for (int i = 0; i < 32; ++i) EXPECT_EQ(dst[32 + len + i], kGuard) << "after, " << i;
    }
}

TEST(Mdct, RejectsSizesItCannotDo) {
    for (int len : {0, 8, 100, 2047, 8192}) {
        // A failed set-up leaves no stale pointer behind.
        IppsMDCTInvSpec_32f* valid = nullptr;
        ASSERT_EQ(ippsMDCTInvInitAlloc_32f(&valid, 16), ippStsNoErr);
        IppsMDCTInvSpec_32f* setup = valid;
        EXPECT_EQ(ippsMDCTInvInitAlloc_32f(&setup, len), ippStsSizeErr) << len;
        EXPECT_EQ(setup, nullptr) << len;
        ippsMDCTInvFree_32f(valid);
    }
    EXPECT_EQ(ippsMDCTInvInitAlloc_32f(nullptr, 256), ippStsNullPtrErr);
    Mdct mdct(256);
    float src[128] = {}, dst[256];
    EXPECT_EQ(ippsMDCTInv_32f(nullptr, dst, mdct.setup, mdct.work.get()), ippStsNullPtrErr);
    EXPECT_EQ(ippsMDCTInv_32f(src, dst, mdct.setup, nullptr), ippStsNullPtrErr);
    EXPECT_EQ(ippsMDCTInvFree_32f(nullptr), ippStsNoErr);
}

// ---------------------------------------------------------------------------
// Huffman decoding

std::vector<Ipp32s> build_table(const Ipp32s* code_table) {
    std::vector<Ipp8u> scratch(65536);
    int size = 0;
    EXPECT_EQ(ippsGetSizeHDT_32s(code_table, scratch.data(), 65536, &size), ippStsNoErr);
    EXPECT_GT(size, 0);
    EXPECT_EQ(size % 4, 0);
    std::vector<Ipp32s> table(static_cast<size_t>(size) / 4 + 1);
    EXPECT_EQ(ippsBuildHDT_32s(code_table, table.data(), size), ippStsNoErr);
    return table;
}

// A bit stream in a heap block ending 8 bytes after the word that holds its
// last bit, the most the decoders may look ahead; the asan preset catches a
// read beyond.  `lead` zero bits come first so decoding can start anywhere in
// a word.
struct Stream {
    Stream(const BitWriter& w, int lead_bits) : lead(lead_bits) {
        const int64_t bits = w.bit_count();
        const size_t words = static_cast<size_t>((bits + 31) / 32);
        size = 4 * words + kHuffmanLookAheadBytes;
        data = std::make_unique<uint8_t[]>(size);
        std::memset(data.get(), 0, size);
        std::memcpy(data.get(), w.bytes().data(), w.bytes().size());
        word = reinterpret_cast<const Ipp32u*>(data.get()) + lead / 32;
        bits_left = 32 - lead % 32;
    }
    int64_t position() const {
        return 32 * (word - reinterpret_cast<const Ipp32u*>(data.get())) + 32 - bits_left;
    }
    int lead;
    size_t size;
    std::unique_ptr<uint8_t[]> data;
    const Ipp32u* word;
    int bits_left;
};

// A prefix code with lengths 1, 2, 3, 5, 5; the patterns 1111x are missing.
const Ipp32s kSmallCode[] = {
    5,  2,       2,   3,             // longest 5, stages of 2 and 3 bits
    1,  0b0,     100,                // length 1
    1,  0b10,    200,                // length 2
    1,  0b110,   300,                // length 3
    0,                               // length 4
    2,  0b11100, 400, 0b11101, 500,  // length 5
    -1,
};

struct SmallCase {
    const char* bits;
    Ipp32s value;
    IppStatus status;
    int length;  // bits consumed
};

const SmallCase kSmallCases[] = {
    {"0", 100, ippStsNoErr, 1},
    {"10", 200, ippStsNoErr, 2},
    {"110", 300, ippStsNoErr, 3},
    {"11100", 400, ippStsNoErr, 5},
    {"11101", 500, ippStsNoErr, 5},
    {"11110", kHuffmanMissingValue, ippStsVLCInputDataErr, 5},
    {"11111", kHuffmanMissingValue, ippStsVLCInputDataErr, 5},
};

TEST(Huffman, DecodesASmallCodeAtEveryBitOffset) {
    // The same code with one stage, with the header's two stages and with a
    // stage per bit (a plain binary tree): all must decode alike.
    const std::vector<std::vector<Ipp32s>> layouts = {{5}, {2, 3}, {1, 1, 1, 1, 1}, {4, 4}};
    for (const auto& stages : layouts) {
        const std::vector<Ipp32s> code = with_stages(kSmallCode, stages);
        const std::vector<Ipp32s> table = build_table(code.data());
        for (const SmallCase& c : kSmallCases) {
            for (int lead = 0; lead < 64; ++lead) {
                BitWriter w;
                for (int i = 0; i < lead; ++i) w.put_bit(0);
                for (const char* b = c.bits; *b; ++b) w.put_bit(*b == '1');
                w.put(0b10, 2);  // a codeword after it
                Stream s(w, lead);
                Ipp32s value = -1;
                EXPECT_EQ(ippsDecodeVLC_32s(&s.word, &s.bits_left, table.data(), &value), c.status)
                    << c.bits << " at " << lead;
                EXPECT_EQ(value, c.value) << c.bits << " at " << lead;
                EXPECT_EQ(s.position(), lead + c.length) << c.bits << " at " << lead;
                EXPECT_GE(s.bits_left, 1);
                EXPECT_LE(s.bits_left, 32);
                EXPECT_EQ(ippsDecodeVLC_32s(&s.word, &s.bits_left, table.data(), &value),
                          ippStsNoErr);
                EXPECT_EQ(value, 200) << c.bits << " at " << lead;
            }
        }
    }
}

TEST(Huffman, RejectsMalformedCodeTables) {
    const std::vector<std::vector<Ipp32s>> bad = {
        {2, 1, 2, 1, 0, 1, 1, 0b01, 2, -1},              // 0 is a prefix of 01
        {1, 1, 1, 3, 0, 1, 1, 2, 0, 3, -1},              // three codes of one bit
        {2, 1, 2, 1, 2, 7, -1},                          // code 2 does not fit one bit
        {3, 1, 2, 1, 0, 1, 0, 1, 0b100, 2, -1},          // stages cover 2 of 3 bits
        {0, 1, 1, -1},                                   // no length
        {3, 1, 3, 0, 0, 1, 0b101, 1, 1, 0b1010, 2, -1},  // a code longer than the longest
        {2, 1, 2, -1},                                   // no code at all
    };
    std::vector<Ipp8u> scratch(65536);
    for (size_t i = 0; i < bad.size(); ++i) {
        int size = 0;
        const IppStatus get = ippsGetSizeHDT_32s(bad[i].data(), scratch.data(), 65536, &size);
        EXPECT_EQ(get, ippStsVLCUsrTblCodeLengthErr) << "table " << i;
        std::vector<Ipp32s> table(4096);
        EXPECT_EQ(ippsBuildHDT_32s(bad[i].data(), table.data(), 4 * 4096),
                  ippStsVLCUsrTblCodeLengthErr)
            << "table " << i;
    }
}

TEST(Huffman, ReportsTooSmallAreas) {
    std::vector<Ipp8u> scratch(65536);
    int size = 0;
    // 289 codes need 289 sort keys of 8 bytes.
    EXPECT_EQ(ippsGetSizeHDT_32s(kHuffmanCodeTables[11], scratch.data(), 1024, &size),
              ippStsSizeErr);
    ASSERT_EQ(ippsGetSizeHDT_32s(kHuffmanCodeTables[11], scratch.data(), 65536, &size),
              ippStsNoErr);
    std::vector<Ipp32s> table(static_cast<size_t>(size) / 4);
    EXPECT_EQ(ippsBuildHDT_32s(kHuffmanCodeTables[11], table.data(), size - 8), ippStsSizeErr);
    EXPECT_EQ(ippsBuildHDT_32s(kHuffmanCodeTables[11], table.data(), size), ippStsNoErr);
}

// Every codeword of the twelve AAC codebooks, decoded at several offsets
// through the shipped multi-stage layout and through a one-bit tree.
TEST(Huffman, EveryAacCodewordDecodesThroughBothLayouts) {
    for (int book = 0; book < 12; ++book) {
        const Ipp32s* code = kHuffmanCodeTables[book];
        const std::vector<Ipp32s> fast = build_table(code);
        const std::vector<Ipp32s> tree_code = with_stages(code, std::vector<Ipp32s>(code[0], 1));
        const std::vector<Ipp32s> tree = build_table(tree_code.data());
        const Ipp32s* p = code + 2 + code[1];
        for (int length = 1;; ++length) {
            const Ipp32s count = *p++;
            if (count < 0) break;
            for (Ipp32s i = 0; i < count; ++i, p += 2) {
                for (int lead : {0, 13, 31, 32 - length + 1}) {
                    BitWriter w;
                    w.put(0, lead);
                    w.put(static_cast<uint32_t>(p[0]), length);
                    for (const std::vector<Ipp32s>* t : {&fast, &tree}) {
                        Stream s(w, lead);
                        Ipp32s value = -1;
                        ASSERT_EQ(ippsDecodeVLC_32s(&s.word, &s.bits_left, t->data(), &value),
                                  ippStsNoErr);
                        ASSERT_EQ(value, p[1]) << "book " << book << " code " << p[0];
                        ASSERT_EQ(s.position(), lead + length) << "book " << book;
                    }
                }
            }
        }
    }
}

// Magnitudes and signs of one pair codebook value.
struct Pair {
    int first, second;
};

// Writes the pair codeword for (first, second), signs and escapes as the
// block decoders read them.
void put_pair(BitWriter& w, int book, Pair v, int escape_ones_override = -1) {
    const int a = std::abs(v.first), b = std::abs(v.second);
    auto code_magnitude = [&](int m) { return book == 11 && m >= 16 ? 16 : m; };
    const int ca = code_magnitude(a), cb = code_magnitude(b);
    put_code(w, book, book == 11 ? (ca | cb << 8) : (ca << 8 | cb));
    if (a != 0) w.put_bit(v.first < 0);
    if (b != 0) w.put_bit(v.second < 0);
    for (int m : {a, b}) {
        if (book != 11 || m < 16) continue;
        int ones = 0;
        while ((m >> (ones + 5)) != 0) ++ones;  // m = 2^(ones+4) + w
        if (escape_ones_override >= 0) ones = escape_ones_override;
        w.put((1u << ones) - 1, ones);
        w.put_bit(0);
        w.put(static_cast<uint32_t>(m - (1 << (ones + 4))), ones + 4);
    }
}

// The plain path: one codeword at a time, then the sign bits and escapes read
// one by one.
uint32_t take_bits(Stream& s, int n) {
    return ::take_bits(s.word, s.bits_left, n);
}

std::vector<Ipp16s> decode_plain(Stream& s, int book, const Ipp32s* table, int pairs) {
    std::vector<Ipp16s> out;
    for (int i = 0; i < pairs; ++i) {
        Ipp32s v = 0;
        EXPECT_EQ(ippsDecodeVLC_32s(&s.word, &s.bits_left, table, &v), ippStsNoErr);
        int m[2] = {book == 11 ? v & 0xff : (v >> 8) & 0xff,
                    book == 11 ? (v >> 8) & 0xff : v & 0xff};
        bool negative[2] = {false, false};
        for (int j = 0; j < 2; ++j) {
            if (m[j] != 0) negative[j] = take_bits(s, 1) != 0;
        }
        for (int j = 0; j < 2; ++j) {
            if (book != 11 || m[j] != 16) continue;
            int ones = 0;
            while (take_bits(s, 1) == 1) ++ones;
            m[j] = (1 << (ones + 4)) + static_cast<int>(take_bits(s, ones + 4));
        }
        for (int j = 0; j < 2; ++j) {
            int value = negative[j] ? -m[j] : m[j];
            out.push_back(static_cast<Ipp16s>(std::clamp(value, -32768, 32767)));
        }
    }
    return out;
}

TEST(Huffman, BlockDecodersMatchCodewordByCodewordDecoding) {
    std::mt19937 random(77);
    for (int book = 7; book <= 11; ++book) {
        const std::vector<Ipp32s> table = build_table(kHuffmanCodeTables[book]);
        const int largest = book <= 8 ? 7 : book <= 10 ? 12 : 3000;
        std::uniform_int_distribution<int> magnitude(0, largest);
        std::uniform_int_distribution<int> coin(0, 3);
        for (int trial = 0; trial < 40; ++trial) {
            const int lead = trial % 33;
            const int pairs = 1 + trial * 3;
            std::vector<Ipp16s> expected;
            BitWriter w;
            w.put(0, lead);
            for (int i = 0; i < pairs; ++i) {
                // Mostly small values, as in real spectra; some zeros.
                Pair v{coin(random) ? magnitude(random) % 20 % (largest + 1) : magnitude(random),
                       coin(random) == 0 ? 0 : magnitude(random) % (largest + 1)};
                if (coin(random) == 0) v.first = -v.first;
                if (coin(random) == 0) v.second = -v.second;
                if (book != 11) {
                    v.first = std::clamp(v.first, -largest, largest);
                    v.second = std::clamp(v.second, -largest, largest);
                }
                put_pair(w, book, v);
                expected.push_back(static_cast<Ipp16s>(v.first));
                expected.push_back(static_cast<Ipp16s>(v.second));
            }
            const int64_t end = w.bit_count();
            w.put(0x5, 3);  // something after the block

            Stream block(w, lead);
            std::vector<Ipp16s> out(2 * static_cast<size_t>(pairs));
            const IppStatus status =
                book == 11 ? ippsDecodeVLC_AACESCBlock_32s(&block.word, &block.bits_left,
                                                           table.data(), pairs, out.data())
                           : ippsDecodeVLC_Block_32s(&block.word, &block.bits_left, table.data(),
                                                     pairs, out.data());
            ASSERT_EQ(status, ippStsNoErr) << "book " << book << " trial " << trial;
            EXPECT_EQ(out, expected) << "book " << book << " trial " << trial;
            EXPECT_EQ(block.position(), end) << "book " << book << " trial " << trial;
            EXPECT_GE(block.bits_left, 1);
            EXPECT_LE(block.bits_left, 32);

            Stream plain(w, lead);
            EXPECT_EQ(decode_plain(plain, book, table.data(), pairs), expected);
            EXPECT_EQ(plain.position(), end);
        }
    }
}

// The quadruple and signed pair books (1..6) through their block decoders
// against ippsDecodeVLC_32s codeword by codeword with the sign bits read one
// at a time: random values at every bit offset, all-zero and all-maximum
// blocks, a block of one codeword.
TEST(Huffman, QuadAndSignedPairBlocksMatchCodewordByCodewordDecoding) {
    std::mt19937 random(91);
    for (int book = 1; book <= 6; ++book) {
        const std::vector<Ipp32s> table = build_table(kHuffmanCodeTables[book]);
        const bool quads = book <= 4;
        const bool with_signs = book == 3 || book == 4;
        const int dimension = quads ? 4 : 2;
        const int largest = book <= 2 ? 1 : book <= 4 ? 2 : 4;
        const int low = with_signs ? 0 : -largest;
        std::uniform_int_distribution<int> value(low, largest);
        for (int trial = 0; trial < 40; ++trial) {
            const int lead = trial % 33;
            const int codewords = trial == 0 ? 1 : 1 + trial * 7;
            BitWriter w;
            w.put(0, lead);
            std::vector<Ipp16s> expected;
            for (int i = 0; i < codewords; ++i) {
                int v[4] = {};
                for (int j = 0; j < dimension; ++j) {
                    v[j] = trial == 1 ? 0 : trial == 2 ? largest : value(random);
                    if (trial == 3) v[j] = j % 2 ? largest : low;
                }
                int32_t packed = 0;
                if (quads) {
                    for (int j = 0; j < 4; ++j) {
                        packed = packed << 4 | std::abs(v[j]) | (v[j] < 0 ? 8 : 0);
                    }
                } else {
                    packed = (std::abs(v[0]) | (v[0] < 0 ? 0x80 : 0)) << 8 |
                             (std::abs(v[1]) | (v[1] < 0 ? 0x80 : 0));
                }
                put_code(w, book, packed);
                for (int j = 0; j < dimension; ++j) {
                    int signed_value = v[j];
                    if (with_signs && v[j] != 0) {
                        const bool negative = (random() & 1) != 0;
                        w.put_bit(negative);
                        if (negative) signed_value = -v[j];
                    }
                    expected.push_back(static_cast<Ipp16s>(signed_value));
                }
            }
            const int64_t end = w.bit_count();
            w.put(0x5, 3);  // something after the block

            Stream block(w, lead);
            std::vector<Ipp16s> out(expected.size(), 99);
            const IppStatus status =
                quads ? vellaac::primitives::decode_vlc_quads(&block.word, &block.bits_left,
                                                              table.data(), codewords, !with_signs,
                                                              out.data())
                      : vellaac::primitives::decode_vlc_signed_pairs(
                            &block.word, &block.bits_left, table.data(), codewords, out.data());
            ASSERT_EQ(status, ippStsNoErr) << "book " << book << " trial " << trial;
            EXPECT_EQ(out, expected) << "book " << book << " trial " << trial;
            EXPECT_EQ(block.position(), end) << "book " << book << " trial " << trial;

            // The plain path over the same bits.
            Stream plain(w, lead);
            std::vector<Ipp16s> one_by_one;
            for (int i = 0; i < codewords; ++i) {
                Ipp32s v = 0;
                ASSERT_EQ(ippsDecodeVLC_32s(&plain.word, &plain.bits_left, table.data(), &v),
                          ippStsNoErr);
                for (int j = 0; j < dimension; ++j) {
                    const int shift = quads ? 12 - 4 * j : 8 - 8 * j;
                    const int field = (v >> shift) & (quads ? 15 : 0xff);
                    const int flag = quads ? 8 : 0x80;
                    int magnitude = with_signs ? field : field & (flag - 1);
                    bool negative = with_signs ? magnitude != 0 && take_bits(plain, 1) != 0
                                               : (field & flag) != 0;
                    one_by_one.push_back(static_cast<Ipp16s>(negative ? -magnitude : magnitude));
                }
            }
            EXPECT_EQ(one_by_one, expected) << "book " << book << " trial " << trial;
            EXPECT_EQ(plain.position(), end);
        }
    }
}

// A parse keeps one bit cache across the blocks of a spectrum: blocks of
// random books and lengths over random bits (escapes and holes in the codes
// included) decode to the same values, statuses and end as block by block
// through the word position, up to the first block that fails.
TEST(Huffman, OneCacheAcrossBlocksDecodesAsBlockByBlock) {
    namespace p = vellaac::primitives;
    std::mt19937 random(17);
    std::vector<std::vector<Ipp32s>> tables(12);
    for (int book = 1; book <= 11; ++book) tables[book] = build_table(kHuffmanCodeTables[book]);
    for (int trial = 0; trial < 200; ++trial) {
        BitWriter w;
        // Mostly zeros, mostly ones (long escapes, which fail), or even.
        for (int i = 0; i < 6000; ++i) {
            const bool rare = random() % 9 == 0;
            w.put_bit(trial % 4 == 0 ? rare : trial % 4 == 1 ? !rare : random() % 2);
        }
        const int lead = trial % 32;
        Stream plain(w, lead);
        Stream cached(w, lead);
        p::BitCache cache(cached.word, cached.bits_left);
        for (int block = 0; block < 12; ++block) {
            const int book = 1 + static_cast<int>(random() % 11);
            const int count = 1 + static_cast<int>(random() % 16);
            const Ipp32s* table = tables[book].data();
            std::vector<Ipp16s> a(4 * count, 7), b(4 * count, 7);
            IppStatus sa, sb;
            if (book <= 4) {
                sa = p::decode_vlc_quads(&plain.word, &plain.bits_left, table, count, book <= 2,
                                         a.data());
                sb = p::decode_quads(cache, table, count, book <= 2, b.data());
            } else if (book <= 6) {
                sa = p::decode_vlc_signed_pairs(&plain.word, &plain.bits_left, table, count,
                                                a.data());
                sb = p::decode_signed_pairs(cache, table, count, b.data());
            } else if (book <= 10) {
                sa = ippsDecodeVLC_Block_32s(&plain.word, &plain.bits_left, table, count, a.data());
                sb = p::decode_unsigned_pairs(cache, table, count, b.data());
            } else {
                sa = ippsDecodeVLC_AACESCBlock_32s(&plain.word, &plain.bits_left, table, count,
                                                   a.data());
                sb = p::decode_escape_pairs(cache, table, count, b.data());
            }
            ASSERT_EQ(sa, sb) << "trial " << trial << " block " << block << " book " << book;
            if (sa != ippStsNoErr) break;
            ASSERT_EQ(a, b) << "trial " << trial << " block " << block << " book " << book;
            cache.store(&cached.word, &cached.bits_left);
            ASSERT_EQ(cached.position(), plain.position()) << "trial " << trial;
        }
    }
}

// Books 1 and 2 two codewords a lookup: the same values and end as one a
// lookup, for every count up to a long window's worth, at every bit offset,
// over bits that favour short codewords, long ones or neither.
TEST(Huffman, SignedQuadPairLookupsDecodeAsOneCodewordALookup) {
    namespace p = vellaac::primitives;
    std::mt19937 random(29);
    for (int book = 1; book <= 2; ++book) {
        const std::vector<Ipp32s> table = build_table(kHuffmanCodeTables[book]);
        const p::hdt::QuadPairEntry* pairs = kQuadPairTables[book];
        ASSERT_NE(pairs, nullptr);
        for (int trial = 0; trial < 300; ++trial) {
            BitWriter w;
            for (int i = 0; i < 4000; ++i) {
                const bool rare = random() % 5 == 0;
                w.put_bit(trial % 3 == 0 ? rare : trial % 3 == 1 ? !rare : random() % 2);
            }
            const int quads = 1 + trial % 256;
            Stream one(w, trial % 32);
            Stream two(w, trial % 32);
            p::BitCache a(one.word, one.bits_left);
            p::BitCache b(two.word, two.bits_left);
            std::vector<Ipp16s> plain(4 * quads, 7), paired(4 * quads, 7);
            const IppStatus sa = p::decode_quads(a, table.data(), quads, true, plain.data());
            const IppStatus sb =
                p::decode_signed_quads(b, table.data(), pairs, quads, paired.data());
            ASSERT_EQ(sa, ippStsNoErr) << "book " << book << " trial " << trial;
            ASSERT_EQ(sb, sa) << "book " << book << " trial " << trial;
            ASSERT_EQ(paired, plain) << "book " << book << " trial " << trial;
            a.store(&one.word, &one.bits_left);
            b.store(&two.word, &two.bits_left);
            ASSERT_EQ(two.position(), one.position()) << "book " << book << " trial " << trial;
        }
    }
}

// Runs of codewords of every book, the scale factor book's 19-bit codes
// included, against ippsDecodeVLC_32s one at a time; a run that meets a hole
// in a code stops with the error.
TEST(Huffman, RunsMatchCodewordByCodewordDecoding) {
    std::mt19937 random(92);
    for (int book = 0; book < 12; ++book) {
        const Ipp32s* code = kHuffmanCodeTables[book];
        const std::vector<Ipp32s> table = build_table(code);
        std::vector<std::pair<Ipp32s, int>> codes;  // (code, length)
        const Ipp32s* p = code + 2 + code[1];
        for (int length = 1;; ++length) {
            const Ipp32s count = *p++;
            if (count < 0) break;
            for (Ipp32s i = 0; i < count; ++i, p += 2) codes.push_back({p[0], length});
        }
        std::uniform_int_distribution<size_t> pick(0, codes.size() - 1);
        for (int trial = 0; trial < 12; ++trial) {
            const int lead = (trial * 7) % 33;
            const int count = trial == 0 ? 0 : 1 + trial * 9;
            BitWriter w;
            w.put(0, lead);
            for (int i = 0; i < count; ++i) {
                // The longest codes now and then, the rest at random.
                const auto& c = trial % 3 == 0 ? codes.back() : codes[pick(random)];
                w.put(static_cast<uint32_t>(c.first), c.second);
            }
            const int64_t end = w.bit_count();
            w.put(0x3, 2);
            Stream run(w, lead);
            Stream plain(w, lead);
            std::vector<Ipp32s> out(static_cast<size_t>(count) + 1, -1);
            ASSERT_EQ(vellaac::primitives::decode_vlc_run(&run.word, &run.bits_left, table.data(),
                                                          count, out.data()),
                      ippStsNoErr);
            for (int i = 0; i < count; ++i) {
                Ipp32s v = 0;
                ASSERT_EQ(ippsDecodeVLC_32s(&plain.word, &plain.bits_left, table.data(), &v),
                          ippStsNoErr);
                ASSERT_EQ(out[i], v) << "book " << book << " trial " << trial << " codeword " << i;
            }
            EXPECT_EQ(run.position(), end) << "book " << book << " trial " << trial;
            EXPECT_EQ(plain.position(), end);
        }
    }
    std::vector<Ipp32s> holes = {3, 1, 3, 1, 0b0, 7, 1, 0b10, 9, -1};  // 11x is no codeword
    const std::vector<Ipp32s> table = build_table(holes.data());
    BitWriter w;
    w.put(0b0100, 4);
    w.put(0b11, 2);
    w.put(0, 20);
    Stream s(w, 0);
    Ipp32s out[4] = {};
    EXPECT_EQ(vellaac::primitives::decode_vlc_run(&s.word, &s.bits_left, table.data(), 4, out),
              ippStsVLCInputDataErr);
    EXPECT_EQ(out[0], 7);
    EXPECT_EQ(out[1], 9);
    EXPECT_EQ(out[2], 7);
}

TEST(Huffman, QuadAndSignedPairBlocksRefuseWhatIsNoCodeword) {
    // The AAC books are complete, so a small code with a hole: 0 and 10 are
    // codewords, 11x is none.
    std::vector<Ipp32s> code = {3, 1, 3, 1, 0b0, 7, 1, 0b10, 9, -1};  // 0, 10; 11x missing
    const std::vector<Ipp32s> table = build_table(code.data());
    BitWriter w;
    w.put(0b0, 1);
    w.put(0b11, 2);
    w.put(0, 20);
    w.put(0, 20);
    for (bool quads : {true, false}) {
        Stream s(w, 0);
        std::vector<Ipp16s> out(8);
        const IppStatus status = quads
                                     ? vellaac::primitives::decode_vlc_quads(
                                           &s.word, &s.bits_left, table.data(), 2, true, out.data())
                                     : vellaac::primitives::decode_vlc_signed_pairs(
                                           &s.word, &s.bits_left, table.data(), 2, out.data());
        EXPECT_EQ(status, ippStsVLCInputDataErr);
        // The first codeword's value 7 is the last nibble or byte.
        EXPECT_EQ(out[quads ? 3 : 1], 7);
    }
    Stream s(w, 0);
    Ipp16s out[4];
    EXPECT_EQ(
        vellaac::primitives::decode_vlc_quads(&s.word, &s.bits_left, table.data(), 0, true, out),
        ippStsNoErr);
    EXPECT_EQ(s.position(), 0);
    EXPECT_EQ(vellaac::primitives::decode_vlc_quads(&s.word, &s.bits_left, nullptr, 1, true, out),
              ippStsNullPtrErr);
    EXPECT_EQ(
        vellaac::primitives::decode_vlc_signed_pairs(&s.word, &s.bits_left, table.data(), -1, out),
        ippStsSizeErr);
}

// Codes of every length up to 32, where one codeword plus its sign bits can
// use up the block decoder's whole bit cache: L - 1 one bits and a zero for
// L = 1..31, then 31 ones and a zero, and 32 ones.
TEST(Huffman, BlockDecoderHandlesCodesOfUpTo32Bits) {
    std::vector<Ipp32s> code = {32, 4, 8, 8, 8, 8};
    auto value_of = [](int length) {
        return length >= 30 ? 0x0101 : (length % 3) << 8 | length % 2;
    };
    for (int length = 1; length <= 32; ++length) {
        if (length < 32) {
            code.insert(code.end(), {1, static_cast<Ipp32s>((1u << length) - 2), value_of(length)});
        } else {
            code.insert(code.end(), {2, static_cast<Ipp32s>(0xfffffffeu), value_of(32),
                                     static_cast<Ipp32s>(0xffffffffu), value_of(32)});
        }
    }
    code.push_back(-1);
    const std::vector<Ipp32s> table = build_table(code.data());
    std::mt19937 random(5);
    std::uniform_int_distribution<int> pick(0, 9);
    for (int lead = 0; lead < 64; ++lead) {
        BitWriter w;
        for (int i = 0; i < lead; ++i) w.put_bit(0);
        std::vector<Ipp16s> expected;
        constexpr int kPairs = 24;
        for (int i = 0; i < kPairs; ++i) {
            const int choice = pick(random);
            const int length = choice < 7 ? 29 + choice % 4 : 1 + pick(random) * 3;
            const bool all_ones = length == 32 && (i & 1);
            w.put(all_ones ? 0xffffffffu : static_cast<uint32_t>((uint64_t{1} << length) - 2),
                  length);
            const int v = value_of(length);
            const int first = v >> 8, second = v & 0xff;
            const bool neg_first = (i + lead) % 3 == 0, neg_second = (i + lead) % 2 == 0;
            if (first) w.put_bit(neg_first);
            if (second) w.put_bit(neg_second);
            expected.push_back(static_cast<Ipp16s>(neg_first ? -first : first));
            expected.push_back(static_cast<Ipp16s>(neg_second ? -second : second));
        }
        const int64_t end = w.bit_count();
        w.put(0b1, 1);
        Stream block(w, lead);
        std::vector<Ipp16s> out(2 * kPairs);
        ASSERT_EQ(ippsDecodeVLC_Block_32s(&block.word, &block.bits_left, table.data(), kPairs,
                                          out.data()),
                  ippStsNoErr)
            << "lead " << lead;
        EXPECT_EQ(out, expected) << "lead " << lead;
        EXPECT_EQ(block.position(), end) << "lead " << lead;
        EXPECT_GE(block.bits_left, 1);
        EXPECT_LE(block.bits_left, 32);
        Stream plain(w, lead);
        EXPECT_EQ(decode_plain(plain, 7, table.data(), kPairs), expected) << "lead " << lead;
        EXPECT_EQ(plain.position(), end) << "lead " << lead;
    }
}

TEST(Huffman, EscapesDecodeUpToTwentyOneBitsAndSaturate) {
    const std::vector<Ipp32s> table = build_table(kHuffmanCodeTables[11]);
    struct Case {
        Pair value;
        Pair expected;
    };
    const Case cases[] = {
        {{16, 0}, {16, 0}},  // shortest escape: no ones, w = 0
        {{31, -17}, {31, -17}},
        {{32, 1}, {32, 1}},  // one 1 bit, 5-bit w
        {{8191, -8191}, {8191, -8191}},
        {{32767, -32768}, {32767, -32768}},
        {{32768, -32769}, {32767, -32768}},                  // saturated to the Ipp16s range
        {{(1 << 21) + 5, -(1 << 22) + 1}, {32767, -32768}},  // N + 4 = 21, the longest
        {{0, 16}, {0, 16}},
    };
    for (const Case& c : cases) {
        BitWriter w;
        put_pair(w, 11, c.value);
        const int64_t end = w.bit_count();
        w.put(1, 1);
        Stream s(w, 0);
        Ipp16s out[2];
        ASSERT_EQ(ippsDecodeVLC_AACESCBlock_32s(&s.word, &s.bits_left, table.data(), 1, out),
                  ippStsNoErr)
            << c.value.first << ", " << c.value.second;
        EXPECT_EQ(out[0], c.expected.first);
        EXPECT_EQ(out[1], c.expected.second);
        EXPECT_EQ(s.position(), end);
    }
}

TEST(Huffman, ReportsBadInput) {
    // An escape of 18 one bits announces a 22-bit word: beyond the limit.
    const std::vector<Ipp32s> book11 = build_table(kHuffmanCodeTables[11]);
    for (int ones : {18, 19, 25, 40}) {
        BitWriter w;
        put_code(w, 11, 16);  // (16, 0)
        w.put_bit(0);
        for (int i = 0; i < ones; ++i) w.put_bit(1);
        w.put(0, 32);
        Stream s(w, 0);
        Ipp16s out[4];
        EXPECT_EQ(ippsDecodeVLC_AACESCBlock_32s(&s.word, &s.bits_left, book11.data(), 2, out),
                  ippStsVLCAACEscCodeLengthErr)
            << ones;
        EXPECT_GE(s.bits_left, 1);
        EXPECT_LE(s.bits_left, 32);
        EXPECT_LE(s.position(), w.bit_count());
    }

    // A pattern missing from the table, in the block decoder.
    const std::vector<Ipp32s> small = build_table(kSmallCode);
    BitWriter w;
    w.put(0b0, 1);
    w.put(0b11111, 5);
    w.put(0, 16);
    Stream s(w, 0);
    Ipp16s out[4];
    EXPECT_EQ(ippsDecodeVLC_Block_32s(&s.word, &s.bits_left, small.data(), 2, out),
              ippStsVLCInputDataErr);

    // Arguments.
    Stream t(w, 0);
    Ipp32s value;
    EXPECT_EQ(ippsDecodeVLC_32s(nullptr, &t.bits_left, small.data(), &value), ippStsNullPtrErr);
    EXPECT_EQ(ippsDecodeVLC_32s(&t.word, &t.bits_left, nullptr, &value), ippStsNullPtrErr);
    EXPECT_EQ(ippsDecodeVLC_Block_32s(&t.word, &t.bits_left, small.data(), 0, out), ippStsSizeErr);
    int bad_bits = 0;
    EXPECT_EQ(ippsDecodeVLC_32s(&t.word, &bad_bits, small.data(), &value), ippStsSizeErr);
    bad_bits = 33;
    EXPECT_EQ(ippsDecodeVLC_Block_32s(&t.word, &bad_bits, small.data(), 1, out), ippStsSizeErr);
    const Ipp32s not_a_table[8] = {};
    EXPECT_EQ(ippsDecodeVLC_32s(&t.word, &t.bits_left, not_a_table, &value),
              ippStsVLCUsrTblCodeLengthErr);
}

// ---------------------------------------------------------------------------
// Float to 16-bit conversion

// Round to nearest, ties to even, saturated; written without the library's
// rounding functions.
Ipp16s reference_pcm(float v) {
    const double d = v;
    if (d >= 32767.0) return 32767;
    if (d <= -32768.0) return -32768;
    const double floor = std::floor(d);
    const double fraction = d - floor;
    double r = floor;
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(floor, 2.0) != 0.0)) r = floor + 1;
    return static_cast<Ipp16s>(r);
}

const float kPcmValues[] = {
    0.0f,
    -0.0f,
    0.25f,
    0.5f,
    -0.5f,
    1.5f,
    -1.5f,
    2.5f,
    -2.5f,
    3.5f,
    -3.5f,
    0.49999997f,
    -0.49999997f,
    0.50000006f,
    -0.50000006f,
    1.4999999f,
    100.7f,
    -100.7f,
    32766.5f,
    32766.6f,
    32767.0f,
    32767.4f,
    32767.5f,
    32768.0f,
    40000.0f,
    1.0e9f,
    -32767.5f,
    -32768.0f,
    -32768.4f,
    -32768.5f,
    -32769.0f,
    -40000.0f,
    -1.0e9f,
    std::numeric_limits<float>::infinity(),
    -std::numeric_limits<float>::infinity(),
    std::numeric_limits<float>::denorm_min(),
    1234.5f,
    1235.5f,
    -1234.5f,
    -1235.5f,
};

TEST(Join, RoundsHalfToEvenAndSaturates) {
    struct Case {
        float in;
        Ipp16s out;
    };
    const Case cases[] = {
        {0.5f, 0},
        {1.5f, 2},
        {2.5f, 2},
        {-0.5f, 0},
        {-1.5f, -2},
        {-2.5f, -2},
        {0.49999997f, 0},
        {0.50000006f, 1},
        {-0.50000006f, -1},
        {32766.5f, 32766},
        {32767.5f, 32767},
        {32767.0f, 32767},
        {32768.0f, 32767},
        {1.0e9f, 32767},
        {-32768.0f, -32768},
        {-32768.5f, -32768},
        {-32769.0f, -32768},
        {-1.0e9f, -32768},
        {std::numeric_limits<float>::infinity(), 32767},
        {-std::numeric_limits<float>::infinity(), -32768},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(reference_pcm(c.in), c.out) << c.in;  // the reference itself
        // Mono, through the scalar path (one sample) and the vector body
        // (the value at every place of a 16-sample block).
        for (int len : {1, 16}) {
            std::vector<float> in(len, c.in);
            std::vector<Ipp16s> out(len, 999);
            const float* channels[1] = {in.data()};
            ASSERT_EQ(ippsJoin_32f16s_D2L(channels, 1, len, out.data()), ippStsNoErr);
            for (Ipp16s v : out) EXPECT_EQ(v, c.out) << c.in << " length " << len;
        }
    }
}

// Mono and stereo have a vector body of 8 samples and a scalar tail; more
// channels go two at a time (the last alone for an odd count) through the
// same kernels, in blocks of 256 samples.  Each value is placed at every
// position of every length up to 40, so it meets the body, the tail and each
// lane, and at lengths around the block's, and all must agree with the
// reference.
TEST(Join, VectorAndScalarPathsAgreeForEveryChannelCount) {
    const int value_count = static_cast<int>(std::size(kPcmValues));
    std::vector<int> lengths;
    for (int len = 1; len <= 40; ++len) lengths.push_back(len);
    for (int len : {255, 256, 257, 1024}) lengths.push_back(len);
    for (int channels = 1; channels <= 8; ++channels) {
        for (int len : lengths) {
            std::vector<std::unique_ptr<float[]>> in;
            std::vector<const float*> pointers;
            for (int c = 0; c < channels; ++c) {
                in.push_back(std::make_unique<float[]>(len));
                for (int i = 0; i < len; ++i)
                    in[c][i] = kPcmValues[(i * 7 + c * 11 + len) % value_count];
                pointers.push_back(in[c].get());
            }
            // Exactly the output size: a sanitizer build sees a write beyond it.
            auto out = std::make_unique<Ipp16s[]>(static_cast<size_t>(channels) * len);
            ASSERT_EQ(ippsJoin_32f16s_D2L(pointers.data(), channels, len, out.get()), ippStsNoErr);
            for (int i = 0; i < len; ++i) {
                for (int c = 0; c < channels; ++c) {
                    ASSERT_EQ(out[i * channels + c], reference_pcm(in[c][i]))
                        << channels << " channels, length " << len << ", sample " << i
                        << ", channel " << c << ", value " << in[c][i];
                }
            }
        }
    }
}

TEST(Join, NanGivesTheSameSampleOnEveryPath) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<Ipp16s> seen;
    for (int channels = 1; channels <= 3; ++channels) {
        for (int len : {3, 16}) {
            std::vector<std::vector<float>> in(channels, std::vector<float>(len, nan));
            std::vector<const float*> pointers;
            for (auto& v : in) pointers.push_back(v.data());
            std::vector<Ipp16s> out(static_cast<size_t>(channels) * len);
            ASSERT_EQ(ippsJoin_32f16s_D2L(pointers.data(), channels, len, out.data()), ippStsNoErr);
            seen.insert(seen.end(), out.begin(), out.end());
        }
    }
    for (Ipp16s v : seen) EXPECT_EQ(v, seen[0]);
}

// Each instruction-set kernel against the portable one, mono and stereo, on
// the edge values (NaN included) at every place of every length up to 48,
// which meets the 16- and 8-sample bodies, their tails and each lane, and on
// random values over a whole frame.
TEST(Join, EveryKernelEqualsPortableBitForBit) {
    using vellaac::primitives::JoinVariant;
    const auto portable = vellaac::primitives::join_kernel(JoinVariant::kPortable);
    ASSERT_NE(portable, nullptr);
    std::vector<float> values(std::begin(kPcmValues), std::end(kPcmValues));
    values.push_back(std::numeric_limits<float>::quiet_NaN());
    values.push_back(-std::numeric_limits<float>::quiet_NaN());
    const int value_count = static_cast<int>(values.size());
    std::mt19937 random(14);
    std::uniform_real_distribution<float> wide(-40000.0f, 40000.0f);
    for (JoinVariant variant : {JoinVariant::kSse2, JoinVariant::kAvx2}) {
        const auto kernel = vellaac::primitives::join_kernel(variant);
        if (kernel == nullptr) continue;  // not in this build or on this machine
        for (int channels = 1; channels <= 2; ++channels) {
            for (int len = 1; len <= 48 + 1024; len += len < 48 ? 1 : 1024) {
                std::vector<float> l(len), r(len);
                for (int i = 0; i < len; ++i) {
                    l[i] = len > 48 ? wide(random) : values[(i * 7 + len) % value_count];
                    r[i] = len > 48 ? wide(random) : values[(i * 5 + 11 + len) % value_count];
                }
                const float* right = channels == 2 ? r.data() : nullptr;
                // Exactly the output size: a sanitizer build sees a write beyond it.
                const size_t n = static_cast<size_t>(channels) * len;
                auto fast = std::make_unique<Ipp16s[]>(n);
                auto plain = std::make_unique<Ipp16s[]>(n);
                kernel(l.data(), right, len, fast.get());
                portable(l.data(), right, len, plain.get());
                for (size_t i = 0; i < n; ++i) {
                    ASSERT_EQ(fast[i], plain[i])
                        << "variant " << static_cast<int>(variant) << ", " << channels
                        << " channels, length " << len << ", output " << i;
                }
            }
        }
    }
}

TEST(Join, ChecksItsArguments) {
    float a[4] = {1, 2, 3, 4};
    const float* channels[2] = {a, nullptr};
    Ipp16s out[8] = {7, 7, 7, 7, 7, 7, 7, 7};
    EXPECT_EQ(ippsJoin_32f16s_D2L(channels, 0, 4, out), ippStsNoErr);
    EXPECT_EQ(ippsJoin_32f16s_D2L(channels, 1, 0, out), ippStsNoErr);
    for (Ipp16s v : out) EXPECT_EQ(v, 7);  // nothing written
    EXPECT_EQ(ippsJoin_32f16s_D2L(channels, -1, 4, out), ippStsSizeErr);
    EXPECT_EQ(ippsJoin_32f16s_D2L(channels, 1, -1, out), ippStsSizeErr);
    EXPECT_EQ(ippsJoin_32f16s_D2L(channels, 2, 4, out), ippStsNullPtrErr);
    EXPECT_EQ(ippsJoin_32f16s_D2L(nullptr, 1, 4, out), ippStsNullPtrErr);
    EXPECT_EQ(ippsJoin_32f16s_D2L(channels, 1, 4, nullptr), ippStsNullPtrErr);
}

// ---------------------------------------------------------------------------
// Quantisation helpers and vector operations

// |got - exact| within half a float ulp of got, plus the double reference's
// own error: the result is the correctly rounded float.
void expect_correctly_rounded(float got, double exact, const std::string& what) {
    const double ulp =
        std::nextafter(std::fabs(got), std::numeric_limits<float>::infinity()) - std::fabs(got);
    EXPECT_LE(std::fabs(got - exact), 0.5 * ulp * (1 + 1e-6))
        << what << ": " << got << " vs " << exact;
}

// Magnitudes below 8192 come from a table, larger ones are computed; both
// must be the float nearest to |x|^(4/3).
TEST(QuantisationHelpers, Pow43IsCorrectlyRoundedOnBothSidesOfItsTable) {
    std::vector<Ipp16s> q;
    for (int x :
         {0, 1, 2, 3, 7, 8, 27, 64, 125, 1000, 4095, 8190, 8191, 8192, 8193, 9999, 27000, 32767}) {
        q.push_back(static_cast<Ipp16s>(x));
        q.push_back(static_cast<Ipp16s>(-x));
    }
    q.push_back(-32768);
    auto src = std::make_unique<Ipp16s[]>(q.size());
    auto dst = std::make_unique<Ipp32f[]>(q.size());
    std::copy(q.begin(), q.end(), src.get());
    ASSERT_EQ(ippsPow43_16s32f(src.get(), dst.get(), static_cast<int>(q.size())), ippStsNoErr);
    for (size_t i = 0; i < q.size(); ++i) {
        const double m = std::abs(static_cast<int>(q[i]));
        const double exact = (q[i] < 0 ? -1 : 1) * m * std::cbrt(m);
        expect_correctly_rounded(dst[i], exact, "q " + std::to_string(q[i]));
        if (q[i] != 0) {
            EXPECT_EQ(std::signbit(dst[i]), q[i] < 0) << q[i];
        }
    }
    // Exact cubes give exact results.
    const Ipp16s cubes[] = {8, -27, 1000, 8000, 27000};
    float out[5];
    ippsPow43_16s32f(cubes, out, 5);
    EXPECT_EQ(out[0], 16.0f);
    EXPECT_EQ(out[1], -81.0f);
    EXPECT_EQ(out[2], 10000.0f);
    EXPECT_EQ(out[3], 160000.0f);
    EXPECT_EQ(out[4], 810000.0f);
}

// The fused inverse quantiser against ippsPow43_16s32f then ippsApplySF_32f_I,
// compared as bit patterns: values inside and beyond the power table, empty
// runs, every run length up to 40 (the vector loops' tails) and gains that
// are 1, tiny, subnormal, zero and infinite (0 times infinity is NaN on both
// paths).
TEST(QuantisationHelpers, Pow43ScaledEqualsPow43ThenApplySf) {
    std::mt19937 random(13);
    std::uniform_int_distribution<int> small(-20, 20);
    std::uniform_int_distribution<int> any(-32768, 32767);
    const float gains[] = {
        1.0f, 0x1p-25f, 3.7f, 1.0e-42f, 0.0f, 0x1p100f, std::numeric_limits<float>::infinity()};
    const Ipp16s edges[] = {0, 1, -1, 8191, -8191, 8192, -8192, 32767, -32768, 2, -2};
    for (int len = 1; len <= 1024; len = len < 40 ? len + 1 : len * 2) {
        for (int kind = 0; kind < 4; ++kind) {
            std::vector<Ipp16s> q(static_cast<size_t>(len));
            for (int i = 0; i < len; ++i) {
                q[i] = static_cast<Ipp16s>(kind == 0   ? 0
                                           : kind == 1 ? small(random)
                                           : kind == 2 ? edges[i % 11]
                                                       : any(random));
            }
            for (float gain : gains) {
                std::vector<float> expected(static_cast<size_t>(len));
                ASSERT_EQ(ippsPow43_16s32f(q.data(), expected.data(), len), ippStsNoErr);
                const Ipp32s band[2] = {0, len};
                ASSERT_EQ(ippsApplySF_32f_I(expected.data(), &gain, band, 1), ippStsNoErr);
                std::vector<float> fused(static_cast<size_t>(len), 99.0f);
                vellaac::primitives::pow43_scaled(q.data(), fused.data(), len, gain);
                ASSERT_EQ(std::memcmp(fused.data(), expected.data(), sizeof(float) * len), 0)
                    << "len " << len << " kind " << kind << " gain " << gain;
            }
        }
    }
}

TEST(QuantisationHelpers, Pow43ScaledBandsScalesEachBandAndNothingElse) {
    std::mt19937 random(14);
    std::uniform_int_distribution<int> value(-40, 40);
    std::vector<Ipp16s> q(1024);
    for (Ipp16s& x : q) x = static_cast<Ipp16s>(value(random));
    q[100] = 9000;  // one saturated escape
    const Ipp32s offsets[] = {0, 4, 8, 8, 20, 52, 100, 132, 260, 600, 1000};
    const float gains[] = {1.5f, 0.25f, 7.0f, 0x1p-20f, 3.0f, 11.0f, 0.5f, 2.0f, 1.0e-40f, 9.0f};
    std::vector<float> expected(1024, -5.0f);
    ASSERT_EQ(ippsPow43_16s32f(q.data(), expected.data(), 1000), ippStsNoErr);
    ASSERT_EQ(ippsApplySF_32f_I(expected.data(), gains, offsets, 10), ippStsNoErr);
    std::vector<float> fused(1024, -5.0f);
    vellaac::primitives::pow43_scaled_bands(q.data(), fused.data(), offsets, gains, 10);
    ASSERT_EQ(std::memcmp(fused.data(), expected.data(), sizeof(float) * 1024), 0);
}

// Bands that the vector kernel cannot take (a start or a width that is no
// multiple of 4) go band by band and give the same values as the plain
// sequence; so do regular ones, with and without a saturated escape.
TEST(QuantisationHelpers, Pow43ScaledBandsOfAnyLayout) {
    const std::vector<std::vector<Ipp32s>> layouts = {
        {0, 4, 8, 12}, {2, 6, 10}, {0, 4, 7, 12},       {0, 4, 4, 16, 20}, {4, 8, 12, 16},
        {0, 3},        {1, 1, 5},  {0, 16, 32, 64, 96}, {0, 1000},         {12, 28, 30, 60}};
    std::mt19937 random(15);
    std::uniform_int_distribution<int> value(-20, 20);
    for (size_t n = 0; n < layouts.size(); ++n) {
        for (const bool escape : {false, true}) {
            const std::vector<Ipp32s>& offsets = layouts[n];
            const int bands = static_cast<int>(offsets.size()) - 1;
            std::vector<Ipp16s> q(1024);
            for (Ipp16s& x : q) x = static_cast<Ipp16s>(value(random));
            if (escape) q[offsets[bands] - 1] = -9000;
            std::vector<float> gains(static_cast<size_t>(bands));
            for (int b = 0; b < bands; ++b) gains[b] = 0.75f + static_cast<float>(b);
            std::vector<float> expected(1024, -5.0f), fused(1024, -5.0f);
            ASSERT_EQ(ippsPow43_16s32f(q.data() + offsets[0], expected.data() + offsets[0],
                                       offsets[bands] - offsets[0]),
                      ippStsNoErr);
            ASSERT_EQ(ippsApplySF_32f_I(expected.data(), gains.data(), offsets.data(), bands),
                      ippStsNoErr);
            vellaac::primitives::pow43_scaled_bands(q.data(), fused.data(), offsets.data(),
                                                    gains.data(), bands);
            ASSERT_EQ(std::memcmp(fused.data(), expected.data(), sizeof(float) * 1024), 0)
                << "layout " << n << " escape " << escape;
        }
    }
}

// Each lookup kernel of this machine against the portable one.
TEST(QuantisationHelpers, Pow43LookupKernelsAgree) {
    const auto& cpu = vellaac::primitives::cpu_variants();
    const auto& portable = vellaac::primitives::portable_variants();
    if (cpu.pow43_lookup == portable.pow43_lookup) GTEST_SKIP() << "only the portable kernel";
    std::vector<float> table(2 * 8191 + 1);
    for (int i = -8191; i <= 8191; ++i) table[i + 8191] = static_cast<float>(i) * 1.25f;
    const float* middle = table.data() + 8191;
    std::mt19937 random(15);
    std::uniform_int_distribution<int> value(-8191, 8191);
    for (int len = 1; len <= 70; ++len) {
        std::vector<Ipp16s> q(static_cast<size_t>(len));
        for (Ipp16s& x : q) x = static_cast<Ipp16s>(len % 3 ? value(random) : value(random) % 9);
        std::vector<float> a(static_cast<size_t>(len) + 1, 7.0f), b(a);
        cpu.pow43_lookup(q.data(), a.data(), len, 0.7f, middle);
        portable.pow43_lookup(q.data(), b.data(), len, 0.7f, middle);
        ASSERT_EQ(std::memcmp(a.data(), b.data(), sizeof(float) * (len + 1)), 0) << len;
    }
}

// The band kernels likewise, over bands of 4 to 32 lines, some empty, and
// stopping before the band that holds a value beyond the table (below or
// above it, at any line of the band).
TEST(QuantisationHelpers, Pow43BandKernelsAgree) {
    const auto& cpu = vellaac::primitives::cpu_variants();
    const auto& portable = vellaac::primitives::portable_variants();
    if (cpu.pow43_bands == portable.pow43_bands) GTEST_SKIP() << "only the portable kernel";
    std::vector<float> table(2 * 8191 + 1);
    for (int i = -8191; i <= 8191; ++i) table[i + 8191] = static_cast<float>(i) * 0.75f;
    const float* middle = table.data() + 8191;
    std::mt19937 random(16);
    std::uniform_int_distribution<int> value(-8191, 8191);
    std::uniform_int_distribution<int> width(1, 8);
    for (int trial = 0; trial < 30; ++trial) {
        std::vector<Ipp32s> offsets = {0};
        while (offsets.back() < 900) offsets.push_back(offsets.back() + 4 * width(random));
        const int bands = static_cast<int>(offsets.size()) - 1;
        std::vector<Ipp16s> q(static_cast<size_t>(offsets.back()));
        for (int b = 0; b < bands; ++b) {
            for (int k = offsets[b]; k < offsets[b + 1]; ++k) {
                q[k] = static_cast<Ipp16s>(b % 3 == 0 ? 0 : value(random) % (b % 2 ? 9 : 8192));
            }
        }
        const int stop = trial % 2 ? bands : trial % bands;
        // Just beyond the table on either side, or at the ends of the range.
        const Ipp16s beyond[] = {-8192, 8192, 32767, -32768};
        if (stop < bands) {
            q[offsets[stop] + trial % (offsets[stop + 1] - offsets[stop])] = beyond[trial / 2 % 4];
        }
        std::vector<float> gains(static_cast<size_t>(bands));
        for (int b = 0; b < bands; ++b) gains[b] = b % 5 == 4 ? 0.0f : 0.5f + b;
        std::vector<float> a(q.size(), 3.0f), c(q.size(), 3.0f);
        EXPECT_EQ(cpu.pow43_bands(q.data(), a.data(), offsets.data(), gains.data(), bands, middle),
                  stop);
        EXPECT_EQ(
            portable.pow43_bands(q.data(), c.data(), offsets.data(), gains.data(), bands, middle),
            stop);
        // The band a kernel stops at may be written in part; its caller
        // writes it again.
        if (stop < bands) {
            std::fill(a.begin() + offsets[stop], a.begin() + offsets[stop + 1], 0.0f);
            std::fill(c.begin() + offsets[stop], c.begin() + offsets[stop + 1], 0.0f);
        }
        ASSERT_EQ(std::memcmp(a.data(), c.data(), sizeof(float) * a.size()), 0) << trial;
    }
}

// The group kernels likewise, for groups of one to eight windows: bands of
// any width (widths that are no multiple of 4 included), each band's values
// bounded by one of the magnitudes where the kernels change their method
// (0, 1, 7, 8, 15, 16, the table's end), and a value beyond the table at any
// line of any window in some trials.
struct GroupKernelCase {
    const char* name;
    int windows;
    std::vector<Ipp32s> offsets;
};

TEST(QuantisationHelpers, Pow43GroupKernelsAgree) {
    const auto& cpu = vellaac::primitives::cpu_variants();
    const auto& portable = vellaac::primitives::portable_variants();
    if (cpu.pow43_group == portable.pow43_group) GTEST_SKIP() << "only the portable kernel";
    // Odd in its sign bit, as the kernels require: entry -i is entry i negated.
    std::vector<float> table(2 * 8191 + 1);
    for (int i = -8191; i <= 8191; ++i) table[i + 8191] = static_cast<float>(i) * 1.375f;
    const float* middle = table.data() + 8191;
    const GroupKernelCase cases[] = {
        {"long bands at 48 kHz", 1, {0,   4,   8,   12,  16,  20,  24,  28,  32,  36,
                                     40,  48,  56,  64,  72,  80,  88,  96,  108, 120,
                                     132, 144, 160, 176, 196, 216, 240, 264, 292, 320,
                                     352, 384, 416, 448, 480, 512, 576, 672, 1024}},
        {"short bands, eight windows",
         8,
         {0, 4, 8, 12, 16, 20, 28, 36, 44, 56, 68, 80, 96, 112, 128}},
        {"short bands, three windows",
         3,
         {0, 4, 8, 12, 16, 20, 28, 36, 44, 56, 68, 80, 96, 112, 128}},
        {"odd widths, one window", 1, {0, 1, 3, 6, 11, 16, 17, 30, 47, 48, 75, 100}},
        {"odd widths, five windows", 5, {0, 1, 2, 5, 9, 10, 23, 25}},
        {"an empty and a falling band", 2, {0, 8, 8, 16, 12, 20, 32}},
    };
    const int limits[] = {0, 1, 7, 8, 15, 16, 8191};
    std::mt19937 random(19);
    for (const GroupKernelCase& c : cases) {
        const int bands = static_cast<int>(c.offsets.size()) - 1;
        const int top = *std::max_element(c.offsets.begin(), c.offsets.end());
        const int lines = c.windows * top;
        for (int trial = 0; trial < 24; ++trial) {
            std::vector<Ipp16s> q(static_cast<size_t>(lines), 0);
            for (int b = 0; b < bands; ++b) {
                const int width = c.offsets[b + 1] - c.offsets[b];
                if (width <= 0) continue;
                const int limit = limits[(b + trial) % 7];
                std::uniform_int_distribution<int> value(-limit, limit);
                for (int k = 0; k < c.windows * width; ++k) {
                    Ipp16s& x = q[c.windows * c.offsets[b] + k];
                    x = static_cast<Ipp16s>(value(random));
                    // The band's bound itself, either sign, somewhere.
                    if (k == (trial * 7) % (c.windows * width)) {
                        x = static_cast<Ipp16s>(trial % 2 ? -limit : limit);
                    }
                }
            }
            int stop = bands;
            if (trial % 3 == 2) {
                // Just beyond the table on either side, or at the ends of
                // the range, in a band of some width.
                const Ipp16s beyond[] = {-8192, 8192, 32767, -32768};
                int b = trial % bands;
                while (c.offsets[b + 1] <= c.offsets[b]) b = (b + 1) % bands;
                const int n = c.windows * (c.offsets[b + 1] - c.offsets[b]);
                q[c.windows * c.offsets[b] + trial % n] = beyond[trial / 3 % 4];
                stop = b;
            }
            std::vector<float> gains(static_cast<size_t>(bands));
            for (int b = 0; b < bands; ++b) {
                gains[b] = b % 6 == 5   ? 0.0f
                           : b % 6 == 4 ? std::numeric_limits<float>::infinity()
                                        : 0.3f + 1.7f * b;
            }
            std::vector<float> a(128 * (c.windows - 1) + top, 3.0f), e(a);
            EXPECT_EQ(cpu.pow43_group(q.data(), a.data(), c.offsets.data(), gains.data(), bands,
                                      c.windows, middle),
                      stop)
                << c.name << " trial " << trial;
            EXPECT_EQ(portable.pow43_group(q.data(), e.data(), c.offsets.data(), gains.data(),
                                           bands, c.windows, middle),
                      stop)
                << c.name << " trial " << trial;
            // The band a kernel stops at may be written in part, in any of
            // its windows; its caller writes it again.
            for (int j = 0; stop < bands && j < c.windows; ++j) {
                for (int k = c.offsets[stop]; k < c.offsets[stop + 1]; ++k) {
                    a[128 * j + k] = 0.0f;
                    e[128 * j + k] = 0.0f;
                }
            }
            ASSERT_EQ(std::memcmp(a.data(), e.data(), sizeof(float) * a.size()), 0)
                << c.name << " trial " << trial;
        }
    }
}

// The noise kernels: the generator from seeds that wrap, over every length
// up to five vectors, its values, its end state, the exact energy of the
// values (with the pair of -32768s that overflows a signed 32-bit sum) and
// their scaling.
TEST(VectorOperations, NoiseKernelsAgree) {
    const auto& cpu = vellaac::primitives::cpu_variants();
    const auto& portable = vellaac::primitives::portable_variants();
    if (cpu.noise_fill == portable.noise_fill) GTEST_SKIP() << "only the portable kernels";
    const uint32_t seeds[] = {0u, 1u, 0x2545F491u, 0xffffffffu, 0x80000000u};
    for (uint32_t seed : seeds) {
        for (int n = 0; n <= 40; ++n) {
            std::vector<Ipp16s> a(static_cast<size_t>(n) + 1, 99), b(a);
            uint32_t ga = seed, gb = seed;
            cpu.noise_fill(&ga, a.data(), n);
            portable.noise_fill(&gb, b.data(), n);
            ASSERT_EQ(ga, gb) << seed << " " << n;
            ASSERT_EQ(a, b) << seed << " " << n;
            if (n == 0) continue;
            ASSERT_EQ(cpu.sum_of_squares(a.data(), n), portable.sum_of_squares(a.data(), n));
            for (double scale : {1.0 / 3.0, 1e-30, 7.5e33, 0.0}) {
                std::vector<float> xa(n, 5.0f), xb(n, 5.0f);
                cpu.scale_to_float(a.data(), n, scale, xa.data());
                portable.scale_to_float(a.data(), n, scale, xb.data());
                ASSERT_EQ(std::memcmp(xa.data(), xb.data(), sizeof(float) * n), 0)
                    << seed << " " << n << " " << scale;
            }
        }
    }
    for (int n : {2, 16, 17, 33, 1024}) {
        const std::vector<Ipp16s> extremes(n, static_cast<Ipp16s>(-32768));
        EXPECT_EQ(cpu.sum_of_squares(extremes.data(), n), int64_t{n} << 30) << n;
        EXPECT_EQ(portable.sum_of_squares(extremes.data(), n), int64_t{n} << 30) << n;
    }
}

// The synthesis stretch kernels: every mode, with and without an overlap,
// over lengths that leave every tail, with infinities and signed zeros.
TEST(VectorOperations, WindowStretchKernelsAgree) {
    const auto& cpu = vellaac::primitives::cpu_variants();
    const auto& portable = vellaac::primitives::portable_variants();
    if (cpu.window_stretch == portable.window_stretch) GTEST_SKIP() << "only the portable kernel";
    std::mt19937 random(17);
    std::uniform_real_distribution<float> value(-2.0f, 2.0f);
    for (int mode : {vellaac::primitives::kWindowNone, vellaac::primitives::kWindowApply,
                     vellaac::primitives::kWindowClear}) {
        for (bool overlap : {false, true}) {
            for (int n = 1; n <= 40; ++n) {
                std::vector<float> y(n), w(n), o(n);
                for (int i = 0; i < n; ++i) {
                    y[i] = i % 11 == 3 ? -0.0f : value(random);
                    w[i] = i % 13 == 5 ? std::numeric_limits<float>::infinity() : value(random);
                    o[i] = i % 7 == 2 ? -0.0f : value(random);
                }
                std::vector<float> y1(y), y2(y), k1(n, 5.0f), k2(n, 5.0f);
                cpu.window_stretch(y1.data(), k1.data(), w.data(), overlap ? o.data() : nullptr, n,
                                   mode);
                portable.window_stretch(y2.data(), k2.data(), w.data(),
                                        overlap ? o.data() : nullptr, n, mode);
                ASSERT_EQ(std::memcmp(y1.data(), y2.data(), sizeof(float) * n), 0) << mode << n;
                ASSERT_EQ(std::memcmp(k1.data(), k2.data(), sizeof(float) * n), 0) << mode << n;
            }
        }
    }
}

// The mid/side butterflies: every length up to five vectors, with signed
// zeros, infinities and NaN among the values.
TEST(VectorOperations, MidSideKernelsAgree) {
    const auto& cpu = vellaac::primitives::cpu_variants();
    const auto& portable = vellaac::primitives::portable_variants();
    if (cpu.ms_butterfly == portable.ms_butterfly) GTEST_SKIP() << "only the portable kernel";
    std::mt19937 random(18);
    std::uniform_real_distribution<float> value(-3.0f, 3.0f);
    const float special[] = {0.0f,
                             -0.0f,
                             std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::quiet_NaN(),
                             1e38f,
                             -1e38f};
    for (int n = 1; n <= 40; ++n) {
        std::vector<float> l(n), r(n);
        for (int i = 0; i < n; ++i) {
            l[i] = i % 5 == 1 ? special[(i + n) % 7] : value(random);
            r[i] = i % 3 == 2 ? special[(2 * i + n) % 7] : value(random);
        }
        std::vector<float> l1(l), r1(r), l2(l), r2(r);
        cpu.ms_butterfly(l1.data(), r1.data(), n);
        portable.ms_butterfly(l2.data(), r2.data(), n);
        ASSERT_EQ(std::memcmp(l1.data(), l2.data(), sizeof(float) * n), 0) << n;
        ASSERT_EQ(std::memcmp(r1.data(), r2.data(), sizeof(float) * n), 0) << n;
    }
}

TEST(QuantisationHelpers, CalcSfIsTwoToTheQuarterPower) {
    std::vector<Ipp16s> sf;
    for (int x = -300; x <= 400; x += 1) sf.push_back(static_cast<Ipp16s>(x));
    sf.push_back(32767);
    sf.push_back(-32768);
    auto src = std::make_unique<Ipp16s[]>(sf.size());
    auto dst = std::make_unique<Ipp32f[]>(sf.size());
    std::copy(sf.begin(), sf.end(), src.get());
    ASSERT_EQ(ippsCalcSF_16s32f(src.get(), 100, dst.get(), static_cast<int>(sf.size())),
              ippStsNoErr);
    for (size_t i = 0; i < sf.size(); ++i) {
        const double exact = std::exp2((sf[i] - 100) / 4.0);
        if (exact > FLT_MAX) {
            EXPECT_EQ(dst[i], std::numeric_limits<float>::infinity()) << sf[i];
        } else if (exact < std::numeric_limits<float>::denorm_min() / 2) {
            EXPECT_EQ(dst[i], 0.0f) << sf[i];
        } else if (exact >= FLT_MIN) {
            expect_correctly_rounded(dst[i], exact, "sf " + std::to_string(sf[i]));
        }
    }
    EXPECT_EQ(dst[400], 1.0f);  // sf 100
    EXPECT_EQ(dst[404], 2.0f);
    EXPECT_EQ(dst[396], 0.5f);
}

// The gains come from a table over the common exponents and are computed
// directly beyond it: every 16-bit input with three offsets, against the
// direct computation (2^(r/4) in double times 2^whole, rounded once to
// float), bit for bit, across the table's edges.
TEST(QuantisationHelpers, CalcSfTableMatchesTheDirectComputation) {
    auto direct = [](int64_t e) {
        static constexpr double kQuarter[4] = {1.0, 1.18920711500272106672, 1.41421356237309504880,
                                               1.68179283050742908606};
        const int64_t whole = e >= 0 ? e / 4 : -((-e + 3) / 4);
        const int r = static_cast<int>(e - 4 * whole);
        if (whole > 200) return static_cast<float>(kQuarter[r] * std::ldexp(1.0, 200));
        if (whole < -200) return 0.0f;
        return static_cast<float>(kQuarter[r] * std::ldexp(1.0, static_cast<int>(whole)));
    };
    std::vector<Ipp16s> src(65536);
    for (int i = 0; i < 65536; ++i) src[i] = static_cast<Ipp16s>(i - 32768);
    std::vector<float> dst(65536);
    for (int offset : {100, 0, -600}) {
        ASSERT_EQ(ippsCalcSF_16s32f(src.data(), offset, dst.data(), 65536), ippStsNoErr);
        for (int i = 0; i < 65536; ++i) {
            const float expected = direct(static_cast<int64_t>(src[i]) - offset);
            ASSERT_EQ(std::memcmp(&dst[i], &expected, 4), 0)
                << "sf " << src[i] << " offset " << offset;
        }
    }
}

TEST(QuantisationHelpers, ApplySfScalesEachBandAndNothingElse) {
    float data[12];
    for (int i = 0; i < 12; ++i) data[i] = 1.0f + static_cast<float>(i);
    const float gains[3] = {2.0f, 0.5f, -1.0f};
    const Ipp32s offsets[4] = {1, 4, 4, 9};  // bands [1,4), [4,4), [4,9)
    ASSERT_EQ(ippsApplySF_32f_I(data, gains, offsets, 3), ippStsNoErr);
    const float expected[12] = {1, 4, 6, 8, -5, -6, -7, -8, -9, 10, 11, 12};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(data[i], expected[i]) << i;
    EXPECT_EQ(ippsApplySF_32f_I(data, gains, offsets, 0), ippStsSizeErr);
}

TEST(VectorOperations, DoWhatTheirNamesSay) {
    constexpr int kN = 13;
    auto a = std::make_unique<float[]>(kN);
    auto b = std::make_unique<float[]>(kN);
    for (int i = 0; i < kN; ++i) a[i] = static_cast<float>(i) - 6, b[i] = 0.5f * i;
    ASSERT_EQ(ippsAdd_32f_I(a.get(), b.get(), kN), ippStsNoErr);
    for (int i = 0; i < kN; ++i) EXPECT_EQ(b[i], 1.5f * i - 6) << i;
    ASSERT_EQ(ippsMul_32f_I(a.get(), b.get(), kN), ippStsNoErr);
    for (int i = 0; i < kN; ++i) EXPECT_EQ(b[i], (1.5f * i - 6) * (i - 6.0f)) << i;
    ASSERT_EQ(ippsMulC_32f_I(-2.0f, b.get(), kN), ippStsNoErr);
    for (int i = 0; i < kN; ++i) EXPECT_EQ(b[i], -2 * (1.5f * i - 6) * (i - 6.0f)) << i;
    ASSERT_EQ(ippsCopy_32f(a.get(), b.get(), kN), ippStsNoErr);
    for (int i = 0; i < kN; ++i) EXPECT_EQ(b[i], a[i]) << i;

    // Clearing by 0 leaves no NaN behind, whatever was there.
    b[0] = std::numeric_limits<float>::infinity();
    b[1] = std::numeric_limits<float>::quiet_NaN();
    ASSERT_EQ(ippsMulC_32f_I(0.0f, b.get(), kN), ippStsNoErr);
    for (int i = 0; i < kN; ++i) EXPECT_EQ(b[i], 0.0f) << i;

    auto s = std::make_unique<Ipp16s[]>(kN);
    auto u = std::make_unique<Ipp8u[]>(kN);
    for (int i = 0; i < kN; ++i) a[i] = 1, s[i] = 1, u[i] = 1;
    EXPECT_EQ(ippsZero_32f(a.get(), kN), ippStsNoErr);
    EXPECT_EQ(ippsZero_16s(s.get(), kN), ippStsNoErr);
    EXPECT_EQ(ippsZero_8u(u.get(), kN), ippStsNoErr);
    for (int i = 0; i < kN; ++i) EXPECT_TRUE(a[i] == 0 && s[i] == 0 && u[i] == 0) << i;

    EXPECT_EQ(ippsZero_32f(a.get(), 0), ippStsNoErr);
    EXPECT_EQ(ippsAdd_32f_I(a.get(), b.get(), 0), ippStsSizeErr);
    EXPECT_EQ(ippsMul_32f_I(nullptr, b.get(), 1), ippStsNullPtrErr);
}

TEST(Memory, AlignedBlocks) {
    for (int len : {1, 31, 32, 33, 4096, 8096000}) {
        Ipp8u* p = ippsMalloc_8u(len);
        ASSERT_NE(p, nullptr) << len;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 32, 0u) << len;
        p[0] = 1;
        p[len - 1] = 2;
        ippsFree(p);
    }
    EXPECT_EQ(ippsMalloc_8u(0), nullptr);
    EXPECT_EQ(ippsMalloc_8u(-5), nullptr);
    ippsFree(nullptr);
}

}  // namespace

namespace {

// Random values in [-1, 1) with signed zeros, subnormals and infinities
// among them, every few places, for the vector kernels.
void fill_with_edges(std::mt19937& random, std::vector<float>& v) {
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    for (size_t i = 0; i < v.size(); ++i) {
        v[i] = value(random);
        if (i % 89 == 3) v[i] = -0.0f;
        if (i % 97 == 5) v[i] = 3e-39f;
        if (i % 307 == 7) v[i] = std::numeric_limits<float>::infinity();
    }
}

bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), sizeof(float) * a.size()) == 0;
}

}  // namespace

// The QMF banks' kernels: each portable one against its defining sum, every
// kernel against the portable one bit for bit, on random rows, rows of one
// impulse, full-scale and tiny (subnormal) values, signed zeros and
// infinities.
class QmfTransform : public testing::Test {
  protected:
    void SetUp() override { vellaac::primitives::qmf_transform_tables_init(&tables_); }
    const vellaac::primitives::CpuVariants& cpu_ = vellaac::primitives::cpu_variants();
    const vellaac::primitives::CpuVariants& portable_ = vellaac::primitives::portable_variants();
    vellaac::primitives::QmfTransformTables tables_;
    const double pi_ = std::acos(-1.0);
};

TEST_F(QmfTransform, SynthesisKernelsAgreeWithTheFormulaAndEachOther) {
    constexpr int kLanes = vellaac::primitives::kDct4Lanes;
    std::mt19937 random(29);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    alignas(32) float re[64][kLanes];
    alignas(32) float im_reversed[64][kLanes];
    alignas(32) float a[128][kLanes];
    alignas(32) float b[128][kLanes];
    for (int round = 0; round < 40; ++round) {
        for (int k = 0; k < 64; ++k) {
            for (int l = 0; l < kLanes; ++l) {
                float x = value(random);
                float y = value(random);
                if (round % 5 == 1) {
                    x = k == round % 64 && l == round % kLanes ? 1.0f : 0.0f;
                    y = k == (round + 7) % 64 && l == round % kLanes ? 1.0f : 0.0f;
                }
                if (round % 5 == 2) x *= 32768.0f * 64;
                if (round % 5 == 3) y *= 1e-40f;
                re[k][l] = x;
                im_reversed[63 - k][l] = y;
            }
        }
        const bool finite = round % 10 != 4;
        if (!finite) {
            re[3][0] = std::numeric_limits<float>::infinity();
            im_reversed[7][1] = -0.0f;
        }
        portable_.qmf_synthesis_64x8(tables_, re[0], im_reversed[0], a[0]);
        cpu_.qmf_synthesis_64x8(tables_, re[0], im_reversed[0], b[0]);
        ASSERT_EQ(std::memcmp(a, b, sizeof(a)), 0) << "round " << round;
        if (!finite || round % 5 == 3) continue;
        for (int l = 0; l < kLanes; ++l) {
            double scale = 0;
            for (int k = 0; k < 64; ++k) {
                scale = std::max({scale, std::fabs(double(re[k][l])),
                                  std::fabs(double(im_reversed[63 - k][l]))});
            }
            for (int n = 0; n < 128; ++n) {
                double want = 0;
                for (int k = 0; k < 64; ++k) {
                    const double theta = pi_ * (k + 0.5) * (2 * n - 255) / 128;
                    want +=
                        (re[k][l] * std::cos(theta) - im_reversed[63 - k][l] * std::sin(theta)) /
                        64;
                }
                ASSERT_NEAR(a[n][l], want, 1e-6 * scale) << "round " << round;
            }
        }
    }
}

// The QMF banks' windows and transposes: every kernel against the portable
// one bit for bit (random values, infinities, signed zeros, subnormals), the
// transpose also against its definition, with negative strides.
TEST_F(QmfTransform, WindowAndTransposeKernelsAgree) {
    namespace p = vellaac::primitives;
    std::mt19937 random(31);
    const auto fill = [&](std::vector<float>& v) { fill_with_edges(random, v); };
    for (int round = 0; round < 20; ++round) {
        std::vector<float> v(1280), w(640), x(320), wa(320);
        fill(v);
        fill(w);
        fill(x);
        fill(wa);
        std::vector<float> a(64), b(64);
        portable_.qmf_synthesis_window(v.data(), w.data(), a.data());
        cpu_.qmf_synthesis_window(v.data(), w.data(), b.data());
        ASSERT_EQ(std::memcmp(a.data(), b.data(), sizeof(float) * 64), 0) << round;
        portable_.qmf_analysis_window(x.data(), wa.data(), a.data());
        cpu_.qmf_analysis_window(x.data(), wa.data(), b.data());
        ASSERT_EQ(std::memcmp(a.data(), b.data(), sizeof(float) * 64), 0) << round;
    }
    // Three blocks from rows of 40 floats into rows of 8, written backwards.
    std::vector<float> in(8 * 40);
    fill(in);
    for (const p::QmfTransposeFunction transpose : {portable_.qmf_transpose, cpu_.qmf_transpose}) {
        std::vector<float> out(3 * 64 + 8, 7.0f);
        float* last_row = out.data() + 3 * 64 - 8;
        transpose(in.data(), 40, 8, last_row, -8, -64, 3);
        for (int b = 0; b < 3; ++b) {
            for (int i = 0; i < 8; ++i) {
                for (int j = 0; j < 8; ++j) {
                    const float want = in[b * 8 + i * 40 + j];
                    const float got = last_row[-b * 64 - j * 8 + i];
                    ASSERT_EQ(std::memcmp(&want, &got, sizeof(float)), 0) << b << i << j;
                }
            }
        }
        EXPECT_EQ(out[3 * 64], 7.0f);  // nothing written past the blocks
    }
}

// The analysis modulation through one FFT: the portable kernel against the
// defining sum, every kernel against the portable one bit for bit.
TEST_F(QmfTransform, AnalysisKernelsAgreeWithTheFormulaAndEachOther) {
    std::mt19937 random(37);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    alignas(32) float u[64][8];
    alignas(32) float re_a[32][8], im_a[32][8], re_b[32][8], im_b[32][8];
    for (int round = 0; round < 30; ++round) {
        for (int n = 0; n < 64; ++n) {
            for (int l = 0; l < 8; ++l) {
                float v = value(random);
                if (round % 3 == 1) v = n == round % 64 && l == round % 8 ? 1.0f : 0.0f;
                if (round % 3 == 2) v *= 1e-40f;
                u[n][l] = v;
            }
        }
        portable_.qmf_analysis_64x8(tables_, u[0], re_a[0], im_a[0]);
        cpu_.qmf_analysis_64x8(tables_, u[0], re_b[0], im_b[0]);
        ASSERT_EQ(std::memcmp(re_a, re_b, sizeof(re_a)), 0) << round;
        ASSERT_EQ(std::memcmp(im_a, im_b, sizeof(im_a)), 0) << round;
        if (round % 3 == 2) continue;
        for (int l = 0; l < 8; ++l) {
            for (int k = 0; k < 32; ++k) {
                double want_re = 0, want_im = 0;
                for (int n = 0; n < 64; ++n) {
                    const double phase = pi_ * (k + 0.5) * (2 * n - 0.5) / 64;
                    want_re += 2 * u[n][l] * std::cos(phase);
                    want_im += 2 * u[n][l] * std::sin(phase);
                }
                ASSERT_NEAR(re_a[k][l], want_re, 1e-4) << round;
                ASSERT_NEAR(im_a[k][l], want_im, 1e-4) << round;
            }
        }
    }
}

// SBR's band loops: every kernel against the portable one bit for bit, over
// every width up to a full row (so that each vector tail is met), with
// signed zeros, subnormals and infinities among the values.
TEST(SbrKernels, EveryKernelEqualsPortableBitForBit) {
    namespace p = vellaac::primitives;
    const auto& cpu = p::cpu_variants();
    const auto& portable = p::portable_variants();
    std::mt19937 random(41);
    const auto fill = [&](std::vector<float>& v) { fill_with_edges(random, v); };
    constexpr int kRows = 40;
    std::vector<float> re(kRows * 64), im(kRows * 64), coefficients(4 * 64);
    for (int width = 0; width <= 64; ++width) {
        fill(re);
        fill(im);
        fill(coefficients);
        const auto same = same_bits;
        std::vector<float> sums_a(8 * 64, 0.5f), sums_b(8 * 64, 0.5f);
        portable.sbr_covariance(re.data(), im.data(), 2, kRows, width, sums_a.data());
        cpu.sbr_covariance(re.data(), im.data(), 2, kRows, width, sums_b.data());
        ASSERT_TRUE(same(sums_a, sums_b)) << width;
        const int p0 = width < 64 ? (64 - width) / 3 : 0;
        const int k0 = 64 - width;
        std::vector<float> high_re_a(kRows * 64, 2.0f), high_im_a(kRows * 64, 2.0f);
        std::vector<float> high_re_b(high_re_a), high_im_b(high_im_a);
        portable.sbr_patch(re.data(), im.data(), high_re_a.data(), high_im_a.data(), 2, kRows, p0,
                           k0, width, coefficients.data());
        cpu.sbr_patch(re.data(), im.data(), high_re_b.data(), high_im_b.data(), 2, kRows, p0, k0,
                      width, coefficients.data());
        ASSERT_TRUE(same(high_re_a, high_re_b) && same(high_im_a, high_im_b)) << width;
        std::vector<float> energies_a(64, 1.0f), energies_b(64, 1.0f);
        portable.sbr_energies(re.data(), im.data(), 3, 37, k0, width, energies_a.data());
        cpu.sbr_energies(re.data(), im.data(), 3, 37, k0, width, energies_b.data());
        ASSERT_TRUE(same(energies_a, energies_b)) << width;
        std::vector<float> row_re_a(re.begin(), re.begin() + 64),
            row_im_a(im.begin(), im.begin() + 64);
        std::vector<float> row_re_b(row_re_a), row_im_b(row_im_a);
        std::vector<float> mask(64);
        for (int m = 0; m < 64; ++m) mask[m] = m % 3 == 0 ? 0.0f : 1.0f;
        const float* c = coefficients.data();
        const p::SbrRowTerms terms{
            c, c + 64, mask.data(), c + 128, c + 192, re.data() + 64, im.data() + 64, -1.0f, 0.0f};
        portable.sbr_adjust_row(row_re_a.data(), row_im_a.data(), terms, width);
        cpu.sbr_adjust_row(row_re_b.data(), row_im_b.data(), terms, width);
        ASSERT_TRUE(same(row_re_a, row_re_b) && same(row_im_a, row_im_b)) << width;
    }
}

// Parametric stereo's band loops: every kernel against the portable one bit
// for bit, over every band count up to the 91 of the 34-band layout.
TEST(PsKernels, EveryKernelEqualsPortableBitForBit) {
    namespace p = vellaac::primitives;
    const auto& cpu = p::cpu_variants();
    const auto& portable = p::portable_variants();
    std::mt19937 random(43);
    const auto fill = [&](std::vector<float>& v) { fill_with_edges(random, v); };
    const auto same = same_bits;
    constexpr int kStride = 91;
    for (int bands = 0; bands <= kStride; ++bands) {
        std::vector<float> in(12 * kStride);
        fill(in);
        const float* past_re = in.data();
        const float* past_im = past_re + kStride;
        const float* q_re = past_im + kStride;
        const float* q_im = q_re + kStride;
        const float* a = q_im + kStride;
        std::vector<float> state(4 * kStride);
        fill(state);
        std::vector<float> state_b(state);
        portable.ps_allpass(past_re, past_im, state.data(), state.data() + kStride,
                            state.data() + 2 * kStride, state.data() + 3 * kStride, q_re, q_im, a,
                            bands);
        cpu.ps_allpass(past_re, past_im, state_b.data(), state_b.data() + kStride,
                       state_b.data() + 2 * kStride, state_b.data() + 3 * kStride, q_re, q_im, a,
                       bands);
        ASSERT_TRUE(same(state, state_b)) << bands;
        std::vector<float> start(8 * kStride), step(8 * kStride), signal(4 * kStride);
        fill(start);
        fill(step);
        fill(signal);
        std::vector<float> out_a(4 * kStride, 3.0f), out_b(out_a);
        const float* s = signal.data();
        portable.ps_mix(start.data(), step.data(), 7.0f, s, s + kStride, s + 2 * kStride,
                        s + 3 * kStride, out_a.data(), bands, kStride);
        cpu.ps_mix(start.data(), step.data(), 7.0f, s, s + kStride, s + 2 * kStride,
                   s + 3 * kStride, out_b.data(), bands, kStride);
        ASSERT_TRUE(same(out_a, out_b)) << bands;
    }
}

// The check mode's runner: the chosen kernel's result is held to the
// portable one's, each run on the spans as they were before either.
TEST(KernelCheck, BothKernelsStartFromTheSameSpansAndThePortableResultStays) {
    float values[3] = {1.0f, 2.0f, 3.0f};
    int16_t count = 5;
    const vellaac::primitives::CheckedSpan spans[] = {{values, sizeof values},
                                                      {&count, sizeof count}};
    auto add = [&] {
        for (float& v : values) v += 10.0f;
        ++count;
    };
    vellaac::primitives::run_beside_portable("add", spans, 2, add, add);
    EXPECT_EQ(values[0], 11.0f);
    EXPECT_EQ(values[2], 13.0f);
    EXPECT_EQ(count, 6);
}

TEST(KernelCheck, StopsAtADifferenceNamingTheKernel) {
#if defined(_WIN32)
    GTEST_SKIP() << "death tests are left to the Linux build";
#else
    float value = 1.0f;
    const vellaac::primitives::CheckedSpan spans[] = {{&value, sizeof value}};
    // -0 and +0 compare equal as floats, not as bits.
    EXPECT_DEATH(vellaac::primitives::run_beside_portable(
                     "sign", spans, 1, [&] { value = -0.0f; }, [&] { value = 0.0f; }),
                 "VELLAAC_CHECK_KERNELS: the chosen sign kernel differs from the portable one");
#endif
}
