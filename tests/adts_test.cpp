// The ADTS framing module and the parse that measures raw data blocks.
#include "decoder/adts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "decoder/aac_decoder.h"
#include "tests/stream_fixture.h"

using namespace vellaac;

namespace {

using vellaac::AdtsBlockLayout;
using vellaac::AdtsHeader;

// A header of frame_length bytes with blocks - 1 in
// number_of_raw_data_blocks_in_frame, with or without protection.
std::vector<uint8_t> make_header(int frame_length, int blocks, bool crc) {
    return {0xFF,
            static_cast<uint8_t>(crc ? 0xF0 : 0xF1),
            0x50,
            static_cast<uint8_t>(0x80 | ((frame_length >> 11) & 3)),
            static_cast<uint8_t>(frame_length >> 3),
            static_cast<uint8_t>(((frame_length & 7) << 5) | 0x1F),
            static_cast<uint8_t>(0xFC | (blocks - 1))};
}

TEST(AdtsLayout, OneBlockWithAndWithoutCrc) {
    std::vector<uint8_t> frame = make_header(100, 1, false);
    frame.resize(100);
    AdtsHeader h;
    ASSERT_TRUE(vellaac::parse_adts_header(frame.data(), frame.size(), &h));
    AdtsBlockLayout layout;
    ASSERT_TRUE(vellaac::adts_block_layout(frame.data(), h, &layout));
    EXPECT_EQ(layout.count, 1);
    EXPECT_TRUE(layout.known);
    EXPECT_EQ(layout.offset[0], 7);
    EXPECT_EQ(layout.size[0], 93);
    EXPECT_EQ(layout.crc_offset[0], -1);
    EXPECT_EQ(layout.header_crc_offset, -1);

    frame = make_header(100, 1, true);
    frame.resize(100);
    ASSERT_TRUE(vellaac::parse_adts_header(frame.data(), frame.size(), &h));
    ASSERT_TRUE(vellaac::adts_block_layout(frame.data(), h, &layout));
    EXPECT_EQ(layout.offset[0], 9);
    EXPECT_EQ(layout.size[0], 91);
    EXPECT_EQ(layout.header_crc_offset, 7);
    EXPECT_EQ(layout.crc_offset[0], -1);
}

TEST(AdtsLayout, BlocksWithoutCrcAreLeftToMeasure) {
    std::vector<uint8_t> frame = make_header(300, 3, false);
    frame.resize(300);
    AdtsHeader h;
    ASSERT_TRUE(vellaac::parse_adts_header(frame.data(), frame.size(), &h));
    AdtsBlockLayout layout;
    ASSERT_TRUE(vellaac::adts_block_layout(frame.data(), h, &layout));
    EXPECT_EQ(layout.count, 3);
    EXPECT_FALSE(layout.known);
    EXPECT_EQ(layout.offset[0], 7);
    EXPECT_EQ(layout.size[0], 293);
}

TEST(AdtsLayout, PositionsGiveEachBlockAndItsCrc) {
    // Three blocks: positions for blocks 1 and 2, counted from block 0's
    // first byte (the 13th), then the header CRC.
    std::vector<uint8_t> frame = make_header(200, 3, true);
    frame.insert(frame.end(), {0, 47, 0, 117, 0xAB, 0xCD});
    frame.resize(200);
    AdtsHeader h;
    ASSERT_TRUE(vellaac::parse_adts_header(frame.data(), frame.size(), &h));
    EXPECT_EQ(h.header_size, 13);
    AdtsBlockLayout layout;
    ASSERT_TRUE(vellaac::adts_block_layout(frame.data(), h, &layout));
    EXPECT_TRUE(layout.known);
    EXPECT_EQ(layout.header_crc_offset, 11);
    const int32_t offsets[] = {13, 60, 130};
    const int32_t sizes[] = {45, 68, 68};
    const int32_t crcs[] = {58, 128, 198};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(layout.offset[i], offsets[i]) << i;
        EXPECT_EQ(layout.size[i], sizes[i]) << i;
        EXPECT_EQ(layout.crc_offset[i], crcs[i]) << i;
    }
}

TEST(AdtsLayout, RefusesPositionsOutsideTheFrameOrOutOfOrder) {
    // Positions from block 0's first byte, the 13th of a frame of 200.
    const std::vector<uint8_t> cases[] = {
        {0, 60, 0, 40},    // block 2 before block 1
        {0, 60, 0, 188},   // beyond the frame
        {0, 1, 0, 130},    // no room for block 0's CRC
        {0, 130, 0, 131},  // no room for block 1's CRC
        {0, 60, 0, 186},   // no room for block 2's CRC
    };
    for (const std::vector<uint8_t>& positions : cases) {
        std::vector<uint8_t> frame = make_header(200, 3, true);
        frame.insert(frame.end(), positions.begin(), positions.end());
        frame.resize(200);
        AdtsHeader h;
        ASSERT_TRUE(vellaac::parse_adts_header(frame.data(), frame.size(), &h));
        AdtsBlockLayout layout;
        EXPECT_FALSE(vellaac::adts_block_layout(frame.data(), h, &layout))
            << int{positions[1]} << " " << int{positions[3]};
    }
}

// The walk gives each block in turn: from the header's positions when they
// fit the frame, otherwise from where the parse of the block before ended
// (after its CRC field, with protection); once a block does not parse, the
// blocks after it are not found and get the rest of the frame.
TEST(AdtsBlockWalker, GivesEachBlockInTurn) {
    using vellaac::AdtsBlock;
    // A frame of length bytes and blocks blocks, the given positions after
    // its header.
    auto frame = [](int length, int blocks, bool crc, const std::vector<uint8_t>& positions) {
        std::vector<uint8_t> f(static_cast<size_t>(length), 0);
        const std::vector<uint8_t> header = make_header(length, blocks, crc);
        std::copy(header.begin(), header.end(), f.begin());
        std::copy(positions.begin(), positions.end(), f.begin() + 7);
        return f;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> frame;
        std::vector<int32_t> parsed;  // fed to advance() after each block
        bool by_parse;
        std::vector<AdtsBlock> want;
    };
    const Case cases[] = {
        {"one block", frame(100, 1, false, {}), {-1}, false, {{true, 7, 93}}},
        {"one block with CRC", frame(100, 1, true, {}), {-1}, false, {{true, 9, 91}}},
        {"positions",
         frame(200, 3, true, {0, 47, 0, 117}),
         {-1, -1, -1},
         false,
         {{true, 13, 45}, {true, 60, 68}, {true, 130, 68}}},
        {"positions that do not fit",
         frame(200, 3, true, {0, 47, 0, 250}),
         {20, 30, -1},
         true,
         {{true, 13, 187}, {true, 35, 165}, {true, 67, 131}}},
        {"no CRC",
         frame(200, 3, false, {}),
         {20, 30, -1},
         true,
         {{true, 7, 193}, {true, 27, 173}, {true, 57, 143}}},
        {"a block that does not parse",
         frame(200, 3, false, {}),
         {20, -1, -1},
         true,
         {{true, 7, 193}, {true, 27, 173}, {false, 27, 173}}},
        {"a block longer than the frame",
         frame(200, 3, false, {}),
         {194, -1, -1},
         true,
         {{true, 7, 193}, {false, 7, 193}, {false, 7, 193}}},
        {"no room for a block's CRC",
         frame(200, 2, true, {0, 250}),
         {188, -1},
         true,
         {{true, 11, 189}, {false, 11, 189}}},
        {"a header longer than the frame",
         frame(12, 4, true, {0, 1}),
         {-1, -1, -1, -1},
         true,
         {{false, 12, 0}, {false, 12, 0}, {false, 12, 0}, {false, 12, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AdtsHeader h;
        vellaac::read_adts_header(c.frame.data(), &h);
        vellaac::AdtsBlockWalker walker;
        walker.start(c.frame.data(), h);
        EXPECT_EQ(walker.count(), static_cast<int32_t>(c.want.size()));
        EXPECT_EQ(walker.by_parse(), c.by_parse);
        for (size_t i = 0; i < c.want.size(); ++i) {
            EXPECT_EQ(walker.index(), static_cast<int32_t>(i));
            const AdtsBlock b = walker.block();
            const AdtsBlock& w = c.want[i];
            EXPECT_TRUE(b.found == w.found && b.offset == w.offset && b.size == w.size)
                << "block " << i << ": " << b.found << " " << b.offset << " " << b.size;
            walker.advance(c.parsed[i]);
        }
        EXPECT_FALSE(walker.block().found);
    }
}

TEST(AdtsCrc, KnownValues) {
    // CRC-16 with generator 0x8005, preset all ones, MSB first, no
    // reflection or final inversion: "123456789" gives 0xAEE7.
    const std::string check = "123456789";
    EXPECT_EQ(vellaac::adts_crc16(reinterpret_cast<const uint8_t*>(check.data()), 72), 0xAEE7);
    // A value carried over equals one pass over the whole.
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(check.data());
    EXPECT_EQ(vellaac::adts_crc16(bytes + 4, 40, vellaac::adts_crc16(bytes, 32)), 0xAEE7);
    EXPECT_EQ(vellaac::adts_crc16(bytes, 0), vellaac::kAdtsCrcInit);
}

struct StateDeleter {
    void operator()(AacDecoderState* s) const {
        aac_decoder_free(s);
        delete s;
    }
};
using StatePtr = std::unique_ptr<AacDecoderState, StateDeleter>;

StatePtr make_meter() {
    StatePtr s(new AacDecoderState);
    aac_decoder_init(s.get());
    return s;
}

// Every unit of ffmpeg's and faad's streams is one raw_data_block, ended by
// ID_END and byte alignment: the measure is the unit's size, and any byte
// fewer runs past the end.
TEST(BlockMeasure, EqualsTheUnitOfEveryFrame) {
    StatePtr meter = make_meter();
    ASSERT_TRUE(aac_decoder_ready(meter.get()));
    for (const char* name : {"sample.aac", "tones8s.aac", "hiss32s_msboth.aac", "buzz16m.aac"}) {
        const auto units =
            vellaac::test::load_access_units(std::string(VELLAAC_TEST_DATA) + "/" + name);
        ASSERT_FALSE(units.empty()) << name;
        for (size_t i = 0; i < units.size(); ++i) {
            const auto& unit = units[i];
            ASSERT_TRUE(aac_decoder_select_rate(meter.get(), unit.sampling_frequency_index));
            const int32_t size = static_cast<int32_t>(unit.bytes.size());
            ASSERT_EQ(aac_measure_raw_data_block(meter.get(), unit.bytes.data(), size), size)
                << name << " frame " << i;
            // With the next frame behind it, still this unit's length.
            std::vector<uint8_t> two(unit.bytes);
            two.insert(two.end(), units[(i + 1) % units.size()].bytes.begin(),
                       units[(i + 1) % units.size()].bytes.end());
            ASSERT_EQ(aac_measure_raw_data_block(meter.get(), two.data(),
                                                 static_cast<int32_t>(two.size())),
                      size)
                << name << " frame " << i;
            std::vector<uint8_t> cut(unit.bytes.begin(), unit.bytes.end() - 1);
            ASSERT_EQ(aac_measure_raw_data_block(meter.get(), cut.data(), size - 1), -1)
                << name << " frame " << i;
        }
    }
}

TEST(BlockMeasure, RefusesWhatItCannotParse) {
    StatePtr meter = make_meter();
    const uint8_t coupling[] = {0x40, 0, 0, 0};  // ID_CCE first
    const uint8_t lfe[] = {0x60, 0, 0, 0};       // ID_LFE first
    const uint8_t end_only[] = {0xE0};           // ID_END: an empty block of one byte
    EXPECT_EQ(aac_measure_raw_data_block(meter.get(), coupling, 4), -1);
    EXPECT_EQ(aac_measure_raw_data_block(meter.get(), lfe, 4), -1);
    EXPECT_EQ(aac_measure_raw_data_block(meter.get(), end_only, 1), 1);
    EXPECT_EQ(aac_measure_raw_data_block(meter.get(), end_only, 0), -1);
    EXPECT_EQ(aac_measure_raw_data_block(meter.get(), nullptr, 0), -1);
}

}  // namespace
