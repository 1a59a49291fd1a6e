// The downmix stage: the gains of each kind of mix against the formulas
// (ITU-R BS.775 for 5.1, the matrix mixdown of ISO/IEC 14496-3 4.5.1.2.2,
// the mean for mono, whole channels up), that no mix can clip, and that the
// float and the 16-bit mixes apply the same gains.
#include "synthesis/downmix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "tests/stream_fixture.h"

using namespace vellaac;

namespace {

constexpr float kH = 0.70710678f;  // -3 dB
// 1 / (1 + 2 * 0.7071): BS.775's front, centre and surround gains of one side
// summed, the scale that keeps them from clipping.
constexpr float kBs775 = 1.0f / (1.0f + 2 * kH);

using Rows = std::vector<std::vector<float>>;

// gains has one row for each output channel and one column for each input channel, so gains[o][i]
// is what input i adds to output o. A SpeakerLayout here is a channel count and a speaker mask;
// channels follow the mask's bits from the lowest up, so in 0x3F column 2 is the centre and column
// 3 the LFE.
struct Case {
    const char* name;
    SpeakerLayout from;
    SpeakerLayout to;
    int32_t matrix_mixdown_idx;  // -1: no program config
    bool pseudo_surround;
    Rows gains;
};

// gtest finds this by argument type and prints the case's description in a failure instead of the
// bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// 1 / (1 + 1/sqrt 2 + A): the matrix mixdown's scale for surround gain A.
constexpr float matrix_scale(float a) {
    // For A = 1/2 this is 1 / 2.2071 = 0.4531. With pseudo surround both surround channels feed
    // each side, so the cases pass twice the gain: 1 / (1 + 0.7071 + 1.4142) = 0.3204.
    return 1.0f / (1.0f + kH + a);
}

// In numbers, BS.775 gives the front 0.4142 and the centre and surround 0.2929 each, which add up
// to 1. In a mono mix the centre keeps its full 0.2929, as it is in both sides of the stereo mean,
// while the other channels are halved. The 7.1 case applies its scale, 0.5858, even to outputs fed
// by a single channel, so that the balance between the speakers stays as it was. A channel count
// above the number of mask bits, as in {3, 0x3}, leaves the last channel without a speaker.
const Case kCases[] = {
    {"5.1 to stereo (BS.775)",
     {6, 0x3F},
     {2, 0x3},
     -1,
     false,
     {{kBs775, 0, kH* kBs775, 0, kH* kBs775, 0}, {0, kBs775, kH* kBs775, 0, 0, kH* kBs775}}},
    {"5.1 to mono: the mean of the stereo downmix",
     {6, 0x3F},
     {1, 0x4},
     -1,
     false,
     {{kBs775 / 2, kBs775 / 2, kH* kBs775, 0, kH* kBs775 / 2, kH* kBs775 / 2}}},
    {"5.1(side) to stereo",
     {6, 0x60F},
     {2, 0x3},
     -1,
     false,
     {{kBs775, 0, kH* kBs775, 0, kH* kBs775, 0}, {0, kBs775, kH* kBs775, 0, 0, kH* kBs775}}},
    {"4.0: the rear centre to both sides",
     {4, 0x107},
     {2, 0x3},
     -1,
     false,
     {{kBs775, 0, kH* kBs775, kH* kBs775}, {0, kBs775, kH* kBs775, kH* kBs775}}},
    {"stereo to mono", {2, 0x3}, {1, 0x4}, -1, false, {{0.5f, 0.5f}}},
    {"mono to stereo fills both sides", {1, 0x4}, {2, 0x3}, -1, false, {{1}, {1}}},
    {"mono to 5.1 is the centre", {1, 0x4}, {6, 0x3F}, -1, false, {{0}, {0}, {1}, {0}, {0}, {0}}},
    {"stereo to 5.1: the front pair",
     {2, 0x3},
     {6, 0x3F},
     -1,
     false,
     {{1, 0}, {0, 1}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}},
    {"5.1(side) to 5.1: the surrounds whole to the other pair",
     {6, 0x60F},
     {6, 0x3F},
     -1,
     false,
     {{1, 0, 0, 0, 0, 0},
      {0, 1, 0, 0, 0, 0},
      {0, 0, 1, 0, 0, 0},
      {0, 0, 0, 1, 0, 0},
      {0, 0, 0, 0, 1, 0},
      {0, 0, 0, 0, 0, 1}}},
    {"7.1 to 5.1: the pair beside the centre to the front, scaled",
     {8, 0xFF},
     {6, 0x3F},
     -1,
     false,
     {{1 / (1 + kH), 0, 0, 0, 0, 0, kH / (1 + kH), 0},
      {0, 1 / (1 + kH), 0, 0, 0, 0, 0, kH / (1 + kH)},
      {0, 0, 1 / (1 + kH), 0, 0, 0, 0, 0},
      {0, 0, 0, 1 / (1 + kH), 0, 0, 0, 0},
      {0, 0, 0, 0, 1 / (1 + kH), 0, 0, 0},
      {0, 0, 0, 0, 0, 1 / (1 + kH), 0, 0}}},
    {"a channel without a speaker to one without",
     {3, 0x3},
     {3, 0x3},
     -1,
     false,
     {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
    {"a channel without a speaker, nowhere to go",
     {3, 0x3},
     {2, 0x3},
     -1,
     false,
     {{1, 0, 0}, {0, 1, 0}}},
    {"no speakers: the layout of the channel count", {2, 0}, {2, 0x3}, -1, false, {{1, 0}, {0, 1}}},
    {"matrix mixdown, A = 1/2",
     {5, 0x37},
     {2, 0x3},
     1,
     false,
     {{matrix_scale(0.5f), 0, kH* matrix_scale(0.5f), 0.5f * matrix_scale(0.5f), 0},
      {0, matrix_scale(0.5f), kH* matrix_scale(0.5f), 0, 0.5f * matrix_scale(0.5f)}}},
    {"matrix mixdown with the LFE, A = 0",
     {6, 0x3F},
     {2, 0x3},
     3,
     false,
     {{matrix_scale(0), 0, kH* matrix_scale(0), 0, 0, 0},
      {0, matrix_scale(0), kH* matrix_scale(0), 0, 0, 0}}},
    {"matrix mixdown, pseudo surround, A = 1/sqrt 2",
     {5, 0x607},
     {2, 0x3},
     0,
     true,
     {{matrix_scale(2 * kH), 0, kH* matrix_scale(2 * kH), -kH* matrix_scale(2 * kH),
       -kH* matrix_scale(2 * kH)},
      {0, matrix_scale(2 * kH), kH* matrix_scale(2 * kH), kH* matrix_scale(2 * kH),
       kH* matrix_scale(2 * kH)}}},
    {"matrix mixdown, mono: the mean of its stereo",
     {5, 0x37},
     {1, 0x4},
     2,
     false,
     {{matrix_scale(0.35355339f) / 2, matrix_scale(0.35355339f) / 2, kH* matrix_scale(0.35355339f),
       0.35355339f * matrix_scale(0.35355339f) / 2, 0.35355339f * matrix_scale(0.35355339f) / 2}}},
    // A rear centre makes it no 3/2 layout.
    {"no matrix mixdown but for 3/2",
     {4, 0x107},
     {2, 0x3},
     1,
     false,
     {{kBs775, 0, kH* kBs775, kH* kBs775}, {0, kBs775, kH* kBs775, kH* kBs775}}},
};

class Gains : public testing::TestWithParam<Case> {};

TEST_P(Gains, FollowTheFormula) {
    const Case& c = GetParam();
    ProgramConfig pce{};
    // An index of -1 hands downmix_matrix a null program config, which selects the general mix;
    // otherwise the config carries the index and the pseudo surround flag.
    pce.matrix_mixdown_idx_present = c.matrix_mixdown_idx >= 0;
    pce.matrix_mixdown_idx = c.matrix_mixdown_idx >= 0 ? c.matrix_mixdown_idx : 0;
    pce.pseudo_surround_enable = c.pseudo_surround;
    MixMatrix m;
    downmix_matrix(c.from, c.to, c.matrix_mixdown_idx >= 0 ? &pce : nullptr, &m);
    // The sizes are asserted, not just expected, because the loops index the expected rows with
    // them and a mismatch would read past their ends.
    ASSERT_EQ(m.inputs, c.from.channels);
    ASSERT_EQ(m.outputs, static_cast<int32_t>(c.gains.size()));
    for (int32_t o = 0; o < m.outputs; ++o) {
        ASSERT_EQ(c.gains[o].size(), static_cast<size_t>(m.inputs));
        for (int32_t i = 0; i < m.inputs; ++i) {
            EXPECT_NEAR(m.gain[o][i], c.gains[o][i], 1e-6) << "output " << o << ", input " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Downmix, Gains, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                             // gtest allows letters, digits and underscores in a test name, while
                             // these descriptions hold spaces, colons and slashes.
                             return test::test_name_of(info.param.name);
                         });

// Every channel at full scale, in phase or against each other, into every
// layout the front ends give: no output passes full scale.
TEST(Downmix, AFullScaleSignalCannotClip) {
    // The 13 layouts make 169 pairs, including each layout into itself, one without speakers and a
    // pair made of centre and LFE.
    const SpeakerLayout layouts[] = {{1, 0x4},  {2, 0x3},   {3, 0x7},   {4, 0x107}, {5, 0x37},
                                     {6, 0x3F}, {6, 0x60F}, {7, 0x13F}, {8, 0xFF},  {8, 0x63F},
                                     {6, 0x37}, {3, 0},     {2, 0xC}};
    for (const SpeakerLayout& from : layouts) {
        for (const SpeakerLayout& to : layouts) {
            // No program config, the largest surround gain with pseudo surround, and a surround
            // gain of 0.
            for (const int32_t idx : {-1, 0, 3}) {
                ProgramConfig pce{};
                pce.matrix_mixdown_idx_present = 1;
                pce.matrix_mixdown_idx = idx < 0 ? 0 : idx;
                pce.pseudo_surround_enable = idx == 0;
                MixMatrix m;
                downmix_matrix(from, to, idx < 0 ? nullptr : &pce, &m);
                for (int32_t o = 0; o < m.outputs; ++o) {
                    // The largest output possible comes when each input is at full scale with the
                    // sign of its gain, so it equals the sum of the absolute gains. A plain sum
                    // would let the negative pseudo surround gains hide an overflow.
                    float sum = 0;
                    for (int32_t i = 0; i < m.inputs; ++i) sum += std::fabs(m.gain[o][i]);
                    // The small margin allows for the rounding of the float sum, which is meant to
                    // reach 1 in many mixes.
                    EXPECT_LE(sum, 1.0f + 1e-6f) << std::hex << from.mask << " to " << to.mask;
                }
            }
        }
    }
}

// 5.1 into stereo both ways: the 16-bit mix rounds the float mix of the
// same samples, and saturates where the float mix would pass full scale;
// the mix of interleaved floats is the planar mix, unclipped.
TEST(Downmix, SixteenBitMixRoundsTheFloatMix) {
    MixMatrix m;
    downmix_matrix({6, 0x3F}, {2, 0x3}, nullptr, &m);
    constexpr int32_t kFrames = 64;
    std::vector<int16_t> interleaved(6 * kFrames);
    std::vector<std::vector<float>> planar(6, std::vector<float>(kFrames));
    for (int32_t n = 0; n < kFrames; ++n) {
        for (int32_t c = 0; c < 6; ++c) {
            // A ramp that differs between channels and wraps: it starts at -32768, and the largest
            // value before the remainder is 63 * 977 + 5 * 4111 = 82106, past 65536. Both signs
            // and large amplitudes occur.
            const int16_t v = static_cast<int16_t>((n * 977 + c * 4111) % 65536 - 32768);
            interleaved[6 * n + c] = v;
            // The floats keep the 16-bit scale, so the two mixes can be compared without a factor
            // between them.
            planar[c][n] = v;
        }
    }
    std::vector<std::vector<float>> mixed(2, std::vector<float>(kFrames));
    const float* in[6];
    for (int c = 0; c < 6; ++c) in[c] = planar[c].data();
    float* out[2] = {mixed[0].data(), mixed[1].data()};
    mix_channels(m, in, out, kFrames);
    std::vector<int16_t> got(2 * kFrames);
    mix_interleaved(m, interleaved.data(), got.data(), kFrames);
    for (int32_t n = 0; n < kFrames; ++n) {
        for (int32_t o = 0; o < 2; ++o) {
            // nearbyint rounds to the nearest integer, ties to even in the default mode, so a
            // 16-bit mix that truncated would fail. The gains of a side add up to 1, which keeps
            // the rounded value within the cast's range.
            EXPECT_EQ(got[2 * n + o], static_cast<int16_t>(std::nearbyint(mixed[o][n])));
        }
    }
    std::vector<float> interleaved_floats(interleaved.begin(), interleaved.end());
    std::vector<float> got_floats(2 * kFrames);
    mix_interleaved(m, interleaved_floats.data(), got_floats.data(), kFrames);
    for (int32_t n = 0; n < kFrames; ++n) {
        for (int32_t o = 0; o < 2; ++o) EXPECT_FLOAT_EQ(got_floats[2 * n + o], mixed[o][n]);
    }
    // Gains of 2 with full-scale input saturate.
    MixMatrix loud{};
    // Set up by hand, because the matrices of downmix_matrix keep their gains from adding up to
    // more than 1 and could not reach saturation.
    loud.inputs = 1;
    loud.outputs = 2;
    loud.gain[0][0] = 2;
    loud.gain[1][0] = -2;
    // Doubled, this is 60000 and -60000, beyond both ends of the 16-bit range; without saturation
    // the values would wrap and change sign.
    const int16_t x = 30000;
    int16_t y[2];
    mix_interleaved(loud, &x, y, 1);
    EXPECT_EQ(y[0], 32767);
    EXPECT_EQ(y[1], -32768);
    const float full = 1.0f;
    float unclipped[2];
    // Floats have room above full scale, so the same gains must come through unlimited.
    mix_interleaved(loud, &full, unclipped, 1);
    EXPECT_EQ(unclipped[0], 2.0f);
    EXPECT_EQ(unclipped[1], -2.0f);
}

}  // namespace
