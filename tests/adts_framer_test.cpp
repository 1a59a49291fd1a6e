#include "containers/adts_framer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/adts_repack.h"
#include "tests/stream_fixture.h"

namespace {

using vellaac::AdtsFrame;
using vellaac::AdtsFramer;
using vellaac::AdtsHeader;
using vellaac::MemorySource;
using Bytes = std::vector<uint8_t>;

// An ADTS frame around payload_size bytes of fill (the fill starts with the
// frame's own number so frames are told apart).  With crc, a 2-byte CRC
// field follows the 7-byte header.
Bytes make_frame(int payload_size, uint8_t fill, bool crc = false, int sfi = 4, int channels = 2) {
    const int length = 7 + (crc ? 2 : 0) + payload_size;
    Bytes f = {0xFF,
               static_cast<uint8_t>(0xF0 | (crc ? 0 : 1)),
               static_cast<uint8_t>((1 << 6) | (sfi << 2) | (channels >> 2)),
               static_cast<uint8_t>(((channels & 3) << 6) | (length >> 11)),
               static_cast<uint8_t>(length >> 3),
               static_cast<uint8_t>(((length & 7) << 5) | 0x1F),
               0xFC};
    if (crc) f.insert(f.end(), {0xAB, 0xCD});
    for (int i = 0; i < payload_size; ++i) f.push_back(static_cast<uint8_t>(fill + i));
    return f;
}

void append(Bytes* to, const Bytes& more) {
    to->insert(to->end(), more.begin(), more.end());
}

struct Seen {
    std::vector<uint64_t> offsets;
    std::vector<Bytes> access_units;
    std::vector<int> header_sizes;
    uint64_t skipped = 0;
};

Seen run_framer(const Bytes& input, size_t max_read) {
    MemorySource source(input.data(), input.size(), max_read);
    auto framer = std::make_unique<AdtsFramer>(&source);
    Seen seen;
    AdtsFrame frame;
    AdtsFramer::Result r;
    while ((r = framer->next(&frame)) == AdtsFramer::Result::kFrame) {
        EXPECT_EQ(frame.size, static_cast<size_t>(frame.header.frame_length));
        EXPECT_EQ(frame.access_unit, frame.data + frame.header.header_size);
        seen.offsets.push_back(frame.offset);
        seen.access_units.emplace_back(frame.access_unit,
                                       frame.access_unit + frame.access_unit_size);
        seen.header_sizes.push_back(frame.header.header_size);
    }
    EXPECT_EQ(r, AdtsFramer::Result::kEnd);
    EXPECT_EQ(framer->next(&frame), AdtsFramer::Result::kEnd);  // stays at the end
    seen.skipped = framer->skipped_bytes();
    return seen;
}

TEST(AdtsHeader, ParsesEveryField) {
    const uint8_t bytes[7] = {0xFF, 0xF1, 0x50, 0x80, 0x10, 0x1F, 0xFC};
    AdtsHeader h;
    ASSERT_TRUE(vellaac::parse_adts_header(bytes, 7, &h));
    EXPECT_EQ(h.id, 0);
    EXPECT_EQ(h.layer, 0);
    EXPECT_EQ(h.protection_absent, 1);
    EXPECT_EQ(h.profile, 1);
    EXPECT_EQ(h.sampling_frequency_index, 4);
    EXPECT_EQ(h.private_bit, 0);
    EXPECT_EQ(h.channel_configuration, 2);
    EXPECT_EQ(h.original_copy, 0);
    EXPECT_EQ(h.home, 0);
    EXPECT_EQ(h.frame_length, 128);
    EXPECT_EQ(h.buffer_fullness, 0x7FF);
    EXPECT_EQ(h.number_of_raw_data_blocks_in_frame, 0);
    EXPECT_EQ(h.header_size, 7);

    // Every other bit set: the fields must not bleed into each other.
    const uint8_t other[7] = {0xFF, 0xF8, 0xBE, 0x7F, 0xFF, 0xE0, 0x03};
    ASSERT_TRUE(vellaac::parse_adts_header(other, 7, &h));
    EXPECT_EQ(h.id, 1);
    EXPECT_EQ(h.protection_absent, 0);
    EXPECT_EQ(h.profile, 2);
    EXPECT_EQ(h.sampling_frequency_index, 15);
    EXPECT_EQ(h.private_bit, 1);
    EXPECT_EQ(h.channel_configuration, 1);
    EXPECT_EQ(h.original_copy, 1);
    EXPECT_EQ(h.home, 1);
    EXPECT_EQ(h.copyright_identification_bit, 1);
    EXPECT_EQ(h.copyright_identification_start, 1);
    EXPECT_EQ(h.frame_length, 8191);
    EXPECT_EQ(h.buffer_fullness, 0);
    EXPECT_EQ(h.number_of_raw_data_blocks_in_frame, 3);
    EXPECT_EQ(h.header_size, 7 + 2 + 2 * 3);  // block positions and CRC
}

TEST(AdtsHeader, RejectsWhatIsNotAnAdtsHeader) {
    struct Case {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"short", {0xFF, 0xF1, 0x50, 0x80, 0x10, 0x1F}},
        {"no syncword", {0xFF, 0xE1, 0x50, 0x80, 0x10, 0x1F, 0xFC}},
        {"layer 1 (MPEG audio)", {0xFF, 0xF3, 0x50, 0x80, 0x10, 0x1F, 0xFC}},
        {"length 6", {0xFF, 0xF1, 0x50, 0x80, 0x00, 0xDF, 0xFC}},
        {"length 8 with CRC", {0xFF, 0xF0, 0x50, 0x80, 0x01, 0x1F, 0xFC}},
    };
    for (const Case& c : cases) {
        AdtsHeader h;
        EXPECT_FALSE(vellaac::parse_adts_header(c.bytes.data(), c.bytes.size(), &h)) << c.what;
    }
}

struct StreamCase {
    const char* name;
    Bytes input;
    std::vector<uint64_t> offsets;  // of the frames expected
    std::vector<Bytes> access_units;
    std::vector<int> header_sizes;
    uint64_t skipped;
};

std::vector<StreamCase> stream_cases() {
    std::vector<StreamCase> cases;
    const Bytes a = make_frame(20, 0x10), b = make_frame(300, 0x20), c = make_frame(1, 0x30);
    auto au = [](const Bytes& f, int header) { return Bytes(f.begin() + header, f.end()); };
    // Garbage with bytes that look like the start of a header, and a false
    // syncword with a plausible header whose length leads nowhere.
    const Bytes garbage = {0x00, 0xFF, 0xFF, 0x12, 0xFF, 0xF1, 0x50, 0x80, 0x02,
                           0x1F, 0xFC, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xFF};
    // Garbage without a header of the stream's.
    const Bytes plain = {0x00, 0xFF, 0xFF, 0x12, 0xFF, 0x00, 0x55, 0x66, 0x77, 0xFF};

    {
        StreamCase s{"clean", {}, {}, {}, {}, 0};
        append(&s.input, a), append(&s.input, b), append(&s.input, c);
        s.offsets = {0, a.size(), a.size() + b.size()};
        s.access_units = {au(a, 7), au(b, 7), au(c, 7)};
        s.header_sizes = {7, 7, 7};
        cases.push_back(s);
    }
    {
        const Bytes x = make_frame(40, 0x40, true), y = make_frame(0, 0x50, true);
        StreamCase s{"crc", {}, {0, x.size()}, {au(x, 9), au(y, 9)}, {9, 9}, 0};
        append(&s.input, x), append(&s.input, y);
        cases.push_back(s);
    }
    {
        // A frame's end leading into garbage is taken when the frame itself
        // was found where its predecessor ended (b, a after c).
        StreamCase s{"garbage in front, between and behind", {}, {}, {}, {}, 3 * garbage.size()};
        append(&s.input, garbage), append(&s.input, a), append(&s.input, b);
        append(&s.input, garbage), append(&s.input, c), append(&s.input, a);
        append(&s.input, garbage);
        const uint64_t g = garbage.size(), second = 2 * g + a.size() + b.size();
        s.offsets = {g, g + a.size(), second, second + c.size()};
        s.access_units = {au(a, 7), au(b, 7), au(c, 7), au(a, 7)};
        s.header_sizes = {7, 7, 7, 7};
        cases.push_back(s);
    }
    {
        // The first frame's end lands in garbage: the start of the input
        // vouches for it.
        StreamCase s{"garbage after the first frame",
                     {},
                     {0, a.size() + garbage.size()},
                     {au(a, 7), au(b, 7)},
                     {7, 7},
                     garbage.size()};
        append(&s.input, a), append(&s.input, garbage), append(&s.input, b);
        cases.push_back(s);
    }
    {
        Bytes truncated = make_frame(100, 0x60);
        truncated.resize(50);
        StreamCase s{"truncated last frame", {},     {0, a.size()},
                     {au(a, 7), au(b, 7)},   {7, 7}, truncated.size()};
        append(&s.input, a), append(&s.input, b), append(&s.input, truncated);
        cases.push_back(s);
    }
    {
        // A lone header whose length runs past the end is no frame.
        Bytes lone = make_frame(100, 0x60);
        lone.resize(60);
        cases.push_back({"only a truncated frame", lone, {}, {}, {}, lone.size()});
    }
    {
        StreamCase s{
            "one byte after the last frame", {}, {0, a.size()}, {au(a, 7), au(b, 7)}, {7, 7}, 1};
        append(&s.input, a), append(&s.input, b), s.input.push_back(0xFF);
        cases.push_back(s);
    }
    {
        const Bytes big = make_frame(8191 - 7, 0x70);
        StreamCase s{"largest frame", {}, {0, big.size()}, {au(big, 7), au(a, 7)}, {7, 7}, 0};
        append(&s.input, big), append(&s.input, a);
        cases.push_back(s);
    }
    cases.push_back({"only garbage", garbage, {}, {}, {}, garbage.size()});
    {
        // A frame alone between two runs of garbage has nothing to vouch for
        // it.
        StreamCase s{"lone frame inside garbage", plain, {}, {}, {}, 2 * plain.size() + c.size()};
        append(&s.input, c), append(&s.input, plain);
        cases.push_back(s);
    }
    {
        // Before any frame is taken, a header of its stream shortly after its
        // end vouches for one; after that, its fixed header does.
        StreamCase s{"garbage in front and after every frame", plain, {}, {}, {}, 4 * plain.size()};
        const uint64_t g = plain.size();
        s.offsets = {g, 2 * g + a.size(), 3 * g + a.size() + b.size()};
        s.access_units = {au(a, 7), au(b, 7), au(c, 7)};
        s.header_sizes = {7, 7, 7};
        for (const Bytes* f : {&a, &b, &c}) append(&s.input, *f), append(&s.input, plain);
        cases.push_back(s);
    }
    cases.push_back({"empty", {}, {}, {}, {}, 0});
    return cases;
}

TEST(AdtsFramer, FindsFramesWhateverTheReadSize) {
    for (const StreamCase& c : stream_cases()) {
        for (size_t max_read : {size_t{1}, size_t{5}, size_t{4096}, SIZE_MAX}) {
            SCOPED_TRACE(std::string(c.name) + ", reads of " + std::to_string(max_read));
            Seen seen = run_framer(c.input, max_read);
            EXPECT_EQ(seen.offsets, c.offsets);
            EXPECT_EQ(seen.access_units, c.access_units);
            EXPECT_EQ(seen.header_sizes, c.header_sizes);
            EXPECT_EQ(seen.skipped, c.skipped);
        }
    }
}

TEST(AdtsFramer, StreamsLongInputThroughItsBoundedBuffer) {
    // Far more than the framer buffers at once, with frames of varied size
    // so that frames straddle every refill position.
    Bytes input;
    std::vector<uint64_t> offsets;
    for (int i = 0; i < 400; ++i) {
        offsets.push_back(input.size());
        append(&input, make_frame((i * 997) % 3000, static_cast<uint8_t>(i)));
    }
    for (size_t max_read : {size_t{1}, size_t{777}, SIZE_MAX}) {
        Seen seen = run_framer(input, max_read);
        EXPECT_EQ(seen.offsets, offsets) << "reads of " << max_read;
        EXPECT_EQ(seen.skipped, 0u);
    }
}

// On a pipe a frame comes as soon as it and the next header are read, not
// when a search's whole reach is.
TEST(AdtsFramer, DeliversAFrameOnceTheNextHeaderIsRead) {
    struct Counting : vellaac::ByteSource {
        MemorySource inner;
        size_t served = 0;
        explicit Counting(const Bytes& b) : inner(b.data(), b.size(), 1) {}
        long read(uint8_t* dst, size_t size) override {
            const long n = inner.read(dst, size);
            if (n > 0) served += static_cast<size_t>(n);
            return n;
        }
    };
    Bytes input;
    const Bytes a = make_frame(200, 0x10), b = make_frame(3000, 0x20);
    append(&input, a), append(&input, b), append(&input, a);
    Counting source(input);
    AdtsFramer framer(&source);
    AdtsFrame frame;
    ASSERT_EQ(framer.next(&frame), AdtsFramer::Result::kFrame);
    EXPECT_EQ(source.served, a.size() + 7);
    ASSERT_EQ(framer.next(&frame), AdtsFramer::Result::kFrame);
    EXPECT_EQ(source.served, a.size() + b.size() + 7);
}

TEST(AdtsFramer, ReportsAReadError) {
    struct Failing : vellaac::ByteSource {
        long read(uint8_t*, size_t) override {
            errno = EIO;
            return -1;
        }
    } source;
    AdtsFramer framer(&source);
    AdtsFrame frame;
    EXPECT_EQ(framer.next(&frame), AdtsFramer::Result::kError);
    EXPECT_EQ(framer.read_error(), EIO);
}

// Every raw data block of a frame comes as one access unit, in order, the
// same bytes as the stream of one block per frame holds.
TEST(AdtsFramer, DeliversEveryRawDataBlock) {
    const Bytes stream = vellaac::test::read_file(std::string(VELLAAC_TEST_DATA) + "/sample.aac");
    const auto units =
        vellaac::test::load_access_units(std::string(VELLAAC_TEST_DATA) + "/sample.aac");
    ASSERT_GT(units.size(), 8u);
    for (int blocks : {2, 3, 4}) {
        for (bool crc : {false, true}) {
            SCOPED_TRACE(std::to_string(blocks) + (crc ? " blocks with CRC" : " blocks"));
            const vellaac::test::RepackedStream packed =
                vellaac::test::repack_adts(stream, blocks, crc);
            for (size_t max_read : {SIZE_MAX, size_t{13}}) {
                MemorySource source(packed.bytes.data(), packed.bytes.size(), max_read);
                AdtsFramer framer(&source);
                AdtsFrame frame;
                size_t i = 0;
                while (framer.next(&frame) == AdtsFramer::Result::kFrame) {
                    ASSERT_LT(i, units.size());
                    EXPECT_EQ(frame.block, static_cast<int>(i % blocks));
                    EXPECT_EQ(frame.blocks, static_cast<int>(std::min<size_t>(
                                                blocks, units.size() - i / blocks * blocks)));
                    EXPECT_EQ(Bytes(frame.access_unit, frame.access_unit + frame.access_unit_size),
                              units[i].bytes)
                        << "unit " << i;
                    ++i;
                }
                EXPECT_EQ(i, units.size());
                EXPECT_EQ(framer.unit_count(), units.size());
                EXPECT_EQ(framer.frame_count(), packed.frames.size());
                EXPECT_EQ(framer.skipped_bytes(), 0u);
            }
        }
    }
}

// Where a block without CRC cannot be measured, it and each block after it
// in its frame get the rest of the frame, so the stream keeps its length and
// the decoder refuses them as the measure did.
TEST(AdtsFramer, BlocksAfterOneThatCannotBeMeasuredGetTheRest) {
    const Bytes stream = vellaac::test::read_file(std::string(VELLAAC_TEST_DATA) + "/sample.aac");
    vellaac::test::RepackedStream packed = vellaac::test::repack_adts(stream, 4, false);
    ASSERT_FALSE(packed.frames.empty());
    // The second block of the first frame begins with a coupling channel
    // element, which no parse here measures.
    const auto units =
        vellaac::test::load_access_units(std::string(VELLAAC_TEST_DATA) + "/sample.aac");
    const size_t second = 7 + units[0].bytes.size();
    Bytes bytes = packed.bytes;
    bytes[second] = static_cast<uint8_t>((bytes[second] & 0x1F) | (2 << 5));
    MemorySource source(bytes.data(), bytes.size());
    AdtsFramer framer(&source);
    AdtsFrame frame;
    ASSERT_EQ(framer.next(&frame), AdtsFramer::Result::kFrame);
    EXPECT_EQ(Bytes(frame.access_unit, frame.access_unit + frame.access_unit_size), units[0].bytes);
    for (int block = 1; block < 4; ++block) {
        ASSERT_EQ(framer.next(&frame), AdtsFramer::Result::kFrame);
        EXPECT_EQ(frame.block, block);
        EXPECT_EQ(frame.access_unit, frame.data + second);
        EXPECT_EQ(frame.access_unit_size, frame.size - second);
    }
    ASSERT_EQ(framer.next(&frame), AdtsFramer::Result::kFrame);
    EXPECT_EQ(frame.block, 0);
    EXPECT_EQ(Bytes(frame.access_unit, frame.access_unit + frame.access_unit_size), units[4].bytes);
}

}  // namespace
