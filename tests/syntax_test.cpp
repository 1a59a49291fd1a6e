// The bitstream syntax of the decoder, element by element: streams composed
// with the bit writer are parsed by the element functions, and each case
// checks the fields stored, the result, and that exactly the element's bits
// were consumed (a marker written after the element must be read next).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "decoder/aac_decoder.h"
#include "decoder/auxiliary_elements.h"
#include "decoder/band_tables.h"
#include "decoder/channel_elements.h"
#include "decoder/coefficient_data.h"
#include "decoder/section_data.h"
#include "decoder/tns_data.h"
#include "tests/bit_writer.h"
#include "tests/decoder_fixture.h"
#include "tests/stream_fixture.h"

using namespace vellaac;

namespace {

// In binary 1011011, so a reader one bit late sees 0x36 or 0x37 and one a bit early sees 0x2D or
// 0x6D: an error of a single bit in an element's length cannot pass for the marker.
constexpr uint32_t kMarker = 0x5B;  // 7 bits written after the element under test
constexpr int kMarkerBits = 7;
using vellaac::test::kRate44100;

// A field of the stream: value and width.
struct Field {
    uint32_t value;
    int bits;
};
using Fields = std::vector<Field>;

// Fields go out in list order, so a list reads like the syntax table of the element it stands for.
// An empty list writes nothing, which callers use for optional parts.
void put(BitWriter& w, const Fields& fields) {
    for (const Field& f : fields) w.put(f.value, f.bits);
}

// The fixture has two ways in. A test of one element calls its parse function on the reader that
// load() returns and then expect_marker(); a test of a whole frame calls decode() and looks at the
// status, the frame's element list and the samples. Both work on the one decoder state of the base
// fixture, so fields set by an earlier case of the same test are still there for the next.
class Syntax : public vellaac::test::DecoderStateTest {
  protected:
    // Loads the written bits as the access unit and returns the reader.
    BitReader* load(const BitWriter& w) {
        // EXPECT rather than ASSERT, because the fatal macros can only be used in functions that
        // return void. After a failed load the test goes on, and its later checks fail too.
        EXPECT_TRUE(aac_decoder_load_access_unit(s(), w.bytes().data(),
                                                 static_cast<int32_t>(w.bytes().size())));
        // This is the reader inside the state, not a copy: expect_marker() reads on from wherever
        // the element function left it.
        return &s()->reader;
    }
    // The element consumed exactly its bits: the marker comes next.
    void expect_marker(const std::string& what) {
        // Reading the marker consumes it, so this can be called once per load, right after the
        // element function and before anything else moves the reader.
        EXPECT_EQ(get_bits(&s()->reader, kMarkerBits), kMarker) << what << ": position off";
    }
    // Goes through the frame entry, which finds the reader in the state. The result only tells a
    // decoded frame from one that was not; the reason comes from aac_decoder_status().
    int32_t decode(const BitWriter& w) {
        load(w);
        return aac_decoder_decode_frame(s());
    }
};

// ics_info fields of a short or long window, no prediction data.
void put_ics_info(BitWriter& w, int window_sequence, int max_sfb, uint32_t grouping = 0x7f,
                  int window_shape = 0) {
    // The reserved bit that opens ics_info.
    w.put(0, 1);
    w.put(static_cast<uint32_t>(window_sequence), 2);
    w.put(static_cast<uint32_t>(window_shape), 1);
    // The two layouts differ in size: 1 + 2 + 1 + 4 + 7 = 15 bits for short windows, 1 + 2 + 1 + 6
    // + 1 = 11 for long ones. The grouping argument is ignored for a long window, so callers may
    // leave any value there.
    if (window_sequence == EIGHT_SHORT_SEQUENCE) {
        w.put(static_cast<uint32_t>(max_sfb), 4);
        w.put(grouping, 7);
    } else {
        // Six bits here against four for short windows, so a test can send a max_sfb up to 63 or
        // up to 15, more than some rates have bands.
        w.put(static_cast<uint32_t>(max_sfb), 6);
        w.put(0, 1);  // predictor_data_present
    }
}

// Counts the groups the decoder should derive. Each of the 7 bits speaks for one of windows 1 to
// 7: a 1 joins the window to the group before it, a 0 starts a new one. For 0b0110111 the zeros
// are at windows 1 and 4, which gives 3 groups, of 1, 3 and 4 windows.
int group_count(int window_sequence, uint32_t grouping) {
    if (window_sequence != EIGHT_SHORT_SEQUENCE) return 1;
    int groups = 1;
    for (int i = 0; i < 7; ++i) groups += ((grouping >> (6 - i)) & 1) == 0;
    return groups;
}

// Section lengths as transmitted: increments with escapes.
void put_section_length(BitWriter& w, bool short_window, int length) {
    const int bits = short_window ? 3 : 5;
    // The all-ones value, 7 for short windows and 31 for long ones, means that another increment
    // follows.
    const int escape = (1 << bits) - 1;
    // The comparison is >=, so a length that is a multiple of the escape value ends with an
    // increment of 0. Short 7 goes out as 7, 0 and long 49 as 31, 18. Without that closing 0 the
    // parser would take the next field for another increment.
    for (; length >= escape; length -= escape) w.put(static_cast<uint32_t>(escape), bits);
    w.put(static_cast<uint32_t>(length), bits);
}

// What put_silent_ics() writes. The defaults give the shortest stream: one long window with no
// bands, hence no sections at all.
struct Ics {
    int window_sequence = ONLY_LONG_SEQUENCE;
    int max_sfb = 0;
    uint32_t grouping = 0x7f;
    // Cleared for the channels of a pair with a common window, whose one ics_info is written
    // before both streams.
    bool with_ics_info = true;
    Fields pulse;  // pulse_data fields, empty for none
};

// An individual channel stream whose bands all use codebook 0: no scale
// factors and no spectral data, so it decodes to silence.
void put_silent_ics(BitWriter& w, const Ics& ics) {
    // No band has a scale factor that would start from this gain, so its value has no effect on
    // the silent output.
    w.put(100, 8);  // global_gain
    if (ics.with_ics_info) put_ics_info(w, ics.window_sequence, ics.max_sfb, ics.grouping);
    const bool short_window = ics.window_sequence == EIGHT_SHORT_SEQUENCE;
    for (int g = 0; g < group_count(ics.window_sequence, ics.grouping); ++g) {
        // With max_sfb 0 a group has no section on the wire; even one codebook field here would
        // put every later field out of place.
        if (ics.max_sfb == 0) continue;
        // One section per window group that covers all max_sfb bands. The zero codebook brings
        // neither scale factors nor spectral data, so the tool flags follow at once.
        w.put(ZERO_HCB, 4);
        put_section_length(w, short_window, ics.max_sfb);
    }
    // The presence bit and the fields come from the same list, so they cannot disagree. Pulse data
    // stand before the TNS and gain control flags.
    w.put(!ics.pulse.empty(), 1);
    put(w, ics.pulse);
    w.put(0, 1);  // tns_data_present
    w.put(0, 1);  // gain_control_data_present
}

// With the default Ics the element takes 3 + 4 + 8 + 11 + 3 = 29 bits, a size that the test of cut
// access units relies on to reach a byte boundary.
void put_sce(BitWriter& w, const Ics& ics = {}) {
    w.put(0, 3);  // ID_SCE
    w.put(0, 4);
    put_silent_ics(w, ics);
}

// Without a common window each channel stream carries its own ics_info and no mask bits follow the
// flag, so the same silent stream can simply be written twice.
void put_cpe(BitWriter& w, int max_sfb = 0) {
    w.put(1, 3);  // ID_CPE
    w.put(0, 4);
    w.put(0, 1);  // common_window
    Ics ics;
    ics.max_sfb = max_sfb;
    put_silent_ics(w, ics);
    put_silent_ics(w, ics);
}

// ID_END, which closes the raw data block. A frame handed to decode() needs it unless the test is
// about a stream that breaks off.
void put_end(BitWriter& w) {
    w.put(7, 3);
}

// ---------------------------------------------------------------------------
// ics_info and window grouping

TEST_F(Syntax, ShortWindowGroupingGivesGroupsAndLengths) {
    struct Case {
        uint32_t grouping;  // scale_factor_grouping bits 0..6, first bit on top
        std::vector<int> lengths;
    };
    // A window opens a group where its bit is 0. For 0b1011010 the bits of windows 1 to 7 are 1,
    // 0, 1, 1, 0, 1, 0: windows 2, 5 and 7 open groups, which leaves lengths 2, 3, 2 and 1. The
    // lengths of each case add up to 8.
    const Case cases[] = {
        {0b1111111, {8}},
        {0b0000000, {1, 1, 1, 1, 1, 1, 1, 1}},
        {0b0110111, {1, 3, 4}},
        {0b1011010, {2, 3, 2, 1}},
        {0b1110000, {4, 1, 1, 1, 1}},
        {0b0000001, {1, 1, 1, 1, 1, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "grouping " << c.grouping);
        BitWriter w;
        // Shape 1 and max_sfb 11 are nonzero, so fields that were never stored would show.
        put_ics_info(w, EIGHT_SHORT_SEQUENCE, 11, c.grouping, 1);
        w.put(kMarker, kMarkerBits);
        ChannelStream& ch = channel();
        // ics_info only fills ch.ics. The group lengths, window count and band offsets of the
        // channel are derived from it by setup_window_grouping, so the checks come in two steps,
        // with the marker read between them.
        ASSERT_EQ(ics_info(load(w), tables(), 0, &ch.ics), Status::kOk);
        EXPECT_EQ(ch.ics.window_sequence, EIGHT_SHORT_SEQUENCE);
        EXPECT_EQ(ch.ics.window_shape, 1);
        EXPECT_EQ(ch.ics.max_sfb, 11);
        EXPECT_EQ(ch.ics.num_window_groups, static_cast<int>(c.lengths.size()));
        expect_marker("ics_info");
        setup_window_grouping(rate(), &ch);
        EXPECT_EQ(ch.num_windows, 8);
        EXPECT_EQ(ch.long_window, 0);
        EXPECT_EQ(ch.swb_offset, rate().swb_offset_short);
        // Fatal, as the loop below indexes the channel's group lengths with the expected count.
        ASSERT_EQ(ch.num_window_groups, static_cast<int>(c.lengths.size()));
        for (size_t g = 0; g < c.lengths.size(); ++g) {
            EXPECT_EQ(ch.window_group_length[g], c.lengths[g]) << "group " << g;
        }
    }
}

TEST_F(Syntax, LongWindowsHaveOneWindowInOneGroup) {
    // The start and stop sequences have one long window too; only EIGHT_SHORT_SEQUENCE takes the
    // other layout. The three are run on one state, so each also follows the results of the one
    // before.
    for (int sequence : {ONLY_LONG_SEQUENCE, LONG_START_SEQUENCE, LONG_STOP_SEQUENCE}) {
        BitWriter w;
        put_ics_info(w, sequence, 49);
        w.put(kMarker, kMarkerBits);
        ChannelStream& ch = channel();
        ch.window_group_length[0] = 5;  // stale from an earlier short block
        ASSERT_EQ(ics_info(load(w), tables(), 0, &ch.ics), Status::kOk);
        expect_marker("ics_info");
        setup_window_grouping(rate(), &ch);
        EXPECT_EQ(ch.ics.window_sequence, sequence);
        EXPECT_EQ(ch.num_windows, 1);
        EXPECT_EQ(ch.num_window_groups, 1);
        EXPECT_EQ(ch.window_group_length[0], 1);
        EXPECT_EQ(ch.long_window, 1);
        EXPECT_EQ(ch.swb_offset, rate().swb_offset_long);
    }
}

TEST_F(Syntax, MaxSfbAboveTheBandCountIsRejected) {
    struct Case {
        int rate;
        int window_sequence;
        int max_sfb;
        Status result;
    };
    // Most rows come as the last max_sfb accepted and the first refused for a rate: 49 and 50 at
    // index 4 (44100 Hz), 40 and 41 at index 11 (8000 Hz), 41 and 42 at index 0 (96000 Hz). 63 is
    // the most six bits can say. At index 11 the short limit is 15, the most four bits can say, so
    // no refusal can be written for it.
    const Case cases[] = {
        {4, ONLY_LONG_SEQUENCE, 49, Status::kOk},
        {4, ONLY_LONG_SEQUENCE, 50, Status::kBandCount},
        {4, LONG_START_SEQUENCE, 63, Status::kBandCount},
        {4, EIGHT_SHORT_SEQUENCE, 14, Status::kOk},
        {4, EIGHT_SHORT_SEQUENCE, 15, Status::kBandCount},
        {11, ONLY_LONG_SEQUENCE, 40, Status::kOk},
        {11, LONG_STOP_SEQUENCE, 41, Status::kBandCount},
        {11, EIGHT_SHORT_SEQUENCE, 15, Status::kOk},
        {0, ONLY_LONG_SEQUENCE, 41, Status::kOk},
        {0, ONLY_LONG_SEQUENCE, 42, Status::kBandCount},
        {0, EIGHT_SHORT_SEQUENCE, 13, Status::kBandCount},
        {5, ONLY_LONG_SEQUENCE, 51, Status::kOk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "rate " << c.rate << " sequence " << c.window_sequence
                                        << " max_sfb " << c.max_sfb);
        // Selected before the parse, because the limit is the band count of the selected rate.
        // Each case selects its own, so the order of the cases does not matter.
        ASSERT_TRUE(aac_decoder_select_rate(s(), c.rate));
        BitWriter w;
        put_ics_info(w, c.window_sequence, c.max_sfb);
        // Only the result is compared: after a refusal the position of the reader means nothing,
        // so no marker is written.
        EXPECT_EQ(ics_info(load(w), tables(), 0, &channel().ics), c.result);

        // The same through the frame entry, as a single channel element.
        BitWriter frame;
        Ics ics;
        ics.window_sequence = c.window_sequence;
        ics.max_sfb = c.max_sfb;
        put_sce(frame, ics);
        put_end(frame);
        // The refusal inside ics_info has to travel up through the channel element to the frame's
        // result. The accepted cases are silent frames, which must decode in full.
        EXPECT_EQ(decode(frame), c.result == Status::kOk ? kFrameDecoded : kFrameNotDecoded);
    }
}

TEST_F(Syntax, PredictionSideInformationIsConsumed) {
    struct Case {
        const char* name;
        int object_type;
        int pce_rate;  // the program config's sampling_frequency_index
        int32_t common_window;
        Fields fields;  // after max_sfb (6 bits, 20 here)
        int32_t ltp_lag;
    };
    // A field of n one bits, as for n prediction_used flags that are all set: ones(20) is 0xFFFFF
    // in 20 bits. n must stay below 32 for the shift to be defined.
    auto ones = [](int n) { return Field{(1u << n) - 1, n}; };
    // The same leading 1 means different things by object type. Type 0 goes on with a reset flag,
    // a 5-bit group if that flag is set, and one bit per band. Type 3 goes on with an LTP flag, an
    // 11-bit lag, a 3-bit coefficient and one bit per band, and in a common window with a second
    // such block. Both blocks write the same ltp_lag, so with lags 1000 and 77 the 77 remains.
    const Case cases[] = {
        {"no predictor data", 0, 0, 0, {{0, 1}}, 0},
        {"reset with group, 20 prediction_used bits",
         0,
         0,
         0,
         {{1, 1}, {1, 1}, {17, 5}, ones(20)},
         0},
        {"no reset", 0, 0, 0, {{1, 1}, {0, 1}, ones(20)}, 0},
        // 8000 Hz has 40 long bands: still 20 bits for max_sfb 20.
        {"rate of the pce", 0, 11, 0, {{1, 1}, {0, 1}, ones(20)}, 0},
        {"ltp once", 3, 0, 0, {{1, 1}, {1, 1}, {1000, 11}, {5, 3}, ones(20)}, 1000},
        {"ltp absent", 3, 0, 0, {{1, 1}, {0, 1}}, 0},
        {"ltp twice in a common window",
         3,
         0,
         1,
         {{1, 1}, {1, 1}, {1000, 11}, {5, 3}, ones(20), {1, 1}, {77, 11}, {2, 3}, ones(20)},
         77},
        {"ltp second only", 3, 0, 1, {{1, 1}, {0, 1}, {1, 1}, {55, 11}, {2, 3}, ones(20)}, 55},
        {"ltp none in a common window", 3, 0, 1, {{1, 1}, {0, 1}, {0, 1}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramConfig pce{};
        pce.object_type = c.object_type;
        pce.sampling_frequency_index = c.pce_rate;
        // ics_info picks the syntax by the object type held in the tables, so the program config
        // must be taken over before the parse. Each case replaces the one of the case before.
        take_program_config(pce, &tables());
        BitWriter w;
        w.put(0, 1);
        w.put(ONLY_LONG_SEQUENCE, 2);
        w.put(0, 1);
        w.put(20, 6);
        put(w, c.fields);
        w.put(kMarker, kMarkerBits);
        // Starts from zero, so the cases that expect a lag of 0 show that an absent block leaves
        // the field alone.
        IcsInfo ics{};
        ASSERT_EQ(ics_info(load(w), tables(), c.common_window, &ics), Status::kOk);
        expect_marker(c.name);
        // The lag is the last one transmitted, or 0. That the remaining fields were consumed is
        // shown by the marker alone.
        EXPECT_EQ(ics.ltp_lag, c.ltp_lag);
    }
}

TEST_F(Syntax, PredictionBitsStopAtTheBandCountOfThePceRate) {
    // max_sfb 49 at 44100 Hz, but before any program config element the
    // prediction_used bits are counted against row 0 (41 bands).
    BitWriter stream;
    stream.put(0, 1);
    stream.put(ONLY_LONG_SEQUENCE, 2);
    stream.put(0, 1);
    stream.put(49, 6);
    stream.put(1, 1);  // predictor_data_present
    stream.put(0, 1);  // predictor_reset
    // 41 flags that alternate 0, 1, 0, 1, so a shift by one band would turn every one of them
    // round. A parser that counted to 49 would take 8 bits more and swallow the 7-bit marker.
    for (int b = 0; b < 41; ++b) stream.put(b & 1, 1);
    stream.put(kMarker, kMarkerBits);
    IcsInfo ics{};
    ASSERT_EQ(ics_info(load(stream), tables(), 0, &ics), Status::kOk);
    expect_marker("prediction_used");
    for (int b = 0; b < 41; ++b) EXPECT_EQ(ics.prediction_used[b], b & 1) << b;
}

TEST_F(Syntax, ChannelPairReadsMsMaskBitsPerGroupAndBand) {
    struct Case {
        const char* name;
        uint32_t ms_mask_present;
        int window_sequence;
        uint32_t grouping;
        int max_sfb;
    };
    // Only ms_mask_present 1 is followed by mask bits, one for each band of each window group.
    // With 2 the mask holds for all bands and with 0 for none, and in both cases the first channel
    // stream follows at once.
    const Case cases[] = {
        {"mask 1, long", 1, ONLY_LONG_SEQUENCE, 0x7f, 12},
        {"mask 1, three groups", 1, EIGHT_SHORT_SEQUENCE, 0b0110111, 5},
        {"mask 2", 2, ONLY_LONG_SEQUENCE, 0x7f, 12},
        {"mask 0", 0, EIGHT_SHORT_SEQUENCE, 0b0000000, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int groups = group_count(c.window_sequence, c.grouping);
        BitWriter w;
        w.put(1, 3);  // ID_CPE
        w.put(9, 4);  // element_instance_tag
        w.put(1, 1);  // common_window
        put_ics_info(w, c.window_sequence, c.max_sfb, c.grouping);
        w.put(c.ms_mask_present, 2);
        // Stays all zero unless mask bits are sent; it then serves as both the source of the bits
        // and the expectation.
        std::vector<std::vector<int>> mask(groups, std::vector<int>(c.max_sfb));
        if (c.ms_mask_present == 1) {
            for (int g = 0; g < groups; ++g) {
                for (int b = 0; b < c.max_sfb; ++b) {
                    // A pattern that moves with the group: within the first bands, group 0 sets
                    // band 3 (9 % 4 = 1), group 1 band 2 (13 % 4 = 1) and group 2 band 1 (17 % 4 =
                    // 1). A parser that swapped the loops or repeated one group's row would not
                    // match.
                    mask[g][b] = (g * 7 + b * 3) % 4 == 1;
                    w.put_bit(mask[g][b]);
                }
            }
        }
        Ics ics;
        ics.window_sequence = c.window_sequence;
        ics.max_sfb = c.max_sfb;
        ics.grouping = c.grouping;
        // The shared ics_info is already in the stream; a second one here would be read as section
        // data.
        ics.with_ics_info = false;
        put_silent_ics(w, ics);
        put_silent_ics(w, ics);
        put_end(w);
        // Decoding the whole frame, instead of calling the pair's parser, also checks that the
        // mask bits were consumed exactly: both channel streams and ID_END have to be found after
        // them.
        ASSERT_EQ(decode(w), kFrameDecoded);
        ASSERT_EQ(frame().element_count, 1);
        const FrameElement& e = frame().elements[0];
        EXPECT_EQ(e.id, ID_CPE);
        EXPECT_EQ(e.element_instance_tag, 9);
        // The listed element refers to its pair record by index, and the tag 9 must have reached
        // both places.
        const ChannelPairElement& pair = frame_pair(e.pair);
        EXPECT_EQ(pair.element_instance_tag, 9);
        EXPECT_EQ(pair.common_window, 1);
        EXPECT_EQ(pair.mask.ms_mask_present, static_cast<int32_t>(c.ms_mask_present));
        EXPECT_EQ(aac_decoder_channel_count(s()), 2);
        if (c.ms_mask_present == 1) {
            for (int g = 0; g < groups; ++g) {
                for (int b = 0; b < c.max_sfb; ++b) {
                    EXPECT_EQ(pair.mask.ms_used[g][b], mask[g][b]) << g << ", " << b;
                }
            }
        }
        // Both channels carry the shared ics_info and derive one grouping.
        for (int ch = 0; ch < 2; ++ch) {
            // The ics_info was sent once, before the two channel streams, yet each channel must
            // hold it and have its own grouping set up.
            EXPECT_EQ(frame_channel(e.channel + ch).ics.max_sfb, c.max_sfb);
            EXPECT_EQ(frame_channel(e.channel + ch).num_window_groups, groups);
        }
    }

    // A pair without a common window reads no mask and clears the last one.
    BitWriter w;
    put_cpe(w, 4);
    put_end(w);
    ASSERT_EQ(decode(w), kFrameDecoded);
    // The frames before this one had common_window 1, so a flag that was not written anew would
    // show.
    EXPECT_EQ(frame_pair(0).common_window, 0);
    EXPECT_EQ(frame_pair(0).mask.ms_mask_present, 0);
}

// ---------------------------------------------------------------------------
// Section data

struct Section {
    int32_t cb;
    // Written as they stand rather than through put_section_length(), so that a case can send
    // lengths that are not valid.
    std::vector<uint32_t> increments;  // sect_len_incr fields as transmitted
};

// One case of section_data. The groups are the window groups in stream order and must match in
// number what the grouping bits give. For a refused case expected stays empty.
struct SectionCase {
    const char* name;
    int rate;
    int window_sequence;
    uint32_t grouping;
    int max_sfb;
    std::vector<std::vector<Section>> groups;  // transmitted sections per group
    Status result;
    // Expected sections per group as (codebook, end), the appended one included.
    std::vector<std::vector<std::pair<int32_t, int32_t>>> expected;
};

// Codebooks 1 and 2 take turns, so neighbouring sections stay apart and a band given to the wrong
// section has the wrong codebook.
std::vector<Section> one_band_sections(int count) {
    std::vector<Section> sections;
    for (int i = 0; i < count; ++i) sections.push_back({1 + i % 2, {1}});
    return sections;
}

// What one_band_sections(count) must be stored as: ends 1, 2, 3 and so on, then a section of
// codebook 0 up to the rate's band count if bands are left. For 50 sections of 51 bands that is
// one more, (0, 51); for 49 of 49 nothing is added.
std::vector<std::pair<int32_t, int32_t>> one_band_ends(int count, int num_swb) {
    std::vector<std::pair<int32_t, int32_t>> ends;
    for (int i = 0; i < count; ++i) ends.push_back({1 + i % 2, i + 1});
    if (count != num_swb) ends.push_back({0, num_swb});
    return ends;
}

// A section's length is the sum of its increments, and sections are stored by their end. With
// max_sfb 40, increments 31, 0 end at 31, the next section of 9 ends at 40, and bands 40 to 48
// become the appended (0, 49). Refused are a section of length 0, at any place, and one whose end
// passes max_sfb, whether in one increment (11 of 10) or by escapes (31 + 31 of 49), in whichever
// group it falls.
const SectionCase kSectionCases[] = {
    {"all 49 bands, 31 + 18",
     4,
     ONLY_LONG_SEQUENCE,
     0x7f,
     49,
     {{{1, {31, 18}}}},
     Status::kOk,
     {{{1, 49}}}},
    {"max_sfb 40 appends a zero section",
     4,
     ONLY_LONG_SEQUENCE,
     0x7f,
     40,
     {{{5, {31, 0}}, {2, {9}}}},
     Status::kOk,
     {{{5, 31}, {2, 40}, {0, 49}}}},
    {"40 bands as 31 + 9",
     4,
     LONG_START_SEQUENCE,
     0x7f,
     40,
     {{{3, {31, 9}}}},
     Status::kOk,
     {{{3, 40}, {0, 49}}}},
    {"max_sfb 0 reads nothing", 4, ONLY_LONG_SEQUENCE, 0x7f, 0, {{}}, Status::kOk, {{{0, 49}}}},
    {"short: 7 as 7 + 0, two groups",
     4,
     EIGHT_SHORT_SEQUENCE,
     0b1110111,
     14,
     {{{1, {7, 0}}, {2, {7, 0}}}, {{4, {7, 7, 0}}}},
     Status::kOk,
     {{{1, 7}, {2, 14}}, {{4, 14}}}},
    {"short: 10 as 7 + 3",
     4,
     EIGHT_SHORT_SEQUENCE,
     0x7f,
     10,
     {{{11, {7, 3}}}},
     Status::kOk,
     {{{11, 10}, {0, 14}}}},
    {"short max_sfb 0 in every group",
     4,
     EIGHT_SHORT_SEQUENCE,
     0b0111111,
     0,
     {{}, {}},
     Status::kOk,
     {{{0, 14}}, {{0, 14}}}},
    {"49 one-band sections",
     4,
     ONLY_LONG_SEQUENCE,
     0x7f,
     49,
     {one_band_sections(49)},
     Status::kOk,
     {one_band_ends(49, 49)}},
    // 32000 Hz has 51 long bands: 50 sections plus the appended one run on
    // past the first row of 50 slots.
    {"51 sections",
     5,
     ONLY_LONG_SEQUENCE,
     0x7f,
     50,
     {one_band_sections(50)},
     Status::kOk,
     {one_band_ends(50, 51)}},
    {"empty section", 4, ONLY_LONG_SEQUENCE, 0x7f, 10, {{{1, {0}}}}, Status::kBadSection, {}},
    {"empty section after others",
     4,
     ONLY_LONG_SEQUENCE,
     0x7f,
     10,
     {{{1, {4}}, {2, {0}}}},
     Status::kBadSection,
     {}},
    {"section past max_sfb",
     4,
     ONLY_LONG_SEQUENCE,
     0x7f,
     10,
     {{{1, {11}}}},
     Status::kBadSection,
     {}},
    {"escapes past max_sfb",
     4,
     ONLY_LONG_SEQUENCE,
     0x7f,
     49,
     {{{1, {31, 31}}}},
     Status::kBadSection,
     {}},
    {"short section past max_sfb",
     4,
     EIGHT_SHORT_SEQUENCE,
     0x7f,
     3,
     {{{1, {4}}}},
     Status::kBadSection,
     {}},
    {"short, second group past max_sfb",
     4,
     EIGHT_SHORT_SEQUENCE,
     0b1110111,
     5,
     {{{1, {5}}}, {{1, {6}}}},
     Status::kBadSection,
     {}},
};

// googletest finds this overload by the argument's namespace and prints the case by name;
// otherwise a failure would show the raw bytes of the struct.
void PrintTo(const SectionCase& c, std::ostream* os) {
    *os << c.name;
}

class SectionData : public Syntax, public testing::WithParamInterface<SectionCase> {};

// Fills the channel as ics_info would, parses the sections and compares both forms in which they
// are stored: the list of sections per group, and the codebook of each single band.
TEST_P(SectionData, StoresSectionsAndBandCodebooks) {
    const SectionCase& c = GetParam();
    ASSERT_TRUE(aac_decoder_select_rate(s(), c.rate));
    const bool short_window = c.window_sequence == EIGHT_SHORT_SEQUENCE;
    const int bits = short_window ? 3 : 5;
    BitWriter w;
    for (const auto& group : c.groups) {
        for (const Section& section : group) {
            w.put(static_cast<uint32_t>(section.cb), 4);
            for (uint32_t increment : section.increments) w.put(increment, bits);
        }
    }
    w.put(kMarker, kMarkerBits);

    ChannelStream& ch = channel();
    ch.ics.window_sequence = c.window_sequence;
    ch.ics.max_sfb = c.max_sfb;
    // The parsed form has one flag per window, the first bit of the stream in element 0, while the
    // case holds them as one number with the first bit on top.
    for (int i = 0; i < 7; ++i) ch.ics.scale_factor_grouping[i] = (c.grouping >> (6 - i)) & 1;
    // Must run before section_data, which needs the number of groups. The check after it makes
    // sure that the case lists sections for each group that its bits describe.
    setup_window_grouping(rate(), &ch);
    ASSERT_EQ(ch.num_window_groups, static_cast<int>(c.groups.size()));
    for (auto& row : ch.sfb_cb) {
        for (int32_t& cb : row) cb = 99;  // stale values must be overwritten
    }
    ASSERT_EQ(section_data(load(w), tables(), &ch), c.result);
    // After a refusal neither the reader's position nor the sections stored so far are defined, so
    // nothing more is checked.
    if (c.result != Status::kOk) return;
    expect_marker("section_data");

    const int num_swb = short_window ? rate().num_swb_short : rate().num_swb_long;
    for (size_t g = 0; g < c.expected.size(); ++g) {
        SCOPED_TRACE(testing::Message() << "group " << g);
        const auto& sections = c.expected[g];
        ASSERT_EQ(ch.num_sec[g], static_cast<int32_t>(sections.size()));
        int32_t band = 0;
        for (size_t i = 0; i < sections.size(); ++i) {
            // The section arrays are flat, and group g starts at g * kSectionsPerGroup whatever
            // the number of sections before it.
            const int slot = static_cast<int>(g) * kSectionsPerGroup + static_cast<int>(i);
            EXPECT_EQ(ch.sect_cb[slot], sections[i].first) << "section " << i;
            EXPECT_EQ(ch.sect_end[slot], sections[i].second) << "section " << i;
            // band is not reset between sections, so the walk visits each band of the group once
            // and in order. It must come out at the rate's band count, which shows that the
            // appended section closed the rest.
            for (; band < sections[i].second; ++band) {
                EXPECT_EQ(ch.sfb_cb[g][band], sections[i].first) << "band " << band;
            }
        }
        EXPECT_EQ(band, num_swb);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SectionData, testing::ValuesIn(kSectionCases),
                         [](const testing::TestParamInfo<SectionCase>& info) {
                             // googletest takes only letters, digits and underscores in a test
                             // name, so \"31 + 18\" becomes 31___18. The names have to stay
                             // different from each other after this replacement.
                             return vellaac::test::test_name_of(info.param.name);
                         });

// ---------------------------------------------------------------------------
// Scale factors, intensity positions and noise energies

struct Band {
    int32_t cb;
    // As a codebook index it stands for a difference of coded - 60 from the running value, so 60
    // changes nothing.
    uint32_t coded;  // scale factor codebook index, or the 9-bit noise offset
    int16_t expected_sf;
};

struct ScaleFactorCase {
    const char* name;
    int32_t global_gain;
    std::vector<std::vector<Band>> groups;  // every group has max_sfb bands
};

// The first noise band of a channel carries a 9-bit offset; marked here by
// the case, as the writer must know which band it is.
const ScaleFactorCase kScaleFactorCases[] = {
    {"scale factors run on past an intensity band",
     100,
     {{{1, 63, 103}, {15, 53, -7}, {1, 62, 105}, {14, 64, -3}, {2, 60, 105}}}},
    {"zero bands read nothing", 80, {{{0, 0, 0}, {3, 50, 70}, {0, 0, 0}, {4, 70, 80}}}},
    {"noise energy starts at global_gain - 90 with a 9-bit offset",
     100,
     {{{1, 63, 103},
       {13, 300, 54},  // 100 - 90 + 300 - 256
       {13, 55, 49},   // later noise bands: codeword - 60
       {1, 58, 101},   // scale factor unaffected by the noise bands
       {15, 64, 4},    // intensity unaffected too
       {13, 61, 50},
       {14, 56, 0}}}},
    {"noise offset extremes", 0, {{{13, 0, -346}, {13, 120, -286}, {13, 0, -346}}}},
    {"noise offset 511", 255, {{{13, 511, 420}}}},
    {"short windows: the running values continue across groups",
     90,
     {{{1, 62, 92}, {13, 256, 0}, {15, 61, 1}},
      {{1, 59, 91}, {13, 65, 5}, {0, 0, 0}},
      {{15, 58, -1}, {13, 60, 5}, {1, 60, 91}}}},
};

void PrintTo(const ScaleFactorCase& c, std::ostream* os) {
    *os << c.name;
}

class ScaleFactors : public Syntax, public testing::WithParamInterface<ScaleFactorCase> {};

// Three running values share one stream: scale factors start at global_gain, intensity positions
// at 0, noise energies at global_gain - 90. In the first case, with gain 100, code 63 gives 103,
// the intensity code 53 gives -7, 62 takes the scale factor on to 105, 64 the intensity on to -3,
// and 60 leaves 105. A codeword moves only the value of its own kind.
TEST_P(ScaleFactors, DecodeTheThreeRunningValues) {
    const ScaleFactorCase& c = GetParam();
    ChannelStream& ch = channel();
    // Everything scale_factor_data needs from earlier parse steps is set by hand here, so the test
    // does not depend on ics_info or section_data.
    ch.global_gain = c.global_gain;
    ch.num_window_groups = static_cast<int32_t>(c.groups.size());
    // One max_sfb holds for the whole channel, so each group of a case must list as many bands as
    // the first.
    ch.ics.max_sfb = static_cast<int32_t>(c.groups[0].size());
    BitWriter w;
    // Declared outside the loop over groups: the 9-bit offset comes once per channel, not once per
    // group. In the case of short windows the noise bands of groups 1 and 2 are already ordinary
    // codewords.
    bool first_noise = true;
    for (size_t g = 0; g < c.groups.size(); ++g) {
        for (size_t b = 0; b < c.groups[g].size(); ++b) {
            const Band& band = c.groups[g][b];
            ch.sfb_cb[g][b] = band.cb;
            // A stale value, since the zero bands are expected to be stored as 0 and not merely
            // skipped.
            ch.sf[g][b] = 12345;
            // A zero band has no bits in the stream, but its expected 0 is still compared below.
            if (band.cb == ZERO_HCB) continue;
            if (band.cb == NOISE_HCB && first_noise) {
                w.put(band.coded, 9);
                first_noise = false;
            } else {
                // Book 0 is the scale factor codebook, which intensity positions and later noise
                // energies share.
                put_code(w, 0, static_cast<int32_t>(band.coded));
            }
        }
    }
    w.put(kMarker, kMarkerBits);
    ASSERT_EQ(scale_factor_data(load(w), tables(), &ch), Status::kOk);
    expect_marker("scale_factor_data");
    for (size_t g = 0; g < c.groups.size(); ++g) {
        for (size_t b = 0; b < c.groups[g].size(); ++b) {
            EXPECT_EQ(ch.sf[g][b], c.groups[g][b].expected_sf) << "group " << g << " band " << b;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ScaleFactors, testing::ValuesIn(kScaleFactorCases));

// ---------------------------------------------------------------------------
// Spectral data

struct Codeword {
    int book;
    // Books 1 to 4 hold four values, a hex digit each, first value on top; books 5 to 10 hold two,
    // a byte each. In the signed books the top bit of the digit or byte is the sign: 0x9001 is -1,
    // 0, 0, 1 and 0x8304 is -3, 4. Book 11 has its first value in the low byte: 0x0f00 is 0, then
    // 15.
    int32_t value;  // packed as in decoder/huffman_codebooks.h
    // Signs come first, one bit for each nonzero value (1 for negative), then the escape sequences
    // in the order of the values. The signed books have nothing here.
    Fields extra;   // sign bits and escapes that follow it
};

// One case of spectral_data: the sections that steer it, the codewords it reads and the
// coefficients that result. The codewords run through all groups, sections and windows in stream
// order, with nothing to separate them.
struct SpectralCase {
    const char* name;
    std::vector<int> groups;  // window group lengths; empty for a long window
    // Per group, the transmitted sections as (codebook, end band).
    std::vector<std::vector<std::pair<int32_t, int32_t>>> sections;
    std::vector<Codeword> codewords;
    Status result;
    std::vector<std::pair<int, int16_t>> nonzero;  // (coefficient, value); the rest are 0
};

void PrintTo(const SpectralCase& c, std::ostream* os) {
    *os << c.name;
}

// An escape is n ones, a zero and n + 4 bits, worth 2^(n + 4) plus those bits: 0 then 0100 gives
// 16 + 4 = 20. With 18 ones the word would have 22 bits, which is refused. In the case of short
// windows the coefficients of a section lie one window after the other without gaps: window 1 of
// group 0 starts at 8, not 128, so the eighth pair fills 14 and 15 and the twelfth 22 and 23.
const SpectralCase kSpectralCases[] = {
    {"signed quad 0x9001", {}, {{{1, 1}}}, {{1, 0x9001, {}}}, Status::kOk, {{0, -1}, {3, 1}}},
    {"signed quads, book 2",
     {},
     {{{2, 2}}},
     {{2, 0x1119, {}}, {2, 0x0990, {}}},
     Status::kOk,
     {{0, 1}, {1, 1}, {2, 1}, {3, -1}, {5, -1}, {6, -1}}},
    {"unsigned quad: a sign bit per nonzero value",
     {},
     {{{3, 1}}},
     {{3, 0x0201, {{1, 1}, {0, 1}}}},
     Status::kOk,
     {{1, -2}, {3, 1}}},
    {"unsigned quads, book 4",
     {},
     {{{4, 2}}},
     {{4, 0x2222, {{0, 1}, {1, 1}, {0, 1}, {1, 1}}}, {4, 0x0000, {}}},
     Status::kOk,
     {{0, 2}, {1, -2}, {2, 2}, {3, -2}}},
    {"signed pairs",
     {},
     {{{5, 1}}},
     {{5, 0x8304, {}}, {5, 0x0081, {}}},
     Status::kOk,
     {{0, -3}, {1, 4}, {3, -1}}},
    {"signed pairs, book 6",
     {},
     {{{6, 1}}},
     {{6, 0x0404, {}}, {6, 0x8484, {}}},
     Status::kOk,
     {{0, 4}, {1, 4}, {2, -4}, {3, -4}}},
    {"unsigned pairs",
     {},
     {{{7, 1}}},
     {{7, 0x0107, {{1, 1}, {0, 1}}}, {7, 0x0003, {{1, 1}}}},
     Status::kOk,
     {{0, -1}, {1, 7}, {3, -3}}},
    {"unsigned pairs, book 10",
     {},
     {{{10, 1}}},
     {{10, 0x0c00, {{0, 1}}}, {10, 0x0c0c, {{1, 1}, {1, 1}}}},
     Status::kOk,
     {{0, 12}, {2, -12}, {3, -12}}},
    {"escape 16 + 4 and a plain 15",
     {},
     {{{11, 1}}},
     {{11, 0x0010, {{0, 1}, {0, 1}, {4, 4}}}, {11, 0x0f00, {{1, 1}}}},
     Status::kOk,
     {{0, 20}, {3, -15}}},
    // Escapes: "10" then 5 bits gives 32 + 3; "110" then 6 bits 64 + 36.
    {"two escapes in one codeword",
     {},
     {{{11, 1}}},
     {{11, 0x1010, {{1, 1}, {0, 1}, {0b10, 2}, {3, 5}, {0b110, 3}, {36, 6}}}, {11, 0x0000, {}}},
     Status::kOk,
     {{0, -35}, {1, 100}}},
    {"escape longer than 21 bits",
     {},
     {{{11, 1}}},
     {{11, 0x0010, {{0, 1}, {0x3ffff, 18}, {0, 1}, {0, 22}}}, {11, 0, {}}},
     Status::kInvalidCodeword,
     {}},
    {"codebooks without spectral data",
     {},
     {{{0, 1}, {12, 2}, {13, 3}, {14, 4}, {15, 5}}},
     {},
     Status::kOk,
     {}},
    {"sections after a silent one start at its end",
     {},
     {{{0, 2}, {1, 3}}},
     {{1, 0x1000, {}}},
     Status::kOk,
     {{8, 1}}},
    // Groups of 3 and 5 windows: a book 7 section over bands 0-1 (8
    // coefficients per window) is read as 3 blocks of 4 pairs; group 1
    // starts at 3 * 128.
    {"short windows, groups of 3 and 5",
     {3, 5},
     {{{7, 2}}, {{1, 1}}},
     {{7, 0x0100, {{0, 1}}},
      {7, 0, {}},
      {7, 0, {}},
      {7, 0, {}},
      {7, 0, {}},
      {7, 0, {}},
      {7, 0, {}},
      {7, 0x0001, {{1, 1}}},
      {7, 0, {}},
      {7, 0, {}},
      {7, 0, {}},
      {7, 0x0202, {{0, 1}, {1, 1}}},
      {1, 0x1111, {}},
      {1, 0, {}},
      {1, 0, {}},
      {1, 0, {}},
      {1, 0x0009, {}}},
     Status::kOk,
     {{0, 1}, {15, -1}, {22, 2}, {23, -2}, {384, 1}, {385, 1}, {386, 1}, {387, 1}, {403, -1}}},
};

class SpectralData : public Syntax, public testing::WithParamInterface<SpectralCase> {};

// Takes the place of ics_info and section_data by setting up groups and sections directly, then
// compares all 1024 coefficients, so a value that lands in the wrong place fails twice over: where
// it is and where it should be.
TEST_P(SpectralData, UnpacksEachCodebookKind) {
    const SpectralCase& c = GetParam();
    ChannelStream& ch = channel();
    const bool short_window = !c.groups.empty();
    // An empty list of groups stands for one long window, which is why short_window is read from
    // the same field.
    vellaac::test::set_window_groups(rate(), &ch, c.groups);
    ASSERT_EQ(ch.num_window_groups, static_cast<int>(c.sections.size()));
    const int num_swb = short_window ? rate().num_swb_short : rate().num_swb_long;
    for (size_t g = 0; g < c.sections.size(); ++g) {
        int i = 0;
        for (const auto& [cb, end] : c.sections[g]) {
            // The layout is that of the section parser: a row of kSectionsPerGroup slots for each
            // group, each section with its codebook and its end band.
            ch.sect_cb[g * kSectionsPerGroup + i] = cb;
            ch.sect_end[g * kSectionsPerGroup + i] = end;
            ++i;
        }
        ch.sect_cb[g * kSectionsPerGroup + i] = ZERO_HCB;  // the appended section
        ch.sect_end[g * kSectionsPerGroup + i] = num_swb;
        // The count includes the appended zero section, as it does after a real parse.
        ch.num_sec[g] = i + 1;
    }
    for (int16_t& q : ch.quant) q = 777;  // must be cleared
    BitWriter w;
    for (const Codeword& cw : c.codewords) {
        // The extra bits follow their own codeword directly. Collecting the signs of several
        // codewords would put the stream out of step at the first nonzero value.
        put_code(w, cw.book, cw.value);
        put(w, cw.extra);
    }
    w.put(kMarker, kMarkerBits);
    ASSERT_EQ(spectral_data(load(w), tables(), &ch), c.result);
    // The lines of a refused spectrum are left unchecked; the frame they belong to is not decoded.
    if (c.result != Status::kOk) return;
    expect_marker(c.name);
    std::vector<int16_t> expected(1024, 0);
    for (const auto& [k, v] : c.nonzero) expected[k] = v;
    // Fatal, so that a spectrum shifted as a whole gives one message and not up to 1024.
    for (int k = 0; k < 1024; ++k) ASSERT_EQ(ch.quant[k], expected[k]) << "coefficient " << k;
}

INSTANTIATE_TEST_SUITE_P(Cases, SpectralData, testing::ValuesIn(kSpectralCases));

// ---------------------------------------------------------------------------
// Invalid codewords

// The built table of a book with one codeword left out, in place of the one
// the state's parse reads for the fixture's life.  The standard's codebooks are complete
// prefix codes, so only a table with a hole lets a test meet bits that are
// no codeword.
class TableWithHole {
  public:
    // Copies the book's source table without the entries for the given value, builds a decoding
    // table from the copy and points the parse tables at it. The old pointers are saved by the
    // initialisers before anything is replaced.
    TableWithHole(SyntaxTables* tables, int book, int32_t value)
        : tables_(tables),
          book_(book),
          original_(tables->huffman[book]),
          original_pairs_(tables->quad_pairs[book]) {
        // The source table is two words and t[1] more as a header, then for each code length a
        // count and that many pairs of code and value, and a negative count at the end.
        const int32_t* t = kHuffmanCodeTables[book];
        std::vector<int32_t> code_table(t, t + 2 + t[1]);
        const int32_t* p = t + 2 + t[1];
        // p stands on the first pair while the body runs and is moved over the count's pairs
        // afterwards. A length with no codes has count 0 and is copied as such, which keeps the
        // later lengths in their places.
        for (int32_t count; (count = *p++) >= 0; p += 2 * count) {
            // An index, not a pointer: the inserts below may move the vector's storage.
            const size_t at = code_table.size();
            code_table.push_back(0);
            for (int32_t i = 0; i < count; ++i) {
                // The second word of a pair is the value. Leaving the pair out while the other
                // codes keep their bits is what makes the hole: the bits of that code then lead
                // nowhere.
                if (p[2 * i + 1] == value) continue;
                code_table.insert(code_table.end(), {p[2 * i], p[2 * i + 1]});
                // The count grows with each pair kept, so it ends at the true number, one less for
                // the length that held the missing value.
                ++code_table[at];
            }
        }
        code_table.push_back(-1);
        std::vector<Ipp8u> scratch(65536);
        int size = 0;
        // The size has to be asked for first, with a scratch buffer; it comes back in bytes.
        EXPECT_EQ(ippsGetSizeHDT_32s(code_table.data(), scratch.data(), 65536, &size), ippStsNoErr);
        // The size is in bytes and the table is made of 32-bit words, hence the division by 4.
        built_.resize(static_cast<size_t>(size) / 4);
        EXPECT_EQ(ippsBuildHDT_32s(code_table.data(), built_.data(), size), ippStsNoErr);
        // From here the parse reads memory owned by this object, so it must live until the last
        // decode that should meet the hole.
        tables->huffman[book] = built_.data();
        // The book's two-codeword lookup was built from the whole table.
        tables->quad_pairs[book] = nullptr;
    }
    // Puts the complete tables back before built_ is released, so that the state never keeps a
    // pointer to freed memory.
    ~TableWithHole() {
        tables_->huffman[book_] = original_;
        tables_->quad_pairs[book_] = original_pairs_;
    }
    // A copy would restore the same pointers a second time, and its source could release the table
    // while the parse still uses it.
    TableWithHole(const TableWithHole&) = delete;
    TableWithHole& operator=(const TableWithHole&) = delete;

  private:
    SyntaxTables* tables_;
    int book_;
    const int32_t* original_;
    const vellaac::primitives::hdt::QuadPairEntry* original_pairs_;
    // Owns the memory that huffman[book_] points to; the two pointers above are only borrowed.
    std::vector<int32_t> built_;
};

// Describes a mono frame that meets one missing codeword. cb selects what the bands carry and hole
// which table is damaged; they differ when the missing codeword is in the scale factor table.
struct InvalidCodewordCase {
    const char* name;
    int32_t cb;     // codebook of the channel's bands
    int bands;      // bands of that codebook from band 0
    int hole;       // the table that misses the codeword: 0 for scale factors
    int32_t value;  // the missing codeword's value, packed
    int sign_bits;  // the sign bits of its nonzero magnitudes
};

void PrintTo(const InvalidCodewordCase& c, std::ostream* os) {
    *os << c.name;
}

// Each missing codeword, its sign bits included, takes as many bits as a
// decoder that skips the book's longest code length and unpacks the missing
// value (0xF0F1) as data goes on to read, so that such a decoder keeps in
// step with the stream: only a refusal stops the frame.
const InvalidCodewordCase kInvalidCodewordCases[] = {
    {"scale factor", 1, 1, 0, 4, 0},         {"intensity position", INTENSITY_HCB, 1, 0, 4, 0},
    {"noise energy", NOISE_HCB, 2, 0, 4, 0},  // the second band's is a codeword
    {"book 1", 1, 1, 1, 0x1111, 0},          {"book 2", 2, 1, 2, 0x1111, 0},
    {"book 3", 3, 1, 3, 0x2202, 3},          {"book 4", 4, 1, 4, 0x2202, 3},
    {"book 5", 5, 1, 5, 0x0404, 0},          {"book 6", 6, 1, 6, 0x0404, 0},
    {"book 7", 7, 1, 7, 0x0207, 2},          {"book 8", 8, 1, 8, 0x0107, 2},
    {"book 9", 9, 1, 9, 0x030c, 2},          {"book 10", 10, 1, 10, 0x010a, 2},
    {"book 11", ESC_HCB, 1, 11, 0x0f0f, 2},
};

class InvalidCodeword : public Syntax, public testing::WithParamInterface<InvalidCodewordCase> {};

// Whatever the codebook, bits that are no codeword leave the frame not
// decoded; the same frame decodes with the complete table.
TEST_P(InvalidCodeword, LeavesTheFrameNotDecoded) {
    const InvalidCodewordCase& c = GetParam();
    // A mono long window at 44100 Hz: band 0 holds 4 coefficients, one
    // quadruple or two pairs, the last of them the missing codeword.
    BitWriter w;
    w.put(0, 3);  // ID_SCE
    w.put(0, 4);
    w.put(100, 8);
    // max_sfb equals the number of bands, so the one section written below covers all of them and
    // needs no other after it.
    put_ics_info(w, ONLY_LONG_SEQUENCE, c.bands);
    w.put(static_cast<uint32_t>(c.cb), 4);
    put_section_length(w, false, c.bands);
    // The first noise band of a channel takes this 9-bit offset and no codeword, which is why the
    // noise case has two bands: only the second reaches the table with the hole.
    if (c.cb == NOISE_HCB) w.put(256, 9);
    // The scale factor codeword: the missing one if the hole is in this table, otherwise 60, a
    // difference of 0 that is always in the table.
    put_code(w, 0, c.hole == 0 ? c.value : 60);
    put(w, {{0, 1}, {0, 1}, {0, 1}});  // no pulse, TNS or gain control data
    // Noise and intensity bands have no spectral data, so for them the frame ends after the flags.
    if (c.cb < NOISE_HCB) {
        // The pair books need two codewords for the four coefficients of band 0. The first, a pair
        // of zeros, is present in the table, so the parse is already under way when it meets the
        // hole.
        if (c.cb > 4) put_code(w, c.cb, 0);
        put_code(w, c.cb, c.hole == 0 ? 0 : c.value);
        w.put(0, c.sign_bits);
    }
    put_end(w);
    // Decoded first with the complete table: this proves that the stream itself is well formed, so
    // the refusal below can only come from the hole.
    ASSERT_EQ(decode(w), kFrameDecoded);

    // Set after the good decode, which writes samples of its own, and before the bad one, which
    // must leave them alone.
    output(0)[3] = 5.0f;
    // A named object, so that it lasts through the checks and restores the table at the end of the
    // test. An unnamed temporary would be gone before the decode.
    const TableWithHole hole(&tables(), c.hole, c.value);
    EXPECT_EQ(decode(w), kFrameNotDecoded);
    EXPECT_EQ(aac_decoder_status(s()), Status::kInvalidCodeword);
    EXPECT_EQ(output(0)[3], 5.0f);  // no synthesis ran
}

INSTANTIATE_TEST_SUITE_P(Cases, InvalidCodeword, testing::ValuesIn(kInvalidCodewordCases),
                         [](const testing::TestParamInfo<InvalidCodewordCase>& info) {
                             return vellaac::test::test_name_of(info.param.name);
                         });

// ---------------------------------------------------------------------------
// Pulse data

TEST_F(Syntax, PulseDataFieldWidths) {
    BitWriter w;
    // The 2-bit count is one less than the number of pulses, so 2 announces three, each with a
    // 5-bit offset and a 4-bit amplitude. 31 and 15 are the largest values of those widths. In all
    // 2 + 6 + 3 * 9 = 35 bits.
    put(w, {{2, 2}, {17, 6}, {31, 5}, {15, 4}, {0, 5}, {1, 4}, {9, 5}, {7, 4}});
    w.put(kMarker, kMarkerBits);
    ChannelStream& ch = channel();
    pulse_data(load(w), &ch);
    expect_marker("pulse_data");
    EXPECT_EQ(ch.number_pulse, 2);
    EXPECT_EQ(ch.pulse_start_sfb, 17);
    EXPECT_EQ(ch.pulse_offset[0], 31);
    EXPECT_EQ(ch.pulse_amp[0], 15);
    EXPECT_EQ(ch.pulse_offset[1], 0);
    EXPECT_EQ(ch.pulse_amp[1], 1);
    EXPECT_EQ(ch.pulse_offset[2], 9);
    EXPECT_EQ(ch.pulse_amp[2], 7);
}

TEST_F(Syntax, PulsesMoveValuesAwayFromZero) {
    using Values = std::vector<std::pair<int, int16_t>>;  // (coefficient, value)
    struct Case {
        const char* name;
        int32_t start_sfb;
        std::vector<std::pair<int32_t, int32_t>> pulses;  // (offset, amplitude)
        Values before;
        Status result;
        Values after;
    };
    // Offsets add up from the start of the band: from coefficient 4, offsets 0, 3, 1 reach 4, 7
    // and 8. The amplitude increases the magnitude, 2 to 7 and -3 to -8, while a 0 counts as
    // negative and becomes -5. Band 48 starts at 928: three offsets of 31 reach 1021, so 2 more is
    // the last coefficient, 1023, and 3 more is refused. A start band of 49 or above has no place
    // in the 49 bands and is refused too.
    const Case cases[] = {
        {"zero becomes negative", 0, {{5, 5}}, {}, Status::kOk, {{5, -5}}},
        {"three pulses from band 1 (coefficient 4)",
         1,
         {{0, 5}, {3, 5}, {1, 1}},
         {{4, -3}, {7, 2}},
         Status::kOk,
         {{4, -8}, {7, 7}, {8, -1}}},
        {"two pulses on one value", 10, {{2, 3}, {0, 3}}, {{42, 4}}, Status::kOk, {{42, 10}}},
        {"up to the last coefficient",
         48,
         {{31, 1}, {31, 1}, {31, 1}, {2, 4}},
         {{1023, 1}},
         Status::kOk,
         {{959, -1}, {990, -1}, {1021, -1}, {1023, 5}}},
        {"beyond 1024", 48, {{31, 1}, {31, 1}, {31, 1}, {3, 1}}, {}, Status::kSpectrumOverflow, {}},
        {"start at the band count", 49, {{0, 1}}, {}, Status::kSpectrumOverflow, {}},
        {"start beyond the bands", 50, {{0, 1}}, {}, Status::kSpectrumOverflow, {}},
        {"start 63", 63, {{0, 1}}, {}, Status::kSpectrumOverflow, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChannelStream& ch = channel();
        // All cases use the same channel, so the pulses of the case before have to be cleared.
        for (int16_t& q : ch.quant) q = 0;
        for (const auto& [k, v] : c.before) ch.quant[k] = v;
        ch.pulse_start_sfb = c.start_sfb;
        // Stored as transmitted, one less than the number of pulses.
        ch.number_pulse = static_cast<int32_t>(c.pulses.size()) - 1;
        for (size_t i = 0; i < c.pulses.size(); ++i) {
            ch.pulse_offset[i] = c.pulses[i].first;
            ch.pulse_amp[i] = c.pulses[i].second;
        }
        ASSERT_EQ(apply_pulses(rate(), &ch), c.result);
        if (c.result != Status::kOk) continue;
        int nonzero = 0;
        for (int16_t q : ch.quant) nonzero += q != 0;
        // Together with the named values this shows that no other coefficient was touched.
        EXPECT_EQ(nonzero, static_cast<int>(c.after.size()));
        for (const auto& [k, v] : c.after) EXPECT_EQ(ch.quant[k], v) << "coefficient " << k;
    }
}

TEST_F(Syntax, PulsesApplyToLongWindowsOnly) {
    const Fields pulse = {{0, 2}, {2, 6}, {3, 5}, {6, 4}};  // one pulse at 8 + 3, amplitude 6
    // The same pulse in both kinds of window. The short frame still decodes and its pulse fields
    // are stored, but no coefficient changes.
    for (int sequence : {ONLY_LONG_SEQUENCE, EIGHT_SHORT_SEQUENCE}) {
        SCOPED_TRACE(sequence);
        BitWriter w;
        Ics ics;
        ics.window_sequence = sequence;
        ics.max_sfb = 4;
        ics.pulse = pulse;
        put_sce(w, ics);
        put_end(w);
        ASSERT_EQ(decode(w), kFrameDecoded);
        const ChannelStream& ch = frame_channel(0);
        EXPECT_EQ(ch.pulse_data_present, 1);
        EXPECT_EQ(ch.pulse_offset[0], 3);
        int nonzero = 0;
        for (int16_t q : ch.quant) nonzero += q != 0;
        if (sequence == ONLY_LONG_SEQUENCE) {
            // The pulse lands on a zero, which goes negative.
            EXPECT_EQ(ch.quant[11], -6);
            EXPECT_EQ(nonzero, 1);
        } else {
            EXPECT_EQ(nonzero, 0);
        }
    }

    // A pulse beyond the spectrum ends the frame.
    BitWriter w;
    Ics ics;
    ics.max_sfb = 49;
    // From band 48 at 928 the four offsets of 31 lead to 959, 990, 1021 and 1052; the last is past
    // 1023.
    ics.pulse = {{3, 2}, {48, 6}, {31, 5}, {1, 4},  {31, 5},
                 {1, 4}, {31, 5}, {1, 4},  {31, 5}, {1, 4}};
    put_sce(w, ics);
    put_end(w);
    EXPECT_EQ(decode(w), kFrameNotDecoded);
    EXPECT_EQ(aac_decoder_status(s()), Status::kSpectrumOverflow);
}

// ---------------------------------------------------------------------------
// TNS side data

struct Filter {
    // One TNS filter as sent. With order 0 the stream ends after length and order, so direction,
    // compress and codes are not written and not compared.
    int32_t length, order, direction, compress;
    std::vector<int32_t> codes;
};

// A window without filters sends only the filter count, and its coef_res is then ignored.
struct TnsWindow {
    int32_t coef_res;
    std::vector<Filter> filters;
};

struct TnsCase {
    const char* name;
    bool long_window;
    std::vector<TnsWindow> windows;
    int64_t bits;  // expected size of the side data
};

// Codes that vary from one to the next, kept within the given width: for 3 bits they run 3, 0, 5,
// 2, 7. A code read at the wrong width or place therefore changes the ones after it.
std::vector<int32_t> codes(int n, int bits) {
    std::vector<int32_t> codes;
    for (int i = 0; i < n; ++i) codes.push_back((i * 5 + 3) & ((1 << bits) - 1));
    return codes;
}

// A code has 3 + coef_res - compress bits, 2 to 4 in all. The first case adds up as 2 for the
// count, 1 for coef_res, 6 + 5 for length and order, 2 flags and 12 codes of 3 bits: 52. Short
// windows use 1, 4 and 3 bits for count, length and order, and the seven windows without a filter
// cost one bit each.
const TnsCase kTnsCases[] = {
    {"long, order 12, compressed: 52 bits", true, {{1, {{20, 12, 0, 1, codes(12, 3)}}}}, 52},
    {"long, order 20 above the limit: all codes read",
     true,
     {{0, {{10, 20, 1, 0, codes(20, 3)}}}},
     2 + 1 + 6 + 5 + 2 + 60},
    {"long, three filters, one of order 0",
     true,
     {{1, {{5, 0, 0, 0, {}}, {6, 2, 0, 0, codes(2, 4)}, {7, 1, 1, 1, codes(1, 3)}}}},
     2 + 1 + 11 + (11 + 2 + 8) + (11 + 2 + 3)},
    {"long, no filter", true, {{0, {}}}, 2},
    {"short, window 0 only",
     false,
     {{0, {{8, 7, 1, 1, codes(7, 2)}}}, {}, {}, {}, {}, {}, {}, {}},
     1 + 1 + 4 + 3 + 2 + 14 + 7},
    {"short, every window",
     false,
     {{1, {{15, 3, 0, 0, codes(3, 4)}}},
      {0, {{1, 1, 0, 0, codes(1, 3)}}},
      {},
      {1, {{2, 0, 0, 0, {}}}},
      {},
      {},
      {},
      {0, {{4, 2, 1, 1, codes(2, 2)}}}},
     8 + (1 + 7 + 2 + 12) + (1 + 7 + 2 + 3) + (1 + 7) + (1 + 7 + 2 + 4)},
    {"short, none", false, {{}, {}, {}, {}, {}, {}, {}, {}}, 8},
};

void PrintTo(const TnsCase& c, std::ostream* os) {
    *os << c.name;
}

class TnsData : public Syntax, public testing::WithParamInterface<TnsCase> {};

TEST_P(TnsData, ReadsFieldsOfTheWindowType) {
    const TnsCase& c = GetParam();
    ChannelStream& ch = channel();
    ch.ics.window_sequence = c.long_window ? ONLY_LONG_SEQUENCE : EIGHT_SHORT_SEQUENCE;
    // Sets num_windows, 1 or 8, which decides how often tns_data reads a filter count. The case
    // must list that many windows.
    setup_window_grouping(rate(), &ch);
    ASSERT_EQ(ch.num_windows, static_cast<int>(c.windows.size()));
    BitWriter w;
    for (const TnsWindow& win : c.windows) {
        w.put(static_cast<uint32_t>(win.filters.size()), c.long_window ? 2 : 1);
        if (win.filters.empty()) continue;
        w.put(static_cast<uint32_t>(win.coef_res), 1);
        for (const Filter& f : win.filters) {
            w.put(static_cast<uint32_t>(f.length), c.long_window ? 6 : 4);
            w.put(static_cast<uint32_t>(f.order), c.long_window ? 5 : 3);
            if (f.order == 0) continue;
            w.put(static_cast<uint32_t>(f.direction), 1);
            w.put(static_cast<uint32_t>(f.compress), 1);
            for (int32_t code : f.codes)
                w.put(static_cast<uint32_t>(code), 3 + win.coef_res - f.compress);
        }
    }
    // Checks the writer above against the size worked out by hand in the case; without it, an
    // error shared by writer and parser could go unseen.
    EXPECT_EQ(w.bit_count(), c.bits);
    w.put(kMarker, kMarkerBits);
    tns_data(load(w), &ch);
    expect_marker(c.name);
    for (size_t i = 0; i < c.windows.size(); ++i) {
        const TnsWindow& win = c.windows[i];
        SCOPED_TRACE(testing::Message() << "window " << i);
        ASSERT_EQ(ch.n_filt[i], static_cast<int32_t>(win.filters.size()));
        if (win.filters.empty()) continue;
        EXPECT_EQ(ch.coef_res[i], win.coef_res);
        for (size_t f = 0; f < win.filters.size(); ++f) {
            EXPECT_EQ(ch.length[i][f], win.filters[f].length);
            // The order is expected as transmitted, 20 included: the parser has to read that many
            // codes to keep its place and stores them all.
            EXPECT_EQ(ch.order[i][f], win.filters[f].order);
            if (win.filters[f].order == 0) continue;
            EXPECT_EQ(ch.direction[i][f], win.filters[f].direction);
            EXPECT_EQ(ch.coef_compress[i][f], win.filters[f].compress);
            for (size_t k = 0; k < win.filters[f].codes.size(); ++k) {
                EXPECT_EQ(ch.coef[i][f][k], win.filters[f].codes[k]) << "code " << k;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, TnsData, testing::ValuesIn(kTnsCases));

// ---------------------------------------------------------------------------
// Data stream, fill and program config elements

TEST_F(Syntax, DataStreamElementsSkipTheirBytes) {
    struct Case {
        const char* name;
        int lead;  // bits before the element
        uint32_t align;
        int count;
    };
    // Before the data come 4 + 1 + 8 = 13 bits, and 8 more with an escape. After 5 leading bits
    // that is 18, aligned to 24; after 3 it is 16 and alignment adds nothing; after 37 it is 50,
    // aligned to 56. So both the amount of padding and a start past the first 32 bits are covered.
    const Case cases[] = {
        {"3 bytes, not aligned", 5, 0, 3},
        {"3 bytes, aligned from bit 18 to 24", 5, 1, 3},
        {"aligned, already on a byte", 3, 1, 2},
        {"aligned in the second word", 37, 1, 1},
        {"no bytes", 1, 0, 0},
        {"254 bytes", 2, 0, 254},
        {"255 bytes: escape 0", 2, 0, 255},
        {"510 bytes: escape 255", 6, 1, 510},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BitWriter w;
        // The leading bits are written in two parts so that neither field is wider than 32 bits:
        // 37 is 5 and then 32. For a smaller lead the second part has width 0.
        w.put(0, c.lead % 32);
        w.put(0, c.lead - c.lead % 32);
        w.put(3, 4);  // element_instance_tag
        w.put(c.align, 1);
        w.put(static_cast<uint32_t>(std::min(c.count, 255)), 8);
        // A count field of 255 is always followed by the escape byte, even if it only adds 0.
        // Bytes 255 and 510 are the two ends of what that escape can say.
        if (c.count >= 255) w.put(static_cast<uint32_t>(c.count - 255), 8);
        if (c.align) w.align();
        for (int i = 0; i < c.count; ++i) w.put(0xA5, 8);
        w.put(kMarker, kMarkerBits);
        BitReader* r = load(w);
        // data_stream_element starts after the element's id, which is not written here; only the
        // bits that stand for what came earlier are skipped.
        if (c.lead > 0) skip_bits(r, c.lead);
        FrameElement element{};
        ASSERT_EQ(data_stream_element(r, &element), Status::kOk);
        expect_marker(c.name);
        EXPECT_EQ(element.element_instance_tag, 3);
        EXPECT_EQ(element.data_bytes, c.count);
        // The data follow the count (and the escape), or the alignment.
        int64_t data = c.lead + 4 + 1 + 8 + (c.count >= 255 ? 8 : 0);
        // Alignment counts from the start of the access unit and not from the start of the
        // element, so the leading bits enter into it.
        if (c.align) data = (data + 7) / 8 * 8;
        EXPECT_EQ(element.data_position, data);
    }
}

TEST_F(Syntax, FillElementsSkipTheirPayloads) {
    struct Case {
        const char* name;
        int count;      // bytes announced
        bool escaped;   // count sent as 15 and an escape
        uint32_t type;  // extension_type, when count > 0
        int64_t bits;   // expected size of the element
    };
    // A 4-bit count below 15 is the number of bytes; 15 brings an escape byte and means 14 +
    // escape. So 14 bytes can be sent with escape 0, and 269 = 14 + 255 is the most there is. The
    // count includes the extension type: 20 bytes of SBR data are its 4 bits and 156 more.
    const Case cases[] = {
        {"count 0", 0, false, 0, 4},
        {"fill data", 3, false, 1, 4 + 24},
        {"fill data, one byte", 1, false, 1, 4 + 8},
        {"EXT_FILL", 5, false, 0, 4 + 40},
        {"SBR data, 20 bytes", 20, true, 13, 4 + 8 + 4 + 156},
        {"SBR data with CRC", 9, false, 14, 4 + 72},
        {"dynamic range", 20, true, 11, 4 + 8 + 160},
        {"data element", 2, false, 2, 4 + 16},
        {"escape 0: 14 bytes", 14, true, 1, 4 + 8 + 112},
        {"escape 255: 269 bytes", 269, true, 13, 4 + 8 + 269 * 8},
        {"unknown type 15", 7, false, 15, 4 + 56},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BitWriter w;
        w.put(1, 3);  // an offset that is no multiple of 8
        if (!c.escaped) {
            w.put(static_cast<uint32_t>(c.count), 4);
        } else {
            w.put(15, 4);
            w.put(static_cast<uint32_t>(c.count - 14), 8);
        }
        if (c.count > 0) {
            w.put(c.type, 4);
            // The payload: its nibble and bytes are arbitrary.
            w.put(0xC, 4);
            // Starts at 1, because the type and the nibble after it already make up the first
            // byte.
            for (int i = 1; i < c.count; ++i) w.put(0x3C, 8);
        }
        // Checks the writer against the size given in the case, without the three bits in front.
        EXPECT_EQ(w.bit_count() - 3, c.bits);
        w.put(kMarker, kMarkerBits);
        BitReader* r = load(w);
        get_bits(r, 3);
        FrameElement element{};
        ASSERT_EQ(fill_element(r, &element), Status::kOk);
        expect_marker(c.name);
        EXPECT_EQ(element.data_bytes, c.count);
        // Without a payload there is no type to read, which is stored as -1 and so stays apart
        // from EXT_FILL, type 0.
        EXPECT_EQ(element.extension_type, c.count > 0 ? static_cast<int32_t>(c.type) : -1);
        // The payload starts with its extension_type, after the count.
        EXPECT_EQ(element.data_position, 3 + 4 + (c.escaped ? 8 : 0));
    }
}

TEST_F(Syntax, ProgramConfigElementIsStoredAndKeepsUntransmittedEntries) {
    // Writes a program config with one side, two back, one LFE, two associated data and one
    // coupling element; only the number of front elements, the mixdowns and the comment vary. The
    // tags run 9 to 15 after the front elements, so each list can be told from its neighbours by
    // its values.
    auto put_pce = [](BitWriter& w, int fronts, bool mixdowns,
                      const std::vector<uint8_t>& comment) {
        put(w, {{7, 4},
                {3, 2},
                {6, 4},
                {static_cast<uint32_t>(fronts), 4},
                {1, 4},
                {2, 4},
                {1, 2},
                {2, 3},
                {1, 4}});
        if (mixdowns) {
            // Each mixdown flag is followed by its value only if it is set. The matrix one has a
            // 2-bit index and the pseudo surround bit.
            put(w, {{1, 1}, {5, 4}, {1, 1}, {6, 4}, {1, 1}, {2, 2}, {1, 1}});
        } else {
            put(w, {{0, 1}, {0, 1}, {0, 1}});
        }
        for (int i = 0; i < fronts; ++i) put(w, {{1, 1}, {static_cast<uint32_t>(i + 1), 4}});
        put(w, {{0, 1}, {9, 4}});                    // side
        put(w, {{1, 1}, {10, 4}, {0, 1}, {11, 4}});  // back
        put(w, {{12, 4}});                           // lfe
        put(w, {{13, 4}, {14, 4}});                  // assoc data
        put(w, {{1, 1}, {15, 4}});                   // cc
        // The comment's length byte stands on a byte boundary, counted from the start of the
        // stream. With three bits in front of the first config, a parser that counted from the
        // start of the element would miss it.
        w.align();
        w.put(static_cast<uint32_t>(comment.size()), 8);
        for (uint8_t b : comment) w.put(b, 8);
    };

    BitWriter w;
    w.put(0, 3);
    put_pce(w, 5, true, {'a', 'b', 'c'});
    w.put(kMarker, kMarkerBits);
    BitReader* r = load(w);
    get_bits(r, 3);
    ProgramConfig pce{};
    ASSERT_EQ(program_config_element(r, &pce), Status::kOk);
    expect_marker("first pce");
    EXPECT_EQ(pce.element_instance_tag, 7);
    EXPECT_EQ(pce.object_type, 3);
    EXPECT_EQ(pce.sampling_frequency_index, 6);
    EXPECT_EQ(pce.num_front_channel_elements, 5);
    EXPECT_EQ(pce.mono_mixdown_element_number, 5);
    EXPECT_EQ(pce.stereo_mixdown_element_number, 6);
    EXPECT_EQ(pce.matrix_mixdown_idx, 2);
    EXPECT_EQ(pce.pseudo_surround_enable, 1);
    EXPECT_EQ(pce.front_element_tag_select[4], 5);
    EXPECT_EQ(pce.side_element_tag_select[0], 9);
    EXPECT_EQ(pce.back_element_is_cpe[0], 1);
    EXPECT_EQ(pce.back_element_tag_select[1], 11);
    EXPECT_EQ(pce.lfe_element_tag_select[0], 12);
    EXPECT_EQ(pce.assoc_data_element_tag_select[1], 14);
    EXPECT_EQ(pce.cc_element_is_ind_sw[0], 1);
    EXPECT_EQ(pce.valid_cc_element_tag_select[0], 15);
    EXPECT_EQ(pce.comment_field_bytes, 3);
    EXPECT_EQ(pce.comment_field_data[2], 'c');

    // A second one with two front elements and no mixdowns: the later front
    // entries and the mixdown numbers stay.
    BitWriter second;
    // Parsed into the same ProgramConfig on purpose: what stays from the first is the subject of
    // the checks.
    put_pce(second, 2, false, {});
    second.put(kMarker, kMarkerBits);
    ASSERT_EQ(program_config_element(load(second), &pce), Status::kOk);
    expect_marker("second pce");
    EXPECT_EQ(pce.num_front_channel_elements, 2);
    EXPECT_EQ(pce.front_element_tag_select[1], 2);
    EXPECT_EQ(pce.front_element_tag_select[4], 5);
    EXPECT_EQ(pce.front_element_is_cpe[4], 1);
    EXPECT_EQ(pce.mono_mixdown_present, 0);
    // Only the flag tells whether the mixdown exists; the number keeps its old value and must not
    // be used without looking at the flag.
    EXPECT_EQ(pce.mono_mixdown_element_number, 5);
    EXPECT_EQ(pce.comment_field_bytes, 0);
}

TEST_F(Syntax, ProgramConfigWithLtpObjectTypeSwitchesLaterIcsInfo) {
    // PCE (object type 3), then a mono frame whose long ics_info carries
    // predictor_data_present 1 and one ltp_data block.
    BitWriter w;
    w.put(5, 3);  // ID_PCE
    put(w, {{0, 4},
            {3, 2},
            {4, 4},
            {0, 4},
            {0, 4},
            {0, 4},
            {0, 2},
            {0, 3},
            {0, 4},
            {0, 1},
            {0, 1},
            {0, 1}});
    w.align();
    w.put(0, 8);  // comment_field_bytes
    w.put(0, 3);  // ID_SCE
    w.put(0, 4);
    w.put(100, 8);
    // Read under object type 3: after max_sfb 3 come predictor_data_present, ltp_data_present, the
    // lag 300, a 3-bit coefficient and one flag for each of the three bands, 1, 0, 1.
    put(w, {{0, 1},
            {ONLY_LONG_SEQUENCE, 2},
            {0, 1},
            {3, 6},
            {1, 1},
            {1, 1},
            {300, 11},
            {1, 3},
            {0b101, 3}});
    // The section has codebook 0 and length 3. If the LTP fields had been read by the other
    // syntax, these would be out of place and the frame would not end at its ID_END.
    put(w, {{0, 4}, {3, 5}, {0, 1}, {0, 1}, {0, 1}});  // one zero section, no tools
    put_end(w);
    EXPECT_EQ(aac_decoder_program_config(s()), nullptr);  // none before
    ASSERT_EQ(decode(w), kFrameDecoded);
    // The accessor gives the state's own config once one has been parsed, and null until then.
    ASSERT_EQ(aac_decoder_program_config(s()), &s()->pce);
    EXPECT_EQ(s()->pce.object_type, 3);
    EXPECT_EQ(tables().object_type, 3);  // for the frames after it too
    EXPECT_EQ(frame_channel(0).ics.ltp_lag, 300);
    EXPECT_EQ(frame_channel(0).ics.ltp_long_used[0], 1);
    EXPECT_EQ(frame_channel(0).ics.ltp_long_used[1], 0);
    EXPECT_EQ(aac_decoder_channel_count(s()), 1);
}

// ---------------------------------------------------------------------------
// The raw data block

TEST_F(Syntax, FramesOfAuxiliaryElementsOnlyDecodeNoChannel) {
    // A sample that synthesis would overwrite; as no channel is decoded it has to survive.
    output(0)[5] = 42.0f;
    BitWriter w;
    w.put(4, 3);  // ID_DSE
    put(w, {{0, 4}, {1, 1}, {2, 8}});
    w.align();
    put(w, {{0xFF, 8}, {0xFF, 8}});
    w.put(6, 3);  // ID_FIL
    // Two bytes: a type of 1 and a nibble, then 0xAB.
    put(w, {{2, 4}, {1, 4}, {0, 4}, {0xAB, 8}});
    put_end(w);
    w.put(0x1F, 5);  // padding after ID_END is never read
    w.put(0xFFFF, 16);
    // A frame without channels counts as decoded. A caller must therefore look at the channel
    // count before it takes samples.
    EXPECT_EQ(decode(w), kFrameDecoded);
    EXPECT_EQ(aac_decoder_channel_count(s()), 0);
    EXPECT_EQ(output(0)[5], 42.0f);
    ASSERT_EQ(frame().element_count, 2);
    EXPECT_EQ(frame().elements[0].id, ID_DSE);
    EXPECT_EQ(frame().elements[1].id, ID_FIL);

    BitWriter end_only;
    put_end(end_only);
    EXPECT_EQ(decode(end_only), kFrameDecoded);
    EXPECT_EQ(aac_decoder_channel_count(s()), 0);
    // The element list belongs to the latest frame: the two entries of the frame before are gone.
    EXPECT_EQ(frame().element_count, 0);
}

TEST_F(Syntax, OnlyTheTwelveSamplingRatesHaveTables) {
    // The tables of the rate the fixture starts with; a refused index must leave them selected.
    const int32_t* long_table = rate().swb_offset_long;
    // Just outside the range on both sides, and values that a 4-bit index field can hold but that
    // have no band tables.
    for (int index : {-1, 12, 13, 15, 16}) {
        EXPECT_FALSE(aac_decoder_select_rate(s(), index)) << index;
        EXPECT_EQ(rate().swb_offset_long, long_table);
        EXPECT_EQ(rate().num_swb_long, 49);
    }
    for (int index = 0; index < 12; ++index) {
        ASSERT_TRUE(aac_decoder_select_rate(s(), index));
        EXPECT_EQ(rate().num_swb_long, BandTable[index].num_swb_long);
        EXPECT_EQ(rate().swb_offset_short, BandTable[index].swb_offset_short);
        EXPECT_EQ(rate().tns_max_bands_long, TnsMaxBands[index][0]);
        EXPECT_EQ(rate().tns_max_bands_short, TnsMaxBands[index][1]);
    }
}

TEST_F(Syntax, FrameResults) {
    // The fixture's decoder holds two channels.
    struct Case {
        const char* name;
        std::vector<int> elements;  // 0 SCE, 1 CPE, 2 CCE, 3 LFE; END follows
        Status status;
        int32_t channel_count;  // of a decoded frame
    };
    // Single channel and LFE elements count one channel, a pair two, and the sum is held against
    // the two that this decoder has room for. A frame that goes over is refused as a whole,
    // including the elements that fitted.
    const Case cases[] = {
        {"mono", {0}, Status::kOk, 1},
        {"stereo", {1}, Status::kOk, 2},
        {"two single channel elements", {0, 0}, Status::kOk, 2},
        {"single then pair", {0, 1}, Status::kTooManyChannels, 0},
        {"pair then single", {1, 0}, Status::kTooManyChannels, 0},
        {"two pairs", {1, 1}, Status::kTooManyChannels, 0},
        {"single then LFE", {0, 3}, Status::kOk, 2},
        {"coupling channel", {2}, Status::kUnsupportedElement, 0},
        {"pair then coupling channel", {1, 2}, Status::kUnsupportedElement, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set again for each case, since the decoded ones before it have written their own
        // samples.
        output(0)[7] = 3.0f;
        BitWriter w;
        for (int e : c.elements) {
            if (e == 0) put_sce(w);
            if (e == 1) put_cpe(w);
            if (e == 2) {
                // The id alone must be enough for the refusal. The ones that follow are no valid
                // element, so reading on would give some other status.
                w.put(ID_CCE, 3);
                w.put(0xFFFF, 16);  // payload the decoder must not read
            }
            if (e == 3) {
                // An LFE element has the same form as a single channel element; only the id
                // differs.
                put(w, {{ID_LFE, 3}, {0, 4}});
                put_silent_ics(w, {});
            }
        }
        put_end(w);
        EXPECT_EQ(decode(w), c.status == Status::kOk ? kFrameDecoded : kFrameNotDecoded);
        EXPECT_EQ(aac_decoder_status(s()), c.status);
        if (c.status == Status::kOk) {
            EXPECT_EQ(aac_decoder_channel_count(s()), c.channel_count);
        } else {
            EXPECT_EQ(output(0)[7], 3.0f);  // no synthesis ran
        }
    }
}

// Two single channel elements are two channels of their own: each decodes
// as it would alone, and an intensity band of the second takes nothing from
// the first (joint stereo is for the channels of a pair).
TEST_F(Syntax, SingleChannelElementsDecodeAlone) {
    // One long window, max_sfb 2: band 0 of codebook cb0, band 1 of book 1.
    auto put_channel = [](BitWriter& w, int tag, int32_t cb0, int32_t quad0, int32_t quad1) {
        put(w, {{ID_SCE, 3}, {static_cast<uint32_t>(tag), 4}, {100, 8}});
        put_ics_info(w, ONLY_LONG_SEQUENCE, 2);
        // Two sections of one band each, codebook and length in turn: cb0 for band 0, book 1 for
        // band 1.
        put(w, {{static_cast<uint32_t>(cb0), 4}, {1, 5}, {1, 4}, {1, 5}});
        put_code(w, 0, 60);  // band 0: scale factor or intensity position
        put_code(w, 0, 61);
        put(w, {{0, 1}, {0, 1}, {0, 1}});
        // An intensity band has no coefficients of its own in the stream, so quad0 is written only
        // for a coded band.
        if (cb0 == 1) put_code(w, 1, quad0);
        put_code(w, 1, quad1);
    };
    auto decode_channels = [&](const std::vector<int>& which) {
        // Clears what earlier frames left in the decoder, so that the output depends on this one
        // frame and the three runs can be compared.
        aac_decoder_restart(s());
        BitWriter w;
        for (int c : which) {
            if (c == 0) put_channel(w, 0, 1, 0x1111, 0x9999);
            if (c == 1) put_channel(w, 1, INTENSITY_HCB, 0, 0x1919);
        }
        put_end(w);
        EXPECT_EQ(decode(w), kFrameDecoded);
        std::vector<std::vector<float>> out;
        // Copied out, as the next run writes into the same output buffers. The channels are
        // numbered by their place in the frame: element 1 decoded alone comes out as channel 0.
        for (size_t c = 0; c < which.size(); ++c) out.emplace_back(output(c), output(c) + 1024);
        return out;
    };
    const auto first = decode_channels({0});
    const auto second = decode_channels({1});
    const auto both = decode_channels({0, 1});
    ASSERT_EQ(both.size(), 2u);
    // Compared exactly and not within a tolerance, since the same calculation on the same input is
    // expected to be repeated.
    EXPECT_EQ(both[0], first[0]);
    EXPECT_EQ(both[1], second[0]);
    // Rules out that the two comparisons above hold only because both channels came out the same.
    EXPECT_NE(both[0], both[1]);
}

// The parse lists every element in stream order, with the channel streams
// and pair records it filled; synthesis reads the channels from there.
TEST_F(Syntax, ElementsAreListedInStreamOrder) {
    BitWriter w;
    put(w, {{6, 3}, {0, 4}});  // an empty fill element
    w.put(0, 3);               // ID_SCE, tag 5
    w.put(5, 4);
    Ics ics;
    ics.max_sfb = 3;
    put_silent_ics(w, ics);
    w.put(4, 3);  // ID_DSE, tag 2, two bytes
    put(w, {{2, 4}, {0, 1}, {2, 8}, {0xAB, 8}, {0xCD, 8}});
    w.put(0, 3);  // ID_SCE, tag 11
    w.put(11, 4);
    put_silent_ics(w, ics);
    put_end(w);
    ASSERT_EQ(decode(w), kFrameDecoded);
    struct Listed {
        int32_t id, tag, channel;
    };
    // -1 stands for what an element does not have: a fill element has no tag, and neither it nor a
    // data stream element fills a channel. Channels are numbered by the order of the channel
    // elements, not by tag or by place in the list, so the element with tag 11 is channel 1.
    const Listed expected[] = {{ID_FIL, -1, -1}, {ID_SCE, 5, 0}, {ID_DSE, 2, -1}, {ID_SCE, 11, 1}};
    ASSERT_EQ(frame().element_count, 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(frame().elements[i].id, expected[i].id) << i;
        EXPECT_EQ(frame().elements[i].element_instance_tag, expected[i].tag) << i;
        EXPECT_EQ(frame().elements[i].channel, expected[i].channel) << i;
    }
    EXPECT_EQ(frame().channel_count, 2);
    EXPECT_EQ(frame().elements[2].data_bytes, 2);
    EXPECT_EQ(frame_channel(1).ics.max_sfb, 3);
    EXPECT_EQ(aac_decoder_channel_count(s()), 2);
}

TEST_F(Syntax, ParsingPastTheAccessUnitIsRejected) {
    struct Case {
        const char* name;
        BitWriter stream;
        size_t cut;  // bytes of the stream given as the access unit
    };
    std::vector<Case> cases;
    {
        BitWriter w;
        put_sce(w);
        put_end(w);
        // Element and ID_END make 29 + 3 = 32 bits; two of the four bytes are given.
        cases.push_back({"single channel element cut short", w, 2});
        cases.push_back({"empty access unit", w, 0});
    }
    {
        // Five empty fill elements put the end of the channel element on a
        // byte boundary; the ID_END after it is cut off.
        BitWriter w;
        for (int i = 0; i < 5; ++i) put(w, {{6, 3}, {0, 4}});
        put_sce(w);
        // 5 * 7 bits of fill elements and 29 of the channel element. The check guards the premise
        // of the case: with any other size the cut at 8 bytes would fall inside an element or
        // leave room for ID_END.
        EXPECT_EQ(w.bit_count(), 64);
        put_end(w);
        cases.push_back({"no room for ID_END", w, 8});
    }
    {
        BitWriter w;
        w.put(4, 3);
        put(w, {{0, 4}, {0, 1}, {100, 8}});
        put_end(w);
        // Nothing is cut here. The element announces 100 bytes, while the stream with its ID_END
        // has 19 bits, so it is the count that reaches past the end.
        cases.push_back({"data stream element of 100 bytes in 3", w, w.bytes().size()});
    }
    {
        BitWriter w;
        w.put(6, 3);
        // Count 15 and escape 255 announce 14 + 255 = 269 bytes in a stream of 22 bits.
        put(w, {{15, 4}, {255, 8}, {1, 4}});
        put_end(w);
        cases.push_back({"fill element of 269 bytes in 3", w, w.bytes().size()});
    }
    {
        BitWriter w;
        Ics ics;
        ics.max_sfb = 49;
        put_sce(w, ics);
        put_end(w);
        // The channel's header takes 26 bits, so the 32 given hold the section's codebook and the
        // first two bits of its length.
        cases.push_back({"cut inside section data", w, 4});
    }
    {
        // A scale factor band with a codeword, cut before it.
        BitWriter w;
        w.put(0, 3);
        w.put(0, 4);
        w.put(100, 8);
        put_ics_info(w, ONLY_LONG_SEQUENCE, 1);
        put(w, {{1, 4}, {1, 5}});
        // 35 bits are written by now, and the division rounds down to 4 bytes, so both codewords
        // lie beyond the cut.
        const size_t cut = w.bit_count() / 8;
        put_code(w, 0, 120);
        put_code(w, 0, 120);
        cases.push_back({"cut in the scale factors", w, cut});
    }
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t>& bytes = c.stream.bytes();
        // Only the size is shortened. The vector still holds the rest of the stream, so the cut
        // exists for the decoder through this number alone.
        ASSERT_TRUE(aac_decoder_load_access_unit(s(), bytes.data(), static_cast<int32_t>(c.cut)));
        // Calls the parse with the reader directly. The result must be a refusal wherever the data
        // run out: within a field, at a count or before ID_END.
        EXPECT_EQ(aac_decode_frame(s(), &s()->reader), kFrameNotDecoded);
    }
}

// A damaged pair whose second channel is all intensity bands, their
// positions running down to -705: copying the first channel's lines up by
// 2^176 gave infinite lines and samples that were not numbers.  It parses,
// and is refused as implausible, the samples before it left in place.
TEST(FrameCheck, IntensityFarBeyondTheLineLimitIsImplausible) {
    static const uint8_t kUnit[] = {
        0x21, 0x4F, 0xEE, 0x4B, 0x54, 0x69, 0x08, 0x8A, 0x35, 0x34, 0xA3, 0x92, 0x28, 0x58, 0x91,
        0x32, 0xCF, 0xA7, 0x8A, 0x5F, 0x99, 0xCF, 0x5C, 0x67, 0xD7, 0xFD, 0xB9, 0x5D, 0xEB, 0x1C,
        0x6F, 0x5D, 0x5E, 0xF4, 0x83, 0x67, 0xD7, 0xC6, 0xEB, 0xF8, 0xF3, 0x33, 0x0E, 0x61, 0xD0,
        0xBF, 0x39, 0xD9, 0x15, 0xFB, 0x1F, 0x38, 0xA6, 0x74, 0xF0, 0xFF, 0xCB, 0x24, 0xE3, 0xF6,
        0xF8, 0x6B, 0x94, 0x3D, 0x89, 0x24, 0xAA, 0x70, 0xF1, 0x6C, 0xDE, 0x47, 0x55, 0xEE, 0x6A,
        0xDD, 0x22, 0x9D, 0x3E, 0x8A, 0x30, 0x9D, 0xB8, 0xEB, 0x6A, 0x6C, 0xD2, 0xF9, 0xCB, 0x3C,
        0xD3, 0xD1, 0x29, 0xEC, 0x87, 0x5E, 0xD6, 0x76, 0xFE, 0xA8, 0x50, 0x89, 0x53, 0x65, 0x24,
        0xAA, 0xAF, 0x5E, 0x3C, 0x4B, 0x99, 0x91, 0x18, 0xAA, 0xA5, 0xC9, 0xB6, 0xC2, 0x70, 0xD7,
        0x59, 0x3C, 0xAC, 0x4B, 0x36, 0xC7, 0xB9, 0xB1, 0x92, 0xF8, 0x3E, 0xF0, 0x22, 0x14, 0xF7,
        0x43, 0x61, 0x71, 0x1C, 0x97, 0xAA, 0xA8, 0x3A, 0xBA, 0x50, 0xA1, 0xAE, 0xD6, 0xBA, 0x42,
        0x5D, 0xAF, 0x90, 0xDC, 0x5F, 0x6D, 0x5B, 0x94, 0xE9, 0x58, 0x1B, 0xB3, 0xEC, 0x3F, 0xA5,
        0x0A, 0xCE, 0x8C, 0x03, 0xF2, 0x5C, 0xC9, 0x20, 0x3B, 0x6D, 0x6B, 0xEC, 0xD5, 0x89, 0x00,
        0xF4, 0xF7, 0x00, 0x7A, 0xAC, 0x03, 0x86, 0x00, 0x15, 0xF0, 0x19, 0x9F, 0x19, 0xCD, 0x7A,
        0x84, 0x85, 0x7E, 0xC9, 0xD1, 0x26, 0x69, 0x4B, 0xBD, 0x5A, 0xC3, 0xE6, 0xC6, 0x0B, 0xC7,
        0x01, 0x13, 0x4A, 0x51, 0x4F, 0x53, 0x03, 0x78, 0x2A, 0xA6, 0xBB, 0x01, 0x93, 0x5D, 0xB1,
        0x04, 0x49, 0xA5, 0x51, 0x8D, 0x19, 0x2D, 0x6B, 0x4D, 0x53, 0xC0, 0xA7, 0x54, 0xEF, 0xD6,
        0xB4, 0x65, 0xDA, 0x05, 0x47, 0x94, 0xF3, 0x9C, 0x9B, 0x06, 0x7C, 0x2E, 0x17, 0xFD, 0x00,
        0x90, 0xF2, 0x46, 0x7B, 0x0D, 0x84, 0x26, 0x90, 0x0B, 0xA2, 0x66, 0x1E, 0xEC, 0xB0, 0x0F,
        0xBD, 0xEE, 0x59, 0x02, 0x77, 0x82, 0xB3, 0x2A, 0x76, 0xB3, 0x3B, 0xA9, 0x01, 0xEE, 0xFB,
        0xCB, 0xA1, 0xF8, 0xD9, 0x70, 0x81, 0x51, 0x0E, 0x9A, 0xE5, 0x22, 0x20, 0x64, 0xA5, 0x05,
        0x62, 0x60, 0x0C, 0x06, 0x95, 0xE0, 0xE0, 0x04, 0x40, 0xB6, 0x2B, 0x2A, 0x1B, 0xA2, 0x6B,
        0x6F, 0xA2, 0x80, 0x76, 0xBD, 0x26, 0xB3, 0xB0, 0x33, 0xBE, 0x5B, 0x07, 0x6A, 0x1A, 0xC1,
        0xDD, 0x0C, 0x40, 0xD1, 0xFF, 0x9F, 0xFC, 0x80, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00,
        0x83, 0x67, 0xD7, 0xC6, 0xDD, 0x01, 0x0F, 0xAA, 0xAE, 0x30, 0x20, 0x11, 0x31, 0x81, 0x00,
        0x88, 0x00, 0x0E,
    };
    auto state = std::make_unique<AacDecoderState>();
    ASSERT_EQ(aac_decoder_open(state.get(), DecoderLimits{2, 0}), Status::kOk);
    // Selected before the load, as in each decode: the unit does not carry its rate, and the band
    // tables follow from it.
    ASSERT_TRUE(aac_decoder_select_rate(state.get(), 7));
    ASSERT_TRUE(aac_decoder_load_access_unit(state.get(), kUnit, sizeof kUnit));
    EXPECT_EQ(aac_decoder_decode_frame(state.get()), kFrameNotDecoded);
    // A status of its own, apart from those of the parser: the bits of the unit are all valid, and
    // it is the size of the resulting lines that is refused.
    EXPECT_EQ(aac_decoder_status(state.get()), Status::kImplausible);
    for (int c = 0; c < aac_decoder_channel_count(state.get()); ++c) {
        const float* samples = aac_decoder_samples(state.get(), c);
        // std::isfinite is false for infinities and for NaN, so the one test covers both kinds of
        // bad sample.
        EXPECT_TRUE(
            std::all_of(samples, samples + kFrameLength, [](float v) { return std::isfinite(v); }));
    }
    aac_decoder_free(state.get());
}

}  // namespace
