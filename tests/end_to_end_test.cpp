// Runs the built vellaac program on every stream of tests/data and of the
// shared corpus and compares its PCM with the reference decodes, then checks
// the program's behaviour at its edges (errors, standard input, WAV output).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "containers/adts_framer.h"
#include "decoder/sampling_frequencies.h"
#include "tests/band_comparison.h"
#include "tests/container_builders.h"
#include "tests/program_config_writer.h"
#include "tests/scratch_dir.h"
#include "tests/stream_fixture.h"

#ifndef VELLAAC_PROGRAM
#error "VELLAAC_PROGRAM must name the built vellaac program"
#endif

using namespace vellaac;

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// A file that is missing or unreadable gives an empty result and no error, so tests that compare
// two files check that at least one has content.
Bytes read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces an existing file. The stream closes on return, so the bytes are there for a program
// started next.
void write_file(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

std::string read_text(const fs::path& path) {
    Bytes b = read_file(path);
    return std::string(b.begin(), b.end());
}

using Scratch = vellaac::test::ScratchDir;

// err holds the program's standard error, or a note when it could not be started at all.
struct RunResult {
    int exit_code;  // -1 when the program did not exit normally
    std::string out;
    std::string err;
};

// Runs the program with args, standard input from stdin_path (or
// /dev/null), capturing standard error in a file of scratch, and standard
// output too unless stdout_path names where it goes (appended to).
RunResult run_vellaac(const std::vector<std::string>& args, const Scratch& scratch,
                      const std::string& stdin_path = "/dev/null",
                      const std::string& stdout_path = "") {
    // Each run in the same scratch directory reuses these two names; the text is read into the
    // result before the function returns, so a later run does not disturb it.
    const fs::path out_path = stdout_path.empty() ? scratch / "stdout" : fs::path(stdout_path);
    const fs::path err_path = scratch / "stderr";
    pid_t pid = fork();
    if (pid < 0) return {-1, "", "fork failed"};
    // The child leaves through _exit, never by returning: otherwise it would go on running the
    // tests as a second process, or flush output buffered by the parent a second time. Exit code
    // 127 marks a failure before the program started.
    if (pid == 0) {
        int in = open(stdin_path.c_str(), O_RDONLY);
        // A named output is appended to and not truncated. RefusesToWriteOverItsInput passes the
        // input file here, and truncating it would destroy the stream before the program had a
        // chance to refuse.
        int out = open(out_path.c_str(),
                       O_WRONLY | O_CREAT | (stdout_path.empty() ? O_TRUNC : O_APPEND), 0644);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0) _exit(127);
        dup2(in, 0), dup2(out, 1), dup2(err, 2);
        std::vector<char*> argv;
        std::string program = VELLAAC_PROGRAM;
        argv.push_back(program.data());
        // execv takes pointers to writable characters, and args is const. The copies must not
        // change after their pointers are stored in argv.
        std::vector<std::string> copies = args;
        for (std::string& a : copies) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    // The outputs go to files and not to pipes, so the child cannot stall on a full pipe while the
    // parent waits here.
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1,
            stdout_path.empty() ? read_text(out_path) : std::string(), read_text(err_path)};
}

// ---------------------------------------------------------------------------
// Streams against their references.

struct Stream {
    std::string test_name;
    fs::path aac;  // empty: the corpus is not there
};

// gtest calls this while it registers the tests, so the files present at that moment decide which
// tests exist. The prefixes keep a file of the test data and one of the same name in the corpus
// apart.
std::vector<Stream> streams() {
    std::vector<Stream> list;
    auto add_dir = [&](const fs::path& dir, const std::string& prefix) {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(dir)) {
            // ADTS streams and MP4 files, wherever a reference decode lies beside them.
            const fs::path& path = entry.path();
            const std::string ext = path.extension().string();
            fs::path ref = path;
            // Replaces the whole extension: tones8s.aac looks for tones8s.ref.s16.
            ref.replace_extension(".ref.s16");
            if ((ext == ".aac" || ext == ".m4a" || ext == ".3gp") && fs::exists(ref)) {
                found.push_back(path);
            }
        }
        // Directory iteration has no defined order; sorting keeps the order of the tests the same
        // from run to run.
        std::sort(found.begin(), found.end());
        for (const fs::path& p : found) {
            list.push_back({prefix + vellaac::test::test_name_of(p.stem().string()), p});
        }
    };
    add_dir(VELLAAC_TEST_DATA, "data_");
    // With an error code, a missing corpus is an answer and not an exception.
    std::error_code ec;
    if (fs::is_directory(VELLAAC_CORPUS, ec)) {
        add_dir(VELLAAC_CORPUS, "corpus_");
    } else {
        // The empty path makes one test that skips itself, so a run without the corpus shows up in
        // the results.
        list.push_back({"corpus", {}});
    }
    return list;
}

void PrintTo(const Stream& s, std::ostream* os) {
    *os << (s.aac.empty() ? "(no corpus)" : s.aac.string());
}

class StreamTest : public ::testing::TestWithParam<Stream> {};

// A decode may differ from the reference by at most 1 in each 16-bit sample, and the lengths must
// agree, with an allowance for MP4 padding. Streams with noise bands are compared by spectrum
// instead.
TEST_P(StreamTest, MatchesReferenceWithinOne) {
    const Stream& s = GetParam();
    if (s.aac.empty()) GTEST_SKIP() << "no corpus at " << VELLAAC_CORPUS;
    fs::path ref_path = s.aac;
    ref_path.replace_extension(".ref.s16");
    ASSERT_TRUE(fs::exists(ref_path)) << "no reference " << ref_path;

    Scratch scratch;
    const fs::path out = scratch / "out.s16";
    RunResult r = run_vellaac({"decode", s.aac.string(), "-o", out.string()}, scratch);
    ASSERT_EQ(r.exit_code, 0) << s.aac << ": " << r.err;

    // The channel count, to say where a difference lies.
    const Bytes aac = read_file(s.aac);
    // Zeroed so that the frequency index used below is defined even for an MP4 file, which has no
    // ADTS header to parse.
    vellaac::AdtsHeader h{};
    int channels = 1;
    if (vellaac::parse_adts_header(aac.data(), aac.size(), &h) && h.channel_configuration == 2) {
        channels = 2;
    }

    Bytes ref = read_file(ref_path);
    const Bytes got = read_file(out);
    // A stream with noise bands matches one of its two references in length
    // and spectrum (tests/band_comparison.h).
    fs::path stem = s.aac;
    // Drops the extension; the noise helpers find their references from this bare path.
    stem.replace_extension();
    if (vellaac::test::has_noise_references(stem.string())) {
        // The index has four bits, so a header could hold 13 to 15; the limit keeps the lookup at
        // entry 12 or below.
        const int rate =
            static_cast<int>(kSamplingFrequencies[std::min(h.sampling_frequency_index, 12)]);
        EXPECT_EQ(vellaac::test::noise_decode_mismatch(
                      stem.string(), vellaac::test::to_samples(got), channels, rate),
                  "")
            << s.aac.filename().string();
        // Noise bands are filled with random values, so comparing sample by sample would fail even
        // for a correct decode.
        return;
    }
    // 1024 samples of 2 channels and 2 bytes are 4096 bytes, one stereo access unit. A shortfall
    // of that much or more, or an output longer than the reference, still fails the size check
    // below.
    if (s.aac.extension() != ".aac" && got.size() <= ref.size() &&
        ref.size() - got.size() < 1024 * 2 * 2) {
        // The references of MP4 files are ffmpeg's decodes, which keep the
        // encoder's padding in the last access unit; the program ends at
        // the track's duration, as the edit list says.
        ref.resize(got.size());
    }
    // Compares the samples both files have; a difference in length is reported with the rest at
    // the end.
    const size_t n = std::min(ref.size(), got.size()) / 2;
    size_t first_bad = SIZE_MAX, bad_count = 0;
    int max_diff = 0;
    for (size_t i = 0; i < n; ++i) {
        // Samples are little-endian. The cast restores the sign (bytes FF FF make 65535, then -1),
        // and the subtraction happens in int, where it cannot overflow.
        const int a = static_cast<int16_t>(ref[2 * i] | (ref[2 * i + 1] << 8));
        const int b = static_cast<int16_t>(got[2 * i] | (got[2 * i + 1] << 8));
        const int d = std::abs(a - b);
        max_diff = std::max(max_diff, d);
        if (d > 1) {
            ++bad_count;
            if (first_bad == SIZE_MAX) first_bad = i;
        }
    }
    std::string where = "none";
    if (first_bad != SIZE_MAX) {
        // Samples are interleaved. In stereo, sample 5001 is sample 2500 of channel 1, and 2500 /
        // 1024 puts it in frame 2.
        const size_t frame_sample = first_bad / static_cast<size_t>(channels);
        where = std::to_string(first_bad) + " (frame " + std::to_string(frame_sample / 1024) +
                ", channel " + std::to_string(first_bad % static_cast<size_t>(channels)) + ")";
    }
    // One failure sums up the stream, since a failure for each bad sample could run to many
    // thousands.
    if (ref.size() != got.size() || first_bad != SIZE_MAX)
        ADD_FAILURE() << s.aac.filename().string() << ": output " << got.size()
                      << " bytes, reference " << ref.size()
                      << " bytes; first sample differing by more than 1: " << where
                      << "; samples beyond 1: " << bad_count << " of " << n << "; max difference "
                      << max_diff << (r.err.empty() ? "" : "; stderr: " + r.err);
}

INSTANTIATE_TEST_SUITE_P(Streams, StreamTest, ::testing::ValuesIn(streams()),
                         [](const ::testing::TestParamInfo<Stream>& info) {
                             return info.param.test_name;
                         });

// ---------------------------------------------------------------------------
// The program's behaviour around decoding.

const fs::path kSample = fs::path(VELLAAC_TEST_DATA) / "sample.aac";

// The tokens let a static table name paths that exist only once the test has made its scratch
// directory.
struct ErrorCase {
    const char* name;
    std::vector<std::string> args;  // OUT and NOISE are replaced by scratch paths
    int exit_code;
    std::vector<std::string> err_has;  // on stderr; OUT and NOISE as above
    const char* out_has = "";          // on stdout
};

void PrintTo(const ErrorCase& c, std::ostream* os) {
    *os << c.name;
}

class ProgramTest : public ::testing::TestWithParam<ErrorCase> {};

// Each case gets every prepared input, whether it uses it or not, so the table can combine them
// freely. The program is judged by exit code, by fragments of its messages and by the files it
// leaves.
TEST_P(ProgramTest, ExitsAndReportsAsDocumented) {
    const ErrorCase& c = GetParam();
    Scratch scratch;
    const std::string out = (scratch / "out.s16").string();
    Bytes noise(20000);
    // A fixed seed gives the same bytes in each run, so whether they happen to contain a valid
    // frame does not vary.
    std::mt19937 rng(12345);
    for (uint8_t& b : noise) b = static_cast<uint8_t>(rng());
    write_file(scratch / "noise.aac", noise);

    write_file(scratch / "empty.aac", {});
    const Bytes m4a = read_file(fs::path(VELLAAC_TEST_DATA) / "tones8s_remux.m4a");
    // Half of this file is not enough to decode anything, and the case expects failure; three
    // quarters of the index-first file below must decode with a warning.
    write_file(scratch / "cut.m4a", Bytes(m4a.begin(), m4a.begin() + m4a.size() / 2));
    // With its index in front, a cut file opens and ends part way through.
    const Bytes faststart = read_file(fs::path(VELLAAC_TEST_DATA) / "enc_tones11s.m4a");
    write_file(scratch / "cut_late.m4a",
               Bytes(faststart.begin(), faststart.begin() + faststart.size() * 3 / 4));
    // An ADTS stream whose first frame's program config names ten channels.
    write_file(scratch / "ten.aac",
               test::build_adts({test::program_config_block(test::ten_channel_program(3))}, 3, 0));

    // The order of the tokens matters: CUT_LATE is replaced before CUT, which would otherwise turn
    // it into the path of cut.m4a followed by "_LATE". The expected messages pass through here
    // too, so they name the same paths as the arguments.
    auto expand = [&](std::string s) {
        for (auto [token, value] : {std::pair<std::string, std::string>{"OUT", out},
                                    {"TEN", (scratch / "ten.aac").string()},
                                    {"NOISE", (scratch / "noise.aac").string()},
                                    {"EMPTY", (scratch / "empty.aac").string()},
                                    {"CUT_LATE", (scratch / "cut_late.m4a").string()},
                                    {"CUT", (scratch / "cut.m4a").string()},
                                    {"SCRATCH", scratch.path().string()}}) {
            // Moves past the inserted value, so a path that happens to contain the token is not
            // expanded again without end.
            for (size_t at = 0; (at = s.find(token, at)) != std::string::npos; at += value.size()) {
                s.replace(at, token.size(), value);
            }
        }
        return s;
    };
    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(expand(a));
    RunResult r = run_vellaac(args, scratch);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    // The fragments are looked up separately, so neither their order nor the text between them is
    // checked.
    for (const std::string& want : c.err_has) {
        EXPECT_NE(r.err.find(expand(want)), std::string::npos) << "stderr: " << r.err;
    }
    EXPECT_NE(r.out.find(c.out_has), std::string::npos) << "stdout: " << r.out;
    // rfind from position 0 tests for a prefix: the message must be the first thing on standard
    // error. A failed run must also leave no partial output behind.
    if (c.exit_code != 0) {
        // One line for a failure, the usage after it for a usage error.
        EXPECT_EQ(r.err.rfind("vellaac: ", 0), 0u) << r.err;
        EXPECT_FALSE(fs::exists(out)) << "a failed decode left " << out;
    }
}

// Serves as input and as module; its directory does not exist either, so nothing can create it by
// chance.
const std::string kMissing = "/nonexistent/dir/missing.aac";
const std::string kData = VELLAAC_TEST_DATA;

// The exit code is 1 when the work failed, 2 when the command line was refused, and 0 otherwise, a
// decode that ends with a warning included.
INSTANTIATE_TEST_SUITE_P(
    Errors, ProgramTest,
    ::testing::Values(
        ErrorCase{"missing_file",
                  {"decode", kMissing, "-o", "OUT"},
                  1,
                  {kMissing + ": No such file or directory"}},
        ErrorCase{
            "random_bytes", {"decode", "NOISE", "-o", "OUT"}, 1, {"NOISE: no ADTS frame found"}},
        ErrorCase{"unwritable_output",
                  {"decode", kSample.string(), "-o", "/nonexistent/dir/out.wav"},
                  1,
                  {"/nonexistent/dir/out.wav: No such file or directory"}},
        ErrorCase{"empty_file", {"decode", "EMPTY", "-o", "OUT"}, 1, {"EMPTY: empty file"}},
        ErrorCase{"directory", {"decode", "SCRATCH", "-o", "OUT"}, 1, {"SCRATCH: Is a directory"}},
        ErrorCase{"truncated_m4a", {"decode", "CUT", "-o", "OUT"}, 1, {"CUT: ", "truncated"}},
        // Every complete access unit is decoded, and the loss said.
        ErrorCase{"truncated_m4a_index_first",
                  {"decode", "CUT_LATE", "-o", "OUT"},
                  0,
                  {"CUT_LATE: warning: the file is cut short: the last "}},
        ErrorCase{"other_codec",
                  {"decode", kData + "/bad_alac.m4a", "-o", "OUT"},
                  1,
                  {"bad_alac.m4a: no AAC audio track (the audio is ALAC)"}},
        ErrorCase{"ten_channels",
                  {"decode", "TEN", "-o", "OUT"},
                  1,
                  {"TEN: 10 channels are not supported: at most 8 are"}},
        ErrorCase{"missing_module",
                  {"decode", kSample.string(), "-o", "OUT", "--module", kMissing},
                  1,
                  {kMissing + ": cannot load module"}},
        ErrorCase{"no_arguments", {}, 2, {"--help"}},
        ErrorCase{"unknown_command", {"play", kSample.string()}, 2, {"'play'", "--help"}},
        ErrorCase{"unknown_option",
                  {"decode", kSample.string(), "-x", "-o", "OUT"},
                  2,
                  {"-x", "vellaac decode --help"}},
        ErrorCase{"missing_output_of_standard_input",
                  {"decode", "-"},
                  2,
                  {"standard input needs -o", "--help"}},
        ErrorCase{"output_without_value", {"decode", kSample.string(), "-o"}, 2, {"--output"}},
        ErrorCase{"no_jobs",
                  {"decode", kSample.string(), "-j", "0", "-d", "SCRATCH"},
                  2,
                  {"--jobs: Value 0 not in range 1 to", "--help"}},
        ErrorCase{"two_inputs_one_output",
                  {"decode", kSample.string(), "more", "-o", "OUT"},
                  2,
                  {"several inputs need -d", "--help"}},
        ErrorCase{"help", {"--help"}, 0, {}, "decode"},
        ErrorCase{"decode_help", {"decode", "--help"}, 0, {}, "--output-dir"}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

// Decodes kSample (or input) to a raw file and returns its bytes.
Bytes decode_to_raw(const Scratch& scratch, const fs::path& input, const std::string& name) {
    // The extension of name picks the format: ".s16" gives raw samples, ".wav" in either case a
    // WAV file.
    const fs::path out = scratch / name;
    RunResult r = run_vellaac({"decode", input.string(), "-o", out.string()}, scratch);
    // A fatal assertion needs a function returning void, so a failure is recorded here and the
    // caller goes on with whatever was written.
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return read_file(out);
}

TEST(Program, GarbageBetweenFramesLeavesThePcmAlone) {
    Scratch scratch;
    const Bytes clean = read_file(kSample);
    // Frame boundaries of the clean stream.
    vellaac::MemorySource source(clean.data(), clean.size());
    vellaac::AdtsFramer framer(&source);
    vellaac::AdtsFrame frame;
    std::vector<size_t> ends;
    while (framer.next(&frame) == vellaac::AdtsFramer::Result::kFrame) {
        // The first byte after the frame, which is where garbage can go in without splitting one.
        ends.push_back(frame.offset + frame.size);
    }
    // Guarantees that the third and the seventh frame exist and that more follow the last
    // insertion.
    ASSERT_GT(ends.size(), 8u);

    // Garbage holding false syncwords, one with a plausible header, in front,
    // after the third and the seventh frame and at the end.
    const Bytes garbage = {0x00, 0xFF, 0xF1, 0x50, 0x80, 0x04, 0x1F, 0xFC, 0xFF, 0xFF,
                           0x12, 0x34, 0xFF, 0xF9, 0x99, 0x00, 0x00, 0x00, 0xFF};
    // The garbage ends in 0xFF and a real syncword starts with 0xFF, so the search must not
    // consume the first byte of the frame together with the false start. Four insertions of 19
    // bytes make the stream 76 bytes longer.
    Bytes dirty = garbage;
    size_t from = 0;
    for (size_t cut : {ends[2], ends[6]}) {
        dirty.insert(dirty.end(), clean.begin() + from, clean.begin() + cut);
        dirty.insert(dirty.end(), garbage.begin(), garbage.end());
        from = cut;
    }
    dirty.insert(dirty.end(), clean.begin() + from, clean.end());
    dirty.insert(dirty.end(), garbage.begin(), garbage.end());
    write_file(scratch / "dirty.aac", dirty);

    const Bytes want = decode_to_raw(scratch, kSample, "clean.s16");
    // 1024 samples of 2 channels and 2 bytes for each frame: the clean decode gives output for
    // each frame found above, so a frame lost in the dirty stream would show.
    ASSERT_EQ(want.size(), ends.size() * 1024 * 2 * 2);
    EXPECT_EQ(decode_to_raw(scratch, scratch / "dirty.aac", "dirty.s16"), want);
}

TEST(Program, StandardInputAndOutputGiveTheSamePcm) {
    Scratch scratch;
    const Bytes want = decode_to_raw(scratch, kSample, "file.s16");
    ASSERT_FALSE(want.empty());

    RunResult r = run_vellaac({"decode", "-", "-o", (scratch / "stdin.s16").string()}, scratch,
                              kSample.string());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(read_file(scratch / "stdin.s16"), want);

    // A dash has no extension to choose the format by, so raw is asked for.
    r = run_vellaac({"decode", "-", "-o", "-", "--format", "raw"}, scratch, kSample.string());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // Compared inside EXPECT_TRUE, because EXPECT_EQ would print parts of both byte arrays on
    // failure.
    EXPECT_TRUE(Bytes(r.out.begin(), r.out.end()) == want) << "standard output differs";
}

// On a terminal the progress bar sizes the work up front; an input that is a
// pipe (bash's <(...)) must be left whole for the decode.
TEST(Program, PipedInputNamedByPathIsReadOnceOnATerminal) {
    Scratch scratch;
    // One MP4 file and one ADTS stream, since the two containers are read in different ways.
    for (const char* name : {"tones8s_remux.m4a", "tones8s.aac"}) {
        const fs::path input = fs::path(VELLAAC_TEST_DATA) / name;
        const Bytes want = decode_to_raw(scratch, input, "file.s16");
        ASSERT_FALSE(want.empty());
        const Bytes bytes = read_file(input);
        int data[2];
        ASSERT_EQ(pipe(data), 0);
        // The whole file goes into the pipe before there is a reader. 65536 bytes is the usual
        // capacity on Linux; a larger file would block the write for good.
        ASSERT_LT(bytes.size(), 65536u) << "must fit the pipe";
        ASSERT_EQ(write(data[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        // Closed before the fork, so no process holds the writing end and the program sees the end
        // of its input after the last byte.
        close(data[1]);
        // A pseudo-terminal for standard error, which is what switches the progress bar on.
        // O_NOCTTY keeps it from becoming the controlling terminal of the test.
        const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(terminal, 0);
        ASSERT_EQ(grantpt(terminal), 0);
        ASSERT_EQ(unlockpt(terminal), 0);
        // ptsname returns a static buffer, so the name is copied, and before the fork.
        const std::string side = ptsname(terminal);
        const fs::path out = scratch / "pipe.s16";
        // The descriptor stays open across fork and exec, as pipe does not set close-on-exec, so
        // the program can open the pipe under this path.
        const std::string in_path = "/dev/fd/" + std::to_string(data[0]);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        // Started by hand because run_vellaac would send standard error to a file, and the program
        // would then see no terminal.
        if (pid == 0) {
            const int err = open(side.c_str(), O_RDWR | O_NOCTTY);
            if (err < 0) _exit(127);
            dup2(err, 2);
            std::string program = VELLAAC_PROGRAM;
            std::vector<std::string> args = {"decode", in_path, "-o", out.string()};
            std::vector<char*> argv = {program.data()};
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        close(data[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        // Kept open until the program has ended: once this side closes, writes to the terminal
        // fail.
        close(terminal);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << name;
        EXPECT_TRUE(read_file(out) == want) << name << ": the piped decode differs";
    }
}

// An output that names the input, by its own name, another one or standard
// output, is refused before anything is written: opening it would truncate
// the stream being decoded.
TEST(Program, RefusesToWriteOverItsInput) {
    struct Case {
        const char* what;
        std::vector<std::string> args;  // IN is the input's path, DIR its directory
        // These two make run_vellaac connect the input file to standard input or standard output,
        // so the program has no name for it to compare.
        bool input_on_stdin;
        bool output_on_stdout;
        const char* err_has;
    } cases[] = {
        {"same name", {"decode", "IN", "-o", "IN"}, false, false, "IN: is the input file"},
        {"hard link", {"decode", "LINK", "-o", "IN"}, false, false, "IN: is the input file"},
        {"from standard input", {"decode", "-", "-o", "IN"}, true, false, "IN: is the input"},
        {"to standard output", {"decode", "IN", "-o", "-"}, false, true, "standard output: is"},
        {"batch", {"decode", "IN", "-d", "DIR"}, false, false, "IN: is the input file"},
    };
    const Bytes original = read_file(kSample);
    for (const Case& c : cases) {
        // A new directory for each case, so damage done in one cannot carry over to the next.
        Scratch scratch;
        // An ADTS stream whose name ends in .wav, so that -d DIR aims at it.
        const fs::path in = scratch / "stream.wav";
        write_file(in, original);
        // A second name for the same file: comparing paths would miss it, while the file's
        // identity does not.
        fs::create_hard_link(in, scratch / "link.aac");
        std::vector<std::string> args;
        for (std::string a : c.args) {
            if (a == "IN") a = in.string();
            if (a == "LINK") a = (scratch / "link.aac").string();
            if (a == "DIR") a = scratch.path().string();
            args.push_back(a);
        }
        RunResult r = run_vellaac(args, scratch, c.input_on_stdin ? in.string() : "/dev/null",
                                  c.output_on_stdout ? in.string() : "");
        std::string want = c.err_has;
        // Replaces "IN" at the start alone, which leaves "standard output: is" as it stands.
        if (want.rfind("IN", 0) == 0) want.replace(0, 2, in.string());
        EXPECT_EQ(r.exit_code, 1) << c.what << ": " << r.err;
        EXPECT_NE(r.err.find(want), std::string::npos) << c.what << ": " << r.err;
        // The message is not enough: the input must be byte for byte what it was, so the refusal
        // has to come before the output is opened.
        EXPECT_TRUE(read_file(in) == original) << c.what << ": the input was changed";
    }
}

// What the commands print must arrive: a full disk under standard output
// fails the command with a message, as it fails a decode to "-o -".
TEST(Program, ReportsAStandardOutputThatCannotBeWritten) {
    // Covers a short report, a stream of samples and the help text. Short output may sit in a
    // buffer until exit, so its failure can surface as late as the final flush.
    const std::vector<std::vector<std::string>> commands = {
        {"info", kSample.string()},
        {"decode", "-q", kSample.string(), "-o", "-"},
        {"--help"},
    };
    for (const auto& args : commands) {
        Scratch scratch;
        // /dev/full can be opened, but writing to it fails as on a full disk.
        RunResult r = run_vellaac(args, scratch, "/dev/null", "/dev/full");
        EXPECT_EQ(r.exit_code, 1) << args[0] << ": " << r.err;
        EXPECT_NE(r.err.find("vellaac: standard output: No space left on device"),
                  std::string::npos)
            << args[0] << ": " << r.err;
    }
}

TEST(Program, WavOutputHasAHeaderAndTheSameSamples) {
    Scratch scratch;
    const Bytes raw = decode_to_raw(scratch, kSample, "out.s16");
    // The upper-case extension must select WAV as well; the size check below would fail on a raw
    // file.
    const Bytes wav = decode_to_raw(scratch, kSample, "out.WAV");
    // The header is 12 bytes of RIFF, 24 of the format chunk and 8 in front of the samples.
    ASSERT_EQ(wav.size(), 44 + raw.size());
    // The top byte is widened before the shift, since a value of 0x80 or more shifted by 24 would
    // not fit an int.
    auto le32 = [&](size_t at) {
        return wav[at] | (wav[at + 1] << 8) | (wav[at + 2] << 16) |
               (static_cast<uint32_t>(wav[at + 3]) << 24);
    };
    auto le16 = [&](size_t at) { return static_cast<uint32_t>(wav[at] | (wav[at + 1] << 8)); };
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36, plus the samples.
    EXPECT_EQ(le32(4), 36 + raw.size());
    EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(le32(16), 16u);
    EXPECT_EQ(le16(20), 1u);      // PCM
    EXPECT_EQ(le16(22), 2u);      // the sample is stereo
    EXPECT_EQ(le32(24), 22050u);  // at 22.05 kHz
    // Bytes per second: 22050 frames of 2 channels and 2 bytes, 88200. The block size checked next
    // is the 4 bytes of one such frame.
    EXPECT_EQ(le32(28), 22050u * 4);
    EXPECT_EQ(le16(32), 4u);
    EXPECT_EQ(le16(34), 16u);
    EXPECT_EQ(std::string(wav.begin() + 36, wav.begin() + 40), "data");
    EXPECT_EQ(le32(40), raw.size());
    EXPECT_TRUE(std::equal(raw.begin(), raw.end(), wav.begin() + 44)) << "samples differ";
}

}  // namespace

namespace {

// Decoding many files at once, one media object each on several threads,
// gives the very bytes of decoding each file on its own.
TEST(Program, BatchDecodingMatchesSingleRuns) {
    std::vector<fs::path> dirs = {VELLAAC_TEST_DATA};
    std::error_code ec;
    if (fs::is_directory(VELLAAC_CORPUS, ec)) dirs.push_back(VELLAAC_CORPUS);
    for (const fs::path& dir : dirs) {
        Scratch scratch;
        std::vector<std::string> args = {"decode", "-q", "-j",
                                         "4",      "-d", (scratch / "batch").string()};
        std::vector<fs::path> inputs;
        for (const auto& entry : fs::directory_iterator(dir)) {
            const std::string ext = entry.path().extension().string();
            // For a name that starts with "bad_" rfind returns 0, which is false, so those MP4
            // files are left out; for other names it returns npos, which is true. One failing
            // input would make the whole batch exit with 1.
            if (ext == ".aac" || (ext == ".m4a" && entry.path().stem().string().rfind("bad_", 0))) {
                inputs.push_back(entry.path());
            }
        }
        std::sort(inputs.begin(), inputs.end());
        // At least four inputs, so that each of the four jobs can have one.
        ASSERT_GT(inputs.size(), 3u) << dir;
        fs::create_directory(scratch / "batch");
        for (const fs::path& input : inputs) args.push_back(input.string());
        RunResult r = run_vellaac(args, scratch);
        ASSERT_EQ(r.exit_code, 0) << r.err;

        for (const fs::path& input : inputs) {
            // The batch names its outputs after the input's stem. The single run uses the same
            // name one directory higher, so neither overwrites the other.
            const std::string wav = input.stem().string() + ".wav";
            RunResult single = run_vellaac(
                {"decode", "-q", input.string(), "-o", (scratch / wav).string()}, scratch);
            ASSERT_EQ(single.exit_code, 0) << single.err;
            const Bytes alone = read_file(scratch / wav);
            // Without this, two missing files would read as empty and pass as equal.
            EXPECT_FALSE(alone.empty()) << input;
            EXPECT_TRUE(read_file(scratch / "batch" / wav) == alone) << input << " differs";
        }
    }
}

// One bad file among good ones fails the run but not the others.
TEST(Program, BatchGoesOnPastAFailingFile) {
    Scratch scratch;
    fs::create_directory(scratch / "out");
    // The missing file stands between two good ones, so the last output shows that work went on
    // after the failure.
    RunResult r = run_vellaac({"decode", "-q", "-d", (scratch / "out").string(), kSample.string(),
                               kMissing, (fs::path(kData) / "tones8s.aac").string()},
                              scratch);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find(kMissing + ": No such file or directory"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::exists(scratch / "out" / "sample.wav"));
    EXPECT_TRUE(fs::exists(scratch / "out" / "tones8s.wav"));
}

}  // namespace

namespace {

// An ADTS header with channel configuration 0 leaves the layout to the
// frames: the output then has the channels the first frame decodes to.
TEST(Program, ChannelCountComesFromTheFramesWhenTheHeaderHasNone) {
    Scratch scratch;
    for (const char* name : {"buzz16m.aac", "sample.aac"}) {
        const fs::path original = fs::path(VELLAAC_TEST_DATA) / name;
        Bytes stream = read_file(original);
        vellaac::MemorySource source(stream.data(), stream.size());
        vellaac::AdtsFramer framer(&source);
        vellaac::AdtsFrame frame;
        std::vector<uint64_t> offsets;
        // The whole stream is framed before a byte is changed, because the source was given this
        // same buffer.
        while (framer.next(&frame) == vellaac::AdtsFramer::Result::kFrame) {
            offsets.push_back(frame.offset);
        }
        ASSERT_FALSE(offsets.empty()) << name;
        for (uint64_t at : offsets) {
            // The field's three bits straddle two bytes: the lowest bit of byte 2 and the top two
            // of byte 3. For stereo they are 0 and 01, and the masks clear them while the other
            // fields sharing these bytes keep their values.
            stream[at + 2] &= 0xFE;  // channel_configuration: 1 bit here,
            stream[at + 3] &= 0x3F;  // 2 bits here
        }
        write_file(scratch / "unannounced.aac", stream);
        // WAV and not raw, because its header records the channel count: a wrong count fails the
        // comparison even if the samples agree.
        const Bytes want = decode_to_raw(scratch, original, "announced.wav");
        EXPECT_TRUE(decode_to_raw(scratch, scratch / "unannounced.aac", "unannounced.wav") == want)
            << name;
    }
}

}  // namespace
