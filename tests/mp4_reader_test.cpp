// The MP4 reader on its own: AudioSpecificConfig parsing, sample tables of
// every layout, the presentation taken from edit lists and time-to-sample
// tables, refusals, and hostile or damaged files.
#include "containers/mp4_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/bit_writer.h"
#include "tests/mp4_builder.h"
#include "tests/program_config_writer.h"

namespace vellaac::test {
namespace {

// ---------------------------------------------------------------------------
// AudioSpecificConfig.

struct AscCase {
    // It becomes part of the test's name through the lambda at the end of the instantiation, so it
    // must be unique within the table and hold just letters, digits and underscores, which
    // googletest demands.
    const char* name;
    std::vector<uint8_t> bytes;
    // When this is false, the test compares the error text and returns, so the numbers between
    // here and the text are filler and are written as zeros.
    bool ok;
    int object_type;
    // It equals object_type unless the configuration wraps another one. For explicit SBR or PS
    // signalling, object_type is 5 or 29 and this is the inner type, 2 for AAC LC.
    int core_object_type;
    int sf_index;
    // The rate of the core coder, in Hz. With SBR it is half of sbr_rate in these cases, such as
    // 24000 against 48000.
    uint32_t rate;
    int channels;
    bool sbr;
    bool ps;
    // It is compared with extension_sampling_frequency, and is 0 where no SBR is signalled.
    uint32_t sbr_rate;
    // The cases are written as positional aggregates, so these trailing defaults let plain ones
    // stop at sbr_rate. A new field belongs at the end with a default, or the existing rows shift.
    bool lfe = false;
    bool frame_960 = false;
    // It is matched as a substring of the reader's message. The empty default is found in any
    // string, so a failing case without a text here would check nothing but the failure.
    const char* error = "";
};

// googletest finds this by argument-dependent lookup and prints the name on a failure, where it
// would otherwise dump the bytes of the struct.
void PrintTo(const AscCase& c, std::ostream* os) {
    *os << c.name;
}

// Bits given as (value, width) pairs, zero-padded to whole bytes.
std::vector<uint8_t> bits(std::initializer_list<std::pair<uint32_t, int>> fields) {
    BitWriter bw;
    // The fields go out in list order with no gaps. {2,5} {4,4} {2,4} {1,1} {0,2} is 00010 0100
    // 0010 1 00, that is 0x12 0x14.
    for (auto [value, width] : fields) bw.put(value, width);
    bw.align();
    return bw.bytes();
}

// A program_config_element with the given front elements (1 = CPE) and LFE
// count, for channel configuration 0.
std::vector<std::pair<uint32_t, int>> pce(std::vector<int> front_is_cpe, int lfe) {
    // The element tag 0, then the profile 1, which is AAC LC counted from 0 where the audio object
    // type counts from 1, then the rate index 4 for 44100 Hz. Changing a width here moves all the
    // later fields.
    std::vector<std::pair<uint32_t, int>> f = {{0, 4}, {1, 2}, {4, 4}};
    // The element counts come ahead of the elements themselves: front, then side and back (both
    // 0), LFE, associated data and coupling. The front count has 4 bits and the LFE count 2, so at
    // most 15 and 3 can be written.
    f.push_back({static_cast<uint32_t>(front_is_cpe.size()), 4});
    f.push_back({0, 4});
    f.push_back({0, 4});
    f.push_back({static_cast<uint32_t>(lfe), 2});
    f.push_back({0, 3});
    f.push_back({0, 4});
    f.push_back({0, 3});  // no mixdowns
    // A front element takes 5 bits, a pair flag and a 4-bit tag. The tag is the position in the
    // list, so {0, 1} gives a single channel with tag 0 and a pair with tag 1.
    for (size_t i = 0; i < front_is_cpe.size(); ++i) {
        f.push_back({static_cast<uint32_t>(front_is_cpe[i]), 1});
        f.push_back({static_cast<uint32_t>(i), 4});
    }
    // An LFE element has no pair flag, just its 4-bit tag. The LFE tags start again from 0, since
    // they are counted apart from the front ones.
    for (int i = 0; i < lfe; ++i) f.push_back({static_cast<uint32_t>(i), 4});
    return f;
}

std::vector<uint8_t> asc_with_pce(std::vector<int> front_is_cpe, int lfe) {
    BitWriter bw;
    // Object type 2, rate index 4 and channel configuration 0 are followed by three zero flags, 16
    // bits in all, so the program config starts on a byte boundary. Channel configuration 0 is
    // what tells a parser that a program config follows.
    bw.put(2, 5);
    bw.put(4, 4);
    bw.put(0, 4);
    bw.put(0, 3);
    for (auto [value, width] : pce(front_is_cpe, lfe)) bw.put(value, width);
    // The program config is padded to a whole byte before its comment length. For {0} and no LFE
    // it is 34 fixed bits and 5 for the element, so 39 bits after the 16 of the header, and one
    // bit of padding brings the total to 56.
    bw.align();
    bw.put(0, 8);  // comment_field_bytes
    return bw.bytes();
}

class AscTest : public ::testing::TestWithParam<AscCase> {};

TEST_P(AscTest, Parses) {
    const AscCase& c = GetParam();
    AudioSpecificConfig config;
    std::string error;
    // The error string is filled for the failing cases and is also shown if the outcome is not the
    // expected one, so a surprise refusal explains itself.
    const bool ok = parse_audio_specific_config(c.bytes.data(), c.bytes.size(), &config, &error);
    ASSERT_EQ(ok, c.ok) << error;
    // The configuration is not looked at after a failure, so nothing is asserted about what a
    // failed parse leaves in it.
    if (!ok) {
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        return;
    }
    EXPECT_EQ(config.audio_object_type, c.object_type);
    EXPECT_EQ(config.core_object_type, c.core_object_type);
    EXPECT_EQ(config.sampling_frequency_index, c.sf_index);
    EXPECT_EQ(config.sampling_frequency, c.rate);
    EXPECT_EQ(config.channels, c.channels);
    EXPECT_EQ(config.sbr, c.sbr);
    EXPECT_EQ(config.ps, c.ps);
    EXPECT_EQ(config.extension_sampling_frequency, c.sbr_rate);
    EXPECT_EQ(config.has_lfe, c.lfe);
    EXPECT_EQ(config.frame_length_960, c.frame_960);
}

// In sbr_hierarchical the type 5 comes first, then index 6 (24000 Hz), 2 channels, index 3 (48000
// Hz) and the core type 2. In the backward compatible form the type stays 2, and the sync words
// 0x2b7 and 0x548 after the plain configuration announce SBR and PS. pce_with_lfe counts 1 + 2 + 1
// = 4 channels. cut_short has 8 bits where type and rate index alone need 9.
INSTANTIATE_TEST_SUITE_P(
    Configs, AscTest,
    ::testing::Values(
        AscCase{"lc_44k_stereo", make_asc(2, 4, 2), true, 2, 2, 4, 44100, 2, false, false, 0},
        AscCase{"lc_8k_mono", {0x15, 0x88}, true, 2, 2, 11, 8000, 1, false, false, 0},
        AscCase{"explicit_rate", make_asc(2, 15, 1, 44000), true, 2, 2, 15, 44000, 1, false, false,
                0},
        AscCase{"escaped_object_type", make_asc(42, 3, 2), true, 42, 42, 3, 48000, 2, false, false,
                0},
        AscCase{"sbr_hierarchical", bits({{5, 5}, {6, 4}, {2, 4}, {3, 4}, {2, 5}, {0, 3}}), true, 5,
                2, 6, 24000, 2, true, false, 48000},
        AscCase{"ps_hierarchical", bits({{29, 5}, {7, 4}, {1, 4}, {4, 4}, {2, 5}, {0, 3}}), true,
                29, 2, 7, 22050, 1, true, true, 44100},
        AscCase{"sbr_ps_backward_compatible",
                bits({{2, 5},
                      {6, 4},
                      {2, 4},
                      {0, 3},
                      {0x2b7, 11},
                      {5, 5},
                      {1, 1},
                      {3, 4},
                      {0x548, 11},
                      {1, 1}}),
                true, 2, 2, 6, 24000, 2, true, true, 48000},
        AscCase{"sbr_backward_compatible_absent",
                bits({{2, 5}, {6, 4}, {2, 4}, {0, 3}, {0x2b7, 11}, {5, 5}, {0, 1}}), true, 2, 2, 6,
                24000, 2, false, false, 0},
        AscCase{"pce_mono", asc_with_pce({0}, 0), true, 2, 2, 4, 44100, 1, false, false, 0},
        AscCase{"pce_stereo", asc_with_pce({1}, 0), true, 2, 2, 4, 44100, 2, false, false, 0},
        AscCase{"pce_with_lfe", asc_with_pce({0, 1}, 1), true, 2, 2, 4, 44100, 4, false, false, 0,
                true},
        AscCase{"config_7", make_asc(2, 3, 7), true, 2, 2, 3, 48000, 8, false, false, 0, true},
        AscCase{"frame_length_960", bits({{2, 5}, {4, 4}, {2, 4}, {1, 1}, {0, 2}}), true, 2, 2, 4,
                44100, 2, false, false, 0, false, true},
        AscCase{
            "cut_short", {0x12}, false, 0, 0, 0, 0, 0, false, false, 0, false, false, "cut short"},
        AscCase{"empty", {}, false, 0, 0, 0, 0, 0, false, false, 0, false, false, "cut short"},
        AscCase{"pce_cut_short", bits({{2, 5}, {4, 4}, {0, 4}, {0, 3}, {0, 4}}), false, 0, 0, 0, 0,
                0, false, false, 0, false, false, "cut short"},
        AscCase{"reserved_rate_index", make_asc(2, 13, 2), false, 0, 0, 0, 0, 0, false, false, 0,
                false, false, "reserved sampling frequency index 13"}),
    [](const ::testing::TestParamInfo<AscCase>& info) { return std::string(info.param.name); });

// The program config of a configuration of channel configuration 0 is read
// whole, its matrix-mixdown data and tags with the rest; there is none to
// read in a configuration of another channel configuration or one cut short
// in it.
TEST(AscProgram, IsReadWhole) {
    ProgramElements elements;
    // Each pair is the pair flag and the tag. The tags differ from the positions in the list, so a
    // parser that returned a position in place of the tag would fail the checks below.
    elements.front = {{0, 3}, {1, 5}};
    elements.back = {{1, 7}};
    elements.lfe = {2};
    elements.matrix_mixdown_idx = 2;
    elements.pseudo_surround = true;
    ProgramConfig written = program_config(elements, 4);
    // A tag other than 0 is needed for the check to mean something: read starts out zeroed, and an
    // unread field would compare equal to 0.
    written.element_instance_tag = 9;
    const std::vector<uint8_t> config = config_with_program(4, written);
    ProgramConfig read{};
    ASSERT_TRUE(read_config_program(config.data(), config.size(), &read));
    EXPECT_EQ(read.element_instance_tag, 9);
    EXPECT_EQ(read.sampling_frequency_index, 4);
    EXPECT_EQ(read.num_front_channel_elements, 2);
    EXPECT_EQ(read.front_element_is_cpe[1], 1);
    EXPECT_EQ(read.front_element_tag_select[1], 5);
    EXPECT_EQ(read.num_back_channel_elements, 1);
    EXPECT_EQ(read.back_element_tag_select[0], 7);
    EXPECT_EQ(read.num_lfe_channel_elements, 1);
    EXPECT_EQ(read.lfe_element_tag_select[0], 2);
    EXPECT_EQ(read.matrix_mixdown_idx_present, 1);
    EXPECT_EQ(read.matrix_mixdown_idx, 2);
    EXPECT_EQ(read.pseudo_surround_enable, 1);
    // Channel configuration 6 is a valid configuration that carries no program config, so the call
    // returns false although nothing in it is damaged.
    const std::vector<uint8_t> six = make_asc(2, 4, 6);
    EXPECT_FALSE(read_config_program(six.data(), six.size(), &read));
    // Four bytes leave at most 16 bits after the 16 of the header, while the fixed part of a
    // program config takes 34 without mixdown data, so the read runs out inside it.
    EXPECT_FALSE(read_config_program(config.data(), 4, &read));
}

TEST(SamplingFrequencyIndex, NearestTableServesOtherRates) {
    // The neighbouring pairs pin each threshold to one hertz. The switch is not at the arithmetic
    // midpoint: 92017 is closer to 88200 (3817 away) than to 96000 (3983 away), and still gives
    // index 0. 7350 gives 11, the index of 8000 Hz, and rates above the table give 0.
    const std::vector<std::pair<uint32_t, int>> cases = {
        {200000, 0}, {96000, 0}, {92017, 0},  {92016, 1}, {88200, 1}, {64000, 2}, {48000, 3},
        {44100, 4},  {44000, 4}, {37566, 4},  {37565, 5}, {32000, 5}, {24000, 6}, {22050, 7},
        {16000, 8},  {12000, 9}, {11025, 10}, {9391, 10}, {9390, 11}, {8000, 11}, {7350, 11}};
    for (auto [rate, index] : cases)
        EXPECT_EQ(sampling_frequency_index_for_rate(rate), index) << rate;
}

// ---------------------------------------------------------------------------
// Sample tables.

std::vector<std::vector<uint8_t>> numbered_samples(size_t n, bool same_size = false) {
    std::vector<std::vector<uint8_t>> samples;
    for (size_t i = 0; i < n; ++i) {
        // The sizes vary from 20 to 319 bytes: sample 0 has 20, sample 1 has 57, and sample 9 has
        // 20 + 333 % 300 = 53. A reader that takes the size of a neighbouring sample is therefore
        // caught. With same_size the samples are 40 bytes each.
        std::vector<uint8_t> s(same_size ? 40 : 20 + (i * 37) % 300);
        // The first byte is i * 7 modulo 256, so it differs between any two samples less than 256
        // apart, and the bytes then count up by one. A read that is shifted by a byte or lands on
        // the wrong sample does not compare equal.
        for (size_t j = 0; j < s.size(); ++j) s[j] = static_cast<uint8_t>(i * 7 + j);
        samples.push_back(s);
    }
    return samples;
}

// A plain file of AAC LC, 44100 Hz, stereo. The tests change it before building, so whatever is
// not changed keeps the defaults of Mp4Layout. The expected values below rest on those, among them
// 1024 units to a sample and a movie timescale of 1000.
Mp4Layout basic_spec(size_t n = 23, bool same_size = false) {
    Mp4Layout movie;
    movie.samples = numbered_samples(n, same_size);
    movie.decoder_specific_info = make_asc(2, 4, 2);
    return movie;
}

struct LayoutCase {
    // A plain function pointer, so the lambdas in the tables cannot capture. What a case needs has
    // to be written inside its own lambda.
    const char* name;
    void (*adjust)(Mp4Layout&);
};

void PrintTo(const LayoutCase& c, std::ostream* os) {
    *os << c.name;
}

class LayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(LayoutTest, YieldsEverySampleInOrder) {
    // This case stores one size for the whole track, so its samples must be equally long. The
    // choice hangs on the name, and renaming the case in the table without changing this line
    // would give it samples of mixed sizes.
    Mp4Layout movie = basic_spec(23, std::string(GetParam().name) == "constant_size");
    // The layout is adjusted before the file is built, and the expected counts and bytes below are
    // taken from the adjusted layout. A case that resizes its samples therefore needs no expected
    // values of its own.
    GetParam().adjust(movie);
    const std::vector<uint8_t> file = build_mp4(movie);
    MemoryRandomSource source(file.data(), file.size());
    Mp4Reader reader;
    ASSERT_TRUE(reader.open(&source)) << reader.error();
    EXPECT_EQ(reader.track().sample_count, movie.samples.size());
    uint64_t bytes = 0;
    for (const auto& s : movie.samples) bytes += s.size();
    EXPECT_EQ(reader.track().sample_bytes, bytes);

    // Seeks to a sample and reads through to the end, checking index, size and bytes. An ASSERT in
    // here leaves just the lambda, not the test, so later starting points are still tried after a
    // failure.
    auto read_from = [&](uint64_t first) {
        ASSERT_TRUE(reader.seek(first));
        const uint8_t* data;
        size_t size;
        uint64_t index;
        // With first equal to the sample count the loop does not run. Seeking there must succeed,
        // and the next read must report the end, not an error.
        for (uint64_t i = first; i < movie.samples.size(); ++i) {
            ASSERT_EQ(reader.next(&data, &size, &index), Mp4Reader::Result::kSample) << i;
            EXPECT_EQ(index, i);
            ASSERT_EQ(size, movie.samples[i].size()) << i;
            EXPECT_EQ(std::memcmp(data, movie.samples[i].data(), size), 0) << i;
        }
        EXPECT_EQ(reader.next(&data, &size, &index), Mp4Reader::Result::kEnd);
    };
    read_from(0);
    // The same reader is used after it has reached the end, so each seek also goes back from
    // there. With chunks of 2, 5, 5, 1, 1 and 4 samples, 2, 7 and 13 are the first samples of
    // chunks, and 1 lies inside one. 23 is the position just past the last sample.
    for (uint64_t first : {1, 2, 7, 13, 22, 23}) read_from(first);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, LayoutTest,
    ::testing::Values(
        LayoutCase{"one_per_chunk", [](Mp4Layout&) {}},
        LayoutCase{"index_first", [](Mp4Layout& s) { s.moov_first = true; }},
        LayoutCase{"three_per_chunk", [](Mp4Layout& s) { s.chunk_pattern = {3}; }},
        LayoutCase{"irregular_chunks", [](Mp4Layout& s) { s.chunk_pattern = {2, 5, 5, 1, 1, 4}; }},
        LayoutCase{"one_chunk", [](Mp4Layout& s) { s.chunk_pattern = {100}; }},
        LayoutCase{"co64", [](Mp4Layout& s) { s.co64 = true, s.chunk_pattern = {4}; }},
        LayoutCase{"stz2", [](Mp4Layout& s) { s.stz2 = true; }},
        LayoutCase{"stz2_8_bits",
                   [](Mp4Layout& s) {
                       // Eight bits hold sizes up to 255, so the samples are resized to 1 + (i *
                       // 37) % 255, from 1 to 255. resize cuts a sample or fills it up with zeros:
                       // sample 9 grows from 53 to 79 bytes.
                       s.stz2 = true, s.stz2_bits = 8;
                       for (size_t i = 0; i < s.samples.size(); ++i)
                           s.samples[i].resize(1 + i * 37 % 255);
                   }},
        // Odd and even samples share a byte.
        LayoutCase{"stz2_4_bits",
                   [](Mp4Layout& s) {
                       // Four bits hold sizes up to 15, so the sizes run from 1 to 15 and start
                       // again at sample 15. The count of 23 is odd, which leaves half of the last
                       // byte of the table without a sample.
                       s.stz2 = true, s.stz2_bits = 4;
                       for (size_t i = 0; i < s.samples.size(); ++i)
                           s.samples[i].resize(1 + i % 15);
                   }},
        LayoutCase{"constant_size", [](Mp4Layout& s) { s.constant_size = true; }},
        LayoutCase{"large_mdat", [](Mp4Layout& s) { s.large_mdat = true; }},
        LayoutCase{"quicktime_v1_wave",
                   [](Mp4Layout& s) { s.entry_version = 1, s.wave_depth = 1; }},
        LayoutCase{"quicktime_v2", [](Mp4Layout& s) { s.entry_version = 2; }},
        LayoutCase{"wave_nested_to_the_limit",
                   [](Mp4Layout& s) { s.wave_depth = Mp4Reader::kMaxWaveDepth; }},
        LayoutCase{"quicktime_data_handler", [](Mp4Layout& s) { s.data_handler = true; }},
        LayoutCase{"video_track_first", [](Mp4Layout& s) { s.leading_handlers = {"vide"}; }},
        // Written for fragments, but every sample is in the index.
        LayoutCase{"mvex_without_fragments", [](Mp4Layout& s) { s.mvex = true; }},
        // A fragment whose track fragment has no run adds no samples.
        LayoutCase{"fragment_without_runs",
                   [](Mp4Layout& s) {
                       s.mvex = true;
                       s.movie_fragment = true;
                   }},
        LayoutCase{"fragment_without_runs_index_first",
                   [](Mp4Layout& s) {
                       s.mvex = true;
                       s.moov_first = true;
                       s.movie_fragment = true;
                   }},
        // As muxers writing fragments from the start leave it: the sample
        // entry's rate and channels.
        LayoutCase{"mpeg4_without_config", [](Mp4Layout& s) { s.decoder_specific_info.clear(); }},
        LayoutCase{"mpeg2_lc_without_config",
                   [](Mp4Layout& s) {
                       // The object type indication 0x67 stands for MPEG-2 AAC LC, so it names the
                       // profile by itself. With the configuration cleared, rate and channels have
                       // to come from the sample entry.
                       s.object_type_indication = 0x67;
                       s.decoder_specific_info.clear();
                   }}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

// Counts what is read, to show that opening reads the index and not the
// samples, and that each sample costs one read of its own size.
class CountingSource : public RandomAccessSource {
  public:
    CountingSource(const uint8_t* data, size_t size) : inner_(data, size) {}
    uint64_t size() const override { return inner_.size(); }
    bool read_at(uint64_t offset, uint8_t* dst, size_t size) override {
        // The counters go up before the read is tried, so a read that fails is counted too.
        ++reads;
        bytes += size;
        return inner_.read_at(offset, dst, size);
    }
    // Public, so that the test can set them back to zero between opening the file and reading the
    // samples.
    uint64_t reads = 0, bytes = 0;

  private:
    MemoryRandomSource inner_;
};

TEST(Mp4Reader, ReadsTheIndexAtOpenAndEachSampleOnce) {
    for (bool moov_first : {false, true}) {
        Mp4Layout movie = basic_spec(3000);
        // Chunks of 7 samples, so the reader has to follow the sample-to-chunk table and add up
        // sizes inside a chunk to place most of the samples.
        movie.chunk_pattern = {7};
        movie.moov_first = moov_first;
        const std::vector<uint8_t> file = build_mp4(movie);
        CountingSource source(file.data(), file.size());
        Mp4Reader reader;
        ASSERT_TRUE(reader.open(&source)) << reader.error();
        // What is left of the file without the sample data, that is the boxes and their headers.
        // Opening has to stay below this even though it reads the tables.
        const size_t index_bytes = file.size() - reader.track().sample_bytes;
        EXPECT_LT(source.bytes, index_bytes) << "opening read samples";
        // The size table alone has 3000 entries, so a bound of 40 reads holds just if the tables
        // are fetched in blocks and not entry by entry.
        EXPECT_LT(source.reads, 40u);
        source.reads = source.bytes = 0;
        const uint8_t* data;
        size_t size;
        uint64_t index;
        // The loop ends on an error as well as at the end of the track. A track that stops early
        // shows up in the two counts below.
        while (reader.next(&data, &size, &index) == Mp4Reader::Result::kSample) {
        }
        EXPECT_EQ(source.reads, 3000u);
        EXPECT_EQ(source.bytes, reader.track().sample_bytes);
    }
}

// ---------------------------------------------------------------------------
// Where the presentation lies on the decoded timeline.

struct PresentationCase {
    const char* name;
    void (*adjust)(Mp4Layout&);
    // Start and end are in samples at the core coder's rate, whatever timescale the file uses. The
    // end is exclusive: 14 access units of 1024 give 0 to 14336.
    uint64_t start;
    uint64_t end;
    // The number of edits that the reader passed over and reported. A leading empty edit is not
    // among them, as empty_edit_first expects 0.
    uint32_t ignored_edits = 0;
};

void PrintTo(const PresentationCase& c, std::ostream* os) {
    *os << c.name;
}

class PresentationTest : public ::testing::TestWithParam<PresentationCase> {};

TEST_P(PresentationTest, FollowsTheEditListAndTheMediaDuration) {
    Mp4Layout movie = basic_spec(14);
    // One unit of media time is one sample at 44100 Hz. It is set ahead of adjust so that a case
    // can choose another timescale.
    movie.media_timescale = 44100;
    GetParam().adjust(movie);
    const std::vector<uint8_t> file = build_mp4(movie);
    MemoryRandomSource source(file.data(), file.size());
    Mp4Reader reader;
    ASSERT_TRUE(reader.open(&source)) << reader.error();
    EXPECT_EQ(reader.track().presentation_start, GetParam().start);
    EXPECT_EQ(reader.track().presentation_end, GetParam().end);
    EXPECT_EQ(reader.track().ignored_edits, GetParam().ignored_edits);
}

// The start is the edit's media time brought to the core rate. The end is the start plus the
// edit's duration, brought over from the movie timescale, but no later than the end of the media.
// Without edits the whole media is presented, and without a time-to-sample table an access unit
// counts as 1024 samples.
INSTANTIATE_TEST_SUITE_P(
    Edits, PresentationTest,
    ::testing::Values(
        PresentationCase{"no_edit", [](Mp4Layout&) {}, 0, 14 * 1024},
        PresentationCase{"no_edit_short_last", [](Mp4Layout& s) { s.last_delta = 942; }, 0,
                         13 * 1024 + 942},
        // As ffmpeg writes it: 1024 of priming, 300 ms (13230 samples) in a
        // movie timescale of 1000, the padding left out of the last delta.
        PresentationCase{"ffmpeg_priming",
                         [](Mp4Layout& s) {
                             // 13 full units and a last one of 942 end at 13312 + 942 = 14254. The
                             // edit ends at 1024 + 13230 = 14254 too, so both limits agree here.
                             s.last_delta = 942;
                             s.edits = {{1024, 300}};
                         },
                         1024, 1024 + 13230},
        // The edit's rounding up to whole milliseconds is bounded by the
        // media's own end.
        PresentationCase{"edit_rounded_up",
                         [](Mp4Layout& s) {
                             // 301 ms are 13274 samples, which would end at 14298. The media ends
                             // at 14254, and that is the end expected.
                             s.last_delta = 942;
                             s.edits = {{1024, 301}};
                         },
                         1024, 13 * 1024 + 942},
        PresentationCase{"edit_beyond_media",
                         [](Mp4Layout& s) {
                             s.edits = {{2048, 100000}};
                         },
                         2048, 14 * 1024},
        PresentationCase{"edit_duration_zero",
                         [](Mp4Layout& s) {
                             // An edit duration of 0 stands for the rest of the media and not for
                             // an empty presentation, so the end is 14336.
                             s.edits = {{2112, 0}};
                         },
                         2112, 14 * 1024},
        PresentationCase{"movie_timescale_of_media",
                         [](Mp4Layout& s) {
                             s.movie_timescale = 44100;
                             s.edits = {{2112, 10000}};
                         },
                         2112, 12112},
        PresentationCase{"empty_edit_first",
                         [](Mp4Layout& s) {
                             // A media time of -1 marks an empty edit. Its 500 units neither move
                             // the start nor lengthen the presentation, which runs from 1024 to
                             // 1024 + 5000.
                             s.movie_timescale = 44100;
                             s.edits = {{-1, 500}, {1024, 5000}};
                         },
                         1024, 6024},
        PresentationCase{"second_edit_ignored",
                         [](Mp4Layout& s) {
                             // The presentation is a single range, so the first edit with media
                             // decides it and the second is merely counted.
                             s.movie_timescale = 44100;
                             s.edits = {{1024, 5000}, {8000, 1000}};
                         },
                         1024, 6024, 1},
        PresentationCase{"dwell_edit_ignored",
                         [](Mp4Layout& s) {
                             // The third value is the edit's media rate, and 0 means holding one
                             // instant. Such an edit is dropped whole, its start of 1024 included,
                             // and the full media is presented.
                             s.movie_timescale = 44100;
                             s.edits = {{1024, 5000, 0}};
                         },
                         0, 14 * 1024, 1},
        PresentationCase{"elst_version_1",
                         [](Mp4Layout& s) {
                             s.elst_version1 = true;
                             s.movie_timescale = 44100;
                             s.edits = {{1024, 7000}};
                         },
                         1024, 8024},
        // HE-AAC: the media timescale is the doubled output rate, the core
        // runs at 44100.
        PresentationCase{"sbr_timescale",
                         [](Mp4Layout& s) {
                             // Media times are halved to reach the core rate: 4224 becomes 2112
                             // and the 20000 of the edit become 10000. A delta of 2048 at 88200 Hz
                             // is one core access unit of 1024 samples.
                             s.media_timescale = 88200;
                             s.sample_delta = 2048;
                             s.movie_timescale = 88200;
                             s.edits = {{4224, 20000}};
                         },
                         2112, 12112},
        // A coarse timescale: 14 deltas of 23 ms are 14200 samples.
        PresentationCase{"media_timescale_1000",
                         [](Mp4Layout& s) {
                             // 14 * 23 = 322 ms, and 322 * 44.1 = 14200.2 rounds to 14200. That is
                             // short of the 14336 samples decoded, since 23 ms is itself a rounded
                             // access unit.
                             s.media_timescale = 1000;
                             s.sample_delta = 23;
                         },
                         0, 14200},
        // The coarsest and the finest timescales taken: one unit an access
        // unit, and 4096 units a sample.
        PresentationCase{"media_timescale_44",
                         [](Mp4Layout& s) {
                             // 14 units of 1/44 s are 14031.8 samples, rounded to the nearest,
                             // 14032. An access unit lasts about 1.02 units here, while at 43 it
                             // would last less than one.
                             s.media_timescale = 44;
                             s.sample_delta = 1;
                         },
                         0, 14032},
        PresentationCase{"media_timescale_4096_per_sample",
                         [](Mp4Layout& s) {
                             // The timescale is 180633600, still within 32 bits. The last delta of
                             // 100 * 4096 units is 100 samples, so the end is 13312 + 100.
                             s.media_timescale = 44100 * 4096;
                             s.sample_delta = 1024 * 4096;
                             s.last_delta = 100 * 4096;
                         },
                         0, 13 * 1024 + 100},
        PresentationCase{"no_stts", [](Mp4Layout& s) { s.has_stts = false; }, 0, 14 * 1024}),
    [](const ::testing::TestParamInfo<PresentationCase>& info) {
        return std::string(info.param.name);
    });

// ---------------------------------------------------------------------------
// Refusals.

struct RefusalCase {
    const char* name;
    void (*adjust)(Mp4Layout&);
    // A part of the message is enough to match, so a case can give the words that tell its refusal
    // from others.
    const char* message;
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.name;
}

class RefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(RefusalTest, SaysWhy) {
    // Five access units, so the media ends at 5 * 1024 = 5120, the number that the edit list
    // messages below quote.
    Mp4Layout movie = basic_spec(5);
    GetParam().adjust(movie);
    const std::vector<uint8_t> file = build_mp4(movie);
    MemoryRandomSource source(file.data(), file.size());
    Mp4Reader reader;
    ASSERT_FALSE(reader.open(&source));
    EXPECT_NE(reader.error().find(GetParam().message), std::string::npos) << reader.error();
}

// Every layout of up to eight channels is taken, LFE channels among them.
TEST(Mp4Layouts, UpToEightChannelsAreTaken) {
    // The channel count is not the configuration number throughout: configuration 7 means eight
    // channels. In a program config a pair adds two channels, and a single or LFE element adds
    // one, so four pairs reach the limit of eight.
    const struct {
        const char* name;
        std::vector<uint8_t> config;
        int channels;
    } cases[] = {
        {"configuration 3", make_asc(2, 4, 3), 3},
        {"configuration 6", make_asc(2, 4, 6), 6},
        {"configuration 7", make_asc(2, 4, 7), 8},
        {"a program config of mono and LFE", asc_with_pce({0}, 1), 2},
        {"a program config of four pairs", asc_with_pce({1, 1, 1, 1}, 0), 8},
    };
    for (const auto& c : cases) {
        Mp4Layout movie = basic_spec(5);
        movie.decoder_specific_info = c.config;
        const std::vector<uint8_t> file = build_mp4(movie);
        MemoryRandomSource source(file.data(), file.size());
        Mp4Reader reader;
        ASSERT_TRUE(reader.open(&source)) << c.name << ": " << reader.error();
        EXPECT_EQ(reader.track().config.channels, c.channels) << c.name;
    }
}

// Several cases sit one step past an accepted value: a wave depth of one over the limit, a
// timescale of 43 where 44 is taken, 180633601 where 180633600 is, and a sample of 65537 bytes.
// Moving a limit means changing these together with their accepted partners in the tables above.
// In odd_entry the unprintable bytes of the type appear as '?' in the message.
INSTANTIATE_TEST_SUITE_P(
    Refusals, RefusalTest,
    ::testing::Values(
        RefusalCase{"aac_main", [](Mp4Layout& s) { s.decoder_specific_info = make_asc(1, 4, 2); },
                    "AAC Main (audio object type 1) is not supported: only AAC LC and HE-AAC"},
        RefusalCase{"aac_ltp", [](Mp4Layout& s) { s.decoder_specific_info = make_asc(4, 4, 2); },
                    "AAC LTP (audio object type 4) is not supported"},
        RefusalCase{"usac", [](Mp4Layout& s) { s.decoder_specific_info = make_asc(42, 4, 2); },
                    "USAC (audio object type 42) is not supported"},
        RefusalCase{
            "sbr_over_main",
            [](Mp4Layout& s) {
                // The outer type is 5 for SBR and the fifth field is the core type, here 1 for AAC
                // Main. The refusal has to look at the core and not just at the outer type.
                s.decoder_specific_info = bits({{5, 5}, {6, 4}, {2, 4}, {3, 4}, {1, 5}, {0, 3}});
            },
            "HE-AAC over a core of AAC Main is not supported"},
        RefusalCase{"mpeg2_main", [](Mp4Layout& s) { s.object_type_indication = 0x66; },
                    "AAC Main (audio object type 1)"},
        RefusalCase{"ten_channels_in_a_program_config",
                    [](Mp4Layout& s) {
                        s.decoder_specific_info = asc_with_pce({1, 1, 1, 1, 1}, 0);
                    },
                    "10 channels are not supported: at most 8 are"},
        RefusalCase{"reserved_channel_configuration",
                    [](Mp4Layout& s) { s.decoder_specific_info = make_asc(2, 4, 9); },
                    "channel configuration 9 is not supported"},
        RefusalCase{"frames_of_960",
                    [](Mp4Layout& s) {
                        // The same bits parse without error in the frame_length_960 case of
                        // AscTest. The refusal comes from opening the file, not from parsing the
                        // configuration.
                        s.decoder_specific_info = bits({{2, 5}, {4, 4}, {2, 4}, {1, 1}, {0, 2}});
                    },
                    "960-sample frames"},
        RefusalCase{"bad_config", [](Mp4Layout& s) { s.decoder_specific_info = {0x12}; },
                    "bad AudioSpecificConfig: AudioSpecificConfig is cut short"},
        RefusalCase{"no_esds", [](Mp4Layout& s) { s.has_esds = false; },
                    "without an ES descriptor"},
        RefusalCase{"mp3_in_mp4a", [](Mp4Layout& s) { s.object_type_indication = 0x6B; },
                    "no AAC audio track (the audio is MP3)"},
        RefusalCase{"ac3_by_object_type", [](Mp4Layout& s) { s.object_type_indication = 0xA5; },
                    "objectTypeIndication 0xa5"},
        RefusalCase{"opus", [](Mp4Layout& s) { s.sample_entry = "Opus"; },
                    "no AAC audio track (the audio is Opus)"},
        RefusalCase{"encrypted", [](Mp4Layout& s) { s.sample_entry = "enca"; }, "encrypted"},
        RefusalCase{"odd_entry",
                    [](Mp4Layout& s) { s.sample_entry = std::string("\x01xy\x7f", 4); },
                    "the audio is '?xy?'"},
        RefusalCase{"video_only", [](Mp4Layout& s) { s.handler = "vide"; }, "no audio track"},
        RefusalCase{"second_description", [](Mp4Layout& s) { s.sample_description_index = 2; },
                    "several sample descriptions"},
        RefusalCase{"huge_sample",
                    [](Mp4Layout& s) { s.samples[3].resize(Mp4Reader::kMaxSampleBytes + 1); },
                    "sample 3 is 65537 bytes, too large for an AAC access unit"},
        RefusalCase{"no_samples", [](Mp4Layout& s) { s.samples.clear(); },
                    "the AAC track holds no samples"},
        // Made for fragments, but with none: nothing to decode.
        RefusalCase{"fragmented_without_fragments",
                    [](Mp4Layout& s) {
                        s.samples.clear();
                        s.mvex = true;
                    },
                    "the AAC track holds no samples"},
        RefusalCase{"wave_nested_too_deep",
                    [](Mp4Layout& s) { s.wave_depth = Mp4Reader::kMaxWaveDepth + 1; },
                    "'wave' boxes nested more than 16 deep in the 'mp4a' sample entry"},
        // A timing that leaves nothing to play (basic_spec: 5 access units at
        // 44100 Hz) or cannot place an access unit.
        RefusalCase{"media_timescale_0", [](Mp4Layout& s) { s.media_timescale = 0; },
                    "bad media timescale 0 in 'mdhd' for a 44100 Hz track"},
        RefusalCase{"media_timescale_43", [](Mp4Layout& s) { s.media_timescale = 43; },
                    "bad media timescale 43 in 'mdhd'"},
        RefusalCase{"media_timescale_beyond_4096_per_sample",
                    [](Mp4Layout& s) { s.media_timescale = 44100 * 4096 + 1; },
                    "bad media timescale 180633601 in 'mdhd'"},
        RefusalCase{"media_timescale_max", [](Mp4Layout& s) { s.media_timescale = 0xFFFFFFFF; },
                    "bad media timescale 4294967295 in 'mdhd'"},
        RefusalCase{"edit_starts_beyond_media",
                    [](Mp4Layout& s) {
                        s.edits = {{1000000, 10}};
                    },
                    "the edit list ('elst') starts at media time 1000000, beyond the media's end "
                    "at 5120"},
        RefusalCase{"edit_starts_at_media_end",
                    [](Mp4Layout& s) {
                        // The start equals the end of the media, 5120. As the end is exclusive
                        // nothing would be left to play, so the boundary itself is refused along
                        // with starts beyond it.
                        s.edits = {{5 * 1024, 0}};
                    },
                    "the edit list ('elst') starts at media time 5120"},
        RefusalCase{"edit_of_no_duration",
                    [](Mp4Layout& s) {
                        // One unit of this movie timescale is about 0.00001 of a sample and rounds
                        // to 0. The duration has to be 1 here, because 0 would mean the rest of
                        // the media.
                        s.movie_timescale = 0xFFFFFFFF;
                        s.edits = {{0, 1}};
                    },
                    "the edit list ('elst') gives the presentation no duration"},
        RefusalCase{"stts_of_no_duration",
                    [](Mp4Layout& s) {
                        // Five deltas of one unit are 5/4096 of a sample, which rounds to 0
                        // although the deltas are not zero. The timescale itself is the finest one
                        // accepted, so the refusal comes from the duration.
                        s.media_timescale = 44100 * 4096;
                        s.sample_delta = 1;
                    },
                    "the time-to-sample table ('stts') gives the media no duration"},
        RefusalCase{"fragment_before_the_movie",
                    [](Mp4Layout& s) {
                        s.mvex = true;
                        s.fragment_first = true;
                    },
                    "a movie fragment ('moof') before the 'moov' box"}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Damaged and hostile files.

// Where a box type first occurs in a file.
size_t find_type(const std::vector<uint8_t>& file, const char* type) {
    // The search starts at 4 because a type follows the 4 bytes of its box's size. The result is
    // the position of the type, so the box starts 4 bytes earlier. It is a plain byte search, but
    // the samples of numbered_samples count up by one and cannot spell the types looked for here.
    for (size_t i = 4; i + 4 <= file.size(); ++i) {
        if (std::memcmp(file.data() + i, type, 4) == 0) return i;
    }
    return SIZE_MAX;
}

TEST(Mp4ReaderHostile, TableCountsBeyondTheirBoxesAreRefused) {
    struct Case {
        const char* type;
        // The count follows the 4 bytes of the type and 4 of version and flags, so it is at 8.
        // 'stsz' has its constant size field in between, which puts the count at 12.
        size_t count_at;  // from the type
        uint32_t count;
        const char* message;
    };
    // The two 'stsz' rows reach different checks: the first count is refused as a number, while
    // 1048576 entries are refused because the box holds nine sizes. The 'stsd' row goes the other
    // way and claims no entries.
    const std::vector<Case> cases = {
        {"stsz", 12, 0xFFFFFFF0u, "too many samples"},
        {"stsz", 12, 1u << 20, "sample size table cut short"},
        {"stco", 8, 0xFFFFFFFFu, "chunk offset table cut short"},
        {"stsc", 8, 0x10000000u, "sample-to-chunk table cut short"},
        {"stsd", 8, 0, "empty sample description"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> file = build_mp4(basic_spec(9));
        const size_t at = find_type(file, c.type);
        // The test has to stop here if the type is missing, since SIZE_MAX plus count_at would
        // wrap round to a small position and the write would damage something else.
        ASSERT_NE(at, SIZE_MAX);
        put32_at(file, at + c.count_at, c.count);
        MemoryRandomSource source(file.data(), file.size());
        Mp4Reader reader;
        EXPECT_FALSE(reader.open(&source)) << c.type;
        EXPECT_NE(reader.error().find(c.message), std::string::npos) << reader.error();
    }
}

TEST(Mp4ReaderHostile, ChunkOffsetsOutsideTheFileStopTheSamples) {
    Mp4Layout movie = basic_spec(9);
    // Samples 0 to 2 are in the first chunk and 3 to 5 in the second, so damage to the second
    // offset leaves exactly three readable samples ahead of it.
    movie.chunk_pattern = {3};
    std::vector<uint8_t> file = build_mp4(movie);
    const size_t at = find_type(file, "stco");
    // The offsets start 12 bytes after the type, behind version, flags and count, and each takes 4
    // bytes.
    put32_at(file, at + 12 + 4, 0xFFFFFF00u);  // the second chunk
    MemoryRandomSource source(file.data(), file.size());
    Mp4Reader reader;
    // Opening still succeeds. The offset is found to be outside the file when sample 3 is read, so
    // a truncated file can be played up to that point.
    ASSERT_TRUE(reader.open(&source)) << reader.error();
    const uint8_t* data;
    size_t size;
    uint64_t index;
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(reader.next(&data, &size, &index), Mp4Reader::Result::kSample);
    EXPECT_EQ(reader.next(&data, &size, &index), Mp4Reader::Result::kError);
    EXPECT_EQ(reader.error(), "sample 3 of 9 lies beyond the end of the file (truncated?)");
}

TEST(Mp4ReaderHostile, ChunksHoldingTooFewSamplesAreRefused) {
    Mp4Layout movie = basic_spec(9);
    movie.chunk_pattern = {3};
    std::vector<uint8_t> file = build_mp4(movie);
    const size_t at = find_type(file, "stco");
    // The table says three samples to a chunk, so two chunks hold 6 of the 9. The shortened table
    // still fits its box, and the refusal comes from comparing the totals.
    put32_at(file, at + 8, 2);  // two chunks of three for nine samples
    MemoryRandomSource source(file.data(), file.size());
    Mp4Reader reader;
    EXPECT_FALSE(reader.open(&source));
    EXPECT_NE(reader.error().find("fewer samples"), std::string::npos) << reader.error();
}

TEST(Mp4ReaderHostile, EveryByteOfTheIndexDamagedNeverReadsOutside) {
    // Each byte of the movie box set to a few values in turn: the reader opens
    // or refuses, and an opened file's samples all come from inside it (the
    // sanitizer build checks the reads).
    Mp4Layout movie = basic_spec(6);
    movie.chunk_pattern = {2, 1};
    movie.edits = {{1024, 100}};
    movie.moov_first = true;
    const std::vector<uint8_t> clean = build_mp4(movie);
    // find_type gives the position of the type, so 4 is taken off to reach the size field. The
    // size of the movie box is then damaged too.
    const size_t moov = find_type(clean, "moov") - 4;
    const size_t mdat = find_type(clean, "mdat") - 4;
    int opened = 0;
    // With the movie box first, the range from 'moov' up to 'mdat' covers the index and leaves the
    // sample data as it was.
    for (size_t i = moov; i < mdat; ++i) {
        for (uint8_t value : {0x00, 0x01, 0x7F, 0x80, 0xFF}) {
            // A fresh copy for each value, so that a file has at most one damaged byte and a
            // failure can be traced to it.
            std::vector<uint8_t> file = clean;
            file[i] = value;
            MemoryRandomSource source(file.data(), file.size());
            Mp4Reader reader;
            if (!reader.open(&source)) {
                // A refusal without a message would fail here, so any path that returns false from
                // open has to set the error.
                EXPECT_FALSE(reader.error().empty());
                continue;
            }
            ++opened;
            EXPECT_LE(reader.track().presentation_start, reader.track().presentation_end);
            const uint8_t* data;
            size_t size;
            uint64_t index;
            Mp4Reader::Result r;
            uint64_t n = 0;
            // The loop may end with kEnd or kError, and both are accepted: a damaged offset or
            // size may come to light as late as this.
            while ((r = reader.next(&data, &size, &index)) == Mp4Reader::Result::kSample) {
                // max_sample_size has to bound the samples even when the size table is damaged, so
                // that a caller can rely on it for a buffer.
                EXPECT_LE(size, reader.track().max_sample_size);
                ++n;
            }
            EXPECT_LE(n, reader.track().sample_count);
        }
    }
    // Keeps the test from passing with nothing checked in the loop above. Some of the values equal
    // the byte they replace, and those files are undamaged and open.
    EXPECT_GT(opened, 0);
}

TEST(Mp4ReaderHostile, BoxesThatDoNotFitAreRefused) {
    struct Case {
        std::vector<uint8_t> file;
        const char* message;
    };
    // A size of 4 is less than the 8-byte header. A size of 1 announces a 64-bit size after the
    // type: the second row has 4 of its 8 bytes, and the third gives 8, less than the 16 bytes of
    // that longer header. In the 'trak' row the child claims 9 bytes where its parent has 8 left.
    // An empty 'moov' is well formed and fails later, for want of a track.
    const std::vector<Case> cases = {
        {{0, 0, 0, 4, 'f', 't', 'y', 'p'}, "box 'ftyp' too small"},
        {{0, 0, 0, 1, 'm', 'o', 'o', 'v', 0, 0, 0, 0}, "box header cut short"},
        {{0, 0, 0, 1, 'm', 'o', 'o', 'v', 0, 0, 0, 0, 0, 0, 0, 8}, "box 'moov' too small"},
        {{0, 0, 1, 0, 'm', 'o', 'o', 'v'}, "box 'moov' runs past the end of the file"},
        {{0, 0, 0, 8, 'f', 'r', 'e', 'e'}, "no 'moov' box"},
        {{0, 0, 0, 16, 'm', 'o', 'o', 'v', 0, 0, 0, 9, 't', 'r', 'a', 'k'},
         "box 'trak' runs past the end of its parent"},
        {{0, 0, 0, 8, 'm', 'o', 'o', 'v'}, "no audio track"},
    };
    for (const Case& c : cases) {
        MemoryRandomSource source(c.file.data(), c.file.size());
        Mp4Reader reader;
        EXPECT_FALSE(reader.open(&source));
        EXPECT_NE(reader.error().find(c.message), std::string::npos) << reader.error();
    }
}

}  // namespace
}  // namespace vellaac::test
