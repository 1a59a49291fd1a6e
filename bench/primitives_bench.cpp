// Speed of the signal-processing primitives on the sizes the decoder uses,
// each fast variant beside its plain counterpart: the inverse MDCT (vector
// and portable), Huffman decoding (whole blocks against codeword by
// codeword, multi-stage tables against a one-bit tree) and the float to
// 16-bit conversion (vector body against a scalar loop).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "decoder/huffman_codebooks.h"
#include "primitives/convert.h"
#include "primitives/huffman.h"
#include "primitives/mdct.h"
#include "primitives/mdct_internal.h"
#include "primitives/memory.h"
#include "primitives/vector.h"
#include "tests/code_writer.h"

using namespace vellaac;

namespace {

// ---------------------------------------------------------------------------
// Inverse MDCT

void mdct_inv(benchmark::State& bench, bool portable) {
    // The range argument counts output samples: the transform reads len / 2 coefficients and
    // writes len values, so Arg(2048) feeds it 1024 coefficients and Arg(256) feeds it 128.
    const int len = static_cast<int>(bench.range(0));
    IppsMDCTInvSpec_32f* transform = nullptr;
    if (ippsMDCTInvInitAlloc_32f(&transform, len) != ippStsNoErr) {
        bench.SkipWithError("transform set-up failed");
        return;
    }
    // The work buffer's size is asked of the finished transform, so this has to follow the set-up;
    // both variants below share the one buffer.
    int work_size = 0;
    ippsMDCTInvGetBufSize_32f(transform, &work_size);
    Ipp8u* work = ippsMalloc_8u(work_size);
    // Sizes are in bytes, 4 to a float: for len 2048 the source takes 4096 bytes and the
    // destination 8192.
    auto* src = reinterpret_cast<Ipp32f*>(ippsMalloc_8u(len / 2 * 4));
    auto* dst = reinterpret_cast<Ipp32f*>(ippsMalloc_8u(len * 4));
    // A fixed seed gives the vector and the portable run the same coefficients, so their times
    // differ by the code and not by the data.
    std::mt19937 random(1);
    std::uniform_real_distribution<float> value(-1000.0f, 1000.0f);
    for (int k = 0; k < len / 2; ++k) src[k] = value(random);
    for (auto _ : bench) {
        if (portable) {
            vellaac::primitives::mdct_inv_portable(src, dst, transform, work);
        } else {
            ippsMDCTInv_32f(src, dst, transform, work);
        }
        benchmark::DoNotOptimize(dst);
        // Together with the line above, this makes the compiler treat the output as read, so it
        // can't drop the transform or hoist it out of the loop.
        benchmark::ClobberMemory();
    }
    bench.SetItemsProcessed(bench.iterations() * len);
    ippsFree(dst);
    ippsFree(src);
    ippsFree(work);
    ippsMDCTInvFree_32f(transform);
}

void BM_MdctInv(benchmark::State& bench) {
    mdct_inv(bench, false);
}
void BM_MdctInvPortable(benchmark::State& bench) {
    mdct_inv(bench, true);
}
BENCHMARK(BM_MdctInv)->Arg(2048)->Arg(256);
BENCHMARK(BM_MdctInvPortable)->Arg(2048)->Arg(256);

// ---------------------------------------------------------------------------
// Huffman decoding

// The bytes of w, padded with the look-ahead the decoders are allowed.
std::vector<uint8_t> padded(const BitWriter& w) {
    std::vector<uint8_t> b = w.bytes();
    // Rounds up to whole 32-bit words, which is how the decoders read, then adds two zero words: 5
    // bytes become 8, then 16.
    b.resize((b.size() + 3) / 4 * 4 + 8, 0);
    return b;
}

// Turns a code description into a decoding table in two passes: the first works in a 64 KiB
// scratch area just to learn the table's size in bytes, the second builds into a vector of that
// size.
std::vector<Ipp32s> build(const Ipp32s* code_table) {
    std::vector<Ipp8u> scratch(65536);
    int size = 0;
    ippsGetSizeHDT_32s(code_table, scratch.data(), 65536, &size);
    // The size is in bytes and the vector holds 4-byte words; the extra element covers a
    // remainder, so 10 bytes get 3 words.
    std::vector<Ipp32s> table(static_cast<size_t>(size) / 4 + 1);
    ippsBuildHDT_32s(code_table, table.data(), size);
    return table;
}

// The same code with one bit per lookup stage: a plain binary tree walk.
std::vector<Ipp32s> build_tree(const Ipp32s* code_table) {
    // The description's first entry serves as the number of one-bit stages. The temporary that
    // with_stages returns lives until the end of this full expression, so the pointer into it
    // stays valid throughout build.
    return build(with_stages(code_table, std::vector<Ipp32s>(code_table[0], 1)).data());
}

// A window's section of 1024 coefficients in a pair codebook: mostly small
// magnitudes, as in music, with signs and (book 11) escapes.
struct PairStream {
    int book;
    int pairs = 512;
    // Empty until the stream is made, which is how pairs() tells whether it still has to build it.
    std::vector<uint8_t> bytes;
    std::vector<Ipp32s> table;
    std::vector<Ipp32s> tree;
};

PairStream make_pair_stream(int book) {
    PairStream s;
    s.book = book;
    const Ipp32s* code_table = kHuffmanCodeTables[book];
    // Largest magnitude a value may take in the book; the modulo below keeps draws inside it. Book
    // 11 goes up to 39 instead, where 16 and above need an escape.
    const int largest = book <= 8 ? 7 : book <= 10 ? 12 : 16;
    std::mt19937 random(book);
    std::geometric_distribution<int> magnitude(book == 11 ? 0.25 : 0.5);
    BitWriter w;
    for (int i = 0; i < s.pairs; ++i) {
        int m[2];
        for (int& v : m) v = magnitude(random) % (book == 11 ? 40 : largest + 1);
        int coded[2];
        for (int j = 0; j < 2; ++j) coded[j] = book == 11 && m[j] >= 16 ? 16 : m[j];
        // The table's values pack a pair differently by book: for (3, 5) book 11 has the first
        // value in the low byte, 1283, while the others have it in the high byte, 773. plain_pairs
        // undoes the same packing.
        const Ipp32s value = book == 11 ? coded[0] | coded[1] << 8 : coded[0] << 8 | coded[1];
        const HuffmanCode c = find_code(book, value);
        w.put(c.code, c.length);
        // Sign bits follow the codeword in pair order, and a zero has none; a reader must skip it
        // likewise or lose its place in the stream.
        for (int v : m) {
            if (v != 0) w.put(random() & 1, 1);
        }
        // Escapes come after both signs. Each is a run of ones, a zero, then the value less its
        // leading power of two in ones + 4 bits. For 37, ones is 1, so it writes 1, 0 and then 5
        // in 5 bits; for 16 to 31 the run is empty and 4 bits follow.
        for (int v : m) {
            if (book != 11 || v < 16) continue;
            int ones = 0;
            while ((v >> (ones + 5)) != 0) ++ones;
            w.put((1u << ones) - 1, ones);
            w.put(0, 1);
            w.put(static_cast<uint32_t>(v - (1 << (ones + 4))), ones + 4);
        }
    }
    s.bytes = padded(w);
    s.table = build(code_table);
    s.tree = build_tree(code_table);
    return s;
}

// Builds a book's stream on first use and keeps it, so the benchmarks of one book decode identical
// bits. Callers fetch it ahead of their timed loop; book must be below 12, the array's size.
const PairStream& pairs(int book) {
    static PairStream streams[12];
    if (streams[book].bytes.empty()) streams[book] = make_pair_stream(book);
    return streams[book];
}

// One primitive call per window section.
void BM_HuffmanBlock(benchmark::State& bench) {
    const PairStream& s = pairs(static_cast<int>(bench.range(0)));
    std::vector<Ipp16s> out(2 * s.pairs);
    for (auto _ : bench) {
        const Ipp32u* word = reinterpret_cast<const Ipp32u*>(s.bytes.data());
        // All 32 bits of the first word are still unread. Both position variables are reset in
        // each iteration, so the same section is decoded again from its start.
        int bits_left = 32;
        if (s.book == 11) {
            ippsDecodeVLC_AACESCBlock_32s(&word, &bits_left, s.table.data(), s.pairs, out.data());
        } else {
            ippsDecodeVLC_Block_32s(&word, &bits_left, s.table.data(), s.pairs, out.data());
        }
        benchmark::DoNotOptimize(out.data());
    }
    bench.SetItemsProcessed(bench.iterations() * 2 * s.pairs);
}

// The plain way: each codeword through ippsDecodeVLC_32s, then its sign bits
// and escapes bit by bit; `tree` selects the one-bit-per-stage table.
void plain_pairs(benchmark::State& bench, bool tree) {
    const PairStream& s = pairs(static_cast<int>(bench.range(0)));
    const Ipp32s* table = tree ? s.tree.data() : s.table.data();
    std::vector<Ipp16s> out(2 * s.pairs);
    for (auto _ : bench) {
        const Ipp32u* word = reinterpret_cast<const Ipp32u*>(s.bytes.data());
        int bits_left = 32;
        for (int i = 0; i < s.pairs; ++i) {
            Ipp32s v = 0;
            ippsDecodeVLC_32s(&word, &bits_left, table, &v);
            int m[2] = {s.book == 11 ? v & 0xff : (v >> 8) & 0xff,
                        s.book == 11 ? (v >> 8) & 0xff : v & 0xff};
            // The signs are kept aside because the stream has both of them before any escape, and
            // a magnitude isn't final until its escape is read.
            bool negative[2] = {false, false};
            for (int j = 0; j < 2; ++j) {
                if (m[j] != 0) negative[j] = take_bits(word, bits_left, 1) != 0;
            }
            for (int j = 0; j < 2; ++j) {
                if (s.book != 11 || m[j] != 16) continue;
                int ones = 0;
                while (take_bits(word, bits_left, 1)) ++ones;
                // Puts back the power of two that the writer took off: one 1 and then 5 in 5 bits
                // give 32 + 5 = 37.
                m[j] = (1 << (ones + 4)) + static_cast<int>(take_bits(word, bits_left, ones + 4));
            }
            out[2 * i] = static_cast<Ipp16s>(negative[0] ? -m[0] : m[0]);
            out[2 * i + 1] = static_cast<Ipp16s>(negative[1] ? -m[1] : m[1]);
        }
        benchmark::DoNotOptimize(out.data());
    }
    bench.SetItemsProcessed(bench.iterations() * 2 * s.pairs);
}

void BM_HuffmanCodewordByCodeword(benchmark::State& bench) {
    plain_pairs(bench, false);
}
void BM_HuffmanCodewordByCodewordTree(benchmark::State& bench) {
    plain_pairs(bench, true);
}
BENCHMARK(BM_HuffmanBlock)->Arg(7)->Arg(9)->Arg(11);
BENCHMARK(BM_HuffmanCodewordByCodeword)->Arg(7)->Arg(9)->Arg(11);
BENCHMARK(BM_HuffmanCodewordByCodewordTree)->Arg(7)->Arg(9)->Arg(11);

// Scale factor codewords, as a channel's 49 bands read them.
void scale_factors(benchmark::State& bench, bool tree) {
    // Built once, on the first call, and shared by both table variants, so they read the same 49
    // codewords and set-up stays out of the timing.
    static const auto kSetup = [] {
        struct Data {
            std::vector<uint8_t> bytes;
            std::vector<Ipp32s> table, tree;
        } d;
        std::mt19937 random(3);
        std::normal_distribution<double> delta(0.0, 3.0);
        BitWriter w;
        for (int i = 0; i < 49; ++i) {
            // Values cluster around 60, the middle of the codebook's 0 to 120, so short codewords
            // are frequent: a draw of -2.6 rounds to -3 and gives 57. The clamp keeps a rare far
            // draw inside the book.
            const int v = std::clamp(60 + static_cast<int>(std::lround(delta(random))), 0, 120);
            const HuffmanCode c = find_code(0, v);
            w.put(c.code, c.length);
        }
        d.bytes = padded(w);
        d.table = build(kHuffmanCodeTables[0]);
        d.tree = build_tree(kHuffmanCodeTables[0]);
        return d;
    }();
    const Ipp32s* table = tree ? kSetup.tree.data() : kSetup.table.data();
    for (auto _ : bench) {
        const Ipp32u* word = reinterpret_cast<const Ipp32u*>(kSetup.bytes.data());
        int bits_left = 32;
        // Summing uses every decoded value, so no lookup can be optimised away.
        Ipp32s sum = 0;
        for (int i = 0; i < 49; ++i) {
            Ipp32s v;
            ippsDecodeVLC_32s(&word, &bits_left, table, &v);
            sum += v;
        }
        benchmark::DoNotOptimize(sum);
    }
    bench.SetItemsProcessed(bench.iterations() * 49);
}

void BM_HuffmanScaleFactors(benchmark::State& bench) {
    scale_factors(bench, false);
}
void BM_HuffmanScaleFactorsTree(benchmark::State& bench) {
    scale_factors(bench, true);
}
BENCHMARK(BM_HuffmanScaleFactors);
BENCHMARK(BM_HuffmanScaleFactorsTree);

// ---------------------------------------------------------------------------
// Float to 16-bit conversion

struct JoinData {
    std::vector<float> left, right;
    std::vector<Ipp16s> out;
    JoinData() : left(1024), right(1024), out(2048) {
        std::mt19937 random(4);
        // The range goes past 16 bits on purpose: roughly 18% of the samples lie outside it and
        // exercise the clipping.
        std::uniform_real_distribution<float> value(-40000.0f, 40000.0f);
        for (int i = 0; i < 1024; ++i) left[i] = value(random), right[i] = value(random);
    }
};

void BM_Join(benchmark::State& bench) {
    JoinData d;
    const int channels = static_cast<int>(bench.range(0));
    // With one channel only the left source is read; with two the output is interleaved, left
    // first.
    const float* src[2] = {d.left.data(), d.right.data()};
    for (auto _ : bench) {
        ippsJoin_32f16s_D2L(src, channels, 1024, d.out.data());
        benchmark::DoNotOptimize(d.out.data());
    }
    bench.SetItemsProcessed(bench.iterations() * 1024 * channels);
}

// The plain conversion: one sample at a time, rounded by the library.
void BM_JoinScalar(benchmark::State& bench) {
    JoinData d;
    const int channels = static_cast<int>(bench.range(0));
    const float* src[2] = {d.left.data(), d.right.data()};
    for (auto _ : bench) {
        for (int i = 0; i < 1024; ++i) {
            for (int c = 0; c < channels; ++c) {
                const float v = src[c][i];
                // The limits are tested before the cast, since converting an out-of-range float to
                // a 16-bit integer is undefined. In the default rounding mode nearbyint takes ties
                // to even, so 2.5 becomes 2.
                d.out[i * channels + c] = v >= 32767.0f    ? 32767
                                          : v <= -32768.0f ? -32768
                                                           : static_cast<Ipp16s>(std::nearbyint(v));
            }
        }
        benchmark::DoNotOptimize(d.out.data());
    }
    bench.SetItemsProcessed(bench.iterations() * 1024 * channels);
}

BENCHMARK(BM_Join)->Arg(1)->Arg(2);
BENCHMARK(BM_JoinScalar)->Arg(1)->Arg(2);

// ---------------------------------------------------------------------------
// Inverse quantisation helpers on one channel

void BM_Pow43(benchmark::State& bench) {
    std::vector<Ipp16s> q(1024);
    std::mt19937 random(5);
    std::geometric_distribution<int> magnitude(0.3);
    // Mostly small values of either sign, averaging a little over 2 in magnitude, with zeros
    // common.
    for (Ipp16s& v : q) v = static_cast<Ipp16s>((random() & 1 ? 1 : -1) * magnitude(random));
    std::vector<Ipp32f> out(1024);
    for (auto _ : bench) {
        ippsPow43_16s32f(q.data(), out.data(), 1024);
        benchmark::DoNotOptimize(out.data());
    }
    bench.SetItemsProcessed(bench.iterations() * 1024);
}
BENCHMARK(BM_Pow43);

}  // namespace

// Stands outside the unnamed namespace because it defines the program's main, which runs the
// benchmarks registered above.
BENCHMARK_MAIN();
