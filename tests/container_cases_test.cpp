// Containers and the cases real files bring, through the program as a user
// runs it: each row builds a small file around the access units of
// sample.aac, decodes it with vellaac and compares the output with the span
// of the plain ADTS decode that the file's timing selects (its length and its
// samples), and the warnings said.  Then the files the program must refuse,
// by what they are, and the promises about the user's files: an existing
// output survives a failed or interrupted decode, no temporary is left, and
// -d makes its folder.
//
// With VELLAAC_KEEP_CASES=DIR set, every row's input is also written to DIR,
// to compare other players' lengths by hand.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/caf_builder.h"
#include "tests/container_builders.h"
#include "tests/flv_builder.h"
#include "tests/id3_builder.h"
#include "tests/mp4_builder.h"
#include "tests/program_run.h"
#include "tests/sample_stream.h"
#include "tests/scratch_dir.h"
#include "tests/stream_fixture.h"
#include "tests/ts_builder.h"

namespace vellaac::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

const fs::path kSample = sample_stream_path();
// sample.aac: 23 access units of stereo at 22050 Hz (sampling index 7).
constexpr int64_t kUnits = 23;
constexpr int64_t kRate = 22050;
constexpr int kChannels = 2;
constexpr int64_t kDecoded = kUnits * 1024;

// The plain decode of sample.aac, every sample of every unit.
const std::vector<int16_t>& reference_pcm() {
    static const std::vector<int16_t> kPcm = [] {
        ScratchDir scratch;
        const Outcome r =
            run_program({"decode", "-q", kSample.string(), "-o", "-", "--format", "raw"}, scratch);
        return to_samples(r.out);
    }();
    return kPcm;
}

// An iTunSMPB value: priming, padding and original length.
std::string itunes_smpb(uint64_t priming, uint64_t padding, uint64_t length) {
    char text[128];
    std::snprintf(text, sizeof text, " 00000000 %08llX %08llX %016llX 00000000 00000000",
                  static_cast<unsigned long long>(priming),
                  static_cast<unsigned long long>(padding),
                  static_cast<unsigned long long>(length));
    return text;
}

// Samples at kRate as milliseconds, rounded as a muxer writing them would.
uint64_t as_ms(uint64_t samples) {
    return (samples * 1000 + kRate / 2) / kRate;
}

struct ContainerCase {
    const char* name;
    const char* file_name;
    std::function<Bytes()> make;
    int64_t start;   // on the decoded timeline of the units, samples per channel
    int64_t length;  // samples per channel of output
    std::vector<std::string> err_has = {};
};

std::ostream& operator<<(std::ostream& os, const ContainerCase& c) {
    return os << c.name;
}

// sample.aac's whole ADTS frames, in an MPEG-TS file as an HLS segment
// holds them (three frames to a PES packet), changed by adjust.
Bytes ts_of_sample(const std::function<void(TsLayout&)>& adjust = {}) {
    TsLayout t = ts_of(adts_frames(read_file(kSample.string())), 3);
    if (adjust) adjust(t);
    return build_ts(t);
}

FlvLayout sample_flv() {
    FlvLayout f;
    f.config = make_asc(2, 7, 2);
    return f;
}

CafLayout sample_caf() {
    CafLayout c;
    c.config = make_asc(2, 7, 2);
    c.rate = kRate;
    return c;
}

Bytes mp4_of(const std::function<void(Mp4Layout&)>& adjust) {
    Mp4Layout m = sample_movie();
    adjust(m);
    return build_mp4(m);
}

std::vector<ContainerCase> container_cases() {
    return {
        // iTunes and Apple encoders: 2112 samples of priming.
        {"itunsmpb_long_priming", "long.m4a",
         [] {
             return mp4_of([](Mp4Layout& m) {
                 m.itunes_smpb = itunes_smpb(2112, 836, kDecoded - 2112 - 836);
             });
         },
         2112, kDecoded - 2112 - 836},
        // Encoders that prime with one access unit (fdkaac's LC).
        {"itunsmpb_short_priming", "short.m4a",
         [] {
             return mp4_of(
                 [](Mp4Layout& m) { m.itunes_smpb = itunes_smpb(1024, 77, kDecoded - 1024 - 77); });
         },
         1024, kDecoded - 1024 - 77},
        // ffmpeg's M4A: movie time in milliseconds, the edit to the media's
        // end known only to the millisecond.
        {"edit_list_in_milliseconds", "ms.m4a",
         [] {
             return mp4_of([](Mp4Layout& m) {
                 m.movie_timescale = 1000;
                 m.last_delta = 1024 - 300;
                 const uint64_t length = kDecoded - 1024 - 300;
                 // Rounded down, as a muxer truncating the duration does.
                 m.edits = {{1024, length * 1000 / kRate}};
             });
         },
         1024, kDecoded - 1024 - 300},
        // The edit list and the tag agree: the tag's exact length.
        {"edit_list_and_itunsmpb_agree", "agree.m4a",
         [] {
             return mp4_of([](Mp4Layout& m) {
                 m.movie_timescale = 1000;
                 const uint64_t length = kDecoded - 2112 - 1500;
                 m.edits = {{2112, as_ms(length)}};
                 m.itunes_smpb = itunes_smpb(2112, 1500, length);
             });
         },
         2112, kDecoded - 2112 - 1500},
        // They disagree: the edit list is what the container says.
        {"edit_list_and_itunsmpb_disagree", "disagree.m4a",
         [] {
             return mp4_of([](Mp4Layout& m) {
                 m.edits = {{1024, kDecoded - 1024 - 2048}};
                 m.itunes_smpb = itunes_smpb(2112, 500, kDecoded - 2112 - 500);
             });
         },
         1024, kDecoded - 1024 - 2048},
        {"no_edit_list_no_tag_stts_total", "plain.m4a",
         [] { return mp4_of([](Mp4Layout& m) { m.last_delta = 600; }); }, 0, kDecoded - 1024 + 600},
        {"fragmented_all_samples_in_fragments", "frag.mp4",
         [] {
             return mp4_of([](Mp4Layout& m) {
                 m.brand = "iso6";
                 m.samples_in_moov = 0;
                 m.fragment_size = 5;
                 m.edits = {{1024, 0}};
             });
         },
         1024, kDecoded - 1024},
        {"fragmented_with_samples_in_moov", "frag_moov.mp4",
         [] {
             return mp4_of([](Mp4Layout& m) {
                 m.samples_in_moov = 8;
                 m.fragment_size = 4;
             });
         },
         0, kDecoded},
        // A phone's 3GP: fragments with one size for all samples.
        {"fragmented_3gp_default_sizes", "phone.3gp",
         [] {
             return mp4_of([](Mp4Layout& m) {
                 m.brand = "3gp6";
                 m.samples_in_moov = 0;
                 m.fragment_size = 1;
                 // Every unit the first one's size: the data is still
                 // sample.aac's, read at those sizes.
                 m.trun_sizes = false;
                 m.samples.resize(1);
             });
         },
         0, 1024},
        // A download that stopped: the index lists all, the data holds 15
        // complete units and part of the 16th.
        {"cut_short_m4a",
         "cut.m4a",
         [] {
             Mp4Layout m = sample_movie();
             Bytes file = build_mp4(m);
             size_t keep = file.size();
             for (size_t i = 15; i < m.samples.size(); ++i) keep -= m.samples[i].size();
             file.resize(keep + m.samples[15].size() / 2);
             return file;
         },
         0,
         15 * 1024,
         {"warning: the file is cut short: the last 8 of 23 access units are missing"}},
        // dependsOnCoreCoder set, the coreCoderDelay missing.
        {"damaged_audio_specific_config",
         "damaged.m4a",
         [] {
             return mp4_of([](Mp4Layout& m) {
                 BitWriter bw;
                 bw.put(2, 5), bw.put(7, 4), bw.put(2, 4), bw.put(0, 1), bw.put(1, 1);
                 bw.align();
                 m.decoder_specific_info = bw.bytes();
             });
         },
         0,
         kDecoded,
         {"warning: the AudioSpecificConfig ends early"}},
        // ADIF: the blocks follow each other; each one's end is parsed.
        {"adif", "old.adif", [] { return build_adif(sample_units(), 7, true); }, 0, kDecoded},
        {"adif_with_copyright_id", "old2.aac",
         [] { return build_adif(sample_units(), 7, true, true); }, 0, kDecoded},
        // DVB's AAC: LOAS, the configuration in every eighth element.
        {"loas_latm_version_0", "dvb.latm", [] { return build_loas(sample_units(), 7, 2); }, 0,
         kDecoded},
        {"loas_latm_version_1_with_junk",
         "dvb1.loas",
         [] { return build_loas(sample_units(), 7, 2, 1, 5, 3); },
         0,
         kDecoded,
         {"warning: skipped 69 bytes outside LOAS elements"}},
        {"matroska", "plain.mka",
         [] {
             MatroskaLayout m;
             m.codec_private = make_asc(2, 7, 2);
             m.rate = kRate;
             return build_matroska(sample_units(), m);
         },
         0, kDecoded},
        {"webm_live_unknown_sizes_block_groups", "live.webm",
         [] {
             MatroskaLayout m;
             m.doc_type = "webm";
             m.codec_private = make_asc(2, 7, 2);
             m.unknown_sizes = true;
             m.lacing = 4;
             m.video_track_first = true;
             return build_matroska(sample_units(), m);
         },
         0, kDecoded},
        {"matroska_xiph_lacing", "xiph.mka",
         [] {
             MatroskaLayout m;
             m.codec_private = make_asc(2, 7, 2);
             m.lacing = 1;
             return build_matroska(sample_units(), m);
         },
         0, kDecoded},
        {"matroska_ebml_lacing", "ebml.mka",
         [] {
             MatroskaLayout m;
             m.codec_private = make_asc(2, 7, 2);
             m.lacing = 3;
             m.lace_count = 4;
             return build_matroska(sample_units(), m);
         },
         0, kDecoded},
        // The old CodecID that names the profile, with no CodecPrivate.
        {"matroska_old_codec_id", "old.mka",
         [] {
             MatroskaLayout m;
             m.codec = "A_AAC/MPEG4/LC";
             m.rate = kRate;
             return build_matroska(sample_units(), m);
         },
         0, kDecoded},  // MPEG-TS: every complete frame, nothing trimmed.
        {"mpeg_ts_hls_segment", "seg.ts", [] { return ts_of_sample(); }, 0, kDecoded},
        {"m2ts", "disc.m2ts",
         [] { return ts_of_sample([](TsLayout& t) { t.packet_bytes = 192; }); }, 0, kDecoded},
        {"ts_with_parity_bytes", "dvb.ts",
         [] { return ts_of_sample([](TsLayout& t) { t.packet_bytes = 204; }); }, 0, kDecoded},
        // A cut from a broadcast: the tables come after the first audio.
        {"ts_tables_after_the_first_audio", "cut.ts",
         [] { return ts_of_sample([](TsLayout& t) { t.tables_after = 3; }); }, 0, kDecoded},
        // Time stamps wrap and jump: the frames play in order regardless.
        {"ts_pts_wrap_and_discontinuity", "wrap.ts",
         [] {
             return ts_of_sample([](TsLayout& t) {
                 t.first_pts = (uint64_t{1} << 33) - 2 * t.pts_step;
                 t.discontinuous = {4};
             });
         },
         0, kDecoded},
        {"ts_unbounded_pes_and_a_duplicate_packet", "dup.ts",
         [] {
             return ts_of_sample([](TsLayout& t) {
                 t.pes_length = false;
                 t.duplicated = {2};
             });
         },
         0, kDecoded},
        // The first program carries video and AC-3 whose bytes hold ADTS
        // frames; the AAC stream of the second is decoded.
        {"ts_aac_in_the_second_program", "two.ts",
         [] {
             return ts_of_sample([](TsLayout& t) {
                 TsProgram first;
                 first.number = 7;
                 first.pmt_pid = 0x100;
                 const Bytes lookalike = read_file(kSample.string());
                 first.streams = {{0x200, 0x1B, {}, 0xE0, {lookalike}},
                                  {0x201, 0x81, {}, 0xBD, {lookalike}}};
                 t.programs.insert(t.programs.begin(), first);
             });
         },
         0, kDecoded},
        {"ts_latm", "dvb_latm.ts",
         [] {
             TsLayout t = ts_of({build_loas(sample_units(), 7, 2, 0, 4)}, 1, 0x11);
             return build_ts(t);
         },
         0, kDecoded},
        {"ts_lost_sync",
         "sync.ts",
         [] { return ts_of_sample([](TsLayout& t) { t.junk_between = 5; }); },
         0,
         kDecoded,
         {"bytes outside MPEG-TS packets"}},
        // FLV: the configuration decides, not the tags' flags (here 5.5 kHz
        // mono); video tags that hold ADTS frames are passed over.
        {"flv_live_recording", "live.flv",
         [] {
             FlvLayout f = sample_flv();
             f.sound_flags = 0xA0;
             f.video_bytes = adts_frames(read_file(kSample.string()))[0];
             return build_flv(sample_units(), f);
         },
         0, kDecoded},
        {"flv_sequence_header_repeated", "again.flv",
         [] {
             FlvLayout f = sample_flv();
             f.repeat_config = true;
             return build_flv(sample_units(), f);
         },
         0, kDecoded},
        // A recording that stopped: the last tag cut short.
        {"flv_cut_short",
         "stopped.flv",
         [] {
             FlvLayout f = sample_flv();
             f.video = false;
             Bytes file = build_flv(sample_units(), f);
             file.resize(file.size() - 4 - sample_units().back().size() / 2);
             return file;
         },
         0,
         kDecoded - 1024,
         {"warning: the file is cut short after 22 access units"}},
        // CAF: the packet table's priming and remainder are the gapless
        // length.
        {"caf_priming_and_remainder", "gapless.caf",
         [] {
             CafLayout c = sample_caf();
             c.priming = 2112;
             c.remainder = 700;
             return build_caf(sample_units(), c);
         },
         2112, kDecoded - 2112 - 700},
        {"caf_table_after_the_data", "streamed.caf",
         [] {
             CafLayout c = sample_caf();
             c.priming = 1024;
             c.table_after_data = true;
             return build_caf(sample_units(), c);
         },
         1024, kDecoded - 1024},
        {"caf_without_priming_data_to_the_end", "plain.caf",
         [] {
             CafLayout c = sample_caf();
             c.data_to_end = true;
             return build_caf(sample_units(), c);
         },
         0, kDecoded},
        {"caf_cut_short",
         "cut.caf",
         [] {
             CafLayout c = sample_caf();
             c.data_to_end = true;
             Bytes file = build_caf(sample_units(), c);
             file.resize(file.size() - sample_units().back().size() - 1);
             return file;
         },
         0,
         kDecoded - 2 * 1024,
         {"warning: the file is cut short: the last 2 of 23 access units are missing"}},
        // An ID3 tag in front, a picture in it holding an ADTS frame: the
        // tag is passed over whole, its bytes neither decoded nor counted.
        {"adts_behind_an_id3_tag", "tagged.aac",
         [] {
             Bytes picture = {'i', 'm', 'a', 'g', 'e', '/', 'j', 'p', 'e', 'g', 0, 3, 0};
             const Bytes frame = adts_frames(read_file(kSample.string()))[5];
             picture.insert(picture.end(), frame.begin(), frame.end());
             Bytes file = id3_tag({{"APIC", picture}}, 64);
             const Bytes stream = read_file(kSample.string());
             file.insert(file.end(), stream.begin(), stream.end());
             return file;
         },
         0, kDecoded},
    };
}

// Decodes input (written to file_name, and also to $VELLAAC_KEEP_CASES when
// set) to standard output, and checks what the program said: each of
// err_has, or nothing.
Outcome decode_case(const std::string& file_name, const Bytes& input,
                    const std::vector<std::string>& err_has, const ScratchDir& scratch) {
    const std::string in = scratch.write(file_name, input);
    if (const char* keep = std::getenv("VELLAAC_KEEP_CASES")) {
        ScratchDir::write_to(fs::path(keep) / file_name, input);
    }
    const Outcome r = run_program({"decode", "-q", in, "-o", "-", "--format", "raw"}, scratch);
    for (const std::string& want : err_has) {
        EXPECT_NE(r.err.find(want), std::string::npos) << r.err;
    }
    if (err_has.empty()) {
        EXPECT_EQ(r.err, "");
    }
    return r;
}

class ContainerTest : public ::testing::TestWithParam<ContainerCase> {};

TEST_P(ContainerTest, DecodesToTheFilesLengthAndSamples) {
    const ContainerCase& c = GetParam();
    ScratchDir scratch;
    const std::vector<int16_t>& ref = reference_pcm();
    ASSERT_EQ(ref.size(), static_cast<size_t>(kDecoded * kChannels));

    const Outcome r = decode_case(c.file_name, c.make(), c.err_has, scratch);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::vector<int16_t> got = to_samples(r.out);
    ASSERT_EQ(static_cast<int64_t>(got.size()), c.length * kChannels);
    const std::vector<int16_t> want(ref.begin() + c.start * kChannels,
                                    ref.begin() + (c.start + c.length) * kChannels);
    EXPECT_EQ(first_difference(got, want), SIZE_MAX);
}

INSTANTIATE_TEST_SUITE_P(Containers, ContainerTest, ::testing::ValuesIn(container_cases()),
                         [](const ::testing::TestParamInfo<ContainerCase>& info) {
                             return info.param.name;
                         });

// ---------------------------------------------------------------------------
// LOAS streams with damage or a change of configuration.  Each row builds a
// stream around the units of test streams and names the units it must
// decode to: its output must equal, sample for sample, the decode of a clean
// LOAS stream of just those units, and hold at least as many frames as
// ffmpeg 5.1 decodes from the same input (counted by hand, with
// VELLAAC_KEEP_CASES).

std::vector<Bytes> units_of(const char* name) {
    std::vector<Bytes> units;
    for (const AccessUnit& u : load_access_units((fs::path(VELLAAC_TEST_DATA) / name).string())) {
        units.push_back(u.bytes);
    }
    return units;
}

std::vector<Bytes> first_units(const char* name, size_t n) {
    std::vector<Bytes> units = units_of(name);
    units.resize(n);
    return units;
}

// Where each element of a stream without junk starts.
std::vector<size_t> element_offsets(const Bytes& loas) {
    std::vector<size_t> at;
    for (size_t p = 0; p + 3 <= loas.size(); p += 3 + (((loas[p + 1] & 0x1F) << 8) | loas[p + 2])) {
        at.push_back(p);
    }
    return at;
}

// Flips bit `bit` of element k's AudioMuxElement (after its sync header).
Bytes flip_bit(Bytes loas, size_t k, size_t bit) {
    loas[element_offsets(loas)[k] + 3 + bit / 8] ^= static_cast<uint8_t>(0x80 >> (bit % 8));
    return loas;
}

Bytes joined(const std::vector<Bytes>& parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::vector<Bytes> without(std::vector<Bytes> units, size_t from, size_t to) {
    units.erase(units.begin() + static_cast<std::ptrdiff_t>(from),
                units.begin() + static_cast<std::ptrdiff_t>(to));
    return units;
}

// sample.aac's units as a LOAS stream, a configuration in every eighth
// element (0, 8 and 16).
Bytes sample_loas() {
    return build_loas(sample_units(), 7, 2);
}

struct LoasCase {
    const char* name;
    // The input, and the units it must decode to.
    std::function<std::pair<Bytes, std::vector<Bytes>>()> make;
    // ffmpeg 5.1's frames from the same input, which the output must reach;
    // -1 where ffmpeg decodes what is refused here by design.
    int64_t ffmpeg_frames;
    std::vector<std::string> err_has = {};
    int sf_index = 7, channels = 2;  // of those units
    // The frames of output, where more than those units (a change of
    // channels: only the frames before it are compared).
    int64_t frames = -1;
};

std::ostream& operator<<(std::ostream& os, const LoasCase& c) {
    return os << c.name;
}

std::vector<LoasCase> loas_cases() {
    std::vector<LoasCase> list = {
        // useSameStreamMux flipped: its payload read as a StreamMuxConfig.
        {"flipped_use_same_stream_mux",
         [] {
             return std::pair{flip_bit(sample_loas(), 11, 0), without(sample_units(), 11, 12)};
         },
         18,
         {"warning: skipped 1 LOAS elements that could not be used; the first, at byte 4"}},
        // audioMuxVersion flipped in a configuration element: it reads as
        // the reserved audioMuxVersionA 1, but the configuration in force,
        // read in its place, accounts for the element.
        {"flipped_audio_mux_version",
         [] {
             return std::pair{flip_bit(sample_loas(), 8, 1), sample_units()};
         },
         15,
         {"warning: 1 LOAS elements carry a damaged StreamMuxConfig"}},
        // The rate index 7 made 3 (48 kHz), the object type 2 made 3 (AAC
        // SSR): each a change that the next configuration undoes, so damage,
        // and the element's payload is whole.
        {"flipped_rate_index",
         [] {
             return std::pair{flip_bit(sample_loas(), 8, 22), sample_units()};
         },
         22,
         {"warning: 1 LOAS elements carry a damaged StreamMuxConfig"}},
        {"flipped_object_type",
         [] {
             return std::pair{flip_bit(sample_loas(), 8, 20), sample_units()};
         },
         23,
         {"warning: 1 LOAS elements carry a damaged StreamMuxConfig"}},
        // An undecodable configuration that is repeated governs its
        // elements, until the next one.
        {"aac_main_for_eight_elements",
         [] {
             LatmMuxFields lc, main;
             lc.asc = {{2, 5}, {7, 4}, {2, 4}, {0, 3}};
             main.asc = {{1, 5}, {7, 4}, {2, 4}, {0, 3}};
             const std::vector<Bytes> units = sample_units();
             Bytes loas;
             for (size_t i = 0; i < units.size(); ++i) {
                 const LatmMuxFields* mux = i % 4 != 0 ? nullptr : i == 8 || i == 12 ? &main : &lc;
                 const Bytes e = loas_element(latm_element(mux, {units[i]}));
                 loas.insert(loas.end(), e.begin(), e.end());
             }
             return std::pair{loas, without(units, 8, 16)};
         },
         -1,  // ffmpeg: 23, decoding AAC Main
         {"skipped 8 LOAS elements that could not be used; the first, at byte ",
          "AAC Main (audio object type 1) is not supported"}},
        // Bytes before the first sync word: still LOAS.
        {"one_junk_byte_first",
         [] {
             return std::pair{joined({Bytes{0x00}, sample_loas()}), sample_units()};
         },
         22,
         {"warning: skipped 1 bytes outside LOAS elements"}},
        {"junk_first",
         [] {
             return std::pair{joined({Bytes{0x47, 0x1F, 0xFF, 0x10, 0x00}, sample_loas()}),
                              sample_units()};
         },
         22,
         {"warning: skipped 5 bytes outside LOAS elements"}},
        {"empty_element",
         [] {
             Bytes loas = sample_loas();
             const size_t at = element_offsets(loas)[10];
             loas.insert(loas.begin() + static_cast<std::ptrdiff_t>(at), {0x56, 0xE0, 0x00});
             return std::pair{loas, sample_units()};
         },
         23,
         {"warning: skipped 1 empty access units"}},
        // A capture that begins with element 3: the configuration in
        // element 8 serves those before it too.
        {"joined_mid_stream",
         [] {
             Bytes loas = sample_loas();
             loas.erase(loas.begin(),
                        loas.begin() + static_cast<std::ptrdiff_t>(element_offsets(loas)[3]));
             return std::pair{loas, without(sample_units(), 0, 3)};
         },
         20},
        // Element 12 two bytes shorter than its payload length says, its
        // header saying so too.
        {"payload_longer_than_its_element",
         [] {
             Bytes loas = sample_loas();
             const size_t at = element_offsets(loas)[12];
             const size_t length = (((loas[at + 1] & 0x1F) << 8) | loas[at + 2]) - 2;
             loas[at + 1] = static_cast<uint8_t>(0xE0 | (length >> 8));
             loas[at + 2] = static_cast<uint8_t>(length);
             loas.erase(loas.begin() + static_cast<std::ptrdiff_t>(at + 3 + length),
                        loas.begin() + static_cast<std::ptrdiff_t>(at + 5 + length));
             return std::pair{loas, without(sample_units(), 12, 13)};
         },
         22,
         {"the element ends before its configuration or payloads do"}},
        {"damaged_sync_word",
         [] {
             Bytes loas = sample_loas();
             loas[element_offsets(loas)[12]] = 0x46;
             return std::pair{loas, without(sample_units(), 12, 13)};
         },
         21,
         {"warning: skipped 466 bytes outside LOAS elements"}},
        // The rate changes (to tones8s.aac's 8 kHz): the output ends there.
        {"rate_change",
         [] {
             return std::pair{joined({sample_loas(), build_loas(units_of("tones8s.aac"), 11, 2)}),
                              sample_units()};
         },
         23,  // ffmpeg: 47, the 8 kHz part resampled
         {"warning: the sampling rate changes from 22050 Hz to 8000 Hz at byte 8863, after 23 "
          "access units (1.068 s): the output ends there"}},
        {"cut_short",
         [] {
             Bytes loas = sample_loas();
             loas.erase(loas.end() - 40, loas.end());
             return std::pair{loas, without(sample_units(), 22, 23)};
         },
         22,
         {"warning: the file is cut short after "}},
        // ascLen 8 where the configuration takes 16 bits.
        {"asc_len_shorter_than_the_config",
         [] {
             LatmMuxFields mux;
             mux.version = 1;
             mux.asc = {{2, 5}, {7, 4}, {2, 4}, {0, 3}};
             mux.asc_len = 8;
             const std::vector<Bytes> units = sample_units();
             Bytes loas;
             for (size_t i = 0; i < units.size(); ++i) {
                 const Bytes e =
                     loas_element(latm_element(i % 5 == 0 ? &mux : nullptr, {units[i]}));
                 loas.insert(loas.end(), e.begin(), e.end());
             }
             return std::pair{loas, units};
         },
         0,
         {"warning: 5 LOAS elements give an ascLen shorter than their AudioSpecificConfig"}},
        {"two_units_an_element_and_other_data",
         [] {
             LatmMuxFields mux;
             mux.asc = {{2, 5}, {7, 4}, {2, 4}, {0, 3}};
             mux.sub_frames = 1;
             mux.other_data_bits = 20;
             std::vector<Bytes> units = sample_units();
             units.pop_back();
             Bytes loas;
             for (size_t i = 0; i < units.size(); i += 2) {
                 const Bytes e = loas_element(
                     latm_element(i % 8 == 0 ? &mux : nullptr, {units[i], units[i + 1]}, 20));
                 loas.insert(loas.end(), e.begin(), e.end());
             }
             return std::pair{loas, units};
         },
         0},
        // The channels change (hiss32s.aac's stereo, then hiss32m.aac's mono
        // at the same rate): decoded on in the first layout.
        {"channels_change_stereo_to_mono",
         [] {
             const std::vector<Bytes> first = first_units("hiss32s.aac", 16);
             return std::pair{joined({build_loas(first, 5, 2),
                                      build_loas(first_units("hiss32m.aac", 16), 5, 1)}),
                              first};
         },
         32,
         {"warning: the channels change from 2 to 1 at byte 3909, after 16 access units"},
         5,
         2,
         32},
        {"channels_change_mono_to_stereo",
         [] {
             const std::vector<Bytes> first = first_units("hiss32m.aac", 16);
             return std::pair{joined({build_loas(first, 5, 1),
                                      build_loas(first_units("hiss32s.aac", 16), 5, 2)}),
                              first};
         },
         32,
         {"warning: the channels change from 1 to 2 at byte "},
         5,
         1,
         32},
    };
    // False sync words in the junk, whose lengths reach over the elements
    // after them.
    list.push_back(
        {"junk_with_false_sync_words",
         [] {
             std::mt19937 random(99);
             Bytes junk(300);
             for (uint8_t& b : junk) b = static_cast<uint8_t>(random());
             const size_t at[] = {10, 80, 150, 220}, lengths[] = {0x120, 0x1FFF, 0x40, 5};
             for (size_t i = 0; i < 4; ++i) {
                 junk[at[i]] = 0x56;
                 junk[at[i] + 1] = static_cast<uint8_t>(0xE0 | lengths[i] >> 8);
                 junk[at[i] + 2] = static_cast<uint8_t>(lengths[i]);
             }
             Bytes loas = sample_loas();
             const size_t where = element_offsets(loas)[11];
             loas.insert(loas.begin() + static_cast<std::ptrdiff_t>(where), junk.begin(),
                         junk.end());
             return std::pair{loas, sample_units()};
         },
         21,
         {"warning: skipped 300 bytes outside LOAS elements"}});
    // 300 random bytes after element 11, as the same twenty times.
    for (uint32_t seed = 0; seed < 20; ++seed) {
        static const std::string kNames[20] = {
            "junk_0",  "junk_1",  "junk_2",  "junk_3",  "junk_4",  "junk_5",  "junk_6",
            "junk_7",  "junk_8",  "junk_9",  "junk_10", "junk_11", "junk_12", "junk_13",
            "junk_14", "junk_15", "junk_16", "junk_17", "junk_18", "junk_19"};
        list.push_back({kNames[seed].c_str(),
                        [seed] {
                            std::mt19937 random(seed);
                            Bytes junk(300);
                            for (uint8_t& b : junk) b = static_cast<uint8_t>(random());
                            Bytes loas = sample_loas();
                            const size_t at = element_offsets(loas)[11];
                            loas.insert(loas.begin() + static_cast<std::ptrdiff_t>(at),
                                        junk.begin(), junk.end());
                            return std::pair{loas, sample_units()};
                        },
                        22,
                        {"warning: skipped 300 bytes outside LOAS elements"}});
    }
    return list;
}

class LoasTest : public ::testing::TestWithParam<LoasCase> {};

TEST_P(LoasTest, KeepsEveryUnitButTheDamagedOnes) {
    const LoasCase& c = GetParam();
    ScratchDir scratch;
    const auto [input, units] = c.make();
    const Outcome r = decode_case(std::string(c.name) + ".loas", input, c.err_has, scratch);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::vector<int16_t> got = to_samples(r.out);
    const int64_t frame = 1024 * c.channels;
    const int64_t frames = static_cast<int64_t>(got.size()) / frame;
    EXPECT_EQ(frames, c.frames >= 0 ? c.frames : static_cast<int64_t>(units.size()));
    EXPECT_GE(frames, c.ffmpeg_frames);

    const std::string clean =
        scratch.write("clean.loas", build_loas(units, c.sf_index, c.channels));
    const Outcome w = run_program({"decode", "-q", clean, "-o", "-", "--format", "raw"}, scratch);
    ASSERT_EQ(w.exit_code, 0) << w.err;
    const std::vector<int16_t> want = to_samples(w.out);
    ASSERT_LE(want.size(), got.size());
    EXPECT_EQ(first_difference(std::vector<int16_t>(got.begin(), got.begin() + want.size()), want),
              SIZE_MAX);
}

INSTANTIATE_TEST_SUITE_P(Loas, LoasTest, ::testing::ValuesIn(loas_cases()),
                         [](const ::testing::TestParamInfo<LoasCase>& info) {
                             return info.param.name;
                         });

// ---------------------------------------------------------------------------
// Files that are not AAC: named, not taken for broken ADTS.

struct RefusalCase {
    const char* name;
    Bytes input;
    std::string message;
};

std::ostream& operator<<(std::ostream& os, const RefusalCase& c) {
    return os << c.name;
}

Bytes text_then(const std::string& magic, size_t size, uint8_t fill = 0) {
    Bytes b(magic.begin(), magic.end());
    b.resize(size, fill);
    return b;
}

Bytes mp3_frames() {
    // MPEG-1 layer 3, 128 kbit/s, 44.1 kHz: 417-byte frames.
    Bytes b;
    for (int i = 0; i < 20; ++i) {
        const size_t at = b.size();
        b.resize(at + 417, 0);
        b[at] = 0xFF, b[at + 1] = 0xFB, b[at + 2] = 0x90, b[at + 3] = 0x00;
    }
    return b;
}

Bytes riff(const char* form) {
    Bytes b = text_then("RIFF", 4096);
    std::memcpy(b.data() + 8, form, 4);
    return b;
}

// A file of kind whose body (after head) holds the ADTS frames of
// sample.aac, where a search for syncwords would find them.
Bytes with_adts_inside(Bytes head) {
    const Bytes stream = read_file(kSample.string());
    head.insert(head.end(), stream.begin(), stream.end());
    return head;
}

Bytes riff_with_adts_inside(const char* form, const char* chunk) {
    Bytes b = {'R', 'I', 'F', 'F', 0, 0, 0, 0};
    b.insert(b.end(), form, form + 4);
    b.insert(b.end(), chunk, chunk + 4);
    b.insert(b.end(), {0, 0x40, 0, 0});
    b = with_adts_inside(b);
    const uint32_t size = static_cast<uint32_t>(b.size() - 8);
    for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<uint8_t>(size >> (8 * i));
    return b;
}

// An FLV file whose audio is MP3, its tags holding ADTS frames.
Bytes flv_of_mp3() {
    FlvLayout f = sample_flv();
    f.sound_flags = 0x2F;
    std::vector<Bytes> tags;
    for (const Bytes& frame : adts_frames(read_file(kSample.string()))) tags.push_back(frame);
    return build_flv(tags, f);
}

std::vector<RefusalCase> refusal_cases() {
    return {
        {"flv_with_a_damaged_header", text_then("FLV\x01\x05", 4096),
         "bad FLV header: its size is below 9"},
        {"mp3", mp3_frames(), "this is an MP3 file, not AAC"},
        {"mp3_with_id3", text_then("ID3\x04", 4096), "this is an MP3 file"},
        {"ogg", text_then("OggS", 4096), "this is an Ogg file, not AAC"},
        {"flac", text_then("fLaC", 4096), "this is a FLAC file, not AAC"},
        {"wav", riff("WAVE"), "this is a WAV file, not AAC"},
        {"ac3", text_then("\x0b\x77", 4096), "this is an AC-3 file, not AAC"},
        {"matroska_with_opus",
         [] {
             MatroskaLayout m;
             m.codec = "A_OPUS";
             return build_matroska(sample_units(), m);
         }(),
         "Matroska file without an AAC track (the audio is A_OPUS)"},
        {"webm_with_vorbis",
         [] {
             MatroskaLayout m;
             m.doc_type = "webm";
             m.codec = "A_VORBIS";
             return build_matroska({}, m);
         }(),
         "WebM file without an AAC track (the audio is A_VORBIS)"},
        // Nothing that names itself: what was looked for.
        {"noise", Bytes(4096, 0x5A), "no ADTS frame found, nor the header of another format"},
        // Other containers that hold ADTS frames somewhere (the false syncs
        // a search would find): recognised by name before any search.
        {"false_sync_in_wav", riff_with_adts_inside("WAVE", "data"), "this is a WAV file, not AAC"},
        {"false_sync_in_avi", riff_with_adts_inside("AVI ", "LIST"),
         "this is an AVI file: its audio is not read here"},
        {"false_sync_in_flac", with_adts_inside({'f', 'L', 'a', 'C', 0x80, 0, 0, 34}),
         "this is a FLAC file, not AAC"},
        {"false_sync_in_caf",
         [] {
             CafLayout c;
             c.format = "lpcm";
             c.packet_table = false;
             c.data = read_file(kSample.string());
             return build_caf({}, c);
         }(),
         "CAF file without AAC audio (the audio is LPCM)"},
        {"false_sync_in_flv", flv_of_mp3(), "FLV file without AAC audio (the audio is MP3)"},
        {"false_sync_in_mpeg_ps", with_adts_inside({0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1}),
         "this is an MPEG program stream: its audio is not read here"},
        // Encrypted audio, and a program without the audio it lists.
        {"ts_sample_aes", ts_of_sample([](TsLayout& t) { t.programs[0].streams[0].type = 0xCF; }),
         "the audio (PID 0x101, stream type 0xCF) is encrypted (HLS SAMPLE-AES)"},
        {"ts_scrambled", ts_of_sample([](TsLayout& t) { t.scrambling = 2; }),
         "the audio (PID 0x101) is scrambled"},
        {"ts_lists_aac_but_carries_none",
         ts_of_sample([](TsLayout& t) { t.programs[0].streams[0].listed_pid = 0x102; }),
         "the program lists an AAC stream (PID 0x102) but the file carries none of it"},
        {"ts_without_aac", ts_of_sample([](TsLayout& t) { t.programs[0].streams[0].type = 0x81; }),
         "MPEG-TS file without an AAC stream (the audio is AC-3)"},
        {"hls_packed_audio_sample_aes",
         [] {
             Bytes file = id3_tag({hls_audio_description("zaac")});
             const Bytes stream = read_file(kSample.string());
             file.insert(file.end(), stream.begin(), stream.end());
             return file;
         }(),
         "the audio is encrypted (HLS SAMPLE-AES, 'zaac' in its ID3 tag)"},
        {"flv_encrypted",
         [] {
             FlvLayout f = sample_flv();
             f.encrypted = true;
             return build_flv(sample_units(), f);
         }(),
         "the FLV audio is encrypted"},
        {"caf_priming_beyond_the_end",
         [] {
             CafLayout c = sample_caf();
             c.priming = 23 * 1024;
             return build_caf(sample_units(), c);
         }(),
         "the CAF packet table's priming (23552) and remainder (0) leave nothing of its 23 "
         "packets to play"},
    };
}

class RefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(RefusalTest, NamesWhatTheFileIs) {
    const RefusalCase& c = GetParam();
    ScratchDir scratch;
    const std::string in = scratch.write("input", c.input);
    const std::string out = (scratch / "out.wav").string();
    const Outcome r = run_program({"decode", "-q", in, "-o", out}, scratch);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find(in + ": " + c.message), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(out));
}

INSTANTIATE_TEST_SUITE_P(Refusals, RefusalTest, ::testing::ValuesIn(refusal_cases()),
                         [](const ::testing::TestParamInfo<RefusalCase>& info) {
                             return info.param.name;
                         });

// ---------------------------------------------------------------------------
// The user's files.

// Names in dir other than those given.
std::vector<std::string> other_files(const fs::path& dir, const std::vector<std::string>& known) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (std::find(known.begin(), known.end(), name) == known.end()) found.push_back(name);
    }
    return found;
}

const Bytes kPrecious = {'k', 'e', 'e', 'p', ' ', 'm', 'e', '\n'};

TEST(UserFiles, AFailedDecodeLeavesAnExistingOutputUntouched) {
    ScratchDir scratch;
    const std::string out = scratch.write("song.wav", kPrecious);
    const std::string bad = scratch.write("bad.m4a", text_then("FLV", 512));
    const Outcome r = run_program({"decode", "-q", bad, "-o", out}, scratch);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(read_file(out), kPrecious);
    EXPECT_EQ(other_files(scratch.path(), {"song.wav", "bad.m4a", "stdout", "stderr"}),
              std::vector<std::string>{});
}

TEST(UserFiles, ASucceededDecodeReplacesTheOutput) {
    ScratchDir scratch;
    const std::string out = scratch.write("song.raw", kPrecious);
    const Outcome r = run_program({"decode", "-q", kSample.string(), "-o", out}, scratch);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(to_samples(read_file(out)), reference_pcm());
}

// Interrupted while it waits for more input: the temporary goes, the old
// file stays, the exit status says so.
TEST(UserFiles, AnInterruptionLeavesNoTemporaryAndTheOldFile) {
    for (const int sig : {SIGINT, SIGTERM}) {
        ScratchDir scratch;
        const std::string out = scratch.write("song.wav", kPrecious);
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        pid_t pid = -1;
        run_program({"decode", "-q", "-", "-o", out}, scratch, fds[0], &pid);
        ::close(fds[0]);
        const Bytes stream = read_file(kSample.string());
        ASSERT_EQ(::write(fds[1], stream.data(), stream.size()),
                  static_cast<ssize_t>(stream.size()));
        // Until the temporary shows (the first frames are decoded).
        bool temporary = false;
        for (int i = 0; i < 500 && !temporary; ++i) {
            temporary = !other_files(scratch.path(), {"song.wav", "stdout", "stderr"}).empty();
            if (!temporary) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(temporary);
        ::kill(pid, sig);
        const Outcome r = finish(pid, scratch);
        ::close(fds[1]);
        EXPECT_EQ(r.exit_code, 130) << r.err;
        EXPECT_NE(r.err.find("interrupted"), std::string::npos) << r.err;
        EXPECT_EQ(read_file(out), kPrecious);
        EXPECT_EQ(other_files(scratch.path(), {"song.wav", "stdout", "stderr"}),
                  std::vector<std::string>{});
    }
}

TEST(UserFiles, OutputFolderIsCreated) {
    ScratchDir scratch;
    const fs::path dir = scratch / "new" / "deeper";
    const Outcome r = run_program({"decode", "-q", kSample.string(), "-d", dir.string()}, scratch);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(read_file((dir / "sample.wav").string()).size(), 44u + kDecoded * kChannels * 2);
    const Outcome raw = run_program(
        {"decode", "-q", kSample.string(), "-d", dir.string(), "--format", "raw"}, scratch);
    ASSERT_EQ(raw.exit_code, 0) << raw.err;
    EXPECT_EQ(to_samples(read_file((dir / "sample.raw").string())), reference_pcm());
}

TEST(UserFiles, FormatOverridesTheName) {
    ScratchDir scratch;
    const std::string out = (scratch / "looks.wav").string();
    const Outcome r =
        run_program({"decode", "-q", kSample.string(), "-o", out, "--format", "raw"}, scratch);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(to_samples(read_file(out)), reference_pcm());
}

// As streaming writers do: both sizes all ones, the samples after 44 bytes.
TEST(UserFiles, WavOnStandardOutputSaysItsLengthIsUnknown) {
    ScratchDir scratch;
    const Outcome r =
        run_program({"decode", "-q", kSample.string(), "-o", "-", "--format", "wav"}, scratch);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    ASSERT_EQ(r.out.size(), 44u + kDecoded * kChannels * 2);
    const Bytes header(r.out.begin(), r.out.begin() + 44);
    const Bytes want = {'R', 'I', 'F',  'F',  0xFF, 0xFF, 0xFF, 0xFF, 'W',  'A',  'V',
                        'E', 'f', 'm',  't',  ' ',  16,   0,    0,    0,    1,    0,
                        2,   0,   0x22, 0x56, 0,    0,    0x88, 0x58, 0x01, 0,    4,
                        0,   16,  0,    'd',  'a',  't',  'a',  0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(header, want);
    EXPECT_EQ(to_samples(Bytes(r.out.begin() + 44, r.out.end())), reference_pcm());
}

// A file of several audio tracks: info lists them all, --track chooses.
TEST(UserFiles, InfoListsTheTracksAndDecodeTakesTheOneAskedFor) {
    ScratchDir scratch;
    // Program 7: AC-3 (PID 0x100); program 1: sample.aac twice, the second
    // copy in English.
    const Bytes file = ts_of_sample([](TsLayout& t) {
        TsStream copy = t.programs[0].streams[0];
        copy.pid = 0x102;
        copy.descriptors = {0x0A, 4, 'e', 'n', 'g', 0};
        t.programs[0].streams.push_back(copy);
        TsProgram first;
        first.number = 7;
        first.pmt_pid = 0x100F;
        first.streams = {{0x100, 0x81, {}, 0xBD, {Bytes(500, 0x0B)}}};
        t.programs.insert(t.programs.begin(), first);
    });
    const std::string in = scratch.write("three.ts", file);
    const Outcome info = run_program({"info", in, "--track", "3"}, scratch);
    ASSERT_EQ(info.exit_code, 0) << info.err;
    const std::string text(info.out.begin(), info.out.end());
    EXPECT_NE(text.find("tracks:      1: AC-3, PID 0x100, program 7\n"
                        "             2: AAC (ADTS), PID 0x101, program 1\n"
                        "             3: AAC (ADTS), PID 0x102, program 1, eng (decoded)\n"),
              std::string::npos)
        << text;
    const Outcome third =
        run_program({"decode", "-q", in, "--track", "3", "-o", "-", "--format", "raw"}, scratch);
    ASSERT_EQ(third.exit_code, 0) << third.err;
    EXPECT_EQ(to_samples(third.out), reference_pcm());
    const Outcome first = run_program({"decode", "-q", in, "--track", "1", "-o", "-"}, scratch);
    EXPECT_EQ(first.exit_code, 1);
    EXPECT_NE(first.err.find(in + ": audio track 1 is AC-3, not AAC"), std::string::npos)
        << first.err;
}

TEST(UserFiles, VersionIsPrinted) {
    ScratchDir scratch;
    const Outcome r = run_program({"--version"}, scratch);
    EXPECT_EQ(r.exit_code, 0);
    const std::string out(r.out.begin(), r.out.end());
    EXPECT_EQ(out.rfind("vellaac ", 0), 0u) << out;
}

}  // namespace
}  // namespace vellaac::test
