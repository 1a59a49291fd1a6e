// Where a frame's channels go: the speakers the channel configurations and
// program config elements give the channels of a frame's elements, and the
// output order of the WAVE_FORMAT_EXTENSIBLE channel mask that follows.
#include "decoder/channel_layout.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <utility>
#include <vector>

#include "tests/program_config_writer.h"

using namespace vellaac;

namespace {

using Elements = std::vector<std::pair<int32_t, int32_t>>;  // (id, element_instance_tag)

Frame make_frame(const Elements& elements) {
    Frame f{};
    for (const auto& [id, tag] : elements) {
        FrameElement& e = f.elements[f.element_count++];
        e = FrameElement{id, tag, -1, -1, -1, -1, 0, 0, -1, 0, 0, 0};
        if (id == ID_SCE || id == ID_LFE || id == ID_CPE) {
            e.channel = f.channel_count;
            f.channel_count += id == ID_CPE ? 2 : 1;
        }
    }
    return f;
}

using Program = test::ProgramElements;

ProgramConfig make_program(const Program& p) {
    return test::program_config(p, 0);
}

struct Case {
    const char* name;
    Elements elements;
    int32_t channel_configuration;
    bool with_program;
    Program program;
    uint32_t mask;
    int32_t assigned;
    std::vector<int32_t> source;  // frame channel of each output channel
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

constexpr int32_t kS = ID_SCE, kP = ID_CPE, kL = ID_LFE;

const Case kCases[] = {
    {"mono", {{kS, 0}}, 1, false, {}, 0x4, 1, {0}},
    {"stereo", {{kP, 0}}, 2, false, {}, 0x3, 2, {0, 1}},
    {"3: C, L R", {{kS, 0}, {kP, 0}}, 3, false, {}, 0x7, 3, {1, 2, 0}},
    {"4: C, L R, rear C", {{kS, 0}, {kP, 0}, {kS, 1}}, 4, false, {}, 0x107, 4, {1, 2, 0, 3}},
    {"5: C, L R, Ls Rs", {{kS, 0}, {kP, 0}, {kP, 1}}, 5, false, {}, 0x37, 5, {1, 2, 0, 3, 4}},
    {"6: C, L R, Ls Rs, LFE",
     {{kS, 0}, {kP, 0}, {kP, 1}, {kL, 0}},
     6,
     false,
     {},
     0x3F,
     6,
     {1, 2, 0, 5, 3, 4}},
    // The second pair is the pair beside the centre, the third the surround.
    {"7: C, L R, Lc Rc, Ls Rs, LFE",
     {{kS, 0}, {kP, 0}, {kP, 1}, {kP, 2}, {kL, 0}},
     7,
     false,
     {},
     0xFF,
     8,
     {1, 2, 0, 7, 5, 6, 3, 4}},
    {"elements of a configuration, none given",
     {{kS, 0}, {kP, 0}, {kP, 1}, {kL, 0}},
     -1,
     false,
     {},
     0x3F,
     6,
     {1, 2, 0, 5, 3, 4}},
    {"a mono frame in a 5.1 stream", {{kS, 0}}, 6, false, {}, 0x4, 1, {0}},
    {"data and fill elements between",
     {{ID_FIL, -1}, {kS, 0}, {ID_DSE, 0}, {kP, 0}},
     3,
     false,
     {},
     0x7,
     3,
     {1, 2, 0}},
    {"two single channels: no speakers", {{kS, 0}, {kS, 1}}, 2, false, {}, 0, 0, {0, 1}},
    {"a program: front, side and back pairs, LFE",
     {{kS, 0}, {kP, 0}, {kP, 1}, {kP, 2}, {kL, 0}},
     0,
     true,
     {{{0, 0}, {1, 0}}, {{1, 1}}, {{1, 2}}, {0}},
     0x63F,
     8,
     {1, 2, 0, 7, 5, 6, 3, 4}},
    {"a program in stream order of its own",
     {{kP, 2}, {kL, 0}, {kS, 0}, {kP, 0}, {kP, 1}},
     0,
     true,
     {{{0, 0}, {1, 0}}, {{1, 1}}, {{1, 2}}, {0}},
     0x63F,
     8,
     {4, 5, 3, 2, 0, 1, 6, 7}},
    {"a program: two front pairs, a rear centre",
     {{kS, 0}, {kP, 0}, {kP, 1}, {kS, 1}},
     0,
     true,
     {{{0, 0}, {1, 0}, {1, 1}}, {}, {{0, 1}}, {}},
     0x1C7,
     6,
     {1, 2, 0, 3, 4, 5}},
    // ffmpeg's encoder writes 5.1(side) so: a side single channel has no
    // speaker of the mask and goes last.
    {"a program's side single channel",
     {{kP, 0}, {kS, 0}, {kS, 1}, {kP, 1}},
     0,
     true,
     {{{1, 0}, {0, 0}}, {{0, 1}}, {{1, 1}}, {}},
     0x37,
     5,
     {0, 1, 2, 4, 5, 3}},
    {"a second LFE has no speaker",
     {{kP, 0}, {kL, 0}, {kL, 1}},
     0,
     true,
     {{{1, 0}}, {}, {}, {0, 1}},
     0xB,
     3,
     {0, 1, 2, 3}},
    {"a program that lacks an element of the frame: the configuration's speakers",
     {{kS, 0}, {kP, 0}},
     0,
     true,
     {{{0, 0}}, {}, {}, {}},
     0x7,
     3,
     {1, 2, 0}},
    {"the channel configuration goes before a program",
     {{kS, 0}, {kP, 0}},
     3,
     true,
     {{}, {{1, 0}}, {{0, 0}}, {}},
     0x7,
     3,
     {1, 2, 0}},
    {"a program before any configuration is given",
     {{kS, 0}, {kP, 0}},
     -1,
     true,
     {{}, {{1, 0}}, {{0, 0}}, {}},
     0x700,
     3,
     {0, 1, 2}},
    {"an element twice, listed once",
     {{kP, 0}, {kP, 0}},
     0,
     true,
     {{{1, 0}}, {}, {}, {}},
     0,
     0,
     {0, 1, 2, 3}},
};

class Layouts : public testing::TestWithParam<Case> {};

TEST_P(Layouts, SpeakersAndOrder) {
    const Case& c = GetParam();
    const Frame frame = make_frame(c.elements);
    const ProgramConfig pce = make_program(c.program);
    ChannelLayout layout{};
    channel_layout(frame, c.channel_configuration, c.with_program ? &pce : nullptr, &layout);
    EXPECT_EQ(layout.count, frame.channel_count);
    EXPECT_EQ(layout.mask, c.mask);
    EXPECT_EQ(layout.assigned, c.assigned);
    ASSERT_EQ(static_cast<size_t>(layout.count), c.source.size());
    for (size_t i = 0; i < c.source.size(); ++i) EXPECT_EQ(layout.source[i], c.source[i]) << i;
}

INSTANTIATE_TEST_SUITE_P(Cases, Layouts, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                             return "case" + std::to_string(info.index);
                         });

// The layout a configuration describes before any frame: that of its
// frames, and for a bare channel count that of the configuration of that
// many channels.
struct Described {
    const char* name;
    int32_t channel_configuration;
    bool with_program;
    Program program;
    int32_t count;
    uint32_t mask;
};

const Described kDescribed[] = {
    {"nothing", 0, false, {}, 0, 0},
    {"1", 1, false, {}, 1, 0x4},
    {"2", 2, false, {}, 2, 0x3},
    {"3", 3, false, {}, 3, 0x7},
    {"4", 4, false, {}, 4, 0x107},
    {"5", 5, false, {}, 5, 0x37},
    {"6", 6, false, {}, 6, 0x3F},
    {"7", 7, false, {}, 8, 0xFF},
    {"a program of 7.1 with side pairs",
     0,
     true,
     {{{0, 0}, {1, 0}}, {{1, 1}}, {{1, 2}}, {0}},
     8,
     0x63F},
    {"a program with a side single channel",
     0,
     true,
     {{{1, 0}, {0, 0}}, {{0, 1}}, {{1, 1}}, {}},
     6,
     0x37},
};

TEST(ConfigurationLayouts, AreTheLayoutsOfTheirFrames) {
    for (const Described& d : kDescribed) {
        SCOPED_TRACE(d.name);
        const ProgramConfig pce = make_program(d.program);
        ChannelLayout layout{};
        configuration_layout(d.channel_configuration, d.with_program ? &pce : nullptr, &layout);
        EXPECT_EQ(layout.count, d.count);
        EXPECT_EQ(layout.mask, d.mask);
        if (d.channel_configuration > 0) {
            EXPECT_EQ(default_channel_mask(d.count), d.mask);
        }
    }
    // A program of more channels than a frame holds is placed as far as
    // they go: of fifteen front, side and back pairs each, the front pairs
    // and nine side pairs, which have the speakers of 7.1 with side pairs
    // but the surround pair.
    Program big;
    for (int32_t tag = 0; tag < 15; ++tag) {
        big.front.push_back({1, tag});
        big.side.push_back({1, tag});
        big.back.push_back({1, tag});
    }
    const ProgramConfig pce = make_program(big);
    ChannelLayout layout{};
    configuration_layout(0, &pce, &layout);
    EXPECT_EQ(layout.count, kMaxChannels);
    EXPECT_EQ(layout.mask, 0x6C3u);
}

}  // namespace
