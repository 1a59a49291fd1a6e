// The access-unit sources over real files: M4A files made by ffmpeg, encoded
// directly (the edit list skips the encoder's priming) and remuxed from the
// ADTS test streams, decoded and trimmed, against ffmpeg's own decodes; the
// ADTS path; standard input; `info`; and every kind of bad input.
#include "containers/media_source.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#if defined(_WIN32)
#include <io.h>
#endif

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "decoder/sampling_frequencies.h"
#include "tests/band_comparison.h"
#include "tests/caf_builder.h"
#include "tests/container_builders.h"
#include "tests/flv_builder.h"
#include "tests/media_fixture.h"
#include "tests/mp4_builder.h"
#include "tests/program_config_writer.h"
#include "tests/stream_fixture.h"
#include "tests/ts_builder.h"
#include "tools/vellaac/media_info.h"

namespace vellaac::test {
namespace {

namespace fs = std::filesystem;

std::string data_path(const std::string& name) {
    return std::string(VELLAAC_TEST_DATA) + "/" + name;
}

std::vector<int16_t> reference(const std::string& name) {
    return to_samples(read_file(data_path(name)));
}

// ---------------------------------------------------------------------------
// Files against ffmpeg's decodes.

struct FileCase {
    const char* file;
    const char* ref;
    EndTrim end_trim;
    const char* container;
    int sample_rate;
    int channels;
    int64_t access_units;
    // Samples per channel of the output; -1: all of the reference.
    int64_t samples;
};

void PrintTo(const FileCase& c, std::ostream* os) {
    *os << c.file << (c.end_trim == EndTrim::kPresentation ? " presentation" : " whole units");
}

class FileTest : public ::testing::TestWithParam<FileCase> {};

TEST_P(FileTest, DecodesToTheReferenceWithinOne) {
    const FileCase& c = GetParam();
    MediaSourceOptions options;
    options.end_trim = c.end_trim;
    std::string error;
    auto source = open_media_source(data_path(c.file), options, &error);
    ASSERT_NE(source, nullptr) << error;
    const StreamInfo& info = source->info();
    EXPECT_EQ(info.container_name, c.container);
    EXPECT_EQ(info.object_type, 2);
    EXPECT_FALSE(info.sbr);
    EXPECT_EQ(info.sample_rate, c.sample_rate);
    EXPECT_EQ(info.channels, c.channels);
    EXPECT_EQ(info.access_units, c.access_units);

    const std::vector<int16_t> ref = reference(c.ref);
    ASSERT_FALSE(ref.empty());
    const size_t want = c.samples < 0 ? ref.size() : static_cast<size_t>(c.samples) * c.channels;
    ASSERT_LE(want, ref.size());
    EXPECT_EQ(info.samples * c.channels, static_cast<int64_t>(want));

    const DecodedPcm got = decode_source(*source);
    ASSERT_EQ(got.end, MediaSource::Result::kEnd) << got.error;
    EXPECT_EQ(got.not_decoded, 0u);
    EXPECT_EQ(got.samples.size(), want);
    const size_t bad = first_difference(got.samples, ref);
    EXPECT_EQ(bad, SIZE_MAX) << "sample " << bad << " (frame " << bad / c.channels / 1024 << ")";
}

INSTANTIATE_TEST_SUITE_P(
    Files, FileTest,
    ::testing::Values(
        // ffmpeg keeps the padded last access unit whole; the presentation
        // ends at the 4800th sample.
        FileCase{"enc_sweep16m.m4a", "enc_sweep16m.ref.s16", EndTrim::kWholeAccessUnits,
                 "MP4 (M4A)", 16000, 1, 6, -1},
        FileCase{"enc_sweep16m.m4a", "enc_sweep16m.ref.s16", EndTrim::kPresentation, "MP4 (M4A)",
                 16000, 1, 6, 4800},
        // Four whole access units after the priming: both ends agree.
        FileCase{"enc_tones11s.m4a", "enc_tones11s.ref.s16", EndTrim::kWholeAccessUnits,
                 "MP4 (M4A)", 11025, 2, 5, -1},
        FileCase{"enc_tones11s.m4a", "enc_tones11s.ref.s16", EndTrim::kPresentation, "MP4 (M4A)",
                 11025, 2, 5, -1},
        // Remuxed ADTS streams: nothing to trim.
        FileCase{"tones8s_remux.m4a", "tones8s.ref.s16", EndTrim::kPresentation, "MP4 (M4A)", 8000,
                 2, 9, -1},
        FileCase{"buzz16m_remux.3gp", "buzz16m.ref.s16", EndTrim::kWholeAccessUnits, "3GP", 16000,
                 1, 17, -1},
        // ADTS, counted up front.
        FileCase{"sample.aac", "sample.ref.s16", EndTrim::kPresentation, "ADTS", 22050, 2, 23, -1},
        FileCase{"chord48m_fast.aac", "chord48m_fast.ref.s16", EndTrim::kPresentation, "ADTS",
                 48000, 1, 25, -1}),
    [](const ::testing::TestParamInfo<FileCase>& info) {
        const std::string name = test_name_of(info.param.file);
        return name + (info.param.end_trim == EndTrim::kPresentation ? "_presentation" : "_whole");
    });

TEST(MediaSource, EditListTrimsTheFirstAccessUnitOnly) {
    std::string error;
    auto source = open_media_source(data_path("enc_sweep16m.m4a"), {}, &error);
    ASSERT_NE(source, nullptr) << error;
    std::vector<std::pair<int, int>> trims;
    vellaac::AccessUnit unit;
    while (source->next(&unit) == MediaSource::Result::kUnit) {
        trims.emplace_back(unit.trim_start, unit.keep);
    }
    // Priming of 1024, then 4800 samples: 4 whole units and 704 of the last.
    const std::vector<std::pair<int, int>> want = {{1024, 0}, {0, 1024}, {0, 1024},
                                                   {0, 1024}, {0, 1024}, {0, 704}};
    EXPECT_EQ(trims, want);
}

TEST(MediaSource, RemuxDecodesLikeItsAdtsStream) {
    for (const auto& [mp4, adts] : {std::pair{"tones8s_remux.m4a", "tones8s.aac"},
                                    std::pair{"buzz16m_remux.3gp", "buzz16m.aac"}}) {
        std::string error;
        auto a = open_media_source(data_path(mp4), {}, &error);
        ASSERT_NE(a, nullptr) << error;
        auto b = open_media_source(data_path(adts), {}, &error);
        ASSERT_NE(b, nullptr) << error;
        EXPECT_EQ(a->info().access_unit_bytes, b->info().access_unit_bytes) << mp4;
        EXPECT_EQ(decode_source(*a).samples, decode_source(*b).samples) << mp4;
    }
}

// Empty units, zero-size samples and ADTS frames that are only a header, are
// skipped and counted; the others come through unchanged.
TEST(MediaSource, EmptyUnitsAreSkippedAndCounted) {
    using Units = std::vector<std::vector<uint8_t>>;
    const auto units = load_access_units(data_path("sample.aac"));
    const std::vector<uint8_t> adts = read_file(data_path("sample.aac"));
    ASSERT_EQ(units.size(), 23u);
    // The MP4 file loses every third unit to an empty sample; the ADTS
    // stream gets a header-only frame in front of it.
    Mp4Layout movie;
    movie.decoder_specific_info = make_asc(2, 7, 2);
    movie.media_timescale = 22050;
    std::vector<uint8_t> padded;
    Units mp4_want, adts_want;
    for (size_t i = 0, at = 0; i < units.size(); ++i) {
        const size_t length = 7 + units[i].bytes.size();
        if (i % 3 == 0) {
            std::vector<uint8_t> header(adts.begin() + at, adts.begin() + at + 7);
            header[3] &= 0xFC, header[4] = 0, header[5] = (header[5] & 0x1F) | (7 << 5);
            padded.insert(padded.end(), header.begin(), header.end());
        }
        padded.insert(padded.end(), adts.begin() + at, adts.begin() + at + length);
        at += length;
        movie.samples.push_back(i % 3 == 0 ? std::vector<uint8_t>() : units[i].bytes);
        if (i % 3 != 0) mp4_want.push_back(units[i].bytes);
        adts_want.push_back(units[i].bytes);
    }
    const std::vector<uint8_t> mp4 = build_mp4(movie);
    const struct {
        const char* what;
        const std::vector<uint8_t>& file;
        const Units& want;
    } cases[] = {{"MP4", mp4, mp4_want}, {"ADTS", padded, adts_want}};
    for (const auto& c : cases) {
        std::string error;
        auto source = open_media_source_from_memory(c.file.data(), c.file.size(), {}, &error);
        ASSERT_NE(source, nullptr) << c.what << ": " << error;
        vellaac::AccessUnit unit;
        Units got;
        while (source->next(&unit) == MediaSource::Result::kUnit) {
            got.emplace_back(unit.data, unit.data + unit.size);
        }
        EXPECT_EQ(source->empty_units(), 8u) << c.what;
        EXPECT_EQ(source->skipped_bytes(), 0u) << c.what;
        EXPECT_TRUE(got == c.want) << c.what;
    }
}

// Every corpus stream, read as ADTS and put into an MP4 file unchanged (in a
// few layouts), decodes to the stream's reference.
TEST(MediaSource, CorpusStreamsDecodeToTheirReferencesBothWays) {
    std::error_code ec;
    if (!fs::is_directory(VELLAAC_CORPUS, ec)) GTEST_SKIP() << "no corpus at " << VELLAAC_CORPUS;
    std::vector<fs::path> streams;
    for (const auto& entry : fs::directory_iterator(VELLAAC_CORPUS)) {
        if (entry.path().extension() == ".aac") streams.push_back(entry.path());
    }
    std::sort(streams.begin(), streams.end());
    ASSERT_FALSE(streams.empty());
    // A stream with noise bands matches one of its two references in length
    // and spectrum (tests/band_comparison.h), any other its reference within 1.
    auto check = [](MediaSource& source, const std::string& stem, const std::vector<int16_t>& ref,
                    const std::string& what) {
        const DecodedPcm got = decode_source(source);
        EXPECT_EQ(got.end, MediaSource::Result::kEnd) << what << ": " << got.error;
        if (has_noise_references(stem)) {
            EXPECT_EQ(
                noise_decode_mismatch(stem, got.samples, got.channels, source.info().sample_rate),
                "")
                << what;
            return;
        }
        EXPECT_EQ(got.samples.size(), ref.size()) << what;
        const size_t bad = first_difference(got.samples, ref);
        EXPECT_EQ(bad, SIZE_MAX) << what << ": sample " << bad;
    };
    int layout = 0;
    for (const fs::path& path : streams) {
        const std::string stem = (path.parent_path() / path.stem()).string();
        const std::vector<int16_t> ref = to_samples(read_file(stem + ".ref.s16"));
        std::string error;
        auto adts = open_media_source(path.string(), {}, &error);
        ASSERT_NE(adts, nullptr) << path << ": " << error;
        check(*adts, stem, ref, path.string());

        const auto units = load_access_units(path.string());
        ASSERT_FALSE(units.empty()) << path;
        // A program configuration in the frames has no AudioSpecificConfig
        // counterpart here.
        if (units[0].channel_configuration == 0) continue;
        Mp4Layout movie;
        for (const auto& u : units) movie.samples.push_back(u.bytes);
        movie.decoder_specific_info =
            make_asc(2, units[0].sampling_frequency_index, units[0].channel_configuration);
        movie.media_timescale = kSamplingFrequencies[units[0].sampling_frequency_index];
        movie.chunk_pattern = {static_cast<uint32_t>(1 + layout % 9)};
        movie.moov_first = layout % 2 == 1;
        movie.co64 = layout % 3 == 2;
        ++layout;
        const std::vector<uint8_t> file = build_mp4(movie);
        auto mp4 = open_media_source_from_memory(file.data(), file.size(), {}, &error);
        ASSERT_NE(mp4, nullptr) << path << ": " << error;
        check(*mp4, stem, ref, path.string() + " in MP4");
    }
}

// ---------------------------------------------------------------------------
// Standard input, a pipe: ADTS is read as it comes, MP4 is spooled.

int make_pipe(int fds[2]) {
#if defined(_WIN32)
    return _pipe(fds, 1 << 16, _O_BINARY);
#else
    return pipe(fds);
#endif
}

class StdinPipe {
  public:
    explicit StdinPipe(const std::vector<uint8_t>& bytes) {
        int fds[2];
        if (make_pipe(fds) != 0) std::abort();
        // The test files fit the pipe's buffer, so no writer thread is needed.
        EXPECT_EQ(write(fds[1], bytes.data(), static_cast<unsigned>(bytes.size())),
                  static_cast<int>(bytes.size()));
        close(fds[1]);
        saved_ = dup(STDIN_FILENO);
        dup2(fds[0], STDIN_FILENO);
        close(fds[0]);
    }
    ~StdinPipe() {
        dup2(saved_, STDIN_FILENO);
        close(saved_);
    }

  private:
    int saved_;
};

TEST(MediaSource, StandardInputPipeGivesTheSamePcm) {
    for (const char* name : {"enc_sweep16m.m4a", "tones8s.aac"}) {
        const std::vector<uint8_t> bytes = read_file(data_path(name));
        ASSERT_LT(bytes.size(), 60000u);
        std::string error;
        auto file = open_media_source(data_path(name), {}, &error);
        ASSERT_NE(file, nullptr) << error;
        const DecodedPcm want = decode_source(*file);

        StdinPipe pipe(bytes);
        auto piped = open_media_source("-", {}, &error);
        ASSERT_NE(piped, nullptr) << name << ": " << error;
        const bool adts = piped->info().container == ContainerKind::kAdts;
        // A pipe cannot be read twice, so ADTS frames are not counted.
        EXPECT_EQ(piped->info().access_units, adts ? -1 : file->info().access_units) << name;
        const DecodedPcm got = decode_source(*piped);
        EXPECT_EQ(got.end, MediaSource::Result::kEnd) << got.error;
        EXPECT_EQ(got.samples, want.samples) << name;
    }
}

TEST(MediaSource, EmptyPipeIsRefused) {
    StdinPipe pipe({});
    std::string error;
    EXPECT_EQ(open_media_source("-", {}, &error), nullptr);
    EXPECT_EQ(error, "empty input");
}

// ---------------------------------------------------------------------------
// Bad input: a message, no source, no crash.

struct Scratch {
    fs::path dir;
    Scratch() {
        std::random_device random;
        for (;;) {
            dir = fs::temp_directory_path() / ("vellaac_media_" + std::to_string(random()));
            std::error_code ec;
            if (fs::create_directory(dir, ec)) break;
            if (ec) std::abort();
        }
    }
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    std::string write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        const fs::path p = dir / name;
        FILE* f = std::fopen(p.string().c_str(), "wb");
        if (f == nullptr) std::abort();
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        return p.string();
    }
};

std::vector<uint8_t> random_bytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> b(n);
    for (uint8_t& x : b) x = static_cast<uint8_t>(rng());
    return b;
}

struct BadCase {
    const char* name;
    std::string path;  // SCRATCH/ names a file the test writes
    std::string message;
};

void PrintTo(const BadCase& c, std::ostream* os) {
    *os << c.name;
}

class BadInputTest : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadInputTest, IsRefusedWithAMessage) {
    const BadCase& c = GetParam();
    Scratch scratch;
    scratch.write("empty", {});
    scratch.write("noise", random_bytes(20000, 7));
    std::vector<uint8_t> box_noise = {0, 0, 0, 24, 'f', 't', 'y', 'p'};
    const std::vector<uint8_t> tail = random_bytes(3000, 8);
    box_noise.insert(box_noise.end(), tail.begin(), tail.end());
    scratch.write("box_noise", box_noise);
    // A program config of five front pairs at the front of the first frame
    // (channel configuration 0), and the end.
    scratch.write("ten.aac", build_adts({program_config_block(ten_channel_program(3))}, 3, 0));
    std::string path = c.path;
    if (path.rfind("SCRATCH/", 0) == 0) path = (scratch.dir / path.substr(8)).string();
    if (path == "SCRATCH") path = scratch.dir.string();

    std::string error;
    auto source = open_media_source(path, {}, &error);
    EXPECT_EQ(source, nullptr);
    EXPECT_NE(error.find(c.message), std::string::npos) << "message: " << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;

    std::string text;
    error.clear();
    EXPECT_FALSE(describe_media(path, &text, &error));
    EXPECT_NE(error.find(c.message), std::string::npos) << "info message: " << error;
}

INSTANTIATE_TEST_SUITE_P(
    Bad, BadInputTest,
    ::testing::Values(
        BadCase{"missing", "/nonexistent/dir/missing.m4a", "No such file or directory"},
        BadCase{"directory", "SCRATCH", "Is a directory"},
        BadCase{"empty", "SCRATCH/empty", "empty file"},
        BadCase{"random_bytes", "SCRATCH/noise", "no ADTS frame found"},
        BadCase{"mp4_header_then_noise", "SCRATCH/box_noise", "box"},
        BadCase{"alac", data_path("bad_alac.m4a"), "no AAC audio track (the audio is ALAC)"},
        BadCase{"mp3_in_mp4a", data_path("bad_mp3.mp4"), "no AAC audio track (the audio is MP3)"},
        BadCase{"adts_program_config_of_ten_channels", "SCRATCH/ten.aac",
                "10 channels are not supported: at most 8 are"}),
    [](const ::testing::TestParamInfo<BadCase>& info) { return std::string(info.param.name); });

// A file cut anywhere: refused at open, or its samples up to the cut delivered
// and then the end, with the missing ones counted; never a crash, never a
// read outside the file.
TEST(MediaSource, TruncatedFilesEndWithAMessage) {
    Scratch scratch;
    for (const char* name : {"enc_sweep16m.m4a", "enc_tones11s.m4a"}) {
        const std::vector<uint8_t> whole = read_file(data_path(name));
        ASSERT_FALSE(whole.empty());
        std::string error;
        auto full = open_media_source(data_path(name), {}, &error);
        ASSERT_NE(full, nullptr) << error;
        const DecodedPcm want = decode_source(*full);
        int opened = 0;
        for (size_t cut = 1; cut < whole.size(); cut += cut < 64 ? 1 : 37) {
            const std::string path =
                scratch.write("cut.m4a", std::vector<uint8_t>(whole.begin(), whole.begin() + cut));
            error.clear();
            auto source = open_media_source(path, {}, &error);
            if (!source) {
                EXPECT_FALSE(error.empty()) << name << " cut at " << cut;
                continue;
            }
            ++opened;
            const DecodedPcm got = decode_source(*source);
            EXPECT_EQ(got.end, MediaSource::Result::kEnd) << name << " cut at " << cut;
            EXPECT_GT(source->missing_units(), 0u) << name << " cut at " << cut;
            EXPECT_LT(got.samples.size(), want.samples.size());
            EXPECT_TRUE(std::equal(got.samples.begin(), got.samples.end(), want.samples.begin()))
                << name << " cut at " << cut;
        }
        // Only the file with its index in front opens when cut.
        if (std::string(name) == "enc_tones11s.m4a") {
            EXPECT_GT(opened, 0);
        } else {
            EXPECT_EQ(opened, 0);
        }
    }
    std::string error;
    const std::vector<uint8_t> whole = read_file(data_path("enc_sweep16m.m4a"));
    const std::string path =
        scratch.write("cut.m4a", std::vector<uint8_t>(whole.begin(), whole.end() - 100));
    EXPECT_EQ(open_media_source(path, {}, &error), nullptr);
    EXPECT_EQ(error, "box 'moov' runs past the end of the file (truncated?)");
}

// Matroska, fragmented MP4, ADIF, MPEG-TS, FLV and CAF files of sample.aac
// cut anywhere: refused at open with a word of the cut, or their complete
// units up to the cut delivered, then the end, with cut_short() set.  Only a
// cut where the file could end (between two movie fragments, two ADIF
// blocks, two PES packets, two FLV tags or CAF chunks) leaves no trace.
struct CutCase {
    const char* name;
    std::vector<uint8_t> file;
    std::vector<size_t> clean_ends;  // cut points where such a file may end
    size_t step = 1;                 // between the cut points tried
    size_t first_cut = 8;            // the shortest head that still tells the format
};

void PrintTo(const CutCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<std::vector<uint8_t>> sample_units() {
    std::vector<std::vector<uint8_t>> units;
    for (const auto& u : load_access_units(data_path("sample.aac"))) units.push_back(u.bytes);
    return units;
}

// Where each element from `at` on begins, stepping into those of unknown
// size: where a live stream (its Segment and Clusters of unknown size) may
// end.
std::vector<size_t> element_starts(const std::vector<uint8_t>& file, size_t at) {
    auto length = [](uint8_t first) {
        size_t n = 1;
        while (n < 8 && (first & (0x80 >> (n - 1))) == 0) ++n;
        return n;
    };
    std::vector<size_t> starts;
    while (at < file.size()) {
        starts.push_back(at);
        const size_t p = at + length(file[at]), n = length(file[p]);
        uint64_t size = file[p] & (0xFFu >> n);
        bool unknown = size == (0xFFu >> n);
        for (size_t i = 1; i < n; ++i) {
            size = size << 8 | file[p + i];
            unknown = unknown && file[p + i] == 0xFF;
        }
        at = p + n + (unknown ? 0 : size);
    }
    return starts;
}

CutCase matroska_cut(const char* name, bool live) {
    MatroskaLayout m;
    m.codec_private = make_asc(2, 7, 2);
    m.unknown_sizes = live;
    m.lacing = live ? 4 : 1;
    CutCase c{name, build_matroska(sample_units(), m), {}};
    if (live) {
        const std::vector<uint8_t> cluster = {0x1F, 0x43, 0xB6, 0x75};
        const auto first =
            std::search(c.file.begin(), c.file.end(), cluster.begin(), cluster.end());
        c.clean_ends = element_starts(c.file, static_cast<size_t>(first - c.file.begin()));
    }
    return c;
}

CutCase fragmented_cut() {
    Mp4Layout m;
    m.samples = sample_units();
    m.decoder_specific_info = make_asc(2, 7, 2);
    m.media_timescale = 22050;
    m.samples_in_moov = 0;
    m.fragment_size = 5;
    CutCase c{"fragmented_mp4", build_mp4(m), {}};
    // The top-level boxes.
    for (size_t at = 0; at < c.file.size();) {
        c.clean_ends.push_back(at);
        at += (size_t{c.file[at]} << 24) | (size_t{c.file[at + 1]} << 16) |
              (size_t{c.file[at + 2]} << 8) | c.file[at + 3];
    }
    return c;
}

CutCase adif_cut() {
    const std::vector<std::vector<uint8_t>> units = sample_units();
    CutCase c{"adif", build_adif(units, 7, true), {}, 3};
    size_t end = c.file.size();
    for (auto u = units.rbegin(); u + 1 != units.rend(); ++u) {
        end -= u->size();
        c.clean_ends.push_back(end);
    }
    return c;
}

// An MPEG-TS stream of sample.aac's ADTS frames, three to a PES packet of
// known length: it may end before a packet that begins a PES packet.
CutCase ts_cut() {
    const std::vector<uint8_t> stream = read_file(data_path("sample.aac"));
    CutCase c{"mpeg_ts", build_ts(ts_of(adts_frames(stream), 3)), {}, 1, 2 * 188 + 1};
    for (size_t at = 0; at < c.file.size(); at += 188) {
        if (c.file[at + 1] & 0x40) c.clean_ends.push_back(at);
    }
    return c;
}

// An FLV file with video tags: it may end after a tag or inside the
// PreviousTagSize after one (which holds nothing of the tags).
CutCase flv_cut() {
    FlvLayout f;
    f.config = make_asc(2, 7, 2);
    CutCase c{"flv", build_flv(sample_units(), f), {}, 1, 9};
    for (size_t at = 9; at < c.file.size();) {
        for (size_t i = 0; i <= 4; ++i) c.clean_ends.push_back(at + i);
        at += 4;
        if (at + 4 > c.file.size()) break;
        at +=
            11 + ((size_t{c.file[at + 1]} << 16) | (size_t{c.file[at + 2]} << 8) | c.file[at + 3]);
    }
    return c;
}

// A CAF file, its packet table before or after its data: it may end between
// chunks.
CutCase caf_cut(const char* name, bool table_after_data) {
    CafLayout l;
    l.config = make_asc(2, 7, 2);
    l.rate = 22050;
    l.table_after_data = table_after_data;
    CutCase c{name, build_caf(sample_units(), l), {}};
    for (size_t at = 8; at + 12 <= c.file.size();) {
        c.clean_ends.push_back(at);
        uint64_t size = 0;
        for (size_t i = 4; i < 12; ++i) size = size << 8 | c.file[at + i];
        at += 12 + static_cast<size_t>(size);
    }
    return c;
}

class CutTest : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutTest, EveryCutIsSaid) {
    const CutCase& c = GetParam();
    const std::vector<std::vector<uint8_t>> units = sample_units();
    for (size_t cut = c.first_cut; cut < c.file.size(); cut += c.step) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        const bool clean =
            std::find(c.clean_ends.begin(), c.clean_ends.end(), cut) != c.clean_ends.end();
        std::string error;
        auto source = open_media_source_from_memory(c.file.data(), cut, {}, &error);
        if (!source) {
            EXPECT_TRUE(clean || error.find("cut short") != std::string::npos ||
                        error.find("truncated") != std::string::npos)
                << error;
            continue;
        }
        vellaac::AccessUnit unit;
        size_t n = 0;
        MediaSource::Result r;
        while ((r = source->next(&unit)) == MediaSource::Result::kUnit) {
            ASSERT_LT(n, units.size());
            EXPECT_TRUE(
                std::equal(unit.data, unit.data + unit.size, units[n].begin(), units[n].end()))
                << "unit " << n;
            ++n;
        }
        EXPECT_EQ(r, MediaSource::Result::kEnd) << source->error();
        if (!clean) {
            EXPECT_TRUE(source->cut_short()) << n << " units";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(CutFiles, CutTest,
                         ::testing::Values(matroska_cut("matroska", false),
                                           matroska_cut("live_webm", true), fragmented_cut(),
                                           adif_cut(), ts_cut(), flv_cut(), caf_cut("caf", false),
                                           caf_cut("caf_table_after_data", true)),
                         [](const ::testing::TestParamInfo<CutCase>& info) {
                             return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------
// HE-AAC: the core is decoded at its own rate, and the edit list is read in
// the media timescale of the full output.

TEST(MediaSource, HeAacTrackDecodesItsCoreAtTheCoreRate) {
    const auto adts = load_access_units(data_path("tones8s.aac"));
    ASSERT_FALSE(adts.empty());
    Mp4Layout movie;
    for (const auto& u : adts) movie.samples.push_back(u.bytes);
    // Object type 29 (PS), core 8000 Hz (index 11), output 16000 Hz (index
    // 8), core object type AAC LC; stereo core.
    BitWriter bw;
    bw.put(29, 5);
    bw.put(11, 4);
    bw.put(2, 4);
    bw.put(8, 4);
    bw.put(2, 5);
    bw.put(0, 3);
    bw.align();
    movie.decoder_specific_info = bw.bytes();
    movie.media_timescale = 16000;
    movie.sample_delta = 2048;
    movie.movie_timescale = 16000;
    // Skip 3000 output samples (1500 of the core), keep 10000 (5000).
    movie.edits = {{3000, 10000}};
    const std::vector<uint8_t> file = build_mp4(movie);

    std::string error;
    auto source = open_media_source_from_memory(file.data(), file.size(), {}, &error);
    ASSERT_NE(source, nullptr) << error;
    const StreamInfo& info = source->info();
    EXPECT_EQ(info.object_type, 29);
    EXPECT_TRUE(info.sbr);
    EXPECT_TRUE(info.ps);
    EXPECT_EQ(info.sample_rate, 8000);
    EXPECT_EQ(info.sampling_frequency_index, 11);
    EXPECT_EQ(info.sbr_sample_rate, 16000);
    EXPECT_EQ(info.samples, 5000);

    const std::vector<int16_t> ref = reference("tones8s.ref.s16");
    const DecodedPcm got = decode_source(*source);
    ASSERT_EQ(got.end, MediaSource::Result::kEnd) << got.error;
    // Unit 0 primes the overlap and 1500 - 1024 samples of unit 1 are
    // dropped; the output ends inside unit 6.
    EXPECT_EQ(got.units, 7u);
    ASSERT_EQ(got.samples.size(), 5000u * 2);
    const std::vector<int16_t> want(ref.begin() + 1500 * 2, ref.begin() + 6500 * 2);
    EXPECT_EQ(first_difference(got.samples, want), SIZE_MAX);

    const std::string text = format_media_info(info);
    EXPECT_NE(text.find("HE-AAC v2"), std::string::npos) << text;
    EXPECT_NE(text.find("8000 Hz (the AAC core"), std::string::npos) << text;
    EXPECT_NE(text.find("16000 Hz with SBR"), std::string::npos) << text;
}

// Decoding may start after the first unit: the unit before the first one
// wanted is decoded to prime the overlap, and its output dropped.
TEST(MediaSource, LateEditStartSkipsUnitsButPrimesTheOverlap) {
    const auto adts = load_access_units(data_path("sample.aac"));
    ASSERT_GT(adts.size(), 10u);
    Mp4Layout movie;
    for (const auto& u : adts) movie.samples.push_back(u.bytes);
    movie.decoder_specific_info = make_asc(2, 7, 2);
    movie.media_timescale = 22050;
    movie.movie_timescale = 22050;
    movie.edits = {{-1, 500}, {5 * 1024 + 100, 3000}};
    const std::vector<uint8_t> file = build_mp4(movie);
    std::string error;
    auto source = open_media_source_from_memory(file.data(), file.size(), {}, &error);
    ASSERT_NE(source, nullptr) << error;
    vellaac::AccessUnit unit;
    ASSERT_EQ(source->next(&unit), MediaSource::Result::kUnit);
    EXPECT_EQ(unit.index, 4u);
    EXPECT_EQ(unit.trim_start, 1024);
    EXPECT_EQ(unit.keep, 0);

    source = open_media_source_from_memory(file.data(), file.size(), {}, &error);
    const DecodedPcm got = decode_source(*source);
    EXPECT_EQ(got.units, 5u);  // units 4 to 8
    const std::vector<int16_t> ref = reference("sample.ref.s16");
    ASSERT_EQ(got.samples.size(), 3000u * 2);
    const std::vector<int16_t> want(ref.begin() + (5 * 1024 + 100) * 2,
                                    ref.begin() + (5 * 1024 + 3100) * 2);
    EXPECT_EQ(first_difference(got.samples, want), SIZE_MAX);
}

// ---------------------------------------------------------------------------
// `info`.

TEST(MediaInfo, DescribesFiles) {
    struct Case {
        const char* file;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"enc_sweep16m.m4a",
         {"container:   MP4 (M4A)\n", "object type: AAC LC (object type 2)\n",
          "sample rate: 16000 Hz\n", "channels:    1 (mono)\n", "frames:      6\n",
          "duration:    0.300 s (4800 samples)\n", "kbit/s (average)\n"}},
        {"tones8s.aac",
         {"container:   ADTS\n", "sample rate: 8000 Hz\n", "channels:    2 (stereo)\n",
          "frames:      9\n", "duration:    1.152 s (9216 samples)\n"}},
        {"buzz16m_remux.3gp", {"container:   3GP\n", "frames:      17\n"}},
    };
    for (const Case& c : cases) {
        std::string text, error;
        ASSERT_TRUE(describe_media(data_path(c.file), &text, &error)) << error;
        for (const std::string& line : c.lines) {
            EXPECT_NE(text.find(line), std::string::npos) << c.file << ":\n" << text;
        }
    }
}

TEST(MediaInfo, BitrateIsTheAccessUnitsOverTheirDuration) {
    StreamInfo info;
    info.container_name = "ADTS";
    info.sample_rate = 8000;
    info.channels = 2;
    info.access_units = 125;  // 16 s
    info.samples = 125 * 1024;
    info.access_unit_bytes = 32000;
    const std::string text = format_media_info(info);
    EXPECT_NE(text.find("bitrate:     16.0 kbit/s (average)\n"), std::string::npos) << text;
    EXPECT_NE(text.find("duration:    16.000 s (128000 samples)\n"), std::string::npos) << text;

    info.access_units = -1;
    info.samples = -1;
    const std::string unknown = format_media_info(info);
    EXPECT_NE(unknown.find("frames:      unknown\n"), std::string::npos) << unknown;
    EXPECT_NE(unknown.find("bitrate:     unknown\n"), std::string::npos) << unknown;
}

TEST(MediaInfo, CountsAPipedAdtsStream) {
    StdinPipe pipe(read_file(data_path("tones8s.aac")));
    std::string text, error;
    ASSERT_TRUE(describe_media("-", &text, &error)) << error;
    EXPECT_NE(text.find("frames:      9\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace vellaac::test
