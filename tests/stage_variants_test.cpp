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
#include "decoder/synthesis_entries.h"
#include "primitives/mdct.h"
#include "primitives/vector.h"
#include "synthesis/filterbank.h"
#include "synthesis/inverse_quantization.h"
#include "tests/decoder_fixture.h"

using namespace vellaac;

namespace {

// --- the plain sequences -----------------------------------------------------

void plain_inverse_quantize(AacDecoderState* state, const ChannelStream* channel) {
    float* spectrum = state->spectrum[state->channel_count];
    const int32_t max_sfb = channel->ics.max_sfb;
    float gain[kMaxBands];
    if (channel->long_window) {
        ippsPow43_16s32f(channel->quant, spectrum, 1024);
        if (max_sfb > 0) {
            ippsCalcSF_16s32f(channel->sf[0], 100, gain, max_sfb);
            ippsApplySF_32f_I(spectrum, gain, state->swb_offset_long, max_sfb);
        }
        return;
    }
    float scratch[1024];
    ippsPow43_16s32f(channel->quant, scratch, 1024);
    const int32_t* swb = state->swb_offset_short;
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
    const float* source = scratch;
    w0 = 0;
    for (int g = 0; g < channel->num_window_groups; ++g) {
        const int32_t windows = channel->window_group_length[g];
        for (int b = 0; b < state->num_swb_short; ++b) {
            const int32_t width = swb[b + 1] - swb[b];
            for (int j = 0; j < windows; ++j) {
                ippsCopy_32f(source, spectrum + 128 * (w0 + j) + swb[b], width);
                source += width;
            }
        }
        w0 += windows;
    }
}

const float* long_window(const AacDecoderState* s, int32_t shape) {
    return shape ? s->kbd_long_window : s->sine_long_window;
}

const float* short_window(const AacDecoderState* s, int32_t shape) {
    return shape ? s->kbd_short_window : s->sine_short_window;
}

void plain_filterbank(AacDecoderState* s) {
    for (int c = 0; c < s->channel_count; ++c) {
        float* y = s->time_buffer[c];
        // The frame's channels are the pair's.
        const ChannelStream& ch = s->cpe[c];
        const int32_t shape = ch.ics.window_shape;
        const int32_t prev = s->ch_prev_window_shape[c];
        if (ch.long_window) {
            ippsMDCTInv_32f(s->spectrum[c], y, s->mdct_long, s->mdct_work);
            switch (ch.ics.window_sequence) {
                case LONG_START_SEQUENCE:
                    ippsMul_32f_I(long_window(s, prev), y, 1024);
                    ippsMul_32f_I(short_window(s, shape) + 128, y + 1472, 128);
                    ippsMulC_32f_I(0.0f, y + 1600, 448);
                    break;
                case LONG_STOP_SEQUENCE:
                    ippsMulC_32f_I(0.0f, y, 448);
                    ippsMul_32f_I(short_window(s, prev), y + 448, 128);
                    ippsMul_32f_I(long_window(s, shape) + 1024, y + 1024, 1024);
                    break;
                default:
                    ippsMul_32f_I(long_window(s, prev), y, 1024);
                    ippsMul_32f_I(long_window(s, shape) + 1024, y + 1024, 1024);
                    break;
            }
        } else {
            const float* window = short_window(s, shape);
            const float* x = s->spectrum[c];
            float t[256];
            ippsZero_32f(y, 2048);
            ippsMDCTInv_32f(x, t, s->mdct_short, s->mdct_work);
            ippsMul_32f_I(short_window(s, prev), t, 128);
            ippsMul_32f_I(window + 128, t + 128, 128);
            ippsCopy_32f(t, y + 448, 256);
            for (int w = 1; w < 8; ++w) {
                ippsMDCTInv_32f(x + 128 * w, t, s->mdct_short, s->mdct_work);
                ippsMul_32f_I(window, t, 256);
                ippsAdd_32f_I(t, y + 448 + 128 * w, 256);
            }
        }
        s->ch_prev_window_shape[c] = shape;
        ippsAdd_32f_I(s->prev_buffer[c] + 1024, y, 1024);
        ippsCopy_32f(y, s->prev_buffer[c], 2048);
    }
}

// --- helpers -----------------------------------------------------------------

bool same_bits(const float* a, const float* b, size_t n) {
    return std::memcmp(a, b, n * sizeof(float)) == 0;
}

size_t first_difference(const float* a, const float* b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (std::memcmp(a + i, b + i, sizeof(float)) != 0) return i;
    }
    return n;
}

class StageVariants : public vellaac::test::DecoderStateTest {
  protected:
    // A second state sharing this one's tables and transforms, for the plain
    // sequence; never freed itself.
    std::unique_ptr<AacDecoderState> copy() { return std::make_unique<AacDecoderState>(*s()); }
};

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

void PrintTo(const QuantCase& c, std::ostream* os) {
    *os << c.name;
}

class InverseQuantisation : public StageVariants, public testing::WithParamInterface<QuantCase> {};

TEST_P(InverseQuantisation, EqualsPowerThenGainThenDeinterleave) {
    const QuantCase& c = GetParam();
    ASSERT_TRUE(aac_decoder_select_rate(s(), c.rate));
    ChannelStream& ch = s()->sce;
    vellaac::test::set_window_groups(s(), &ch, c.groups);
    const bool long_window = c.groups.empty();
    const int bands = long_window ? s()->num_swb_long : s()->num_swb_short;
    ch.ics.max_sfb = c.max_sfb < 0 ? bands : c.max_sfb;
    const int32_t* swb = long_window ? s()->swb_offset_long : s()->swb_offset_short;

    std::mt19937 random(static_cast<uint32_t>(c.rate * 100 + ch.ics.max_sfb + c.values));
    std::uniform_int_distribution<int> small(-15, 15);
    std::uniform_int_distribution<int> any(-32768, 32767);
    std::uniform_int_distribution<int> codebook(0, 15);
    std::uniform_int_distribution<int> scale(0, 255);
    const int16_t extremes[] = {32767, -32768, 8191, -8191, 8192, -8192, 0, 1, -1};
    for (int k = 0; k < 1024; ++k) {
        int v = c.values == 0 ? 0 : c.values == 1 ? small(random) : any(random);
        if (c.values == 2) v = extremes[k % 9];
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
            ch.sfb_cb[g][b] = codebook(random);
            // Gains from 0 through infinity, most of them ordinary.
            ch.sf[g][b] =
                static_cast<int16_t>(b % 7 == 6 ? scale(random) * 4 - 300 : scale(random));
        }
    }
    // Zero bands as the parse marks them.
    for (int b = 0; b < ch.ics.max_sfb; b += 3) {
        ch.sfb_cb[0][b] = ZERO_HCB;
        ch.sf[0][b] = 0;
    }

    for (int row : {0, 1}) {
        auto plain = copy();
        s()->channel_count = row;
        plain->channel_count = row;
        std::fill(std::begin(s()->spectrum[row]), std::end(s()->spectrum[row]), 123.0f);
        std::fill(std::begin(plain->spectrum[row]), std::end(plain->spectrum[row]), -77.0f);
        inverse_quantize(s(), &ch);
        plain_inverse_quantize(plain.get(), &ch);
        const size_t at = first_difference(s()->spectrum[row], plain->spectrum[row], 1024);
        ASSERT_EQ(at, 1024u) << "row " << row << " line " << at << ": "
                             << s()->spectrum[row][at % 1024] << " vs "
                             << plain->spectrum[row][at % 1024];
        ASSERT_TRUE(same_bits(s()->spectrum[1 - row], plain->spectrum[1 - row], 1024));
    }
}

constexpr int k44100 = 4, k96000 = 0, k8000 = 11;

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
                             std::string name = info.param.name;
                             for (char& ch : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             }
                             return name;
                         });

// --- filterbank ----------------------------------------------------------------

// Three blocks in a row per combination of sequence, shape and previous
// shape, on both channels, with random spectra and a random first overlap.
TEST_F(StageVariants, FilterbankEqualsTransformWindowOverlapAndCopy) {
    std::mt19937 random(21);
    std::uniform_real_distribution<float> value(-3000.0f, 3000.0f);
    for (int sequence = 0; sequence < 4; ++sequence) {
        for (int shape = 0; shape < 2; ++shape) {
            for (int prev = 0; prev < 2; ++prev) {
                s()->channel_count = 2;
                for (int c = 0; c < 2; ++c) {
                    for (float& x : s()->prev_buffer[c]) x = value(random);
                    s()->ch_prev_window_shape[c] = prev;
                }
                // -0 in the overlap: 0 + -0 must stay +0 where a block is cleared.
                s()->prev_buffer[0][1024] = -0.0f;
                auto plain = copy();
                for (int block = 0; block < 3; ++block) {
                    for (int c = 0; c < 2; ++c) {
                        const int seq = (sequence + block * (c + 1)) % 4;
                        for (auto* st : {s(), plain.get()}) {
                            ChannelStream& ch = st->cpe[c];
                            ch.ics.window_sequence = seq;
                            ch.long_window = seq != EIGHT_SHORT_SEQUENCE;
                            ch.ics.window_shape = block % 2 ? 1 - shape : shape;
                            st->cpe_present = 1;
                        }
                        for (int k = 0; k < 1024; ++k) {
                            const float x = k % 97 == 0 ? 0.0f : value(random);
                            s()->spectrum[c][k] = x;
                            plain->spectrum[c][k] = x;
                        }
                    }
                    filterbank(s());
                    plain_filterbank(plain.get());
                    for (int c = 0; c < 2; ++c) {
                        // Formatted rather than concatenated: GCC 12 for 32-bit
                        // Windows warns falsely (-Wrestrict) on the operator+ chain.
                        char where[96];
                        std::snprintf(where, sizeof where,
                                      "sequence %d shape %d prev %d block %d channel %d", sequence,
                                      shape, prev, block, c);
                        ASSERT_EQ(
                            first_difference(s()->time_buffer[c], plain->time_buffer[c], 2048),
                            2048u)
                            << where;
                        ASSERT_EQ(
                            first_difference(s()->prev_buffer[c], plain->prev_buffer[c], 2048),
                            2048u)
                            << where;
                        ASSERT_EQ(s()->ch_prev_window_shape[c], plain->ch_prev_window_shape[c]);
                    }
                }
            }
        }
    }
}

}  // namespace
