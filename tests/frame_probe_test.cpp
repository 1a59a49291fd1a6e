// Which access units can be a frame: the units of every test stream can, the
// smallest frame can, and what is too short for one or holds no channel
// element before its ID_END cannot; a damaged frame is left to the decoder
// whatever its first bits read as.
#include "decoder/frame_probe.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/code_writer.h"
#include "tests/stream_fixture.h"

namespace vellaac::test {
namespace {

using Bytes = std::vector<uint8_t>;

// Elements written by the cases: each appends its bits.
void single_channel_element(BitWriter& w) {
    w.put(0, 3);    // ID_SCE
    w.put(0, 4);    // element_instance_tag
    w.put(100, 8);  // global_gain
    w.put(0, 1);    // ics_reserved_bit
    w.put(0, 2);    // ONLY_LONG_SEQUENCE
    w.put(0, 1);    // window_shape
    w.put(0, 6);    // max_sfb
    w.put(0, 1);    // predictor_data_present
    w.put(0, 3);    // pulse, TNS and gain control data absent
}
void fill_element(BitWriter& w, uint32_t count) {
    w.put(6, 3);  // ID_FIL
    w.put(count < 15 ? count : 15, 4);
    if (count >= 15) w.put(count - 14, 8);
    for (uint32_t i = 0; i < count; ++i) w.put(0xA5, 8);
}
void data_stream_element(BitWriter& w, uint32_t count) {
    w.put(4, 3);  // ID_DSE
    w.put(0, 4);
    w.put(1, 1);  // data_byte_align_flag
    w.put(count, 8);
    w.align();
    for (uint32_t i = 0; i < count; ++i) w.put(0x5A, 8);
}
void end(BitWriter& w) {
    w.put(7, 3);
    w.align();
}

Bytes unit(const std::function<void(BitWriter&)>& write) {
    BitWriter w;
    write(w);
    return w.bytes();
}

struct ProbeCase {
    const char* name;
    Bytes unit;
    bool may_be_frame;
};

void PrintTo(const ProbeCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<ProbeCase> probe_cases() {
    Bytes trailing = unit([](BitWriter& w) {
        fill_element(w, 2);
        end(w);
    });
    trailing.push_back(0);
    return {
        {"empty", {}, false},
        {"a lone ID_END", {0xE0}, false},
        {"one byte that begins a channel element", {0x21}, false},
        {"three bytes", {0x21, 0x10, 0x05}, false},
        {"the smallest frame", unit([](BitWriter& w) {
             single_channel_element(w);
             end(w);
         }),
         true},
        {"fill elements and ID_END", unit([](BitWriter& w) {
             fill_element(w, 2);
             fill_element(w, 20);
             end(w);
         }),
         false},
        {"a data stream element and ID_END", unit([](BitWriter& w) {
             data_stream_element(w, 3);
             end(w);
         }),
         false},
        {"fill, then a channel element", unit([](BitWriter& w) {
             fill_element(w, 2);
             single_channel_element(w);
             end(w);
         }),
         true},
        // Damaged frames, for the decoder to refuse in their places.
        {"bytes after ID_END", trailing, true},
        {"ID_END first, then a frame's bytes", {0xFF, 0xF1, 0x21, 0x10, 0x05, 0x00}, true},
        {"a fill element longer than the unit", unit([](BitWriter& w) {
             w.put(6, 3);
             w.put(9, 4);
             w.put(0, 32);
         }),
         true},
        {"a program config element first", {0xA0, 0x00, 0x00, 0x00, 0xE0}, true},
    };
}

class FrameProbeTest : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(FrameProbeTest, TellsWhatCanBeAFrame) {
    const ProbeCase& c = GetParam();
    EXPECT_EQ(may_be_frame(c.unit.data(), c.unit.size()), c.may_be_frame);
}

INSTANTIATE_TEST_SUITE_P(Units, FrameProbeTest, ::testing::ValuesIn(probe_cases()),
                         [](const ::testing::TestParamInfo<ProbeCase>& info) {
                             return test_name_of(info.param.name);
                         });

// Every frame of the test streams (and of the shared corpus, when it is
// there), whatever it begins with.
TEST(FrameProbe, EveryFrameOfTheTestStreamsCanBeOne) {
    int streams = 0;
    for (const char* dir : {VELLAAC_TEST_DATA, VELLAAC_CORPUS}) {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
            if (entry.path().extension() != ".aac") continue;
            ++streams;
            const std::vector<AccessUnit> units = load_access_units(entry.path().string());
            for (size_t i = 0; i < units.size(); ++i) {
                EXPECT_TRUE(may_be_frame(units[i].bytes.data(), units[i].bytes.size()))
                    << entry.path().filename().string() << " unit " << i;
            }
        }
    }
    EXPECT_GT(streams, 0);
}

}  // namespace
}  // namespace vellaac::test
