// The fused stages against the plain sequence of primitives they replace,
// bit for bit: inverse quantisation (4/3 power of every line, then the band
// gains, then the short-window deinterleave) and the filterbank (transform,
// window multiplies, overlap-add, copy of the whole block), on random and
// edge inputs, for every window sequence and shape and band limits from 0
// to the rate's band count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "decoder/aac_decoder.h"
#include "primitives/mdct.h"
#include "primitives/vector.h"
#include "synthesis/filterbank.h"
#include "synthesis/inverse_quantization.h"
#include "tests/decoder_fixture.h"

using namespace vellaac;

namespace {

// --- the plain sequences -----------------------------------------------------

void plain_inverse_quantize(const ChannelStream* channel, const RateTables& rate, float* spectrum) {
    const int32_t max_sfb = channel->ics.max_sfb;
    float gain[kMaxBands];
    // A long window has its lines already in order, so the power goes straight into spectrum and
    // the gains are applied there in place.
    if (channel->long_window) {
        ippsPow43_16s32f(channel->quant, spectrum, 1024);
        // With no coded bands the gain array stays unset and the lines keep their bare 4/3 power.
        // The short path has the same guard for each group.
        if (max_sfb > 0) {
            ippsCalcSF_16s32f(channel->sf[0], 100, gain, max_sfb);
            ippsApplySF_32f_I(spectrum, gain, rate.swb_offset_long, max_sfb);
        }
        return;
    }
    // The deinterleave below moves lines to other places in the block, so it needs a source apart
    // from spectrum.
    float scratch[1024];
    ippsPow43_16s32f(channel->quant, scratch, 1024);
    const int32_t* swb = rate.swb_offset_short;
    // Holds max_sfb + 1 band edges, so max_sfb may be at most 16 here.
    int32_t offsets[17];
    int w0 = 0;
    for (int g = 0; g < channel->num_window_groups; ++g) {
        const int32_t windows = channel->window_group_length[g];
        if (max_sfb > 0) {
            for (int b = 0; b <= max_sfb; ++b) offsets[b] = windows * swb[b];
            ippsCalcSF_16s32f(channel->sf[g], 100, gain, max_sfb);
            ippsApplySF_32f_I(scratch + 128 * w0, gain, offsets, max_sfb);
        }
        w0 += windows;
    }
    // Read strictly forward, without an index. This works only because the band widths of a short
    // window add up to 128, which leaves source at the next group's first line.
    const float* source = scratch;
    w0 = 0;
    for (int g = 0; g < channel->num_window_groups; ++g) {
        const int32_t windows = channel->window_group_length[g];
        // Runs over all bands of the rate, not just max_sfb, so that lines above the coded bands,
        // which got no gain, still reach their place.
        for (int b = 0; b < rate.num_swb_short; ++b) {
            const int32_t width = swb[b + 1] - swb[b];
            for (int j = 0; j < windows; ++j) {
                ippsCopy_32f(source, spectrum + 128 * (w0 + j) + swb[b], width);
                source += width;
            }
        }
        w0 += windows;
    }
}

// Shape 0 picks the sine window, any other value the KBD one. The table holds both halves: the
// rising half at 0, the falling half from 1024.
const float* long_window(const FilterbankTables& t, int32_t shape) {
    return shape ? t.kbd_long_window : t.sine_long_window;
}

// As for the long window, with the falling half from 128.
const float* short_window(const FilterbankTables& t, int32_t shape) {
    return shape ? t.kbd_short_window : t.sine_short_window;
}

// One channel's block through the primitives one after another: the
// transform into y (2048 floats), the window multiplies, the overlap-add of
// prev_buffer's second half, and the copy of the whole block into
// prev_buffer.
void plain_filterbank(const FilterbankTables& t, const ChannelStream& ch,
                      int32_t* prev_window_shape, const float* x, float* y, float* prev_buffer) {
    // The rising half of a block takes the shape of the block before it, the falling half its own,
    // so that the overlapping halves match.
    const int32_t shape = ch.ics.window_shape;
    const int32_t prev = *prev_window_shape;
    if (ch.long_window) {
        ippsMDCTInv_32f(x, y, t.mdct_long, t.mdct_work);
        switch (ch.ics.window_sequence) {
            case LONG_START_SEQUENCE:
                // After the long rise, samples 1024 to 1471 stay as transformed, 1472 to 1599 fall
                // with the short window, and 1600 to 2047 become zero.
                ippsMul_32f_I(long_window(t, prev), y, 1024);
                ippsMul_32f_I(short_window(t, shape) + 128, y + 1472, 128);
                // Multiplying by 0 leaves -0 where the sample was negative. The comparison is by
                // bits, so clearing to +0 instead would give another expected result.
                ippsMulC_32f_I(0.0f, y + 1600, 448);
                break;
            case LONG_STOP_SEQUENCE:
                // The mirror of the start sequence: 448 samples of zero, a short rise from 448 to
                // 575, samples 576 to 1023 as transformed, then the long fall.
                ippsMulC_32f_I(0.0f, y, 448);
                ippsMul_32f_I(short_window(t, prev), y + 448, 128);
                ippsMul_32f_I(long_window(t, shape) + 1024, y + 1024, 1024);
                break;
            default:
                ippsMul_32f_I(long_window(t, prev), y, 1024);
                ippsMul_32f_I(long_window(t, shape) + 1024, y + 1024, 1024);
                break;
        }
    } else {
        const float* window = short_window(t, shape);
        float block[256];
        // Short window w covers 256 samples from 448 + 128 * w, so the last one ends at 1599.
        // Samples below 448 and from 1600 on keep the +0 written here.
        ippsZero_32f(y, 2048);
        ippsMDCTInv_32f(x, block, t.mdct_short, t.mdct_work);
        // Only the first of the eight windows meets the previous block, so only its rising half
        // uses the previous shape.
        ippsMul_32f_I(short_window(t, prev), block, 128);
        ippsMul_32f_I(window + 128, block + 128, 128);
        // Copied rather than added, since adding to the cleared y would turn a -0 into +0.
        ippsCopy_32f(block, y + 448, 256);
        for (int w = 1; w < 8; ++w) {
            ippsMDCTInv_32f(x + 128 * w, block, t.mdct_short, t.mdct_work);
            ippsMul_32f_I(window, block, 256);
            ippsAdd_32f_I(block, y + 448 + 128 * w, 256);
        }
    }
    *prev_window_shape = shape;
    // The add must come before the copy, which overwrites the second half of prev_buffer that is
    // read here. Afterwards y holds the finished samples in its first half and the next overlap in
    // its second.
    ippsAdd_32f_I(prev_buffer + 1024, y, 1024);
    ippsCopy_32f(y, prev_buffer, 2048);
}

// --- helpers -----------------------------------------------------------------

size_t first_difference(const float* a, const float* b, size_t n) {
    // Compares bytes, not values: +0 and -0 count as different, and two NaNs with the same bits as
    // equal, which == would judge the other way round.
    for (size_t i = 0; i < n; ++i) {
        if (std::memcmp(a + i, b + i, sizeof(float)) != 0) return i;
    }
    // No difference is reported as n, so callers expect the length itself.
    return n;
}

class StageVariants : public vellaac::test::DecoderStateTest {};

// --- inverse quantisation ------------------------------------------------------

struct QuantCase {
    const char* name;
    int rate;                 // sampling frequency index
    std::vector<int> groups;  // empty: one long window
    int max_sfb;              // -1: the rate's band count
    int values;           // 0 zeros, 1 small, 2 escapes at the extremes, 3 anything, 4 at most 7,
                          // 5 bounded by 0, 1, 7, 8, 15, 16 or 8191 in turns of 12 lines
    bool beyond_max_sfb;  // values above the last band, as pulses leave them
};

// GoogleTest finds this by argument type and shows the case's name in failures instead of the raw
// bytes of the struct.
void PrintTo(const QuantCase& c, std::ostream* os) {
    *os << c.name;
}

class InverseQuantisation : public StageVariants, public testing::WithParamInterface<QuantCase> {};

TEST_P(InverseQuantisation, EqualsPowerThenGainThenDeinterleave) {
    const QuantCase& c = GetParam();
    // Must come first, as the band counts and offsets read through rate() below belong to the
    // selected rate.
    ASSERT_TRUE(aac_decoder_select_rate(s(), c.rate));
    ChannelStream& ch = channel();
    vellaac::test::set_window_groups(rate(), &ch, c.groups);
    const bool long_window = c.groups.empty();
    const int bands = long_window ? rate().num_swb_long : rate().num_swb_short;
    ch.ics.max_sfb = c.max_sfb < 0 ? bands : c.max_sfb;
    const int32_t* swb = long_window ? rate().swb_offset_long : rate().swb_offset_short;

    // The seed depends on the case alone, so a failure repeats on the next run: rate 4, max_sfb 20
    // and values 1 give 421.
    std::mt19937 random(static_cast<uint32_t>(c.rate * 100 + ch.ics.max_sfb + c.values));
    std::uniform_int_distribution<int> small(-15, 15);
    std::uniform_int_distribution<int> any(-32768, 32767);
    std::uniform_int_distribution<int> codebook(0, 15);
    std::uniform_int_distribution<int> scale(0, 255);
    const int16_t extremes[] = {32767, -32768, 8191, -8191, 8192, -8192, 0, 1, -1};
    for (int k = 0; k < 1024; ++k) {
        // Kinds 2, 4 and 5 also pass through here and are overwritten below; only kind 3 keeps the
        // full-range draw.
        int v = c.values == 0 ? 0 : c.values == 1 ? small(random) : any(random);
        if (c.values == 2) v = extremes[k % 9];
        // Division truncates towards zero, so -15 to 15 becomes -7 to 7.
        if (c.values == 4) v = small(random) / 2;
        if (c.values == 5) {
            const int bounds[] = {0, 1, 7, 8, 15, 16, 8191};
            const int bound = bounds[k / 12 % 7];
            v = bound == 0 ? 0 : any(random) % (bound + 1);
        }
        ch.quant[k] = static_cast<int16_t>(v);
    }
    if (!c.beyond_max_sfb) {
        // What the parse leaves: nothing above the coded bands of each group.
        int w0 = 0;
        for (int g = 0; g < ch.num_window_groups; ++g) {
            const int top = ch.window_group_length[g] * swb[ch.ics.max_sfb];
            const int group = long_window ? 1024 : 128 * ch.window_group_length[g];
            for (int k = top; k < group; ++k) ch.quant[128 * w0 + k] = 0;
            w0 += ch.window_group_length[g];
        }
    }
    for (int g = 0; g < 8; ++g) {
        for (int b = 0; b < kMaxBands; ++b) {
            // The plain sequence reads only sf, so a codebook that altered the fused result would
            // show up as a difference.
            ch.sfb_cb[g][b] = codebook(random);
            // Gains from 0 through infinity, most of them ordinary.
            ch.sf[g][b] =
                static_cast<int16_t>(b % 7 == 6 ? scale(random) * 4 - 300 : scale(random));
        }
    }
    // Zero bands as the parse marks them.
    for (int b = 0; b < ch.ics.max_sfb; b += 3) {
        // The quantised lines of these bands are not cleared, so they still have to come out as
        // their power times the gain for 0.
        ch.sfb_cb[0][b] = ZERO_HCB;
        ch.sf[0][b] = 0;
    }

    // Every line written, and none beyond: a guard of 64 lines on each side.
    std::vector<float> fused(1024 + 128, 123.0f);
    // Filled with another value than fused, so that a line neither side writes fails the
    // comparison instead of matching.
    std::vector<float> plain(1024, -77.0f);
    inverse_quantize(ch, rate(), fused.data() + 64);
    plain_inverse_quantize(&ch, rate(), plain.data());
    const size_t at = first_difference(fused.data() + 64, plain.data(), 1024);
    ASSERT_EQ(at, 1024u) << "line " << at << ": " << fused[64 + at % 1024] << " vs "
                         << plain[at % 1024];
    for (int k = 0; k < 64; ++k) {
        ASSERT_EQ(fused[k], 123.0f);
        ASSERT_EQ(fused[64 + 1024 + k], 123.0f);
    }
}

// Sampling frequency indices as MPEG-4 numbers them.
constexpr int k44100 = 4, k96000 = 0, k8000 = 11;

// The groups of a short case must add up to 8 windows, or the plain sequence leaves part of its
// 1024 lines unwritten. An explicit max_sfb must not exceed the rate's band count for that window
// length.
const QuantCase kQuantCases[] = {
    {"long, max_sfb 0", k44100, {}, 0, 1, false},
    {"long, max_sfb 0, pulses above", k44100, {}, 0, 1, true},
    {"long, max_sfb 1", k44100, {}, 1, 1, false},
    {"long, max_sfb 20", k44100, {}, 20, 1, false},
    {"long, max_sfb 20, values above", k44100, {}, 20, 3, true},
    {"long, every band", k44100, {}, -1, 1, false},
    {"long, every band, escapes at the extremes", k44100, {}, -1, 2, false},
    {"long, every band, anything", k44100, {}, -1, 3, false},
    {"long, all zero", k44100, {}, -1, 0, false},
    {"long at 96 kHz, every band", k96000, {}, -1, 3, false},
    {"long at 8 kHz, every band", k8000, {}, -1, 1, false},
    {"short, one group of eight", k44100, {8}, -1, 1, false},
    {"short, eight groups", k44100, {1, 1, 1, 1, 1, 1, 1, 1}, -1, 3, false},
    {"short, 3 and 5, max_sfb 9", k44100, {3, 5}, 9, 1, false},
    {"short, 3 and 5, max_sfb 9, values above", k44100, {3, 5}, 9, 3, true},
    {"short, 2, 3, 3, max_sfb 0", k44100, {2, 3, 3}, 0, 1, false},
    {"short, 2, 3, 3, max_sfb 0, values above", k44100, {2, 3, 3}, 0, 1, true},
    {"short, escapes at the extremes", k44100, {4, 4}, -1, 2, false},
    {"short at 8 kHz, 1, 3, 4", k8000, {1, 3, 4}, -1, 1, false},
    {"short at 96 kHz, 5 and 3", k96000, {5, 3}, 7, 3, true},
    {"long, every band, at most 7", k44100, {}, -1, 4, false},
    {"long, every band, bounds in turn", k44100, {}, -1, 5, false},
    {"long at 8 kHz, max_sfb 30, bounds in turn, values above", k8000, {}, 30, 5, true},
    {"short, one group of eight, at most 7", k44100, {8}, -1, 4, false},
    {"short, 2, 1, 5, bounds in turn", k44100, {2, 1, 5}, -1, 5, false},
    {"short, 4 and 4, max_sfb 11, bounds in turn, values above", k44100, {4, 4}, 11, 5, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, InverseQuantisation, testing::ValuesIn(kQuantCases),
                         [](const testing::TestParamInfo<QuantCase>& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names and needs them unique, so two cases must differ in more than
                             // punctuation: "long, max_sfb 0" becomes long__max_sfb_0.
                             std::string name = info.param.name;
                             for (char& ch : name) {
                                 // The cast matters because isalnum is undefined for negative char
                                 // values other than EOF.
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             }
                             return name;
                         });

// --- filterbank ----------------------------------------------------------------

// Five blocks in a row per combination of sequence, shape and previous
// shape, on two channels, with random spectra and a random first overlap,
// the fourth block silent (all +0 on the first channel, one -0 among them on
// the second), the fifth random again but for short windows 0, 3 and 7,
// silent: the frame's samples are
// the plain block's first half, and the overlap its second half, to the bit.
TEST_F(StageVariants, FilterbankEqualsTransformWindowOverlapAndCopy) {
    std::mt19937 random(21);
    std::uniform_real_distribution<float> value(-3000.0f, 3000.0f);
    const FilterbankTables& t = s()->filterbank;
    for (int sequence = 0; sequence < 4; ++sequence) {
        for (int shape = 0; shape < 2; ++shape) {
            for (int prev = 0; prev < 2; ++prev) {
                // Each side carries its own state from block to block: shape and overlap for the
                // fused filterbank, plain_shape and prev_buffer for the plain one. A deviation in
                // the state would therefore also spread to later blocks.
                struct Channel {
                    ChannelStream ch{};
                    std::vector<float> x = std::vector<float>(1024);
                    int32_t shape = 0, plain_shape = 0;
                    std::vector<float> output = std::vector<float>(1024);
                    std::vector<float> overlap = std::vector<float>(1024);
                    std::vector<float> y = std::vector<float>(2048);
                    std::vector<float> prev_buffer = std::vector<float>(2048);
                };
                auto channels = std::make_unique<Channel[]>(2);
                for (int c = 0; c < 2; ++c) {
                    Channel& channel = channels[c];
                    for (int k = 0; k < 1024; ++k) channel.overlap[k] = value(random);
                    // Only the second half of prev_buffer is ever read as overlap, so the first
                    // half can stay zero.
                    std::copy(channel.overlap.begin(), channel.overlap.end(),
                              channel.prev_buffer.begin() + 1024);
                    channel.shape = channel.plain_shape = prev;
                }
                // -0 in the overlap: 0 + -0 must stay +0 where a block is cleared.
                channels[0].overlap[0] = channels[0].prev_buffer[1024] = -0.0f;
                for (int block = 0; block < 5; ++block) {
                    for (int c = 0; c < 2; ++c) {
                        Channel& channel = channels[c];
                        // The first channel steps through the sequences by one per block, the
                        // second by two: from sequence 1 they run 1, 2, 3, 0, 1 and 1, 3, 1, 3, 1.
                        const int seq = (sequence + block * (c + 1)) % 4;
                        channel.ch.ics.window_sequence = seq;
                        channel.ch.long_window = seq != EIGHT_SHORT_SEQUENCE;
                        // The shape flips with each block, so from the second block on the
                        // previous and current shapes differ. Equal shapes are met in the first
                        // block, where prev is set by the loop.
                        channel.ch.ics.window_shape = block % 2 ? 1 - shape : shape;
                        for (int k = 0; k < 1024; ++k) {
                            channel.x[k] = block == 3 || k % 97 == 0 ? 0.0f : value(random);
                        }
                        // -0 compares equal to 0 but has other bits, so this block is silent by
                        // value and not by bit pattern.
                        if (block == 3 && c == 1) channel.x[5] = -0.0f;
                        if (block == 4 && seq == EIGHT_SHORT_SEQUENCE) {
                            // The first, a middle and the last window; the first is also the one
                            // with its own rising half.
                            for (int w : {0, 3, 7}) {
                                std::fill_n(channel.x.begin() + 128 * w, 128, 0.0f);
                            }
                        }
                        // Has to leave x unchanged, because the plain sequence reads the same
                        // spectrum next.
                        filterbank(t, channel.ch, &channel.shape, channel.x.data(),
                                   channel.output.data(), channel.overlap.data());
                        plain_filterbank(t, channel.ch, &channel.plain_shape, channel.x.data(),
                                         channel.y.data(), channel.prev_buffer.data());
                        // Formatted rather than concatenated: GCC 12 for 32-bit
                        // Windows warns falsely (-Wrestrict) on the operator+ chain.
                        char where[96];
                        std::snprintf(where, sizeof where,
                                      "sequence %d shape %d prev %d block %d channel %d", sequence,
                                      shape, prev, block, c);
                        ASSERT_EQ(first_difference(channel.output.data(), channel.y.data(), 1024),
                                  1024u)
                            << where;
                        // The second half of y is what plain_filterbank has just saved in
                        // prev_buffer for the next block.
                        ASSERT_EQ(
                            first_difference(channel.overlap.data(), channel.y.data() + 1024, 1024),
                            1024u)
                            << where;
                        ASSERT_EQ(channel.shape, channel.plain_shape);
                    }
                }
            }
        }
    }
}

}  // namespace
