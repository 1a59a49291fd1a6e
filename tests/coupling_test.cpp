// Coupling channel elements (ISO/IEC 14496-3 4.6.8), parsed and applied:
// frames with a coupling channel beside a single channel and a pair are
// built here, and each target channel must come out as its own decode plus
// the coupling channel's decode times the gain of its list, band by band
// (the filterbank is linear, so a band's share of the spectrum is a share of
// the samples), with the gains of the standard's formula computed here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "decoder/aac_decoder.h"
#include "decoder/coupling_element.h"
#include "tests/bit_writer.h"
#include "tests/stream_fixture.h"

using namespace vellaac;

namespace {

constexpr int kRate44100 = 4;
// At 44.1 kHz the first four long-window bands are four lines wide: one
// codeword of book 1 (four values) each.
constexpr int kBands = 4;
using Quads = std::vector<int32_t>;  // a book 1 value per band, 0: a zero band

// An individual channel stream of one long window whose bands 0..3 hold the
// given quadruples, every scale factor at global_gain 176 (a gain of 2^19,
// so that a value of 1 sounds at about 500).
void put_ics(BitWriter& w, const Quads& quads) {
    w.put(176, 8);
    w.put(0, 4);  // ics_reserved_bit, ONLY_LONG_SEQUENCE, sine
    w.put(kBands, 6);
    w.put(0, 1);  // predictor_data_present
    for (int32_t q : quads) {
        w.put(q != 0 ? 1 : ZERO_HCB, 4);
        w.put(1, 5);
    }
    for (int32_t q : quads) {
        if (q != 0) put_code(w, 0, 60);
    }
    w.put(0, 3);  // no pulse, TNS or gain control data
    for (int32_t q : quads) {
        if (q != 0) put_code(w, 1, q);
    }
}

struct Target {
    int32_t is_cpe, tag, l, r;
};

struct Coupling {
    int32_t ind_sw = 0, domain = 0, sign = 0, scale = 0;
    std::vector<Target> targets;
    Quads quads = {0x1000, 0x0100, 0x0010, 0x0001};
    // Per transmitted list (from 1): common or not, and the gain elements
    // (the running values, per band that is not a zero band, or the one
    // common value).
    std::vector<bool> common;
    std::vector<std::vector<int32_t>> gains;
};

void put_cce(BitWriter& w, const Coupling& c) {
    w.put(ID_CCE, 3);
    w.put(0, 4);  // element_instance_tag
    w.put(static_cast<uint32_t>(c.ind_sw), 1);
    w.put(static_cast<uint32_t>(c.targets.size() - 1), 3);
    for (const Target& t : c.targets) {
        w.put(static_cast<uint32_t>(t.is_cpe), 1);
        w.put(static_cast<uint32_t>(t.tag), 4);
        if (t.is_cpe) {
            w.put(static_cast<uint32_t>(t.l), 1);
            w.put(static_cast<uint32_t>(t.r), 1);
        }
    }
    w.put(static_cast<uint32_t>(c.domain), 1);
    w.put(static_cast<uint32_t>(c.sign), 1);
    w.put(static_cast<uint32_t>(c.scale), 2);
    put_ics(w, c.quads);
    for (size_t list = 0; list < c.gains.size(); ++list) {
        if (!c.ind_sw) w.put(c.common[list] ? 1 : 0, 1);
        int32_t previous = 0;
        for (int32_t g : c.gains[list]) {
            put_code(w, 0, 60 + (c.common[list] ? g : g - previous));
            previous = g;
        }
    }
}

// A single channel element (tag 0) and a pair (tag 0), and after them the
// coupling channel element when one is given.
const Quads kSingle = {0x1111, 0x1009, 0x0110, 0x9000};
const Quads kLeft = {0x0101, 0x1919, 0x0000, 0x1001};
const Quads kRight = {0x0011, 0x9100, 0x1010, 0x0909};

BitWriter frame(const Coupling* cce) {
    BitWriter w;
    w.put(ID_SCE, 3);
    w.put(0, 4);
    put_ics(w, kSingle);
    w.put(ID_CPE, 3);
    w.put(0, 4);
    w.put(0, 1);  // no common window
    put_ics(w, kLeft);
    put_ics(w, kRight);
    if (cce != nullptr) put_cce(w, *cce);
    w.put(ID_END, 3);
    return w;
}

// The gain of the standard's formula for a list's value v:
// 2^(-m * 2^(scale - 3)), where with gain_element_sign the running dpcm
// value carries the sign in its lowest bit and m in the rest (a common gain
// element is a magnitude).
double gain_of(const Coupling& c, int32_t v, bool common) {
    double sign = 1;
    if (c.sign && !common) {
        if (v & 1) sign = -1;
        v >>= 1;
    }
    return sign * std::pow(2.0, -v * std::pow(2.0, c.scale - 3));
}

using Samples = std::vector<std::vector<float>>;  // per frame channel

class Couplings : public testing::Test {
  protected:
    void SetUp() override {
        state_ = std::make_unique<AacDecoderState>();
        ASSERT_EQ(aac_decoder_open(state_.get(), DecoderLimits{8, 1}), Status::kOk);
        ASSERT_TRUE(aac_decoder_select_rate(state_.get(), kRate44100));
    }
    void TearDown() override { aac_decoder_free(state_.get()); }

    // The first frame of a stream: the samples of each frame channel (the
    // single channel, the pair's left and right).
    Samples decode(const BitWriter& w) {
        aac_decoder_restart(state_.get());
        EXPECT_TRUE(aac_decoder_load_access_unit(state_.get(), w.bytes().data(),
                                                 static_cast<int32_t>(w.bytes().size())));
        EXPECT_EQ(aac_decoder_decode_frame(state_.get()), kFrameDecoded)
            << static_cast<int>(aac_decoder_status(state_.get()));
        Samples out;
        for (int32_t c = 0; c < aac_decoder_frame(state_.get()).channel_count; ++c) {
            const float* row = state_->buffers.output + c * kFrameLength;
            out.emplace_back(row, row + kFrameLength);
        }
        return out;
    }
    // The coupling channel's own samples, band b alone (all bands: -1): its
    // channel stream decoded as a single channel element.
    std::vector<float> decode_alone(const Quads& quads, int b) {
        Quads only(kBands, 0);
        for (int k = 0; k < kBands; ++k) {
            if (b < 0 || b == k) only[k] = quads[k];
        }
        BitWriter w;
        w.put(ID_SCE, 3);
        w.put(0, 4);
        put_ics(w, only);
        w.put(ID_END, 3);
        return decode(w)[0];
    }

    std::unique_ptr<AacDecoderState> state_;
};

struct Case {
    const char* name;
    Coupling cce;
    // Per frame channel (single, left, right): the list it takes, -1 none.
    int32_t lists[3];
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

Coupling make(int32_t ind_sw, int32_t domain, int32_t sign, int32_t scale,
              std::vector<Target> targets, std::vector<bool> common,
              std::vector<std::vector<int32_t>> gains) {
    Coupling c;
    c.ind_sw = ind_sw;
    c.domain = domain;
    c.sign = sign;
    c.scale = scale;
    c.targets = std::move(targets);
    c.common = std::move(common);
    c.gains = std::move(gains);
    return c;
}

const Target kSce = {0, 0, 0, 0};
const Target kPair = {1, 0, 1, 1};

const Case kCases[] = {
    {"dependent before TNS, common gains, scale 0",
     make(0, 0, 0, 0, {kSce, kPair}, {true, true}, {{4}, {-3}}),
     {0, 1, 2}},
    {"scale 1", make(0, 0, 0, 1, {kSce, kPair}, {true, true}, {{4}, {-3}}), {0, 1, 2}},
    {"scale 3", make(0, 0, 0, 3, {kSce, kPair}, {true, true}, {{2}, {-1}}), {0, 1, 2}},
    {"dependent after TNS", make(0, 1, 0, 1, {kSce, kPair}, {true, true}, {{-6}, {2}}), {0, 1, 2}},
    {"gains per band",
     make(0, 0, 0, 2, {kSce, kPair}, {false, false}, {{2, 5, -3, 0}, {1, 1, 7, -9}}),
     {0, 1, 2}},
    {"gains per band with their sign",
     make(0, 0, 1, 3, {kSce, kPair}, {false, false}, {{3, 4, -1, -2}, {1, 0, 5, -5}}),
     {0, 1, 2}},
    {"a common gain is a magnitude, sign bit or not",
     make(0, 0, 1, 1, {kSce, kPair}, {true, false}, {{3}, {2, 3, 4, 5}}),
     {0, 1, 2}},
    {"independently switched",
     make(1, 0, 0, 1, {kSce, kPair}, {true, true}, {{5}, {-2}}),
     {0, 1, 2}},
    {"independently switched, sign bit set",
     make(1, 0, 1, 2, {kSce, kPair}, {true, true}, {{5}, {-3}}),
     {0, 1, 2}},
    {"a pair's left channel only", make(0, 0, 0, 1, {{1, 0, 1, 0}}, {}, {}), {-1, 0, -1}},
    {"a pair's right channel only", make(0, 0, 0, 1, {{1, 0, 0, 1}}, {}, {}), {-1, -1, 0}},
    {"a pair with neither flag: both channels, one list",
     make(0, 0, 0, 1, {{1, 0, 0, 0}}, {}, {}),
     {-1, 0, 0}},
    {"a target the frame does not hold keeps its list",
     make(0, 0, 0, 1, {{0, 7, 0, 0}, kPair}, {true, true}, {{4}, {-4}}),
     {-1, 1, 2}},
    {"independently switched onto the pair's right",
     make(1, 0, 0, 0, {{1, 0, 0, 1}, kSce}, {true}, {{6}}),
     {1, -1, 0}},
};

class CouplingCases : public Couplings, public testing::WithParamInterface<Case> {};

TEST_P(CouplingCases, TargetsGetTheChannelTimesTheirGains) {
    const Case& c = GetParam();
    const Samples plain = decode(frame(nullptr));
    const Samples coupled = decode(frame(&c.cce));
    ASSERT_EQ(coupled.size(), 3u);
    // The coupling channel band by band, and whole.
    Samples bands;
    for (int b = 0; b < kBands; ++b) bands.push_back(decode_alone(c.cce.quads, b));
    const std::vector<float> whole = decode_alone(c.cce.quads, -1);

    for (int ch = 0; ch < 3; ++ch) {
        SCOPED_TRACE(testing::Message() << "frame channel " << ch);
        const int32_t list = c.lists[ch];
        std::vector<double> expected(plain[ch].begin(), plain[ch].end());
        if (list >= 0) {
            const bool common = list == 0 || c.cce.common[list - 1];
            for (int b = 0; b < kBands; ++b) {
                // List 0 is the channel as it is; an independently switched
                // element's lists have one gain, for its samples.
                double gain = 1;
                if (list > 0) {
                    const auto& g = c.cce.gains[list - 1];
                    gain = gain_of(c.cce, common ? g[0] : g[b], common);
                }
                const std::vector<float>& part = c.cce.ind_sw ? whole : bands[b];
                for (int n = 0; n < kFrameLength; ++n) expected[n] += gain * part[n];
                if (c.cce.ind_sw) break;
            }
        }
        double worst = 0, scale = 1;
        for (int n = 0; n < kFrameLength; ++n) {
            worst = std::max(worst, std::fabs(coupled[ch][n] - expected[n]));
            scale = std::max(scale, std::fabs(expected[n]));
        }
        EXPECT_LT(worst, 1e-5 * scale) << "scale " << scale;
        if (list < 0) {
            EXPECT_EQ(coupled[ch], plain[ch]);
        } else {
            EXPECT_NE(coupled[ch], plain[ch]);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CouplingCases, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                             return vellaac::test::test_name_of(info.param.name);
                         });

// The element's fields as transmitted, and exactly its bits consumed.
TEST_F(Couplings, TheElementIsParsedIntoItsRecord) {
    const Coupling c = make(0, 1, 1, 2, {{1, 5, 1, 1}, {0, 9, 0, 0}, {1, 3, 0, 1}},
                            {false, true, false}, {{2, 5, -3, 0}, {7}, {-1, -1, 4, 4}});
    BitWriter w;
    put_cce(w, c);
    w.put(0x5B, 7);
    BitReader reader{};
    bit_reader_init(&reader, w.bytes().data(), static_cast<int32_t>(w.bytes().size()),
                    static_cast<int32_t>(w.bytes().size()));
    get_bits(&reader, 3);  // ID_CCE
    auto cce = std::make_unique<CouplingChannelElement>();
    ASSERT_EQ(coupling_channel_element(&reader, state_->syntax, cce.get()), Status::kOk);
    EXPECT_EQ(get_bits(&reader, 7), 0x5Bu);
    EXPECT_EQ(cce->ind_sw_cce_flag, 0);
    EXPECT_EQ(cce->num_coupled_elements, 2);
    EXPECT_EQ(cce->num_gain_element_lists, 4);  // the first pair takes two
    EXPECT_EQ(cce->cc_target_tag_select[1], 9);
    EXPECT_EQ(cce->cc_r[2], 1);
    EXPECT_EQ(cce->cc_domain, 1);
    EXPECT_EQ(cce->gain_element_sign, 1);
    EXPECT_EQ(cce->gain_element_scale, 2);
    EXPECT_EQ(cce->common_gain_element_present[2], 1);
    EXPECT_EQ(cce->common_gain_element[2], 7);
    for (int b = 0; b < kBands; ++b) {
        EXPECT_EQ(cce->gain_element[1][0][b], c.gains[0][b]) << b;
        EXPECT_EQ(cce->gain_element[3][0][b], c.gains[2][b]) << b;
    }
}

// A decoder takes the coupling channels it was opened for and refuses
// frames with more.
TEST(CouplingLimits, FramesWithMoreCouplingChannelsThanTheDecoderHoldsAreRefused) {
    const Coupling c = make(0, 0, 0, 0, {kSce}, {}, {});
    struct Case {
        int32_t capacity;
        int elements;
        Status status;
    };
    for (const Case& k : {Case{0, 1, Status::kUnsupportedElement}, Case{1, 1, Status::kOk},
                          Case{1, 2, Status::kTooManyChannels}, Case{2, 2, Status::kOk}}) {
        auto state = std::make_unique<AacDecoderState>();
        ASSERT_EQ(aac_decoder_open(state.get(), DecoderLimits{3, k.capacity}), Status::kOk);
        ASSERT_TRUE(aac_decoder_select_rate(state.get(), kRate44100));
        BitWriter w;
        w.put(ID_SCE, 3);
        w.put(0, 4);
        put_ics(w, kSingle);
        for (int i = 0; i < k.elements; ++i) put_cce(w, c);
        w.put(ID_END, 3);
        ASSERT_TRUE(aac_decoder_load_access_unit(state.get(), w.bytes().data(),
                                                 static_cast<int32_t>(w.bytes().size())));
        aac_decoder_decode_frame(state.get());
        EXPECT_EQ(aac_decoder_status(state.get()), k.status) << k.capacity << " " << k.elements;
        aac_decoder_free(state.get());
    }
}

}  // namespace
