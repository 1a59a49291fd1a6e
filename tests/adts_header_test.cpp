// The media object's ADTS sync test and header inspection.
#include "media_object/adts_header.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using vellaac::adts_sync;
using vellaac::inspect_adts_header;

// Two parameterized suites feed literal byte vectors to adts_sync and inspect_adts_header and
// compare the results with the expectations stored beside the bytes. The test bodies pass a
// vector's pointer and exact size, so the short rows also exercise the length checks.
struct SyncCase {
    std::vector<uint8_t> bytes;
    bool sync;
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// SyncCase. The cast makes a byte print as a number, not a character.
void PrintTo(const SyncCase& c, std::ostream* os) {
    for (uint8_t b : c.bytes) *os << std::hex << static_cast<int>(b) << ' ';
}

class SyncTest : public ::testing::TestWithParam<SyncCase> {};

TEST_P(SyncTest, FirstTwelveBits) {
    const std::vector<uint8_t>& b = GetParam().bytes;
    // Copied to the heap at its exact size, so a read past the end shows
    // under AddressSanitizer.
    std::vector<uint8_t> exact(b);
    EXPECT_EQ(adts_sync(exact.data(), static_cast<uint32_t>(exact.size())), GetParam().sync);
}

// 0xE1 fails because its top nibble is 1110, leaving the twelfth bit clear. Two bytes are enough
// for a match, one is not.
INSTANTIATE_TEST_SUITE_P(AdtsHeader, SyncTest,
                         ::testing::Values(SyncCase{{0xFF, 0xF1, 0x50, 0x80}, true},
                                           SyncCase{{0xFF, 0xF9, 0x50, 0x80}, true},
                                           SyncCase{{0xFF, 0xE1, 0x50, 0x80}, false},
                                           SyncCase{{0x21, 0x1F, 0xFF, 0xF0}, false},
                                           SyncCase{{0xFF, 0xF0}, true}, SyncCase{{0xFF}, false}));

struct HeaderCase {
    std::vector<uint8_t> bytes;
    // -1 where the header is refused; 0 is a length that is reported as read.
    int32_t frame_length;
    int32_t protection_absent;
};

void PrintTo(const HeaderCase& c, std::ostream* os) {
    for (uint8_t b : c.bytes) *os << std::hex << static_cast<int>(b) << ' ';
}

class InspectTest : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(InspectTest, FrameLength) {
    std::vector<uint8_t> exact(GetParam().bytes);
    const vellaac::AdtsInspection h =
        inspect_adts_header(exact.data(), static_cast<uint32_t>(exact.size()));
    EXPECT_EQ(h.frame_length, GetParam().frame_length);
    // A refused header has only its length compared, so protection_absent in the -1 rows has no
    // effect.
    if (h.frame_length >= 0) {
        EXPECT_EQ(h.protection_absent, GetParam().protection_absent);
    }
}

// The length takes the low two bits of byte 3, all of byte 4 and the top three of byte 5: 0x80,
// 0x10, 0x1F give 0 + 16 * 8 + 0 = 128.
INSTANTIATE_TEST_SUITE_P(
    AdtsHeader, InspectTest,
    ::testing::Values(HeaderCase{{0xFF, 0xF1, 0x50, 0x80, 0x10, 0x1F, 0xFC}, 128, 1},
                      // CRC present; the layer is not checked.
                      HeaderCase{{0xFF, 0xF6, 0x50, 0x80, 0x10, 0x1F, 0xFC}, 128, 0},
                      // The largest aac_frame_length, all 13 bits set.
                      HeaderCase{{0xFF, 0xF1, 0x50, 0x83, 0xFF, 0xFF, 0xFC}, 8191, 1},
                      HeaderCase{{0xFF, 0xF1, 0x50, 0x80, 0x00, 0x00, 0x00}, 0, 1},
                      HeaderCase{{0xFF, 0xE1, 0x50, 0x80, 0x10, 0x1F, 0xFC}, -1, 1},
                      // Too short for a header.
                      HeaderCase{{0xFF, 0xF1, 0x50, 0x80, 0x10, 0x1F}, -1, 1}));

}  // namespace
