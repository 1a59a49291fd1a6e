// Hostile inputs against the program as a user runs it: each row makes its
// input in a scratch directory (nothing is stored: the large and deep ones
// would not belong in the tree), runs the built vellaac on it and checks the
// outcome: exit status, messages, the output's length and what else the row
// asks.  A row may set environment variables for the program or hold a
// fixture (a registry, say) while it runs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "containers/adts_framer.h"
#include "containers/mp4_reader.h"
#include "tests/caf_builder.h"
#include "tests/container_builders.h"
#include "tests/flv_builder.h"
#include "tests/mp4_builder.h"
#include "tests/program_run.h"
#include "tests/scratch_dir.h"
#include "tests/stream_fixture.h"
#include "tests/ts_builder.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VELLAAC_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VELLAAC_SANITIZED 1
#endif
#endif

namespace vellaac::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

const fs::path kSample = fs::path(VELLAAC_TEST_DATA) / "sample.aac";
// sample.aac: 23 access units of stereo at 22050 Hz.
constexpr int64_t kSampleUnits = 23;
constexpr int64_t kSampleRate = 22050;
constexpr int64_t kUnitBytes = 1024 * 2 * 2;

int64_t wav_bytes(int64_t units) {
    return 44 + units * kUnitBytes;
}

using Scratch = ScratchDir;

// ---------------------------------------------------------------------------
// Inputs.

// The whole frames of an ADTS stream, in order.
std::vector<Bytes> adts_frames(const Bytes& stream) {
    MemorySource source(stream.data(), stream.size());
    AdtsFramer framer(&source);
    AdtsFrame frame;
    std::vector<Bytes> frames;
    while (framer.next(&frame) == AdtsFramer::Result::kFrame) {
        frames.emplace_back(frame.data, frame.data + frame.size);
    }
    return frames;
}

// The frames of sample.aac, each followed by 1 to 49 random bytes, behind
// in_front random bytes.
Bytes sample_with_junk(uint32_t seed, size_t in_front) {
    std::mt19937 rng(seed);
    auto junk = [&](size_t n) {
        Bytes b(n);
        for (uint8_t& x : b) x = static_cast<uint8_t>(rng());
        return b;
    };
    Bytes out = junk(in_front);
    for (const Bytes& f : adts_frames(read_file(kSample.string()))) {
        out.insert(out.end(), f.begin(), f.end());
        const Bytes after = junk(1 + rng() % 49);
        out.insert(out.end(), after.begin(), after.end());
    }
    return out;
}

// sample.aac's access units in an M4A file, without an edit list.
Mp4Layout sample_movie() {
    Mp4Layout movie;
    for (const auto& unit : load_access_units(kSample.string()))
        movie.samples.push_back(unit.bytes);
    movie.decoder_specific_info = make_asc(2, 7, 2);
    movie.media_timescale = kSampleRate;
    return movie;
}

// An ADTS frame of sample.aac's stream around payload.
Bytes adts_frame_of(const Bytes& payload) {
    Bytes h = read_file(kSample.string());
    h.resize(7);
    const uint32_t length = static_cast<uint32_t>(7 + payload.size());
    h[3] = static_cast<uint8_t>((h[3] & 0xFC) | (length >> 11));
    h[4] = static_cast<uint8_t>(length >> 3);
    h[5] = static_cast<uint8_t>((h[5] & 0x1F) | ((length & 7) << 5));
    h.insert(h.end(), payload.begin(), payload.end());
    return h;
}

// A 7-byte ADTS header of sample.aac's stream with nothing after it.
Bytes header_only_frame() {
    return adts_frame_of({});
}

// An M4A file of 805 MB, almost all of it holes: four sample tables of 2^24
// entries each (the most a track may have) whose contents are zeros, so that
// every sample is empty.  Read whole, its index would take 805 MB of memory.
void write_sparse_tables_mp4(const std::string& path) {
    constexpr uint64_t kEntries = Mp4Reader::kMaxSamples;
    constexpr uint64_t kTable = 16 + 12 * kEntries;  // each table's payload
    const Mp4Layout layout = sample_movie();
    // The stream's sample description, from a small file of its own.
    const Bytes small = build_mp4(layout);
    size_t stsd = 0;
    for (size_t i = 4; i + 4 <= small.size() && stsd == 0; ++i) {
        if (std::memcmp(small.data() + i, "stsd", 4) == 0) stsd = i - 4;
    }
    const uint32_t stsd_size = (uint32_t{small[stsd]} << 24) | (uint32_t{small[stsd + 1]} << 16) |
                               (uint32_t{small[stsd + 2]} << 8) | small[stsd + 3];

    BoxWriter w;
    const size_t ftyp = w.begin("ftyp");
    w.text("M4A "), w.u32(0), w.text("isom");
    w.end(ftyp);
    std::vector<size_t> open = {w.begin("moov")};
    size_t b = w.begin_full("mvhd");
    w.zeros(8), w.u32(1000), w.u32(0), w.zeros(80);
    w.end(b);
    open.push_back(w.begin("trak"));
    b = w.begin_full("tkhd");
    w.zeros(8), w.u32(1), w.zeros(68);
    w.end(b);
    open.push_back(w.begin("mdia"));
    b = w.begin_full("mdhd");
    w.zeros(8), w.u32(static_cast<uint32_t>(kSampleRate)), w.zeros(8);
    w.end(b);
    b = w.begin_full("hdlr");
    w.u32(0), w.text("soun"), w.zeros(13);
    w.end(b);
    open.push_back(w.begin("minf"));
    open.push_back(w.begin("stbl"));
    w.raw(Bytes(small.begin() + stsd, small.begin() + stsd + stsd_size));
    // Each table: its header and first entries, then a hole to its end.
    struct Table {
        const char* type;
        std::vector<uint32_t> head;  // after version and flags
    };
    const Table tables[] = {{"stts", {1, static_cast<uint32_t>(kEntries), 1024}},
                            {"stsc", {1, 1, 1, 1}},
                            {"stsz", {0, static_cast<uint32_t>(kEntries)}},
                            {"stco", {static_cast<uint32_t>(kEntries)}}};
    std::vector<std::pair<size_t, uint64_t>> holes;  // (offset in w, length)
    for (const Table& t : tables) {
        const size_t at = w.begin_full(t.type);
        for (uint32_t v : t.head) w.u32(v);
        const uint64_t written = w.bytes.size() - at - 8;
        put32_at(w.bytes, at, static_cast<uint32_t>(8 + kTable));
        holes.emplace_back(w.bytes.size(), kTable - written);
    }
    uint64_t hole_bytes = 0;
    for (const auto& h : holes) hole_bytes += h.second;
    for (size_t at : open) {
        w.end(at);
        put32_at(w.bytes, at, static_cast<uint32_t>(w.bytes.size() - at + hole_bytes));
    }
    const size_t mdat = w.begin("mdat");
    w.end(mdat);

    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    uint64_t file_at = 0;
    size_t from = 0;
    holes.emplace_back(w.bytes.size(), 0);
    for (const auto& [until, hole] : holes) {
        ASSERT_EQ(pwrite(fd, w.bytes.data() + from, until - from, static_cast<off_t>(file_at)),
                  static_cast<ssize_t>(until - from));
        file_at += until - from + hole;
        from = until;
    }
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(file_at)), 0);
    close(fd);
}

// ---------------------------------------------------------------------------
// The table.

struct Invocation {
    std::vector<std::string> args = {};  // after the program's name
    Environment env = {};
    std::shared_ptr<void> hold = {};  // kept alive while the program runs
};

struct Attack {
    const char* name;
    std::function<Invocation(const Scratch&)> make;
    int exit_code;
    std::vector<std::string> err_has;  // on standard error
    int64_t output_bytes = -1;         // of out.wav in the scratch directory; -1: none
    // More to check after the run.
    std::function<void(const Scratch&, const Outcome&)> check = nullptr;
    long max_rss_mb = 0;  // peak memory of the program, unchecked when 0 or sanitized
};

void PrintTo(const Attack& a, std::ostream* os) {
    *os << a.name;
}

// decode INPUT -o out.wav, the input made by make_input.
std::function<Invocation(const Scratch&)> decode(std::function<Bytes()> make_input,
                                                 const std::string& name = "in") {
    return [make_input, name](const Scratch& s) {
        return Invocation{{"decode", "-q", s.write(name, make_input()), "-o", s / "out.wav"}};
    };
}

// The output is the very PCM of decoding sample.aac itself.
void decodes_like_the_sample(const Scratch& s, const Outcome&) {
    const Outcome clean = run_program({"decode", "-q", kSample.string(), "-o", s / "clean.wav"}, s);
    ASSERT_EQ(clean.exit_code, 0) << clean.err;
    EXPECT_TRUE(read_file(s / "out.wav") == read_file(s / "clean.wav"))
        << "the PCM differs from the clean stream's";
}

// From the eighth access unit on, the output is the clean stream's PCM.
void later_frames_decode_like_the_sample(const Scratch& s, const Outcome&) {
    const Outcome clean = run_program({"decode", "-q", kSample.string(), "-o", s / "clean.wav"}, s);
    ASSERT_EQ(clean.exit_code, 0) << clean.err;
    const Bytes out = read_file(s / "out.wav"), want = read_file(s / "clean.wav");
    ASSERT_EQ(out.size(), want.size());
    const size_t from = static_cast<size_t>(wav_bytes(8));
    EXPECT_TRUE(std::equal(out.begin() + from, out.end(), want.begin() + from))
        << "the frames after the unit differ from the clean stream's";
}

Bytes mp4_with(std::function<void(Mp4Layout&)> adjust) {
    Mp4Layout movie = sample_movie();
    adjust(movie);
    return build_mp4(movie);
}

// decode z.aac LINK -d out -j 1, where LINK names out/z.wav (holding an ADTS
// stream) through a symbolic or a hard link: z.aac's output would be LINK.
std::function<Invocation(const Scratch&)> batch_onto_another_input(bool symbolic) {
    return [symbolic](const Scratch& s) {
        fs::create_directory(s / "out");
        const std::string target = s.write("out/z.wav", read_file(kSample.string()));
        const std::string link = s / "link.aac";
        if (symbolic) {
            fs::create_symlink(target, link);
        } else {
            fs::create_hard_link(target, link);
        }
        return Invocation{{"decode", "-q", "-j", "1", s.write("z.aac", read_file(kSample.string())),
                           link, "-d", s / "out"}};
    };
}

void other_input_left_alone(const Scratch& s, const Outcome& run) {
    EXPECT_NE(run.err.find("link.aac; choose another output"), std::string::npos) << run.err;
    EXPECT_TRUE(read_file(s / "out/z.wav") == read_file(kSample.string())) << "input overwritten";
    EXPECT_EQ(fs::file_size(s / "out/link.wav"), static_cast<uintmax_t>(wav_bytes(kSampleUnits)));
}

std::vector<Attack> attacks() {
    std::vector<Attack> list = {
        // Nesting that once overflowed the stack is refused; as deep as the
        // limit still decodes.
        {"wave_boxes_nested_131000_deep",
         decode([] { return mp4_with([](Mp4Layout& m) { m.wave_depth = 131000; }); }, "in.m4a"),
         1,
         {"'wave' boxes nested more than 16 deep"}},
        {"wave_boxes_nested_to_the_limit",
         decode([] { return mp4_with([](Mp4Layout& m) { m.wave_depth = 16; }); }, "in.m4a"),
         0,
         {},
         wav_bytes(kSampleUnits)},

        // Every good frame survives the junk around it.
        {"adts_junk_after_every_frame",
         decode([] { return sample_with_junk(1, 0); }),
         0,
         {"warning: skipped"},
         wav_bytes(kSampleUnits),
         decodes_like_the_sample},
        {"adts_junk_after_every_frame_seed_2",
         decode([] { return sample_with_junk(2, 0); }),
         0,
         {"warning: skipped"},
         wav_bytes(kSampleUnits),
         decodes_like_the_sample},
        {"adts_junk_in_front_and_after_every_frame",
         decode([] { return sample_with_junk(3, 300); }),
         0,
         {"warning: skipped"},
         wav_bytes(kSampleUnits),
         decodes_like_the_sample},
        {"adts_all_0xff", decode([] { return Bytes(1 << 20, 0xFF); }), 1, {"no ADTS frame found"}},

        // Nothing to decode is no decode: no output of silence.
        {"adts_header_only_frames",
         decode([] {
             Bytes stream;
             const Bytes h = header_only_frame();
             for (int i = 0; i < 1000; ++i) stream.insert(stream.end(), h.begin(), h.end());
             return stream;
         }),
         1,
         {"no audio to decode: all 1000 access units are empty"}},
        {"mp4_empty_samples",
         decode(
             [] {
                 return mp4_with([](Mp4Layout& m) {
                     m.samples.assign(20000, {});
                     m.stz2 = true, m.stz2_bits = 4;
                 });
             },
             "in.m4a"),
         1,
         {"no audio to decode: all 20000 access units are empty"}},
        {"mp4_some_empty_samples",
         decode(
             [] {
                 return mp4_with([](Mp4Layout& m) {
                     for (size_t i = 0; i < m.samples.size(); i += 3) m.samples[i].clear();
                 });
             },
             "in.m4a"),
         0,
         {"warning: skipped 8 empty access units"},
         wav_bytes(kSampleUnits - 8)},
        {"mp4_805_mb_of_sparse_tables",
         [](const Scratch& s) {
             write_sparse_tables_mp4(s / "in.m4a");
             return Invocation{{"decode", "-q", s / "in.m4a", "-o", s / "out.wav"}};
         },
         1,
         {"no audio to decode: all 16777216 access units are empty"},
         -1,
         nullptr,
         // The sizes and chunk offsets are 64 MiB each as stored.
         200},

        // No output may land on an input, its own or another's.
        {"batch_output_is_another_input_by_symbolic_link",
         batch_onto_another_input(true),
         1,
         {"out/z.wav: is the input file "},
         -1,
         other_input_left_alone},
        {"batch_output_is_another_input_by_hard_link",
         batch_onto_another_input(false),
         1,
         {"out/z.wav: is the input file "},
         -1,
         other_input_left_alone},

        // A bare access unit that happens to begin with the ADTS syncword is
        // one unit, not a switch to ADTS for the rest of the stream.
        {"mp4_sample_beginning_with_the_syncword",
         decode(
             [] {
                 return mp4_with(
                     [](Mp4Layout& m) { m.samples[5][0] = 0xFF, m.samples[5][1] |= 0xF0; });
             },
             "in.m4a"),
         0,
         {},
         wav_bytes(kSampleUnits),
         later_frames_decode_like_the_sample},

        // Timing that leaves nothing to play is refused, not written as an
        // empty WAV file.
        {"edit_starting_beyond_the_media",
         decode([] { return mp4_with([](Mp4Layout& m) {
                         m.edits = {{1000000, 0}};
                     }); }, "in.m4a"),
         1,
         {"in.m4a: the edit list ('elst') starts at media time 1000000, beyond the media's end"}},

        // Sizes that claim more than the file: no allocation follows them.
        {"matroska_block_claiming_2_to_the_56_bytes",
         decode(
             [] {
                 MatroskaLayout m;
                 m.codec_private = make_asc(2, 7, 2);
                 Bytes file = build_matroska({}, m);
                 // A cluster whose one SimpleBlock says it is 2^56 - 2 bytes.
                 const Bytes cluster = {0x1F, 0x43, 0xB6, 0x75, 0x8A, 0xA3, 0x01, 0xFF,
                                        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0x81};
                 file.insert(file.end(), cluster.begin(), cluster.end());
                 return file;
             },
             "in.mka"),
         1,
         {"in.mka: "},
         -1,
         nullptr,
         64},
        {"fragment_run_of_4_billion_empty_samples",
         decode(
             [] {
                 Mp4Layout m = sample_movie();
                 m.samples_in_moov = 20;
                 Bytes file = build_mp4(m);
                 // The last fragment's run: 0xFFFFFFFF samples, no per-sample
                 // fields (so no bytes in the file for them).
                 const std::string trun = "trun";
                 auto at = std::search(file.rbegin(), file.rend(), trun.rbegin(), trun.rend());
                 const size_t flags = static_cast<size_t>(file.rend() - at);
                 put32_at(file, flags, 0x000001);
                 put32_at(file, flags + 4, 0xFFFFFFFFu);
                 return file;
             },
             "in.mp4"),
         1,
         {"in.mp4: the track has too many samples"},
         -1,
         nullptr,
         64},
        {"loas_without_a_configuration",
         decode([] {
             Bytes b;
             // Each element only says "the same configuration", which none
             // gave.
             for (int i = 0; i < 100000; ++i) b.insert(b.end(), {0x56, 0xE0, 0x01, 0x80});
             return b;
         }),
         1,
         {"LOAS stream without a complete access unit"},
         -1,
         nullptr,
         64},
    };
    for (uint32_t timescale : {0u, 1u, 0xFFFFFFFFu}) {
        const std::string message = "in.m4a: bad media timescale " + std::to_string(timescale) +
                                    " in 'mdhd' for a 22050 Hz track";
        list.push_back({timescale == 0   ? "mdhd_timescale_0"
                        : timescale == 1 ? "mdhd_timescale_1"
                                         : "mdhd_timescale_4294967295",
                        decode(
                            [timescale] {
                                return mp4_with([timescale](Mp4Layout& m) {
                                    m.media_timescale = timescale;
                                    m.edits = {{1024, 0}};
                                });
                            },
                            "in.m4a"),
                        1,
                        {message}});
    }
    return list;
}

// ---------------------------------------------------------------------------
// Damaged and odd containers: what is damaged is lost, the rest decodes, and
// the loss is said.  Outputs are compared unit by unit (1024 samples a
// channel) with the clean stream's decode.

// sample.aac's access units.
std::vector<Bytes> sample_units() {
    std::vector<Bytes> units;
    for (const auto& unit : load_access_units(kSample.string())) units.push_back(unit.bytes);
    return units;
}

// Output units [at, at + count) are the clean decode's [from, from + count).
struct Span {
    int64_t at, from, count;
};

std::function<void(const Scratch&, const Outcome&)> units_like_the_sample(std::vector<Span> spans) {
    return [spans](const Scratch& s, const Outcome&) {
        const Outcome clean =
            run_program({"decode", "-q", kSample.string(), "-o", s / "clean.wav"}, s);
        ASSERT_EQ(clean.exit_code, 0) << clean.err;
        const Bytes out = read_file(s / "out.wav"), want = read_file(s / "clean.wav");
        for (const Span& span : spans) {
            const size_t at = static_cast<size_t>(wav_bytes(span.at));
            const size_t from = static_cast<size_t>(wav_bytes(span.from));
            const size_t n = static_cast<size_t>(span.count * kUnitBytes);
            ASSERT_LE(at + n, out.size());
            ASSERT_LE(from + n, want.size());
            EXPECT_TRUE(std::equal(out.begin() + at, out.begin() + at + n, want.begin() + from))
                << "output units from " << span.at << " differ from the clean units from "
                << span.from;
        }
    };
}

// sample.aac's units in one Matroska cluster, with the stream's
// AudioSpecificConfig.
MatroskaLayout sample_matroska() {
    MatroskaLayout m;
    m.codec_private = make_asc(2, 7, 2);
    m.rate = kSampleRate;
    m.units_per_cluster = kSampleUnits;
    return m;
}

Bytes matroska_with(std::function<void(MatroskaLayout&)> adjust) {
    MatroskaLayout m = sample_matroska();
    adjust(m);
    return build_matroska(sample_units(), m);
}

// Where SimpleBlock `index` of a cluster that build_matroska wrote begins:
// its body starts with track 1, the relative timecode `index` and flags.
size_t simple_block_at(const Bytes& file, int index) {
    const Bytes body = {0x81, 0x00, static_cast<uint8_t>(index)};
    const auto at = std::search(file.begin(), file.end(), body.begin(), body.end());
    const size_t p = static_cast<size_t>(at - file.begin());
    return file[p - 2] == 0xA3 ? p - 2 : p - 3;
}

// The length of the EBML variable-length integer that begins with `first`.
size_t vint_length(uint8_t first) {
    size_t n = 1;
    while (n < 8 && (first & (0x80 >> (n - 1))) == 0) ++n;
    return n;
}

// Where an EBML id first occurs.
size_t element_at(const Bytes& file, const Bytes& id) {
    return static_cast<size_t>(std::search(file.begin(), file.end(), id.begin(), id.end()) -
                               file.begin());
}

Bytes cut(Bytes file, size_t size) {
    file.resize(size);
    return file;
}

// An ADIF file of sample.aac's units, `copies` times over, with block 10's
// first element made an LFE element, which no block of the stream holds and
// the reader cannot measure.
Bytes adif_damaged_at_block_10(int copies) {
    std::vector<Bytes> units;
    for (int i = 0; i < copies; ++i) {
        for (const Bytes& u : sample_units()) units.push_back(u);
    }
    units[10][0] = static_cast<uint8_t>(0x60 | (units[10][0] & 0x1F));
    return build_adif(units, 7, true);
}

// sample.aac's units as movie fragments of 5, the first `fragments` of them.
Bytes fragmented_sample() {
    Mp4Layout m = sample_movie();
    m.brand = "iso6";
    m.samples_in_moov = 0;
    m.fragment_size = 5;
    return build_mp4(m);
}

// sample.aac's frames in MPEG-TS, three to a PES packet of known length.
Bytes sample_ts() {
    return build_ts(ts_of(adts_frames(read_file(kSample.string())), 3));
}

// Where the TS packet that begins PES packet `nth` (from 0) of PID 0x101
// begins.
size_t pes_start_at(const Bytes& ts, int nth) {
    for (size_t at = 0; at + 188 <= ts.size(); at += 188) {
        const bool start = (ts[at + 1] & 0x40) != 0;
        if (start && (((ts[at + 1] & 0x1F) << 8) | ts[at + 2]) == 0x101 && nth-- == 0) return at;
    }
    return ts.size();
}

FlvLayout sample_flv() {
    FlvLayout f;
    f.config = make_asc(2, 7, 2);
    return f;
}

// Where the nth tag (from 0) of the type begins in an FLV file.
size_t flv_tag_at(const Bytes& flv, int type, int nth) {
    // After the header and the first PreviousTagSize: tag, PreviousTagSize.
    for (size_t at = 13; at + 11 <= flv.size();
         at += 11 + ((size_t{flv[at + 1]} << 16) | (size_t{flv[at + 2]} << 8) | flv[at + 3]) + 4) {
        if (flv[at] == type && nth-- == 0) return at;
    }
    return flv.size();
}

CafLayout sample_caf() {
    CafLayout c;
    c.config = make_asc(2, 7, 2);
    c.rate = kSampleRate;
    return c;
}

// Where the box type's nth occurrence (from 0) begins.
size_t box_at(const Bytes& file, const std::string& type, int nth = 0) {
    auto at = file.begin();
    for (int i = 0; i <= nth; ++i) {
        at = std::search(i == 0 ? file.begin() : at + 1, file.end(), type.begin(), type.end());
    }
    return static_cast<size_t>(at - file.begin()) - 4;
}

std::vector<Attack> damaged_containers() {
    const Bytes matroska = matroska_with([](MatroskaLayout&) {});
    const size_t block_10 = simple_block_at(matroska, 10);
    const size_t block_22 = simple_block_at(matroska, 22);
    const size_t cluster = element_at(matroska, {0x1F, 0x43, 0xB6, 0x75});
    const Bytes fragmented = fragmented_sample();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    return {
        // The rate of a track without an AudioSpecificConfig must be a rate;
        // with one it is not used.
        {"matroska_sampling_frequency_nan",
         decode(
             [nan] {
                 return matroska_with([nan](MatroskaLayout& m) {
                     m.codec = "A_AAC/MPEG4/LC";
                     m.codec_private.clear();
                     m.rate = nan;
                 });
             },
             "in.mka"),
         1,
         {"in.mka: Matroska AAC track (A_AAC/MPEG4/LC) without an AudioSpecificConfig or a "
          "usable SamplingFrequency"}},
        {"matroska_sampling_frequency_nan_beside_a_codec_private",
         decode([nan] { return matroska_with([nan](MatroskaLayout& m) { m.rate = nan; }); },
                "in.mka"),
         0,
         {},
         wav_bytes(kSampleUnits),
         decodes_like_the_sample},
        {"matroska_3_byte_sampling_frequency",
         decode([] { return matroska_with([](MatroskaLayout& m) { m.rate_bytes = 3; }); },
                "in.mka"),
         0,
         {},
         wav_bytes(kSampleUnits),
         decodes_like_the_sample},
        {"matroska_codec_private_over_1_kib",
         decode(
             [] {
                 return matroska_with([](MatroskaLayout& m) { m.codec_private.resize(2000, 0); });
             },
             "in.mka"),
         0,
         {},
         wav_bytes(kSampleUnits),
         decodes_like_the_sample},
        // Every frame lost its first two bytes, a data stream element's
        // header; without them each would begin with an LFE element.
        {"matroska_header_stripping",
         decode(
             [] {
                 MatroskaLayout m = sample_matroska();
                 m.compression = 3;
                 m.compression_settings = {0x81, 0x02};
                 std::vector<Bytes> units = sample_units();
                 for (Bytes& u : units) u.insert(u.begin(), {'h', 's'});
                 return build_matroska(units, m);
             },
             "in.mka"),
         0,
         {},
         wav_bytes(kSampleUnits),
         decodes_like_the_sample},
        // A TrackEntry whose TrackType overruns it: only the list of the
        // tracks after the one chosen is lost.
        {"matroska_damaged_track_entry_after_the_aac_track",
         decode(
             [] {
                 return matroska_with([](MatroskaLayout& m) {
                     m.after_tracks = {0xAE, 0x85, 0xD7, 0x81, 0x02, 0x83, 0x90};
                 });
             },
             "in.mka"),
         0,
         {},
         wav_bytes(kSampleUnits),
         decodes_like_the_sample},
        {"matroska_zlib",
         decode([] { return matroska_with([](MatroskaLayout& m) { m.compression = 0; }); },
                "in.mka"),
         1,
         {"in.mka: a Matroska track compressed with zlib is not supported: only header "
          "stripping is"}},
        // The id and size of block 10 zeroed: the search finds block 11.
        {"matroska_two_bad_bytes_in_a_cluster",
         decode(
             [matroska, block_10] {
                 Bytes file = matroska;
                 file[block_10] = file[block_10 + 1] = 0;
                 return file;
             },
             "in.mka"),
         0,
         {"in.mka: warning: skipped ", " bytes of damaged elements"},
         wav_bytes(kSampleUnits - 1),
         units_like_the_sample({{0, 0, 10}, {11, 12, kSampleUnits - 12}})},
        {"matroska_cut_inside_a_block_header",
         decode([matroska, block_22] { return cut(matroska, block_22 + 2); }, "in.mka"),
         0,
         {"in.mka: warning: the file is cut short after 22 access units"},
         wav_bytes(22),
         units_like_the_sample({{0, 0, 22}})},
        {"matroska_cut_before_its_first_block",
         decode([matroska, cluster] { return cut(matroska, cluster + 6); }, "in.mka"),
         1,
         {"in.mka: the file is cut short before its first complete access unit"}},
        {"matroska_live_cut_inside_a_block",
         decode(
             [] {
                 Bytes file = matroska_with([](MatroskaLayout& m) {
                     m.unknown_sizes = true;
                     m.units_per_cluster = 8;
                 });
                 return cut(file, simple_block_at(file, 3) + 40);
             },
             "in.mka"),
         0,
         {"in.mka: warning: the file is cut short after 3 access units"},
         wav_bytes(3),
         units_like_the_sample({{0, 0, 3}})},
        // Each group ends where the next begins, not with the cluster.
        {"matroska_block_groups_of_unknown_size",
         decode(
             [] {
                 return matroska_with([](MatroskaLayout& m) {
                     m.lacing = 4;
                     m.unknown_size_groups = true;
                     m.units_per_cluster = 8;
                 });
             },
             "in.mka"),
         0,
         {},
         wav_bytes(kSampleUnits),
         decodes_like_the_sample},
        // Block 2 (units 6 to 8) says it holds 256 laces, whose sizes overrun
        // it: that block is passed over by its size.
        {"matroska_impossible_lacing",
         decode(
             [] {
                 MatroskaLayout m = sample_matroska();
                 m.lacing = 1;
                 Bytes file = build_matroska(sample_units(), m);
                 const size_t at = simple_block_at(file, 6);
                 // The lace count, after the track, timecode and flags.
                 file[at + 1 + vint_length(file[at + 1]) + 4] = 255;
                 return file;
             },
             "in.mka"),
         0,
         {"in.mka: warning: skipped "},
         wav_bytes(kSampleUnits - 3),
         units_like_the_sample({{0, 0, 6}, {7, 10, kSampleUnits - 10}})},

        // ADIF: the blocks before one that cannot be parsed, and what the
        // rest of the file held, whatever the file's size.
        {"adif_damaged_block_10_in_9_kb",
         decode([] { return adif_damaged_at_block_10(1); }),
         0,
         {"warning: a raw data block after the first 10 cannot be parsed: the last ",
          " bytes of the file (about "},
         wav_bytes(10),
         units_like_the_sample({{0, 0, 10}})},
        {"adif_damaged_block_10_in_175_kb",
         decode([] { return adif_damaged_at_block_10(20); }),
         0,
         {"warning: a raw data block after the first 10 cannot be parsed: the last ",
          " bytes of the file (about "},
         wav_bytes(10),
         units_like_the_sample({{0, 0, 10}})},
        {"adif_header_alone",
         decode([] { return build_adif({}, 7, true); }),
         1,
         {"the file is cut short before its first complete access unit"}},
        {"adif_cut_inside_its_first_block",
         decode([] { return cut(build_adif(sample_units(), 7, true), 40); }),
         1,
         {"the file is cut short before its first complete access unit"}},
        {"adif_cut_inside_block_15",
         decode([] {
             const Bytes file = build_adif(sample_units(), 7, true);
             size_t size = file.size();
             const std::vector<Bytes> units = sample_units();
             for (size_t i = 15; i < units.size(); ++i) size -= units[i].size();
             return cut(file, size + 20);
         }),
         0,
         {"warning: the file is cut short after 15 access units"},
         wav_bytes(15),
         units_like_the_sample({{0, 0, 15}})},

        // MP4: movie fragments cut short, DASH segments.
        {"fragmented_mp4_cut_inside_a_moof",
         decode([fragmented] { return cut(fragmented, box_at(fragmented, "moof", 2) + 30); },
                "in.mp4"),
         0,
         {"in.mp4: warning: the file is cut short after 10 access units"},
         wav_bytes(10),
         units_like_the_sample({{0, 0, 10}})},
        {"fragmented_mp4_cut_in_its_first_moof",
         decode([fragmented] { return cut(fragmented, box_at(fragmented, "moof") + 30); },
                "in.mp4"),
         1,
         {"in.mp4: the file is cut short before its first complete access unit"}},
        {"dash_media_segment_alone",
         decode(
             [fragmented] {
                 return Bytes(fragmented.begin() + static_cast<long>(box_at(fragmented, "moof")),
                              fragmented.end());
             },
             "in.m4s"),
         1,
         {"in.m4s: a movie fragment ('moof') before the 'moov' box: a media segment"}},
        // As ffmpeg reads it: the index is passed over.
        {"segment_index_before_a_fragmented_mp4",
         decode(
             [fragmented] {
                 BoxWriter w;
                 const size_t sidx = w.begin_full("sidx");
                 w.u32(1), w.u32(kSampleRate), w.u32(0), w.u32(0), w.u32(0);
                 w.end(sidx);
                 w.raw(fragmented);
                 return w.bytes;
             },
             "in.mp4"),
         0,
         {},
         wav_bytes(kSampleUnits),
         decodes_like_the_sample},
        // MPEG-TS, FLV, CAF: a file that ends inside what it began.
        {"mpeg_ts_cut_inside_a_packet_of_pes_packet_5",
         decode([] { return cut(sample_ts(), pes_start_at(sample_ts(), 5) + 188 + 100); }, "in.ts"),
         0,
         {"in.ts: warning: the file is cut short after 15 access units"},
         wav_bytes(15),
         units_like_the_sample({{0, 0, 15}})},
        {"mpeg_ts_cut_between_the_packets_of_pes_packet_5",
         decode([] { return cut(sample_ts(), pes_start_at(sample_ts(), 5) + 2 * 188); }, "in.ts"),
         0,
         {"in.ts: warning: the file is cut short after 15 access units"},
         wav_bytes(15),
         units_like_the_sample({{0, 0, 15}})},
        {"mpeg_ts_cut_in_its_first_audio_packet",
         decode([] { return cut(sample_ts(), pes_start_at(sample_ts(), 0) + 100); }, "in.ts"),
         1,
         {"in.ts: the file is cut short before its first complete access unit"}},
        // Video follows every other unit: the one after unit 9 is cut.
        {"flv_cut_inside_a_video_tag",
         decode(
             [] {
                 const Bytes file = build_flv(sample_units(), sample_flv());
                 return cut(file, flv_tag_at(file, 9, 4) + 13);
             },
             "in.flv"),
         0,
         {"in.flv: warning: the file is cut short after 10 access units"},
         wav_bytes(10),
         units_like_the_sample({{0, 0, 10}})},
        {"flv_cut_in_its_sequence_header",
         decode(
             [] {
                 const Bytes file = build_flv(sample_units(), sample_flv());
                 return cut(file, flv_tag_at(file, 8, 0) + 12);
             },
             "in.flv"),
         1,
         {"in.flv: the file is cut short before its first complete access unit"}},
        // The data chunk says it holds more than the file does after its
        // last packet.
        {"caf_data_chunk_past_the_end_of_the_file",
         decode(
             [] {
                 Bytes file = build_caf(sample_units(), sample_caf());
                 // Its size, after its type.
                 uint8_t* size = file.data() + box_at(file, "data") + 8;
                 uint64_t n = 0;
                 for (int i = 0; i < 8; ++i) n = n << 8 | size[i];
                 n += 100;
                 for (int i = 7; i >= 0; --i, n >>= 8) size[i] = static_cast<uint8_t>(n);
                 return file;
             },
             "in.caf"),
         0,
         {"in.caf: warning: the file is cut short after 23 access units"},
         wav_bytes(kSampleUnits),
         decodes_like_the_sample},
        {"caf_cut_before_its_data_chunk",
         decode(
             [] {
                 const Bytes file = build_caf(sample_units(), sample_caf());
                 return cut(file, box_at(file, "data") + 4 + 6);  // inside its header
             },
             "in.caf"),
         1,
         {"in.caf: CAF file cut short before its 'data' chunk"}},
        {"explicit_rate_of_1_hz",
         decode(
             [] {
                 return mp4_with(
                     [](Mp4Layout& m) { m.decoder_specific_info = make_asc(2, 15, 2, 1); });
             },
             "in.m4a"),
         1,
         {"in.m4a: a sampling rate of 1 Hz is not supported: only 8000 to 96000 Hz are"}},
    };
}

// ---------------------------------------------------------------------------
// Output in proportion to what decodes: units that cannot be a frame give
// nothing, and runs of undecodable frames longer than a second (22 units at
// 22050 Hz) give no stand-ins beyond the first second.

// A unit that begins with a coupling channel element: a frame, not decoded.
const Bytes kUndecodable = {0x40, 0x12, 0x34, 0x56, 0xE0};

// sample.aac's units with `count` copies of `unit` after each of them.
std::vector<Bytes> sample_units_each_followed_by(const Bytes& unit, size_t count) {
    std::vector<Bytes> units;
    for (const Bytes& u : sample_units()) {
        units.push_back(u);
        units.insert(units.end(), count, unit);
    }
    return units;
}

// sample.aac in an M4A file with `count` undecodable samples after unit 10.
Bytes mp4_with_undecodable_run(size_t count) {
    return mp4_with(
        [count](Mp4Layout& m) { m.samples.insert(m.samples.begin() + 11, count, kUndecodable); });
}

// The stand-ins repeat unit 10's samples.
// The frames around a run of concealed ones: those before it as they were,
// those after it from the second on (the first overlaps the last concealed
// frame and fades back in).
std::vector<Span> spans_around_a_run(int64_t stand_ins) {
    return {{0, 0, 11}, {12 + stand_ins, 12, kSampleUnits - 12}};
}

std::vector<Attack> output_bombs() {
    return {
        {"mp4_one_frame_then_20000_undecodable_samples",
         decode(
             [] {
                 return mp4_with([](Mp4Layout& m) {
                     m.samples.resize(1);
                     m.samples.insert(m.samples.end(), 20000, kUndecodable);
                 });
             },
             "in.m4a"),
         0,
         {"in.m4a: warning: 20000 frames concealed",
          "in.m4a: warning: 19978 of them are left out of the output"},
         wav_bytes(23),
         units_like_the_sample({{0, 0, 1}})},
        {"a_second_of_undecodable_frames_keeps_its_place",
         decode([] { return mp4_with_undecodable_run(22); }, "in.m4a"),
         0,
         {"in.m4a: warning: 22 frames concealed"},
         wav_bytes(kSampleUnits + 22),
         units_like_the_sample(spans_around_a_run(22))},
        {"more_than_a_second_of_undecodable_frames_is_left_out",
         decode([] { return mp4_with_undecodable_run(30); }, "in.m4a"),
         0,
         {"in.m4a: warning: 30 frames concealed",
          "in.m4a: warning: 8 of them are left out of the output"},
         wav_bytes(kSampleUnits + 22),
         units_like_the_sample(spans_around_a_run(22))},
        {"matroska_1_byte_laces",
         decode(
             [] {
                 MatroskaLayout m = sample_matroska();
                 m.lacing = 1;
                 m.lace_count = 255;
                 return build_matroska(sample_units_each_followed_by({0x01}, 300), m);
             },
             "in.mka"),
         0,
         {"in.mka: warning: skipped 6900 access units that cannot be a frame"},
         wav_bytes(kSampleUnits),
         decodes_like_the_sample},
        {"adif_end_only_blocks",
         decode([] { return build_adif(sample_units_each_followed_by({0xE0}, 1000), 7, true); }),
         0,
         {"warning: skipped 23000 access units that cannot be a frame"},
         wav_bytes(kSampleUnits),
         decodes_like_the_sample},
        {"flv_1_byte_units",
         decode(
             [] {
                 FlvLayout f = sample_flv();
                 f.video = false;
                 return build_flv(sample_units_each_followed_by({0x01}, 300), f);
             },
             "in.flv"),
         0,
         {"in.flv: warning: skipped 6900 access units that cannot be a frame"},
         wav_bytes(kSampleUnits),
         decodes_like_the_sample},
        {"caf_1_byte_packets",
         decode([] { return build_caf(sample_units_each_followed_by({0x01}, 300), sample_caf()); },
                "in.caf"),
         0,
         {"in.caf: warning: skipped 6900 access units that cannot be a frame"},
         wav_bytes(kSampleUnits),
         decodes_like_the_sample},
        // What the readers make of these is theirs to say; the output holds
        // the stream's frames and nothing for the others.
        {"mpeg_ts_1_byte_frames",
         decode(
             [] {
                 std::vector<Bytes> frames;
                 for (const Bytes& u : sample_units()) {
                     frames.push_back(adts_frame_of(u));
                     frames.insert(frames.end(), 300, adts_frame_of({0x21}));
                 }
                 return build_ts(ts_of(frames, 20));
             },
             "in.ts"),
         0,
         {},
         wav_bytes(kSampleUnits),
         decodes_like_the_sample},
        {"loas_1_byte_subframes",
         decode([] { return build_loas(sample_units_each_followed_by({0x21}, 300), 7, 2); }),
         0,
         {},
         wav_bytes(kSampleUnits),
         decodes_like_the_sample},
        {"adts_1_byte_frames",
         decode([] {
             Bytes stream;
             const Bytes tiny = adts_frame_of({0x21});
             for (const Bytes& u : sample_units()) {
                 const Bytes f = adts_frame_of(u);
                 stream.insert(stream.end(), f.begin(), f.end());
                 for (int i = 0; i < 300; ++i)
                     stream.insert(stream.end(), tiny.begin(), tiny.end());
             }
             return stream;
         }),
         0,
         {},
         wav_bytes(kSampleUnits),
         decodes_like_the_sample},
    };
}

class HostileInput : public ::testing::TestWithParam<Attack> {};

TEST_P(HostileInput, HasItsExpectedOutcome) {
    const Attack& a = GetParam();
    Scratch scratch;
    const Invocation invocation = a.make(scratch);
    ASSERT_FALSE(HasFatalFailure());
    const Outcome run = run_program(invocation.args, scratch, -1, nullptr, invocation.env);
    EXPECT_EQ(run.exit_code, a.exit_code) << run.err;
    for (const std::string& want : a.err_has) {
        EXPECT_NE(run.err.find(want), std::string::npos) << "stderr: " << run.err;
    }
    // Every message is a line of the program's own.
    for (size_t at = 0; at < run.err.size(); at = run.err.find('\n', at) + 1) {
        EXPECT_EQ(run.err.compare(at, 9, "vellaac: "), 0) << run.err;
        if (run.err.find('\n', at) == std::string::npos) break;
    }
    const std::string output = scratch / "out.wav";
    if (a.output_bytes < 0) {
        EXPECT_FALSE(fs::exists(output)) << "a refused input left " << output;
    } else {
        EXPECT_EQ(fs::exists(output) ? static_cast<int64_t>(fs::file_size(output)) : -1,
                  a.output_bytes);
    }
#if !defined(VELLAAC_SANITIZED)
    if (a.max_rss_mb > 0) {
        EXPECT_LT(run.max_rss_kb / 1024, a.max_rss_mb) << "MiB at the peak";
    }
#endif
    if (a.check) a.check(scratch, run);
}

std::string attack_name(const ::testing::TestParamInfo<Attack>& info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Attacks, HostileInput, ::testing::ValuesIn(attacks()), attack_name);
INSTANTIATE_TEST_SUITE_P(DamagedContainers, HostileInput, ::testing::ValuesIn(damaged_containers()),
                         attack_name);
INSTANTIATE_TEST_SUITE_P(OutputBombs, HostileInput, ::testing::ValuesIn(output_bombs()),
                         attack_name);

}  // namespace
}  // namespace vellaac::test
