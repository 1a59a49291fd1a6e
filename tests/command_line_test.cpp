// The command line of `vellaac` as people use it after ffmpeg, faad and
// sox: where decode's output goes without -o, the names refused, WAV on
// standard output (into sox), the sample formats against libvellaac's own
// decode, -n, -v and --track; info --json as Python reads it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/program_run.h"
#include "tests/scratch_dir.h"
#include "tests/stream_fixture.h"
#include "tests/ts_builder.h"
#include "vellaac/vellaac.h"

namespace vellaac::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

const fs::path kData = VELLAAC_TEST_DATA;
const fs::path kSample = kData / "sample.aac";
// sample.aac: 23 access units of stereo at 22050 Hz.
constexpr size_t kSampleValues = 23 * 1024 * 2;

// libvellaac's decode of an ADTS file, in 16-bit and in float samples.
struct LibraryDecode {
    std::vector<int16_t> pcm;
    std::vector<float> floats;
};

// downmix: a vellaac_downmix.
LibraryDecode library_decode(const fs::path& path, int downmix = VELLAAC_DOWNMIX_NONE) {
    LibraryDecode out;
    const Bytes file = read_file(path.string());
    vellaac_decoder* pcm_decoder = nullptr;
    vellaac_decoder* float_decoder = nullptr;
    std::vector<int16_t> pcm(VELLAAC_MAX_FRAME_SAMPLES);
    std::vector<float> floats(VELLAAC_MAX_FRAME_SAMPLES);
    size_t pos = 0, skip = 0, length = 0;
    while (vellaac_adts_next(file.data() + pos, file.size() - pos, &skip, &length) == VELLAAC_OK) {
        const uint8_t* frame = file.data() + pos + skip;
        pos += skip + length;
        if (pcm_decoder == nullptr &&
            (vellaac_decoder_create_adts(frame, length, &pcm_decoder) != VELLAAC_OK ||
             vellaac_decoder_create_adts(frame, length, &float_decoder) != VELLAAC_OK ||
             vellaac_decoder_set_downmix(pcm_decoder, downmix) != VELLAAC_OK ||
             vellaac_decoder_set_downmix(float_decoder, downmix) != VELLAAC_OK)) {
            break;
        }
        const size_t channels = vellaac_decoder_channels(pcm_decoder);
        const int n = vellaac_decode(pcm_decoder, frame, length, pcm.data(), pcm.size());
        if (n > 0) out.pcm.insert(out.pcm.end(), pcm.begin(), pcm.begin() + n * channels);
        const int f =
            vellaac_decode_float(float_decoder, frame, length, floats.data(), floats.size());
        if (f > 0)
            out.floats.insert(out.floats.end(), floats.begin(), floats.begin() + f * channels);
    }
    vellaac_decoder_destroy(pcm_decoder);
    vellaac_decoder_destroy(float_decoder);
    return out;
}

const LibraryDecode& sample_decode() {
    static const LibraryDecode kDecode = library_decode(kSample);
    return kDecode;
}

Bytes bytes_of(const std::vector<int16_t>& samples) {
    Bytes b;
    for (int16_t s : samples) {
        b.push_back(static_cast<uint8_t>(s));
        b.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8));
    }
    return b;
}

// The floats as signed integers of bits bits, little-endian: scaled to
// their full scale, rounded to nearest (ties to even) and clipped; as they
// are for 0 bits.
Bytes expected_bytes(const std::vector<float>& floats, int bits) {
    Bytes b;
    for (float f : floats) {
        uint32_t v;
        if (bits == 0) {
            std::memcpy(&v, &f, sizeof v);
        } else {
            const double full = std::ldexp(1.0, bits - 1);
            const double scaled = std::clamp(std::nearbyint(f * full), -full, full - 1);
            v = static_cast<uint32_t>(static_cast<int64_t>(scaled));
        }
        for (int byte = 0; byte < (bits == 0 ? 4 : bits / 8); ++byte) {
            b.push_back(static_cast<uint8_t>(v >> (8 * byte)));
        }
    }
    return b;
}

uint32_t le(const Bytes& b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | b[at + i];
    return v;
}

// What a WAV file or stream says: its format tag, bits per sample, sizes
// and the data chunk's bytes (all that follows its header where the size
// says unknown).
struct Wav {
    bool ok = false;
    uint32_t tag = 0;
    uint32_t channels = 0;
    uint32_t bits = 0;
    uint32_t riff_size = 0;
    uint32_t data_size = 0;
    Bytes data;
};

Wav parse_wav(const Bytes& b) {
    Wav wav;
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 ||
        std::memcmp(b.data() + 8, "WAVE", 4) != 0) {
        return wav;
    }
    wav.riff_size = le(b, 4, 4);
    for (size_t at = 12; at + 8 <= b.size();) {
        const uint32_t size = le(b, at + 4, 4);
        if (std::memcmp(b.data() + at, "fmt ", 4) == 0 && size >= 16 && at + 24 <= b.size()) {
            wav.tag = le(b, at + 8, 2);
            wav.channels = le(b, at + 10, 2);
            wav.bits = le(b, at + 22, 2);
        }
        if (std::memcmp(b.data() + at, "data", 4) == 0) {
            wav.data_size = size;
            const size_t end = size == 0xFFFFFFFFu ? b.size() : std::min(b.size(), at + 8 + size);
            wav.data.assign(b.begin() + static_cast<long>(at) + 8,
                            b.begin() + static_cast<long>(end));
            wav.ok = true;
            return wav;
        }
        at += 8 + size + (size & 1);
    }
    return wav;
}

// ---------------------------------------------------------------------------
// Output names, -n, -v, --track.

const Bytes kPrecious = {'k', 'e', 'e', 'p', '\n'};

// What a row expects of a file after the run.
enum class Expect {
    kWav,     // a WAV file of the sample's 16-bit decode
    kRaw,     // raw PCM of it
    kAudio,   // a WAV file holding audio (of another input)
    kAbsent,  // no such file
    kKept,    // the file as it was before the run
};

struct NamingCase {
    const char* name;
    // S/ stands for the scratch folder, which holds song.aac and old.aac
    // (the sample), in/other.aac (the sample too), song.m4a (an MP4 file of
    // one track) and old.wav.
    std::vector<std::string> args;
    int exit_code;
    std::vector<std::string> err_has;  // S/ as above
    std::vector<std::pair<std::string, Expect>> files;
};

void PrintTo(const NamingCase& c, std::ostream* os) {
    *os << c.name;
}

const NamingCase kNamingCases[] = {
    {"beside_the_input", {"decode", "-q", "S/song.aac"}, 0, {}, {{"S/song.wav", Expect::kWav}}},
    {"beside_the_input_raw",
     {"decode", "-q", "--format", "raw", "S/song.aac"},
     0,
     {},
     {{"S/song.raw", Expect::kRaw}, {"S/song.wav", Expect::kAbsent}}},
    {"beside_each_input",
     {"decode", "-q", "S/song.aac", "S/in/other.aac"},
     0,
     {},
     {{"S/song.wav", Expect::kWav}, {"S/in/other.wav", Expect::kWav}}},
    {"two_inputs_of_one_name",
     {"decode", "S/song.aac", "S/song.m4a"},
     2,
     {"two inputs would both write S/song.wav", "--help"},
     {{"S/song.wav", Expect::kAbsent}}},
    {"standard_input_needs_an_output", {"decode", "-"}, 2, {"standard input needs -o OUTPUT"}, {}},
    {"another_format_refused",
     {"decode", "S/song.aac", "-o", "S/t.flac"},
     2,
     {"vellaac: decode: S/t.flac: cannot write FLAC: use .wav, .raw or --format\n", "--help"},
     {{"S/t.flac", Expect::kAbsent}}},
    {"no_extension_refused",
     {"decode", "S/song.aac", "-o", "S/t"},
     2,
     {"S/t: cannot tell the format without an extension: use .wav, .raw or --format"},
     {{"S/t", Expect::kAbsent}}},
    {"format_over_the_name",
     {"decode", "-q", "S/song.aac", "-o", "S/t.flac", "--format", "wav"},
     0,
     {},
     {{"S/t.flac", Expect::kWav}}},
    {"pcm_is_raw",
     {"decode", "-q", "S/song.aac", "-o", "S/t.pcm"},
     0,
     {},
     {{"S/t.pcm", Expect::kRaw}}},
    {"s16_is_raw",
     {"decode", "-q", "S/song.aac", "-o", "S/t.S16"},
     0,
     {},
     {{"S/t.S16", Expect::kRaw}}},
    {"wav_in_any_case",
     {"decode", "-q", "S/song.aac", "-o", "S/t.WAV"},
     0,
     {},
     {{"S/t.WAV", Expect::kWav}}},
    {"no_clobber_keeps_the_file",
     {"decode", "-n", "S/song.aac", "-o", "S/old.wav"},
     0,
     {"vellaac: S/old.wav: already exists; skipped (--no-clobber)\n", "1 file (1 skipped)"},
     {{"S/old.wav", Expect::kKept}}},
    {"no_clobber_writes_the_others",
     {"decode", "-q", "--no-clobber", "S/song.aac", "S/old.aac"},
     0,
     {"S/old.wav: already exists; skipped"},
     {{"S/song.wav", Expect::kWav}, {"S/old.wav", Expect::kKept}}},
    {"clobber_by_default", {"decode", "-q", "S/old.aac"}, 0, {}, {{"S/old.wav", Expect::kWav}}},
    {"verbose",
     {"decode", "-v", "S/song.aac", "--sample-format", "s24"},
     0,
     {"vellaac: S/song.aac -> S/song.wav: ADTS, AAC LC, 22050 Hz, 2 channels, 1.068 s (23552 "
      "samples), WAV s24\n"},
     {{"S/song.wav", Expect::kAudio}}},
    {"verbose_names_the_track",
     {"decode", "-v", "--track", "1", "S/song.m4a"},
     0,
     {"vellaac: S/song.m4a -> S/song.wav: MP4 (M4A), track 1, AAC LC, 8000 Hz, 2 channels, "
      "1.152 s (9216 samples), WAV s16\n"},
     {{"S/song.wav", Expect::kAudio}}},
    {"track_not_there",
     {"decode", "--track", "2", "S/song.m4a"},
     1,
     {"vellaac: S/song.m4a: there is no audio track 2: the file has 1\n"},
     {{"S/song.wav", Expect::kAbsent}}},
    {"quiet_or_verbose",
     {"decode", "-q", "-v", "S/song.aac"},
     2,
     {"--quiet excludes --verbose"},
     {}},
    {"unknown_sample_format",
     {"decode", "--sample-format", "u8", "S/song.aac"},
     2,
     {"--sample-format: u8 not in {s16,s24,s32,f32}"},
     {{"S/song.wav", Expect::kAbsent}}},
};

class OutputNaming : public ::testing::TestWithParam<NamingCase> {};

TEST_P(OutputNaming, WritesWhereAndWhatItSays) {
    const NamingCase& c = GetParam();
    ScratchDir scratch;
    const Bytes sample = read_file(kSample.string());
    scratch.write("song.aac", sample);
    scratch.write("old.aac", sample);
    fs::create_directory(scratch / "in");
    scratch.write("in/other.aac", sample);
    scratch.write("song.m4a", read_file((kData / "tones8s_remux.m4a").string()));
    scratch.write("six.aac", read_file((kData / "multichannel/c6_32k.aac").string()));
    scratch.write("old.wav", kPrecious);
    const std::string folder = scratch.path().string() + "/";
    auto expand = [&](std::string s) {
        for (size_t at = 0; (at = s.find("S/", at)) != std::string::npos; at += folder.size()) {
            s.replace(at, 2, folder);
        }
        return s;
    };
    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(expand(a));
    const Outcome r = run_program(args, scratch);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    for (const std::string& want : c.err_has) {
        EXPECT_NE(r.err.find(expand(want)), std::string::npos) << "stderr: " << r.err;
    }
    const Bytes pcm = bytes_of(sample_decode().pcm);
    for (const auto& [name, expect] : c.files) {
        const std::string path = expand(name);
        SCOPED_TRACE(path);
        const Bytes got = read_file(path);
        const Wav wav = parse_wav(got);
        switch (expect) {
            case Expect::kWav:
                EXPECT_TRUE(wav.ok);
                EXPECT_EQ(wav.tag, 1u);
                EXPECT_EQ(wav.data, pcm);
                break;
            case Expect::kRaw:
                EXPECT_EQ(got, pcm);
                break;
            case Expect::kAudio:
                EXPECT_TRUE(wav.ok);
                EXPECT_GT(wav.data.size(), 0u);
                break;
            case Expect::kAbsent:
                EXPECT_FALSE(fs::exists(path));
                break;
            case Expect::kKept:
                EXPECT_EQ(got, kPrecious);
                break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(CommandLine, OutputNaming, ::testing::ValuesIn(kNamingCases),
                         [](const ::testing::TestParamInfo<NamingCase>& info) {
                             return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------
// Sample formats.

struct FormatCase {
    const char* name;
    const char* input;    // in the test data; null: the sample
    const char* downmix;  // --downmix's; null: none
    const char* sample_format;
    uint32_t wav_tag;   // wFormatTag of its WAV file
    int bits;           // of the samples; 0 for floats
    uint32_t channels;  // of the output
};

void PrintTo(const FormatCase& c, std::ostream* os) {
    *os << c.name;
}

const char* const kFiveOne = "multichannel/c6_32k.aac";

const FormatCase kFormatCases[] = {
    {"s16", nullptr, nullptr, "s16", 1, 16, 2},
    {"s24", nullptr, nullptr, "s24", 0xFFFE, 24, 2},
    {"s32", nullptr, nullptr, "s32", 0xFFFE, 32, 2},
    {"f32", nullptr, nullptr, "f32", 3, 0, 2},
    // Every channel of 5.1, and its downmixes, in each kind of sample.
    {"s16_of_5_1", kFiveOne, nullptr, "s16", 0xFFFE, 16, 6},
    {"s24_of_5_1", kFiveOne, nullptr, "s24", 0xFFFE, 24, 6},
    {"s32_of_5_1", kFiveOne, nullptr, "s32", 0xFFFE, 32, 6},
    {"f32_of_5_1", kFiveOne, nullptr, "f32", 0xFFFE, 0, 6},
    {"s24_of_5_1_in_stereo", kFiveOne, "stereo", "s24", 0xFFFE, 24, 2},
    {"f32_of_5_1_in_stereo", kFiveOne, "stereo", "f32", 3, 0, 2},
    {"s32_of_5_1_in_mono", kFiveOne, "mono", "s32", 0xFFFE, 32, 1},
    {"f32_of_5_1_in_mono", kFiveOne, "mono", "f32", 3, 0, 1},
    {"f32_of_stereo_in_mono", nullptr, "mono", "f32", 3, 0, 1},
};

class SampleFormats : public ::testing::TestWithParam<FormatCase> {};

// 24 and 32-bit samples are the decoder's floats rounded to their own full
// scale, not 16-bit values widened; floats are the library's float decode
// bit for bit; 16-bit samples are the 16-bit decode byte for byte, as
// without the option.  The same in a WAV file, a raw file and on standard
// output, for every channel and for the downmixes.
TEST_P(SampleFormats, AreMadeFromTheDecodersFloats) {
    const FormatCase& c = GetParam();
    const fs::path input = c.input != nullptr ? kData / c.input : kSample;
    // The program's mono is the mean of the object's stereo (the stereo
    // downmix of more channels), as a float mix of gains 1/2 gives it.
    const bool mono = c.downmix != nullptr && std::string(c.downmix) == "mono";
    const int downmix =
        c.downmix != nullptr && c.input != nullptr ? VELLAAC_DOWNMIX_STEREO : VELLAAC_DOWNMIX_NONE;
    LibraryDecode library = c.input == nullptr && c.downmix == nullptr
                                ? sample_decode()
                                : library_decode(input, downmix);
    if (mono) {
        std::vector<float> mean;
        for (size_t i = 0; i + 1 < library.floats.size(); i += 2) {
            mean.push_back(0.5f * library.floats[i] + 0.5f * library.floats[i + 1]);
        }
        library.floats = mean;
    }
    if (c.input == nullptr) {
        ASSERT_EQ(library.floats.size(), kSampleValues / 2 * c.channels);
    }
    ASSERT_FALSE(library.floats.empty());
    ASSERT_EQ(library.floats.size() % c.channels, 0u);
    const Bytes want =
        c.bits == 16 ? bytes_of(library.pcm) : expected_bytes(library.floats, c.bits);
    ScratchDir scratch;
    for (const char* output : {"out.wav", "out.raw", "-"}) {
        SCOPED_TRACE(output);
        const std::string path = output[0] == '-' ? "-" : (scratch / output).string();
        std::vector<std::string> args = {
            "decode", "-q", input.string(), "-o", path, "--sample-format", c.sample_format};
        if (c.downmix != nullptr) {
            args.push_back("--downmix");
            args.push_back(c.downmix);
        }
        const Outcome r = run_program(args, scratch);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const Bytes got = path == "-" ? r.out : read_file(path);
        if (std::string(output) == "out.raw") {
            EXPECT_TRUE(got == want);
            continue;
        }
        const Wav wav = parse_wav(got);
        ASSERT_TRUE(wav.ok);
        EXPECT_EQ(wav.tag, c.wav_tag);
        EXPECT_EQ(wav.channels, c.channels);
        EXPECT_EQ(wav.bits, c.bits == 0 ? 32u : static_cast<uint32_t>(c.bits));
        EXPECT_EQ(wav.data_size, path == "-" ? 0xFFFFFFFFu : want.size());
        EXPECT_TRUE(wav.data == want);
    }
    if (c.bits == 16) {
        const Outcome plain = run_program({"decode", "-q", input.string(), "-o", "-"}, scratch);
        ASSERT_EQ(plain.exit_code, 0) << plain.err;
        EXPECT_TRUE(parse_wav(plain.out).data == want);
    }
}

INSTANTIATE_TEST_SUITE_P(CommandLine, SampleFormats, ::testing::ValuesIn(kFormatCases),
                         [](const ::testing::TestParamInfo<FormatCase>& info) {
                             return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------
// Standard output into other programs.

// MPEG-TS packets lost in the middle of the audio: the PES packets' time
// stamps show how many frames went missing with them, and the program
// conceals as many in their place, so that the output keeps the clean
// stream's length, and says so among the frames concealed; also where the
// PTS wraps across the loss, and for HE-AAC, whose frames decode to 2048
// samples at twice the core's rate.
TEST(CommandLine, FramesLostInATransportStreamKeepTheirPlace) {
    struct Case {
        const char* name;
        fs::path file;  // stereo, its AAC core at 22050 Hz
        size_t frames_per_pes;
        std::vector<size_t> lost;  // among the audio stream's packets
        uint64_t first_pts;
        size_t unit_samples;
    };
    const Case cases[] = {
        {"a PES packet of one frame", kSample, 1, {8, 9, 10}, 90000, 1024},
        {"inside a PES packet of three frames", kSample, 3, {7}, 90000, 1024},
        {"across the PTS's wrap", kSample, 1, {8, 9, 10}, (uint64_t{1} << 33) - 5 * 4180, 1024},
        {"HE-AAC", kData / "he/he_bear_stereo.aac", 1, {8, 9}, 90000, 2048},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Bytes> frames = adts_frames(read_file(c.file.string()));
        ScratchDir scratch;
        TsLayout ts = ts_of(frames, c.frames_per_pes);
        // 1024 samples at 22050 Hz: 4179.6 ticks of 90 kHz.
        ts.pts_step = 4180 * c.frames_per_pes;
        ts.first_pts = c.first_pts;
        const std::string clean = scratch.write("clean.ts", build_ts(ts));
        ts.lost = c.lost;
        const std::string damaged = scratch.write("lost.ts", build_ts(ts));
        const Outcome want =
            run_program({"decode", "-q", clean, "-o", "-", "--format", "raw"}, scratch);
        const Outcome got =
            run_program({"decode", "-q", damaged, "-o", "-", "--format", "raw"}, scratch);
        ASSERT_EQ(want.exit_code, 0) << want.err;
        ASSERT_EQ(got.exit_code, 0) << got.err;
        const size_t frame_bytes = c.unit_samples * 2 * 2;
        EXPECT_EQ(want.out.size(), frames.size() * frame_bytes);
        EXPECT_EQ(got.out.size(), want.out.size());
        EXPECT_NE(got.err.find("frames concealed"), std::string::npos) << got.err;
        EXPECT_NE(got.err.find("concealed in their place"), std::string::npos) << got.err;
        // The frames before the loss are the clean ones.
        EXPECT_TRUE(
            std::equal(got.out.begin(), got.out.begin() + 2 * frame_bytes, want.out.begin()));
    }
}

// Standard output is WAV unless --format raw says otherwise, its sizes
// unknown, as streaming writers give it.
TEST(CommandLine, StandardOutputIsWavUnlessRawIsAsked) {
    ScratchDir scratch;
    const Bytes pcm = bytes_of(sample_decode().pcm);
    const Outcome wav = run_program({"decode", "-q", kSample.string(), "-o", "-"}, scratch);
    ASSERT_EQ(wav.exit_code, 0) << wav.err;
    const Wav parsed = parse_wav(wav.out);
    EXPECT_TRUE(parsed.ok);
    EXPECT_EQ(parsed.riff_size, 0xFFFFFFFFu);
    EXPECT_EQ(parsed.data_size, 0xFFFFFFFFu);
    EXPECT_TRUE(parsed.data == pcm);
    const Outcome raw =
        run_program({"decode", "-q", kSample.string(), "-o", "-", "--format", "raw"}, scratch);
    ASSERT_EQ(raw.exit_code, 0) << raw.err;
    EXPECT_TRUE(raw.out == pcm);
}

// What a shell pipeline into sox gives: every sample of the stream, read as
// the WAV it is, in 16 bits and in floats.
TEST(CommandLine, StandardOutputGoesIntoSox) {
    if (std::system("command -v sox >/dev/null 2>&1") != 0) GTEST_SKIP() << "no sox";
    for (const char* format : {"s16", "f32"}) {
        SCOPED_TRACE(format);
        const std::string command = std::string("set -o pipefail; '") + VELLAAC_PROGRAM +
                                    "' decode -q '" + kSample.string() + "' -o - --sample-format " +
                                    format + " | sox -t wav - -n stat 2>&1";
        FILE* pipe = ::popen(("bash -c \"" + command + "\"").c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string text;
        char chunk[512];
        for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) text.append(chunk, n);
        EXPECT_EQ(::pclose(pipe), 0) << text;
        EXPECT_NE(text.find("Samples read:             " + std::to_string(kSampleValues)),
                  std::string::npos)
            << text;
    }
}

// ---------------------------------------------------------------------------
// info --json.

// What a script reads of each file's object, as Python prints it.
constexpr const char* kReadByPython = R"(
import json, sys
for d in json.load(sys.stdin):
    tracks = [(t['number'], t['codec'], t.get('pid'), t.get('language'), t['decoded'])
              for t in d.get('tracks', [])]
    print(ascii([d['file'].rsplit('/', 1)[-1], d.get('container'), d.get('sample_rate'),
                 d.get('channels'), d.get('frames'), d.get('duration'), tracks, d.get('error'),
                 d.get('channel_configuration'), d.get('channel_layout')]))
)";

struct JsonCase {
    const char* name;
    std::vector<std::string> args;  // after "info --json"; S/ the scratch folder, as above
    int exit_code;
    const char* read;  // what Python prints
};

void PrintTo(const JsonCase& c, std::ostream* os) {
    *os << c.name;
}

// The scratch folder holds song.aac, song.m4a, two.ts (song.aac twice, the
// second copy in English) and the sample under a name of a quote, a
// backslash, a tab, a newline and a byte that is not UTF-8.
const JsonCase kJsonCases[] = {
    {"every_file_in_order",
     {"S/song.aac", "S/song.m4a", "S/missing.aac"},
     1,
     "['song.aac', 'ADTS', 22050, 2, 23, 1.068118, [], None, 2, 'stereo']\n"
     "['song.m4a', 'MP4 (M4A)', 8000, 2, 9, 1.152, [(1, 'AAC', None, None, True)], None, 2, "
     "'stereo']\n"
     "['missing.aac', None, None, None, None, None, [], 'No such file or directory', None, "
     "None]\n"},
    {"a_name_of_any_bytes",
     {"S/odd \"name\"\\\t\n\xff.aac"},
     0,
     "['odd \"name\"\\\\\\t\\n\\ufffd.aac', 'ADTS', 22050, 2, 23, 1.068118, [], None, 2, "
     "'stereo']\n"},
    {"every_track_and_the_one_described",
     {"--track", "2", "S/two.ts"},
     0,
     "['two.ts', 'MPEG-TS', 22050, 2, 23, 1.068118, [(1, 'AAC (ADTS)', 257, None, False), (2, "
     "'AAC (ADTS)', 258, 'eng', True)], None, 2, 'stereo']\n"},
    {"the_layout_of_5_1",
     {"S/six.aac"},
     0,
     "['six.aac', 'ADTS', 32000, 6, 9, 0.288, [], None, 6, '5.1: C, L/R, Ls/Rs, LFE']\n"},
};

class InfoJson : public ::testing::TestWithParam<JsonCase> {};

TEST_P(InfoJson, IsReadByPython) {
    if (std::system("command -v python3 >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
    const JsonCase& c = GetParam();
    ScratchDir scratch;
    const Bytes sample = read_file(kSample.string());
    scratch.write("song.aac", sample);
    scratch.write("odd \"name\"\\\t\n\xff.aac", sample);
    scratch.write("song.m4a", read_file((kData / "tones8s_remux.m4a").string()));
    scratch.write("six.aac", read_file((kData / "multichannel/c6_32k.aac").string()));
    TsLayout ts = ts_of(adts_frames(sample), 3);
    TsStream copy = ts.programs[0].streams[0];
    copy.pid = 0x102;
    copy.descriptors = {0x0A, 4, 'e', 'n', 'g', 0};
    ts.programs[0].streams.push_back(copy);
    scratch.write("two.ts", build_ts(ts));
    scratch.write("script.py", Bytes(kReadByPython, kReadByPython + std::strlen(kReadByPython)));

    const std::string folder = scratch.path().string() + "/";
    std::vector<std::string> args = {"info", "--json"};
    for (std::string a : c.args) {
        if (a.rfind("S/", 0) == 0) a = folder + a.substr(2);
        args.push_back(a);
    }
    const Outcome r = run_program(args, scratch);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    const std::string json = scratch.write("info.json", r.out);
    const std::string command =
        "python3 '" + (scratch / "script.py").string() + "' < '" + json + "' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string read;
    char chunk[512];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) read.append(chunk, n);
    EXPECT_EQ(::pclose(pipe), 0) << read;
    EXPECT_EQ(read, c.read) << std::string(r.out.begin(), r.out.end());
}

INSTANTIATE_TEST_SUITE_P(CommandLine, InfoJson, ::testing::ValuesIn(kJsonCases),
                         [](const ::testing::TestParamInfo<JsonCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace vellaac::test
