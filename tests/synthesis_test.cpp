// Spectral reconstruction and synthesis on the decoder state, each stage
// against a reference written here: inverse quantisation and the short-window
// deinterleave, M/S and intensity stereo, TNS coefficients and the all-pole
// filter, and the filterbank, which must reconstruct a signal analysed by a
// forward MDCT in double through every window sequence and shape change.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "decoder/aac_decoder.h"
#include "decoder/channel_elements.h"
#include "primitives/mdct.h"
#include "synthesis/filterbank.h"
#include "synthesis/frame_synthesis.h"
#include "synthesis/inverse_quantization.h"
#include "synthesis/noise_substitution.h"
#include "synthesis/stereo.h"
#include "synthesis/tns_filter.h"
#include "tests/decoder_fixture.h"

using namespace vellaac;

namespace {

using vellaac::test::kRate44100;

// The stages run on the state's first two channel streams, its first pair
// record's mask and its channel buffers, as a frame's synthesis runs them.
class Synthesis : public vellaac::test::DecoderStateTest {
  protected:
    // Window grouping of a channel: one long window, or eight short windows
    // in groups of the given lengths.
    void set_windows(ChannelStream* ch, const std::vector<int>& group_lengths, int max_sfb) {
        ch->ics.max_sfb = max_sfb;
        vellaac::test::set_window_groups(rate(), ch, group_lengths);
        ASSERT_EQ(ch->num_window_groups,
                  group_lengths.empty() ? 1 : static_cast<int>(group_lengths.size()));
    }
    ChannelStream& ch(int c) { return s()->storage.channels[c]; }
    StereoMask& mask() { return s()->storage.pairs[0].mask; }
    float* spectrum(int c) { return s()->buffers.spectrum + c * kFrameLength; }
    float* overlap(int c) { return s()->buffers.overlap + c * kFrameLength; }
    void stereo() {
        ms_stereo(ch(0), ch(1), mask(), spectrum(0), spectrum(1));
        intensity_stereo(ch(1), mask(), spectrum(0), spectrum(1));
    }
    // Channel c's filterbank: its spectrum row to its samples and overlap.
    void run_filterbank(int c) {
        filterbank(s()->filterbank, ch(c), &s()->prev_window_shape[c], spectrum(c), output(c),
                   overlap(c));
    }
};

std::vector<float> random_floats(int n, uint32_t seed, float scale) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-scale, scale);
    std::vector<float> v(n);
    for (float& x : v) x = value(random);
    return v;
}

// ---------------------------------------------------------------------------
// Inverse quantisation

double dequantised(int q, int sf) {
    const double magnitude = std::abs(q);
    return (q < 0 ? -1 : 1) * magnitude * std::cbrt(magnitude) * std::exp2((sf - 100) / 4.0);
}

// Three float roundings (|q|^(4/3), the gain, their product), each within
// half a float ulp (relative 2^-24): within 3 * 2^-24 of the exact value.
void expect_dequantised(float got, double exact, const std::string& what) {
    EXPECT_NEAR(got, exact,
                std::fabs(exact) * 3.01 * std::numeric_limits<float>::epsilon() / 2 +
                    std::numeric_limits<float>::denorm_min())
        << what;
}

TEST_F(Synthesis, InverseQuantisationOfALongWindow) {
    struct Case {
        int16_t q;
        int16_t sf;
        float exact;  // 0 where only the formula is known
    };
    const Case cases[] = {
        {1, 100, 1.0f},
        {8, 104, 32.0f},
        {-27, 96, -40.5f},
        {0, 200, 0.0f},
        {-1, 100, -1.0f},
        {64, 80, 8.0f},
        {1000, 140, 10240000.0f},
        {2, 101, 0},
        {-3, 99, 0},
        {8191, 100, 0},
        {-8191, 60, 0},
        {8192, 100, 0},
        {32767, 100, 0},
        {-32768, 0, 0},
        {1, 255, 0},
        {1, 0, 0},
        {20, 137, 0},
        {-20, 63, 0},
    };
    ChannelStream& ch = channel();
    set_windows(&ch, {}, static_cast<int>(std::size(cases)));
    std::fill(std::begin(ch.quant), std::end(ch.quant), int16_t{0});
    const int32_t* swb = rate().swb_offset_long;
    for (size_t b = 0; b < std::size(cases); ++b) {
        ch.sf[0][b] = cases[b].sf;
        ch.quant[swb[b]] = cases[b].q;
        ch.quant[swb[b + 1] - 1] = static_cast<int16_t>(-cases[b].q / 2);
    }
    ch.quant[1000] = 8;  // above max_sfb: not scaled
    std::fill(spectrum(1), spectrum(1) + 1024, std::numeric_limits<float>::quiet_NaN());
    inverse_quantize(ch, rate(), spectrum(1));
    const float* x = spectrum(1);
    for (size_t b = 0; b < std::size(cases); ++b) {
        const Case& c = cases[b];
        const std::string what = "q " + std::to_string(c.q) + " sf " + std::to_string(c.sf);
        if (c.exact != 0 || c.q == 0) {
            EXPECT_EQ(x[swb[b]], c.exact) << what;
        }
        expect_dequantised(x[swb[b]], dequantised(c.q, c.sf), what);
        expect_dequantised(x[swb[b + 1] - 1], dequantised(-c.q / 2, c.sf), what + ", band end");
        for (int k = swb[b] + 1; k < swb[b + 1] - 1; ++k) EXPECT_EQ(x[k], 0.0f) << k;
    }
    for (int k = swb[std::size(cases)]; k < 1024; ++k) {
        EXPECT_EQ(x[k], k == 1000 ? 16.0f : 0.0f) << k;
    }
}

struct ShortCase {
    const char* name;
    std::vector<int> groups;
    int max_sfb;
};

void PrintTo(const ShortCase& c, std::ostream* os) {
    *os << c.name;
}

class ShortWindows : public Synthesis, public testing::WithParamInterface<ShortCase> {};

// The bitstream order (group, band, window, coefficient) back to window
// order, each band scaled by its group's factor.
TEST_P(ShortWindows, InverseQuantisationDeinterleaves) {
    const ShortCase& c = GetParam();
    ChannelStream& ch = channel();
    set_windows(&ch, c.groups, c.max_sfb);
    std::mt19937 random(5);
    std::uniform_int_distribution<int> value(-30, 30);
    for (int16_t& q : ch.quant) q = static_cast<int16_t>(value(random));
    for (int g = 0; g < 8; ++g) {
        for (int b = 0; b < 14; ++b) ch.sf[g][b] = static_cast<int16_t>(90 + 3 * g + b);
    }
    inverse_quantize(ch, rate(), spectrum(0));

    const int32_t* swb = rate().swb_offset_short;
    std::vector<double> expected(1024, std::nan(""));
    int source = 0, w0 = 0;
    for (size_t g = 0; g < c.groups.size(); ++g) {
        for (int b = 0; b < rate().num_swb_short; ++b) {
            for (int j = 0; j < c.groups[g]; ++j) {
                for (int k = swb[b]; k < swb[b + 1]; ++k) {
                    const int q = ch.quant[source++];
                    expected[128 * (w0 + j) + k] =
                        b < c.max_sfb ? dequantised(q, ch.sf[g][b]) : dequantised(q, 100);
                }
            }
        }
        w0 += c.groups[g];
    }
    ASSERT_EQ(source, 1024);
    for (int i = 0; i < 1024; ++i) {
        expect_dequantised(
            spectrum(0)[i], expected[i],
            "window " + std::to_string(i / 128) + " coefficient " + std::to_string(i % 128));
    }
}

const ShortCase kShortCases[] = {
    {"groups of 3 and 5", {3, 5}, 14}, {"eight groups of one", {1, 1, 1, 1, 1, 1, 1, 1}, 14},
    {"one group of eight", {8}, 14},   {"groups of 2, 3, 3, max_sfb 5", {2, 3, 3}, 5},
    {"max_sfb 0", {4, 4}, 0},          {"groups of 1, 3, 4", {1, 3, 4}, 9},
};

INSTANTIATE_TEST_SUITE_P(Cases, ShortWindows, testing::ValuesIn(kShortCases));

TEST_F(Synthesis, ShortWindowBandLandsWhereTheGroupSaysItDoes) {
    // Groups of 3 and 5: band 2 of group 1 sits in the bitstream at
    // 384 + 5 * swb[2] and its five windows land at 384 + 128 j + swb[2].
    ChannelStream& ch = channel();
    set_windows(&ch, {3, 5}, 14);
    std::fill(std::begin(ch.quant), std::end(ch.quant), int16_t{0});
    const int32_t* swb = rate().swb_offset_short;
    const int width = swb[3] - swb[2];
    for (int j = 0; j < 5; ++j)
        ch.quant[384 + 5 * swb[2] + j * width] = static_cast<int16_t>(j + 1);
    for (int b = 0; b < 14; ++b) ch.sf[1][b] = 100;
    inverse_quantize(ch, rate(), spectrum(0));
    int nonzero = 0;
    for (int k = 0; k < 1024; ++k) nonzero += spectrum(0)[k] != 0;
    EXPECT_EQ(nonzero, 5);
    for (int j = 0; j < 5; ++j) {
        EXPECT_FLOAT_EQ(spectrum(0)[384 + 128 * j + swb[2]], std::pow(j + 1.0f, 4.0f / 3));
    }
}

// ---------------------------------------------------------------------------
// Stereo

struct StereoBand {
    int32_t left_cb, right_cb;
    int32_t ms_used;
    int16_t right_sf;  // intensity position in intensity bands
};

struct StereoCase {
    const char* name;
    int32_t ms_mask_present;
    std::vector<int> groups;  // empty: one long window
    int max_sfb;
    std::vector<StereoBand> bands;  // per band, the same in every group
    // Per band: 'u' unchanged, 'm' mid/side, 'i' intensity from the left
    // after M/S with factor `factor[b]` (ignored otherwise).
    std::string effect;
    std::vector<double> factor;
};

void PrintTo(const StereoCase& c, std::ostream* os) {
    *os << c.name;
}

const StereoCase kStereoCases[] = {
    {"mask 0, no intensity", 0, {}, 3, {{1, 1, 1, 0}, {1, 1, 1, 0}, {1, 1, 1, 0}}, "uuu", {}},
    {"mask 1 per band",
     1,
     {},
     4,
     {{1, 1, 1, 0}, {1, 1, 0, 0}, {1, 2, 1, 0}, {5, 5, 0, 0}},
     "mumu",
     {}},
    {"mask 2: all bands but intensity and noise",
     2,
     {},
     5,
     {{1, 1, 0, 0}, {13, 1, 0, 0}, {1, 15, 0, 0}, {1, 14, 0, 0}, {3, 13, 0, 0}},
     "muiiu",
     {0, 0, 1.0, -1.0, 0}},
    {"mask 1 skips noise bands of either channel",
     1,
     {},
     4,
     {{13, 1, 1, 0}, {1, 13, 1, 0}, {13, 13, 1, 0}, {13, 1, 0, 0}},
     "uuuu",
     {}},
    {"mask 3 (reserved): no mid/side", 3, {}, 2, {{1, 1, 1, 0}, {1, 1, 1, 0}}, "uu", {}},
    {"mask 2, every band",
     2,
     {},
     4,
     {{1, 1, 0, 0}, {11, 3, 0, 0}, {0, 0, 0, 0}, {5, 7, 0, 0}},
     "mmmm",
     {}},
    {"mask 2, every band of short windows, groups 1, 4, 3",
     2,
     {1, 4, 3},
     3,
     {{1, 1, 0, 0}, {2, 2, 0, 0}, {3, 3, 0, 0}},
     "mmm",
     {}},
    {"mask 1, runs of neighbouring bands",
     1,
     {},
     9,
     {{1, 1, 1, 0},
      {1, 1, 1, 0},
      {1, 1, 0, 0},
      {1, 1, 1, 0},
      {1, 1, 1, 0},
      {1, 1, 1, 0},
      {1, 1, 0, 0},
      {1, 1, 0, 0},
      {1, 1, 1, 0}},
     "mmummmuum",
     {}},
    {"mask 1, runs broken by noise and intensity, short windows",
     1,
     {2, 6},
     6,
     {{1, 1, 1, 0}, {1, 13, 1, 0}, {1, 1, 1, 0}, {1, 1, 1, 0}, {1, 15, 0, 0}, {1, 1, 1, 0}},
     "mummim",
     {0, 0, 0, 0, 1.0, 0}},
    {"intensity positions",
     0,
     {},
     6,
     {{1, 15, 0, 0}, {1, 14, 0, 0}, {1, 15, 0, 4}, {1, 15, 0, -4}, {1, 14, 0, 8}, {1, 15, 0, 1}},
     "iiiiii",
     {1.0, -1.0, 0.5, 2.0, -0.25, 0.84089641525371454}},
    {"mask 1 flips the intensity sign",
     1,
     {},
     4,
     {{1, 15, 1, 0}, {1, 14, 1, 4}, {1, 15, 0, 4}, {1, 1, 1, 0}},
     "iiim",
     {-1.0, 0.5, 0.5, 0}},
    {"mask 2 does not flip it",
     2,
     {},
     2,
     {{1, 15, 1, 2}, {1, 14, 1, 0}},
     "ii",
     {0.70710678118654752, -1.0}},
    {"intensity with large positions",
     0,
     {},
     2,
     {{1, 15, 0, 120}, {1, 14, 0, -120}},
     "ii",
     {std::pow(0.5, 30.0), -std::pow(2.0, 30.0)}},
    {"short windows, groups 2, 3, 3",
     1,
     {2, 3, 3},
     3,
     {{1, 1, 1, 0}, {1, 15, 0, 4}, {1, 1, 0, 0}},
     "miu",
     {0, 0.5, 0}},
};

class Stereo : public Synthesis, public testing::WithParamInterface<StereoCase> {};

TEST_P(Stereo, MidSideThenIntensity) {
    const StereoCase& c = GetParam();
    mask().ms_mask_present = c.ms_mask_present;
    for (int i = 0; i < 2; ++i) {
        set_windows(&ch(i), c.groups, c.max_sfb);
        for (auto& row : ch(i).sfb_cb) std::fill(std::begin(row), std::end(row), 0);
    }
    for (int g = 0; g < 8; ++g) {
        for (size_t b = 0; b < c.bands.size(); ++b) {
            ch(0).sfb_cb[g][b] = c.bands[b].left_cb;
            ch(1).sfb_cb[g][b] = c.bands[b].right_cb;
            ch(1).sf[g][b] = c.bands[b].right_sf;
            mask().ms_used[g][b] = c.bands[b].ms_used;
        }
    }
    const std::vector<float> left = random_floats(1024, 1, 100.0f);
    const std::vector<float> right = random_floats(1024, 2, 100.0f);
    std::copy(left.begin(), left.end(), spectrum(0));
    std::copy(right.begin(), right.end(), spectrum(1));
    stereo();

    const int32_t* swb = ch(0).swb_offset;
    const int windows = ch(0).num_windows;
    for (int w = 0; w < windows; ++w) {
        for (int b = 0; b < (windows == 1 ? rate().num_swb_long : rate().num_swb_short); ++b) {
            const char effect = b < c.max_sfb ? c.effect[b] : 'u';
            for (int k = swb[b]; k < swb[b + 1]; ++k) {
                const int i = 128 * w + k;
                SCOPED_TRACE(testing::Message() << "window " << w << " band " << b << " k " << k);
                float l = left[i], r = right[i];
                if (effect == 'm') {
                    r = left[i] - right[i];
                    l = left[i] + right[i];
                } else if (effect == 'i') {
                    r = static_cast<float>(c.factor[b]) * l;
                }
                ASSERT_EQ(spectrum(0)[i], l);
                ASSERT_EQ(spectrum(1)[i], r);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Stereo, testing::ValuesIn(kStereoCases));

TEST_F(Synthesis, ShortWindowMaskFlagsFollowTheirGroup) {
    // Groups of 2, 3 and 3: only group 1's flag is set, so windows 2, 3 and 4
    // are converted and no other.
    mask().ms_mask_present = 1;
    for (int i = 0; i < 2; ++i) {
        set_windows(&ch(i), {2, 3, 3}, 1);
        for (auto& row : ch(i).sfb_cb) std::fill(std::begin(row), std::end(row), 1);
    }
    for (auto& row : mask().ms_used) std::fill(std::begin(row), std::end(row), 0);
    mask().ms_used[1][0] = 1;
    std::fill(spectrum(0), spectrum(0) + 1024, 3.0f);
    std::fill(spectrum(1), spectrum(1) + 1024, 1.0f);
    ms_stereo(ch(0), ch(1), mask(), spectrum(0), spectrum(1));
    const int width = rate().swb_offset_short[1];
    for (int w = 0; w < 8; ++w) {
        const bool converted = w >= 2 && w <= 4;
        EXPECT_EQ(spectrum(0)[128 * w], converted ? 4.0f : 3.0f) << w;
        EXPECT_EQ(spectrum(1)[128 * w + width - 1], converted ? 2.0f : 1.0f) << w;
        EXPECT_EQ(spectrum(0)[128 * w + width], 3.0f) << w;  // band 1: above max_sfb
    }
}

// ---------------------------------------------------------------------------
// Noise substitution

// Where one band of one window lies in a spectrum row.
struct BandSpan {
    int start, end;
};

// Calls f(g, j, b, span) for band b below max_sfb of window j of group g,
// in the order of the windows.
template <class F>
void for_each_band(const ChannelStream& ch, F&& f) {
    int w = 0;
    for (int g = 0; g < ch.num_window_groups; ++g) {
        for (int j = 0; j < ch.window_group_length[g]; ++j, ++w) {
            for (int b = 0; b < ch.ics.max_sfb; ++b) {
                f(g, j, b, BandSpan{128 * w + ch.swb_offset[b], 128 * w + ch.swb_offset[b + 1]});
            }
        }
    }
}

double energy(const float* x, BandSpan span) {
    double e = 0;
    for (int k = span.start; k < span.end; ++k) e += static_cast<double>(x[k]) * x[k];
    return e;
}

// b over the span is a times one positive factor, to float precision.
bool proportional(const float* a, const float* b, BandSpan span) {
    const double b_energy = energy(b, span);
    const double factor = std::sqrt(b_energy / energy(a, span));
    const double tolerance = 1e-5 * std::sqrt(b_energy / (span.end - span.start));
    for (int k = span.start; k < span.end; ++k) {
        if (std::fabs(b[k] - factor * a[k]) > tolerance) return false;
    }
    return true;
}

class NoiseSubstitution : public Synthesis {
  protected:
    // Codebooks and noise energies by band, the energies one higher in each
    // later group; the spectrum row gets random values first.
    void set_bands(ChannelStream* ch, int row, const std::vector<int32_t>& cbs,
                   const std::vector<int16_t>& sfs) {
        for (auto& r : ch->sfb_cb) std::fill(std::begin(r), std::end(r), ZERO_HCB);
        for (int g = 0; g < 8; ++g) {
            for (size_t b = 0; b < cbs.size(); ++b) {
                ch->sfb_cb[g][b] = cbs[b];
                ch->sf[g][b] = static_cast<int16_t>(sfs[b] + g);
            }
        }
        const std::vector<float> v = random_floats(1024, 21 + row, 1000.0f);
        std::copy(v.begin(), v.end(), spectrum(row));
    }
};

// Each noise band of each window holds the energy 2^(nrg / 2) its group's
// noise energy codes, the windows of a group values of their own; every other
// coefficient keeps its value.
TEST_F(NoiseSubstitution, BandsTakeTheCodedEnergyPerWindow) {
    struct Case {
        const char* name;
        std::vector<int> groups;
        std::vector<int32_t> cbs;
        std::vector<int16_t> sfs;
    };
    const Case cases[] = {
        {"long window", {}, {13, 1, 13, 13, 0, 13, 15, 13, 13}, {0, 100, 1, 2, 0, 3, 0, -100, 200}},
        {"long window, every band", {}, std::vector<int32_t>(49, NOISE_HCB), {}},
        {"short windows, groups 3, 1, 4", {3, 1, 4}, {13, 5, 13, 13}, {40, 120, 41, 255}},
        {"eight short groups", {1, 1, 1, 1, 1, 1, 1, 1}, {1, 13, 13}, {100, -20, 7}},
        {"one short group of eight", {8}, std::vector<int32_t>(14, NOISE_HCB), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int16_t> sfs = c.sfs;
        for (size_t b = sfs.size(); b < c.cbs.size(); ++b) sfs.push_back(static_cast<int16_t>(b));
        ChannelStream& ch = channel();
        set_windows(&ch, c.groups, static_cast<int>(c.cbs.size()));
        set_bands(&ch, 0, c.cbs, sfs);
        const std::vector<float> before(spectrum(0), spectrum(0) + 1024);
        noise_substitution(ch, spectrum(0), &s()->noise_generator);
        const float* x = spectrum(0);

        std::vector<bool> noise(1024, false);
        for_each_band(ch, [&](int g, int j, int b, BandSpan span) {
            if (ch.sfb_cb[g][b] != NOISE_HCB) return;
            SCOPED_TRACE(testing::Message() << "group " << g << " window " << j << " band " << b);
            const double want = std::exp2(ch.sf[g][b] / 2.0);
            EXPECT_NEAR(energy(x, span), want, 1e-5 * want);
            for (int k = span.start; k < span.end; ++k) noise[k] = true;
            if (j > 0) {
                const BandSpan first{span.start - 128 * j, span.end - 128 * j};
                EXPECT_FALSE(proportional(x, x + 128 * j, first));
            }
        });
        for (int k = 0; k < 1024; ++k) {
            if (!noise[k]) {
                ASSERT_EQ(x[k], before[k]) << "coefficient " << k;
            }
        }
    }
}

// In a channel pair, a band that is noise in both channels under ms_used
// (mask 1 with the flag, or mask 2) holds the same vector in both, each at its
// own energy; every other noise band is the channel's own.
TEST_F(NoiseSubstitution, PairsShareTheVectorOfNoiseBandsUnderMsUsed) {
    struct Case {
        const char* name;
        int32_t ms_mask_present;
        std::vector<int> groups;
        std::vector<int32_t> left_cbs, right_cbs, ms_used;
        // Per band: 'c' the same vector, 'i' independent, '-' not noise in both.
        std::string correlated;
    };
    const Case cases[] = {
        {"mask 1", 1, {}, {13, 13, 13, 1, 13}, {13, 13, 1, 13, 13}, {1, 0, 1, 1, 1}, "ci--c"},
        {"mask 2", 2, {}, {13, 13, 1}, {13, 13, 13}, {0, 1, 0}, "cc-"},
        {"mask 0", 0, {}, {13, 13}, {13, 13}, {1, 1}, "ii"},
        {"short windows, groups 2, 6", 1, {2, 6}, {13, 13, 13}, {13, 13, 13}, {1, 0, 1}, "cic"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int bands = static_cast<int>(c.left_cbs.size());
        mask().ms_mask_present = c.ms_mask_present;
        for (int row = 0; row < 2; ++row) {
            ChannelStream& ch = this->ch(row);
            set_windows(&ch, c.groups, bands);
            std::vector<int16_t> sfs;
            for (int b = 0; b < bands; ++b) {
                sfs.push_back(static_cast<int16_t>(30 + 7 * b + 3 * row));
            }
            set_bands(&ch, row, row == 0 ? c.left_cbs : c.right_cbs, sfs);
        }
        for (int g = 0; g < 8; ++g) {
            for (int b = 0; b < bands; ++b) mask().ms_used[g][b] = c.ms_used[b];
        }
        noise_substitution(ch(0), ch(1), mask(), spectrum(0), spectrum(1), &s()->noise_generator);

        const float* l = spectrum(0);
        const float* r = spectrum(1);
        const ChannelStream& right = ch(1);
        for_each_band(right, [&](int g, int j, int b, BandSpan span) {
            SCOPED_TRACE(testing::Message() << "group " << g << " window " << j << " band " << b);
            const double want = std::exp2(right.sf[g][b] / 2.0);
            if (right.sfb_cb[g][b] == NOISE_HCB) {
                EXPECT_NEAR(energy(r, span), want, 1e-5 * want);
            }
            if (c.correlated[b] != '-') {
                EXPECT_EQ(proportional(l, r, span), c.correlated[b] == 'c');
            }
        });
    }
}

// The frame's order: noise first, so that an intensity band of the second
// channel copies the first channel's noise; mid/side leaves noise bands alone.
TEST_F(NoiseSubstitution, IntensityCopiesTheNoiseOfTheFirstChannel) {
    mask().ms_mask_present = 2;
    for (int row = 0; row < 2; ++row) {
        ChannelStream& ch = this->ch(row);
        set_windows(&ch, {}, 3);
        set_bands(&ch, row,
                  row == 0 ? std::vector<int32_t>{13, 13, 1} : std::vector<int32_t>{15, 1, 13},
                  {40, 44, 0});
    }
    ch(1).sf[0][0] = 4;  // intensity position: half the amplitude
    const std::vector<float> right(spectrum(1), spectrum(1) + 1024);
    noise_substitution(ch(0), ch(1), mask(), spectrum(0), spectrum(1), &s()->noise_generator);
    const std::vector<float> noise(spectrum(0), spectrum(0) + 1024);
    stereo();
    const int32_t* swb = rate().swb_offset_long;
    for (int k = swb[0]; k < swb[1]; ++k) {
        EXPECT_EQ(spectrum(0)[k], noise[k]);
        EXPECT_EQ(spectrum(1)[k], 0.5f * noise[k]);
    }
    // Noise in one channel only: no mid/side in either.
    for (int k = swb[1]; k < swb[2]; ++k) {
        EXPECT_EQ(spectrum(0)[k], noise[k]);
        EXPECT_EQ(spectrum(1)[k], right[k]);
    }
    EXPECT_NEAR(energy(spectrum(1), {swb[2], swb[3]}), 1.0, 1e-5);  // noise energy 0
}

// The generator runs on from frame to frame, and a decoder set up afresh
// starts it again.
TEST_F(NoiseSubstitution, GeneratorRunsOnAndRestartsAtSetUp) {
    ChannelStream& ch = channel();
    set_windows(&ch, {}, 2);
    set_bands(&ch, 0, {13, 13}, {50, 50});
    noise_substitution(ch, spectrum(0), &s()->noise_generator);
    const std::vector<float> first(spectrum(0), spectrum(0) + 64);
    noise_substitution(ch, spectrum(0), &s()->noise_generator);
    const std::vector<float> second(spectrum(0), spectrum(0) + 64);
    EXPECT_NE(first, second);

    aac_decoder_free(s());
    aac_decoder_init(s());
    ASSERT_TRUE(aac_decoder_select_rate(s(), kRate44100));
    set_bands(&ch, 0, {13, 13}, {50, 50});
    noise_substitution(ch, spectrum(0), &s()->noise_generator);
    EXPECT_EQ(std::vector<float>(spectrum(0), spectrum(0) + 64), first);
}

// ---------------------------------------------------------------------------
// TNS

// The coefficient decoding of ISO/IEC 14496-3 4.6.9.3 in double: codes
// sign-extended, inverse-quantised with iqfac/iqfac_m of the resolution, then
// converted to direct form.
std::vector<double> reference_lpc(int coef_res, int compress, const std::vector<int32_t>& codes) {
    const int res = coef_res + 3;
    const int bits = res - compress;
    const float iqfac = (std::pow(2.0f, res - 1) - 0.5f) * 0.63661975f;
    const float iqfac_m = (std::pow(2.0f, res - 1) + 0.5f) * 0.63661975f;
    const int order = static_cast<int>(codes.size());
    std::vector<double> t(order);
    for (int i = 0; i < order; ++i) {
        int c = codes[i];
        if (c & (1 << (bits - 1))) c -= 1 << bits;
        t[i] = std::sin(c / static_cast<double>(c >= 0 ? iqfac : iqfac_m));
    }
    std::vector<double> a(order + 1, 0.0), b(order + 1);
    a[0] = 1;
    for (int m = 1; m <= order; ++m) {
        for (int i = 1; i < m; ++i) b[i] = a[i] + t[m - 1] * a[m - i];
        for (int i = 1; i < m; ++i) a[i] = b[i];
        a[m] = t[m - 1];
    }
    return a;
}

TEST(Tns, CoefficientDecodingKnownValues) {
    struct Case {
        int coef_res, compress;
        int32_t code;
        float expected;
    };
    const Case cases[] = {
        {0, 0, 1, 0.4338837f},   // sin(1 / 2.2281692)
        {1, 0, 7, 0.9945219f},   // 4-bit code 7
        {1, 0, 8, -0.9957342f},  // 4-bit code 8 is -8
        {0, 0, 4, static_cast<float>(std::sin(-4 / (4.5f * 0.63661975f)))},
        {0, 0, 0, 0.0f},
        // Compressed: one bit less, but the resolution's factors stay.
        {1, 1, 7, static_cast<float>(std::sin(-1 / (8.5f * 0.63661975f)))},
        {1, 1, 3, static_cast<float>(std::sin(3 / (7.5f * 0.63661975f)))},
        {0, 1, 2, static_cast<float>(std::sin(-2 / (4.5f * 0.63661975f)))},
        {0, 1, 1, static_cast<float>(std::sin(1 / (3.5f * 0.63661975f)))},
    };
    for (const Case& c : cases) {
        float a[13];
        tns_decode_coefficients(c.coef_res, c.compress, &c.code, 1, a);
        EXPECT_EQ(a[0], 1.0f);
        EXPECT_NEAR(a[1], c.expected, 1e-7)
            << "res " << c.coef_res << " compress " << c.compress << " code " << c.code;
    }
}

TEST(Tns, CoefficientDecodingMatchesTheReferenceForEveryOrder) {
    std::mt19937 random(11);
    for (int coef_res = 0; coef_res <= 1; ++coef_res) {
        for (int compress = 0; compress <= 1; ++compress) {
            const int bits = 3 + coef_res - compress;
            std::uniform_int_distribution<int32_t> code(0, (1 << bits) - 1);
            for (int order = 1; order <= 12; ++order) {
                std::vector<int32_t> codes(order);
                for (int32_t& c : codes) c = code(random);
                const std::vector<double> ref = reference_lpc(coef_res, compress, codes);
                float a[13];
                tns_decode_coefficients(coef_res, compress, codes.data(), order, a);
                double scale = 0;
                for (double v : ref) scale = std::max(scale, std::fabs(v));
                for (int i = 0; i <= order; ++i) {
                    // Float recursion: a few roundings per step, relative to
                    // the largest coefficient.
                    EXPECT_NEAR(a[i], ref[i], 1e-6 * order * scale)
                        << "res " << coef_res << " compress " << compress << " order " << order
                        << " a[" << i << "]";
                }
            }
        }
    }
}

// y[n] = x[n] - sum_j a[j] y[n - j] in double.
std::vector<double> reference_all_pole(const std::vector<float>& x, const std::vector<double>& a,
                                       int step) {
    const int size = static_cast<int>(x.size());
    const int order = static_cast<int>(a.size()) - 1;
    std::vector<double> y(size);
    for (int n = 0; n < size; ++n) {
        const int k = step > 0 ? n : size - 1 - n;
        double v = x[k];
        for (int j = 1; j <= order && j <= n; ++j) v -= a[j] * y[step > 0 ? k - j : k + j];
        y[k] = v;
    }
    return y;
}

TEST(Tns, AllPoleFilterKnownValues) {
    const float a[2] = {1.0f, 0.4338837f};
    float up[3] = {1, 0, 0};
    tns_all_pole_filter(up, 3, 1, a, 1);
    EXPECT_FLOAT_EQ(up[0], 1.0f);
    EXPECT_FLOAT_EQ(up[1], -0.4338837f);
    EXPECT_FLOAT_EQ(up[2], 0.1882551f);
    // Downwards it starts at the highest coefficient.
    float down[3] = {0, 0, 1};
    tns_all_pole_filter(down, 3, -1, a, 1);
    EXPECT_FLOAT_EQ(down[2], 1.0f);
    EXPECT_FLOAT_EQ(down[1], -0.4338837f);
    EXPECT_FLOAT_EQ(down[0], 0.1882551f);
}

TEST(Tns, AllPoleFilterMatchesTheReference) {
    std::mt19937 random(21);
    std::uniform_int_distribution<int32_t> code(0, 15);
    for (int order : {1, 2, 5, 8, 12}) {
        for (int step : {1, -1}) {
            std::vector<int32_t> codes(order);
            // Reflection coefficients up to about 0.75 in magnitude, as
            // real filters have: closer to 1 the filter's gain grows so
            // large that any float implementation drifts from the double one.
            for (int32_t& c : codes) c = (code(random) % 9 + 12) % 16;  // -4 .. 4
            float a[13];
            tns_decode_coefficients(1, 0, codes.data(), order, a);
            const std::vector<double> ad(a, a + order + 1);
            const std::vector<float> x = random_floats(300, 100 + order, 1000.0f);
            const std::vector<double> ref = reference_all_pole(x, ad, step);
            std::vector<float> y = x;
            tns_all_pole_filter(y.data(), static_cast<int>(y.size()), step, a, order);
            double scale = 0;
            for (double v : ref) scale = std::max(scale, std::fabs(v));
            for (size_t n = 0; n < y.size(); ++n) {
                // The filter keeps its state in floats: errors of a few
                // float roundings of the output's size, which the stable
                // filter does not amplify much.
                ASSERT_NEAR(y[n], ref[n], 1e-5 * scale)
                    << "order " << order << " step " << step << " n " << n;
            }
        }
    }
}

// The filter in its general form, its state shifted through a float array:
// the per-order filters must give its bits.
void general_all_pole(float* x, int size, int step, const float* a, int order) {
    float state[12] = {};
    int k = step > 0 ? 0 : size - 1;
    for (int n = 0; n < size; ++n, k += step) {
        double y = x[k];
        for (int j = 0; j < order; ++j) y -= static_cast<double>(a[j + 1]) * state[j];
        for (int j = order - 1; j > 0; --j) state[j] = state[j - 1];
        state[0] = static_cast<float>(y);
        x[k] = state[0];
    }
}

// Every order both ways, on random coefficients of either sign and on inputs
// with signed zeros at the start (where -0 - (-0) gives +0), tiny and huge
// values, infinities and NaN.
TEST(Tns, AllPoleFilterOfEveryOrderEqualsTheGeneralFormBitForBit) {
    std::mt19937 random(22);
    std::uniform_int_distribution<int32_t> code(0, 15);
    const float special[] = {-0.0f,
                             0.0f,
                             1e-40f,
                             -3e38f,
                             std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::quiet_NaN()};
    for (int order = 1; order <= 12; ++order) {
        for (int step : {1, -1}) {
            for (int size : {1, order, 4 * order + 3, 200}) {
                std::vector<int32_t> codes(order);
                for (int32_t& c : codes) c = code(random);
                float a[13];
                tns_decode_coefficients(1, 0, codes.data(), order, a);
                std::vector<float> x = random_floats(size, 200 + order * 3 + size, 1000.0f);
                const int first = step > 0 ? 0 : size - 1;
                x[first] = -0.0f;  // a leading negative zero meets the zero state
                for (int i = 5; i < size; i += 37) x[i] = special[(i / 37 + order) % 6];
                std::vector<float> fast = x;
                std::vector<float> general = x;
                tns_all_pole_filter(fast.data(), size, step, a, order);
                general_all_pole(general.data(), size, step, a, order);
                ASSERT_EQ(std::memcmp(fast.data(), general.data(), sizeof(float) * size), 0)
                    << "order " << order << " step " << step << " size " << size;
            }
        }
    }
}

struct TnsFilterParams {
    int window;
    int length, order, direction;
    std::vector<int32_t> codes;  // 4-bit codes (coef_res 1)
};

// Runs tns_filter on one channel and returns its spectrum.
class TnsFilter : public Synthesis {
  protected:
    std::vector<float> filter(bool long_window, int max_sfb, const std::vector<TnsFilterParams>& f,
                              const std::vector<float>& input) {
        ChannelStream& ch = channel();
        set_windows(&ch, long_window ? std::vector<int>{} : std::vector<int>{8}, max_sfb);
        ch.tns_data_present = 1;
        std::fill(std::begin(ch.n_filt), std::end(ch.n_filt), 0);
        for (const TnsFilterParams& params : f) {
            const int i = ch.n_filt[params.window]++;
            ch.coef_res[params.window] = 1;
            ch.length[params.window][i] = params.length;
            ch.order[params.window][i] = params.order;
            ch.direction[params.window][i] = params.direction;
            ch.coef_compress[params.window][i] = 0;
            std::copy(params.codes.begin(), params.codes.end(), ch.coef[params.window][i]);
        }
        std::copy(input.begin(), input.end(), spectrum(0));
        tns_filter(ch, rate(), spectrum(0));
        return std::vector<float>(spectrum(0), spectrum(0) + 1024);
    }
    // The expected result: the filter run by hand over [start, end) of a
    // window.
    static void apply(std::vector<float>& x, int offset, int start, int end, int direction,
                      const std::vector<int32_t>& codes, int order) {
        float a[13];
        tns_decode_coefficients(1, 0, codes.data(), order, a);
        tns_all_pole_filter(x.data() + offset + start, end - start, direction ? -1 : 1, a, order);
    }
};

TEST_F(TnsFilter, LongWindowRangesFollowBandsAndLimits) {
    const std::vector<float> input = random_floats(1024, 3, 50.0f);
    const int32_t* swb = rate().swb_offset_long;
    const std::vector<int32_t> codes = {3, 14, 5, 1, 9, 2, 7, 12, 4, 6, 0, 10, 11, 13, 15, 8};
    struct Case {
        const char* name;
        int max_sfb;
        std::vector<TnsFilterParams> filters;
        // (start band, end band, direction, order) actually filtered, in order
        std::vector<std::vector<int>> ranges;
    };
    const Case cases[] = {
        // Length 20 from band 49 covers 29..48, cut at min(42, max_sfb).
        {"length 20, max_sfb 40", 40, {{0, 20, 1, 0, codes}}, {{29, 40, 0, 1}}},
        {"length 20, max_sfb 49: TNS_MAX_BANDS 42", 49, {{0, 20, 4, 1, codes}}, {{29, 42, 1, 4}}},
        {"order 0 still moves the bottom",
         49,
         {{0, 9, 0, 0, {}}, {0, 20, 2, 0, codes}},
         {{20, 40, 0, 2}}},
        {"three filters",
         45,
         {{0, 10, 3, 0, codes}, {0, 15, 2, 1, codes}, {0, 30, 1, 0, codes}},
         {{39, 42, 0, 3}, {24, 39, 1, 2}, {0, 24, 0, 1}}},
        {"order above 12 is cut to 12", 49, {{0, 49, 16, 0, codes}}, {{0, 42, 0, 12}}},
        {"range above max_sfb is empty", 10, {{0, 20, 3, 0, codes}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<float> got = filter(true, c.max_sfb, c.filters, input);
        std::vector<float> expected = input;
        for (const auto& r : c.ranges) apply(expected, 0, swb[r[0]], swb[r[1]], r[2], codes, r[3]);
        for (int k = 0; k < 1024; ++k) ASSERT_EQ(got[k], expected[k]) << k;
        if (!c.ranges.empty()) {
            EXPECT_NE(got, input);
        } else {
            EXPECT_EQ(got, input);
        }
    }
}

TEST_F(TnsFilter, ShortWindowsFilterEachWindowAlone) {
    const std::vector<float> input = random_floats(1024, 4, 50.0f);
    const int32_t* swb = rate().swb_offset_short;
    const std::vector<int32_t> codes = {9, 3, 12, 5, 1, 7, 2};
    const std::vector<TnsFilterParams> filters = {
        {1, 14, 7, 0, codes}, {3, 4, 2, 1, codes}, {3, 6, 3, 0, codes}, {7, 20, 1, 1, codes}};
    const std::vector<float> got = filter(false, 12, filters, input);
    std::vector<float> expected = input;
    // TNS_MAX_BANDS for short windows is 14 at 44100 Hz; max_sfb 12 limits.
    apply(expected, 128, swb[0], swb[12], 0, codes, 7);
    apply(expected, 384, swb[10], swb[12], 1, codes, 2);
    apply(expected, 384, swb[4], swb[10], 0, codes, 3);
    apply(expected, 896, swb[0], swb[12], 1, codes, 1);
    for (int k = 0; k < 1024; ++k) ASSERT_EQ(got[k], expected[k]) << k;
    for (int w : {0, 2, 4, 5, 6}) {
        for (int k = 0; k < 128; ++k) ASSERT_EQ(got[128 * w + k], input[128 * w + k]);
    }
}

TEST_F(TnsFilter, OnlyChannelsWithTnsDataAreFiltered) {
    const std::vector<float> input = random_floats(1024, 6, 50.0f);
    for (int i = 0; i < 2; ++i) {
        ChannelStream& ch = this->ch(i);
        set_windows(&ch, {}, 49);
        ch.n_filt[0] = 1;
        ch.coef_res[0] = 1;
        ch.length[0][0] = 49;
        ch.order[0][0] = 1;
        ch.direction[0][0] = 0;
        ch.coef_compress[0][0] = 0;
        ch.coef[0][0][0] = 5;
    }
    ch(0).tns_data_present = 0;
    ch(1).tns_data_present = 1;
    for (int i = 0; i < 2; ++i) {
        std::copy(input.begin(), input.end(), spectrum(i));
        tns_filter(ch(i), rate(), spectrum(i));
    }
    EXPECT_TRUE(std::equal(input.begin(), input.end(), spectrum(0)));
    EXPECT_FALSE(std::equal(input.begin(), input.end(), spectrum(1)));
}

// ---------------------------------------------------------------------------
// Filterbank

struct Block {
    int sequence;
    int shape;
};

// The analysis window of a block, matching the synthesis windowing of
// ISO/IEC 14496-3 4.6.11.3 so that overlap-add reconstructs the input.
std::vector<double> long_block_window(const FilterbankTables& t, int sequence, int shape,
                                      int prev) {
    const float* long_prev = prev ? t.kbd_long_window : t.sine_long_window;
    const float* long_cur = shape ? t.kbd_long_window : t.sine_long_window;
    const float* short_prev = prev ? t.kbd_short_window : t.sine_short_window;
    const float* short_cur = shape ? t.kbd_short_window : t.sine_short_window;
    std::vector<double> w(2048, 0.0);
    for (int n = 0; n < 1024; ++n) {
        if (sequence == LONG_STOP_SEQUENCE) {
            w[n] = n < 448 ? 0.0 : n < 576 ? short_prev[n - 448] : 1.0;
        } else {
            w[n] = long_prev[n];
        }
    }
    for (int n = 1024; n < 2048; ++n) {
        if (sequence == LONG_START_SEQUENCE) {
            w[n] = n < 1472 ? 1.0 : n < 1600 ? short_cur[128 + n - 1472] : 0.0;
        } else {
            w[n] = long_cur[n];
        }
    }
    return w;
}

// X[k] = 2 sum_n z[n] cos(pi / (2N) (2n + 1 + N/2) (2k + 1)), the forward
// MDCT whose inverse with the 2/N factor and overlap-add gives back z.
void forward_mdct(const std::vector<double>& z, int n_in, float* out) {
    static std::vector<double> cosine[2];
    std::vector<double>& table = cosine[n_in == 2048];
    const int64_t period = 4 * static_cast<int64_t>(n_in);
    if (table.empty()) {
        table.resize(period);
        for (int64_t m = 0; m < period; ++m) {
            table[m] = std::cos(std::numbers::pi * static_cast<double>(m) / (2.0 * n_in));
        }
    }
    for (int k = 0; k < n_in / 2; ++k) {
        double sum = 0;
        for (int n = 0; n < n_in; ++n) {
            sum +=
                z[n] * table[((2 * n + 1 + n_in / 2) * static_cast<int64_t>(2 * k + 1)) % period];
        }
        out[k] = static_cast<float>(2 * sum);
    }
}

// Analyses the 2048 input samples from `start` as block `b` (prev = the
// previous block's shape) into a spectrum.
void analyse(const FilterbankTables& t, const std::vector<double>& x, int64_t start, Block b,
             int prev, float* spectrum) {
    auto sample = [&](int64_t i) {
        return i >= 0 && i < static_cast<int64_t>(x.size()) ? x[i] : 0.0;
    };
    if (b.sequence != EIGHT_SHORT_SEQUENCE) {
        const std::vector<double> w = long_block_window(t, b.sequence, b.shape, prev);
        std::vector<double> z(2048);
        for (int n = 0; n < 2048; ++n) z[n] = w[n] * sample(start + n);
        forward_mdct(z, 2048, spectrum);
        return;
    }
    const float* cur = b.shape ? t.kbd_short_window : t.sine_short_window;
    const float* before = prev ? t.kbd_short_window : t.sine_short_window;
    for (int w = 0; w < 8; ++w) {
        std::vector<double> z(256);
        for (int n = 0; n < 256; ++n) {
            const double win = n < 128 && w == 0 ? before[n] : cur[n];
            z[n] = win * sample(start + 448 + 128 * w + n);
        }
        forward_mdct(z, 256, spectrum + 128 * w);
    }
}

// Gives a channel the block's window.
void set_block(ChannelStream* ch, Block b) {
    ch->ics.window_sequence = b.sequence;
    ch->ics.window_shape = b.shape;
    ch->long_window = b.sequence != EIGHT_SHORT_SEQUENCE;
}

struct FilterbankCase {
    const char* name;
    std::vector<Block> blocks;
};

void PrintTo(const FilterbankCase& c, std::ostream* os) {
    *os << c.name;
}

class PerfectReconstruction : public Synthesis,
                              public testing::WithParamInterface<FilterbankCase> {};

// A random signal is cut into blocks by the forward MDCT with the windows
// the sequence and shapes call for; the decoder's filterbank must give the
// signal back, one access unit late.  The error budget: the forward
// transform is exact, its output is rounded to float (relative 2^-24 per
// coefficient), the inverse transform adds its float error (about
// log2(N) * 2^-24 relative, see primitives_test), windows are floats whose
// squares sum to 1 within 1e-6 (tables_test), and the overlap-add rounds
// once.  For a signal of amplitude 1000 that is below 1e-3 (4e-4 seen), while
// a wrong window half or overlap shows errors of the signal's own size;
// the test allows 2e-3.
TEST_P(PerfectReconstruction, ThroughEveryWindowSequenceAndShape) {
    const FilterbankCase& c = GetParam();
    const int blocks = static_cast<int>(c.blocks.size());
    std::mt19937 random(99);
    std::uniform_real_distribution<double> value(-1000.0, 1000.0);
    std::vector<double> x(1024 * static_cast<size_t>(blocks));
    for (double& v : x) v = value(random);

    int prev = 0;  // the shape the decoder starts with
    double worst = 0;
    for (int f = 0; f < blocks; ++f) {
        const Block b = c.blocks[f];
        analyse(s()->filterbank, x, 1024 * static_cast<int64_t>(f - 1), b, prev, spectrum(0));
        set_block(&ch(0), b);
        run_filterbank(0);
        EXPECT_EQ(s()->prev_window_shape[0], b.shape);
        prev = b.shape;
        // Access unit f gives back the samples of the block's first half.
        for (int n = 0; n < 1024; ++n) {
            const int64_t i = 1024 * static_cast<int64_t>(f - 1) + n;
            const double expected = i >= 0 ? x[i] : 0.0;
            worst = std::max(worst, std::fabs(output(0)[n] - expected));
            ASSERT_NEAR(output(0)[n], expected, 2e-3) << "access unit " << f << " sample " << n;
        }
    }
    RecordProperty("worst_error", std::to_string(worst));
}

const FilterbankCase kFilterbankCases[] = {
    {"only long, sine", {{0, 0}, {0, 0}, {0, 0}, {0, 0}}},
    {"only long, KBD", {{0, 1}, {0, 1}, {0, 1}, {0, 1}}},
    {"start, short, stop (sine)", {{0, 0}, {1, 0}, {2, 0}, {2, 0}, {3, 0}, {0, 0}, {0, 0}}},
    {"start, short, stop (KBD)", {{0, 1}, {1, 1}, {2, 1}, {2, 1}, {3, 1}, {0, 1}, {0, 1}}},
    {"shape changes every block",
     {{0, 1}, {0, 0}, {1, 1}, {2, 0}, {2, 1}, {3, 0}, {0, 1}, {1, 0}, {3, 1}, {0, 0}, {0, 0}}},
    {"start straight into stop", {{1, 0}, {3, 1}, {1, 1}, {3, 0}, {0, 0}}},
    {"the first block short", {{2, 1}, {2, 0}, {3, 0}, {0, 1}, {0, 1}}},
};

INSTANTIATE_TEST_SUITE_P(Cases, PerfectReconstruction, testing::ValuesIn(kFilterbankCases));

// The windowed transform output itself, as ISO/IEC 14496-3 4.6.11.3 places
// it: exact products of the inverse transform with the window tables.  The
// block's first half, plus the previous overlap, is the frame's samples; its
// second half is the overlap kept for the next frame.
TEST_F(Synthesis, WindowedBlocksAreExactlyWhereTheSequenceSaysTheyAre) {
    const FilterbankTables& t = s()->filterbank;
    const std::vector<float> input = random_floats(1024, 8, 200.0f);
    std::vector<float> imdct(2048);
    ASSERT_EQ(ippsMDCTInv_32f(input.data(), imdct.data(), t.mdct_long, t.mdct_work), ippStsNoErr);
    std::vector<float> overlap;
    // The block n of one frame, its samples below 1024, its overlap above.
    auto block = [&](int n) { return n < 1024 ? output(0)[n] : this->overlap(0)[n - 1024]; };
    auto run = [&](Block b) {
        overlap.assign(this->overlap(0), this->overlap(0) + 1024);
        std::copy(input.begin(), input.end(), spectrum(0));
        set_block(&ch(0), b);
        run_filterbank(0);
    };

    // The first access unit overlaps with silence and uses the sine window
    // as its previous shape, whatever its own shape is.
    run({ONLY_LONG_SEQUENCE, 1});
    for (int n = 0; n < 1024; ++n) {
        ASSERT_EQ(overlap[n], 0.0f);
        ASSERT_EQ(block(n), imdct[n] * t.sine_long_window[n]) << n;
    }
    for (int n = 1024; n < 2048; ++n) {
        ASSERT_EQ(block(n), imdct[n] * t.kbd_long_window[n]) << n;
    }

    // LONG_START after a KBD block: KBD rising half, then the transform
    // output unchanged, the short falling half, zeros.
    run({LONG_START_SEQUENCE, 0});
    for (int n = 0; n < 1024; ++n) {
        ASSERT_EQ(block(n), imdct[n] * t.kbd_long_window[n] + overlap[n]) << n;
    }
    for (int n = 1024; n < 1472; ++n) ASSERT_EQ(block(n), imdct[n]) << n;
    for (int n = 1472; n < 1600; ++n) {
        ASSERT_EQ(block(n), imdct[n] * t.sine_short_window[n - 1344]) << n;
    }
    for (int n = 1600; n < 2048; ++n) ASSERT_EQ(block(n), 0.0f) << n;

    // EIGHT_SHORT: samples 0..447 are the previous overlap alone, and its
    // own block is zero from 1600 on.
    run({EIGHT_SHORT_SEQUENCE, 1});
    for (int n = 0; n < 448; ++n) ASSERT_EQ(block(n), overlap[n]) << n;
    for (int n = 1600; n < 2048; ++n) ASSERT_EQ(block(n), 0.0f) << n;
    std::vector<float> short_block(256);
    ASSERT_EQ(ippsMDCTInv_32f(input.data(), short_block.data(), t.mdct_short, t.mdct_work),
              ippStsNoErr);
    // Window 0 alone covers 448..575: rising half of the previous (sine)
    // shape, plus the overlap.
    for (int n = 448; n < 576; ++n) {
        ASSERT_EQ(block(n), short_block[n - 448] * t.sine_short_window[n - 448] + overlap[n]) << n;
    }

    // LONG_STOP: 0..447 are the overlap alone (which is zero from the short
    // block's 1600..2047 up to 1023 - 448 = 575), then the short rising half
    // of the previous (KBD) shape.
    run({LONG_STOP_SEQUENCE, 0});
    for (int n = 576; n < 1024; ++n) ASSERT_EQ(overlap[n], 0.0f) << n;
    for (int n = 0; n < 448; ++n) ASSERT_EQ(block(n), overlap[n]) << n;
    for (int n = 448; n < 576; ++n) {
        ASSERT_EQ(block(n), imdct[n] * t.kbd_short_window[n - 448] + overlap[n]) << n;
    }
    for (int n = 576; n < 1024; ++n) ASSERT_EQ(block(n), imdct[n]) << n;
    for (int n = 1024; n < 2048; ++n) {
        ASSERT_EQ(block(n), imdct[n] * t.sine_long_window[n]) << n;
    }
}

// Each channel of a frame keeps its own overlap and window shape: the
// second of two decodes as it would alone, and a frame without channels
// changes nothing.
TEST_F(Synthesis, ChannelsKeepTheirOwnOverlapAndShape) {
    const std::vector<float> a = random_floats(1024, 12, 10.0f);
    const std::vector<float> b = random_floats(1024, 13, 10.0f);
    std::copy(a.begin(), a.end(), spectrum(0));
    std::copy(b.begin(), b.end(), spectrum(1));
    set_block(&ch(0), {ONLY_LONG_SEQUENCE, 1});
    set_block(&ch(1), {EIGHT_SHORT_SEQUENCE, 0});
    run_filterbank(0);
    run_filterbank(1);
    EXPECT_EQ(s()->prev_window_shape[0], 1);
    EXPECT_EQ(s()->prev_window_shape[1], 0);

    // The same channel 1 decoded alone gives the same samples.
    auto other = std::make_unique<AacDecoderState>();
    aac_decoder_init(other.get());
    aac_decoder_select_rate(other.get(), kRate44100);
    std::copy(b.begin(), b.end(), other->buffers.spectrum);
    set_block(&other->storage.channels[0], {EIGHT_SHORT_SEQUENCE, 0});
    filterbank(other->filterbank, other->storage.channels[0], &other->prev_window_shape[0],
               other->buffers.spectrum, other->buffers.output, other->buffers.overlap);
    EXPECT_TRUE(std::equal(other->buffers.output, other->buffers.output + 1024, output(1)));
    EXPECT_TRUE(std::equal(other->buffers.overlap, other->buffers.overlap + 1024, overlap(1)));
    aac_decoder_free(other.get());

    // No channel: nothing changes.
    const std::vector<float> before(output(0), output(0) + 1024);
    const std::vector<float> kept(overlap(1), overlap(1) + 1024);
    Frame empty{};
    synthesise_frame(empty, s()->storage, rate(), s()->filterbank, s()->buffers,
                     &s()->noise_generator);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), output(0)));
    EXPECT_TRUE(std::equal(kept.begin(), kept.end(), overlap(1)));
    EXPECT_EQ(s()->prev_window_shape[0], 1);
}

}  // namespace
