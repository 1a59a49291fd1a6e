/*
 * Drives PcmWriter through whole open, write, close cycles and then checks the bytes, metadata or
 * error text left behind. Sample values and WAV headers are read back with small little-endian
 * readers, from files or, for streamed output, from a pipe. Other cases cover the choice of format
 * by extension, existing outputs, permissions, write errors and the temporary that stands in the
 * folder until close. Results are inspected only after close(), since errors, final sizes and the
 * final name may appear only there. The permission cases fork a child that gives up root, so the
 * test process keeps its own identity.
 */
#include "tools/writers/pcm_writer.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/scratch_dir.h"
#include "tests/stream_fixture.h"
#include "tools/writers/temporary_files.h"

namespace {

namespace fs = std::filesystem;
using vellaac::PcmFormat;
using vellaac::PcmWriter;
using vellaac::SampleFormat;
using vellaac::test::ScratchDir;
using Bytes = std::vector<uint8_t>;

// The process id keeps test processes running side by side from sharing a file. Within one process
// the name alone tells files apart, so a test that reuses a name removes the file first.
std::string temp_path(const std::string& name) {
    return ::testing::TempDir() + "pcm_writer_test_" + std::to_string(getpid()) + "_" + name;
}

// A file that cannot be opened reads as empty rather than failing here, so callers find out
// through their checks of size or content.
Bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// There is no bounds check: callers assert the size of the buffer first. The top byte is made
// unsigned before its shift because a byte of 0x80 or more, moved up 24 bits as an int, would not
// fit. Bytes 2A 00 00 00 give 42.
uint32_t le32(const Bytes& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
uint32_t le16(const Bytes& b, size_t at) {
    return b[at] | (b[at + 1] << 8);
}

// The iterator leaves out "." and ".." and gives names in no set order, so callers compare only
// the count or a list of at most one name.
std::vector<std::string> folder_entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

TEST(PcmWriter, RawIsLittleEndianAcrossManyBufferFills) {
    // Enough samples to pass the writer's buffer several times.
    const size_t frames = 100000;
    std::vector<int16_t> pcm(2 * frames);
    // The product is cut to 16 bits, so sample 9 is 71271 - 65536 = 5735. As the multiplier is
    // odd, a value comes back only after 65536 samples, and a piece lost, repeated or moved at a
    // buffer's edge shows up in the comparison below.
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<int16_t>(i * 7919);
    // The two extremes, -1 and a value with unlike bytes: 0x1234 must come out as 34 12, which a
    // writer in big-endian order would turn round.
    pcm[0] = -32768, pcm[1] = 32767, pcm[2] = -1, pcm[3] = 0x1234;

    const std::string path = temp_path("raw.s16");
    PcmWriter w;
    ASSERT_TRUE(w.open(path, PcmFormat::kRaw, 44100, 2)) << w.error();
    // Three stereo frames are 12 bytes, so the long write that follows starts partway into the
    // buffer. It resumes at sample 6, since the pointer counts samples and the length counts
    // frames.
    ASSERT_TRUE(w.write(pcm.data(), 3));  // uneven pieces
    ASSERT_TRUE(w.write(pcm.data() + 6, frames - 3));
    ASSERT_TRUE(w.close()) << w.error();
    EXPECT_EQ(w.frames_written(), frames);

    Bytes b = read_file(path);
    ASSERT_EQ(b.size(), 4 * frames);
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 8),
              (Bytes{0x00, 0x80, 0xFF, 0x7F, 0xFF, 0xFF, 0x34, 0x12}));
    for (size_t i = 0; i < pcm.size(); ++i) {
        // le16 gives 0 to 65535; the cast brings back the sign, so FF FF compares as -1.
        ASSERT_EQ(static_cast<int16_t>(le16(b, 2 * i)), pcm[i]) << "sample " << i;
    }
    std::remove(path.c_str());
}

TEST(PcmWriter, WavHeaderCarriesTheLayoutAndFinalSizes) {
    const int16_t pcm[3] = {1, -2, 300};
    const std::string path = temp_path("mono.wav");
    PcmWriter w;
    ASSERT_TRUE(w.open(path, PcmFormat::kWav, 22050, 1)) << w.error();
    ASSERT_TRUE(w.write(pcm, 3));
    ASSERT_TRUE(w.close()) << w.error();

    Bytes b = read_file(path);
    ASSERT_EQ(b.size(), 44u + 6u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    // The RIFF size leaves out its own eight-byte chunk header: 50 bytes of file less 8 is 42.
    EXPECT_EQ(le32(b, 4), 36u + 6u);
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(le32(b, 16), 16u);     // fmt chunk size
    EXPECT_EQ(le16(b, 20), 1u);      // PCM
    EXPECT_EQ(le16(b, 22), 1u);      // channels
    EXPECT_EQ(le32(b, 24), 22050u);  // sample rate
    // 22050 frames a second, one channel, two bytes a sample.
    EXPECT_EQ(le32(b, 28), 44100u);  // bytes per second
    EXPECT_EQ(le16(b, 32), 2u);      // block align
    EXPECT_EQ(le16(b, 34), 16u);     // bits per sample
    EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
    EXPECT_EQ(le32(b, 40), 6u);
    // The samples follow in two's complement: -2 is FE FF, and 300, which is 0x012C, is 2C 01.
    EXPECT_EQ(Bytes(b.begin() + 44, b.end()), (Bytes{0x01, 0x00, 0xFE, 0xFF, 0x2C, 0x01}));
    std::remove(path.c_str());
}

// More than two channels, or speakers other than mono's or stereo's, make a
// WAVE_FORMAT_EXTENSIBLE file of the mask; plain mono and stereo (or no mask
// given) stay plain PCM.
TEST(PcmWriter, WavOfOtherLayoutsIsExtensible) {
    // The mask is expected in the header just as given, even 0x37, which has five bits set for six
    // channels. Six channels with mask 0 are still extensible, because the channel count alone
    // calls for it.
    const struct {
        int channels;
        uint32_t mask;
        bool extensible;
    } cases[] = {{1, 0, false},   {1, 0x4, false}, {2, 0x3, false}, {2, 0, false},
                 {2, 0xC, true},  {1, 0x1, true},  {3, 0x7, true},  {6, 0x3F, true},
                 {6, 0x37, true}, {8, 0xFF, true}, {6, 0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.channels) + " channels, mask " + std::to_string(c.mask));
        const std::string path = temp_path("layout.wav");
        std::vector<int16_t> pcm(static_cast<size_t>(c.channels) * 2, 7);
        PcmWriter w;
        ASSERT_TRUE(w.open(path, PcmFormat::kWav, 48000, c.channels, nullptr, c.mask)) << w.error();
        ASSERT_TRUE(w.write(pcm.data(), 2));
        ASSERT_TRUE(w.close()) << w.error();
        const Bytes b = read_file(path);
        // The extensible fmt chunk holds 40 bytes instead of 16, which moves the data 24 bytes on,
        // from 44 to 68.
        const size_t header = c.extensible ? 68 : 44;
        ASSERT_EQ(b.size(), header + 4u * c.channels);
        // Two frames of two-byte samples make 4 bytes a channel, so six channels give 68 - 8 + 24
        // = 84.
        EXPECT_EQ(le32(b, 4), header - 8 + 4u * c.channels);
        EXPECT_EQ(le32(b, 16), c.extensible ? 40u : 16u);
        EXPECT_EQ(le16(b, 20), c.extensible ? 0xFFFEu : 1u);
        EXPECT_EQ(le16(b, 22), static_cast<uint32_t>(c.channels));
        EXPECT_EQ(le32(b, 28), 96000u * c.channels);
        EXPECT_EQ(le16(b, 32), 2u * c.channels);
        if (c.extensible) {
            EXPECT_EQ(le16(b, 36), 22u);  // cbSize
            EXPECT_EQ(le16(b, 38), 16u);  // valid bits
            EXPECT_EQ(le32(b, 40), c.mask);
            // KSDATAFORMAT_SUBTYPE_PCM
            EXPECT_EQ(Bytes(b.begin() + 44, b.begin() + 60),
                      (Bytes{1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71}));
        }
        // The data chunk's name and size are the last eight bytes before the samples, so counting
        // back from the header's end works for both lengths.
        EXPECT_EQ(std::string(b.begin() + header - 8, b.begin() + header - 4), "data");
        EXPECT_EQ(le32(b, header - 4), 4u * c.channels);
        std::remove(path.c_str());
    }
}

TEST(PcmWriter, TheExtensionSaysTheFormat) {
    // Only the last extension of the last path component counts, in either case: "out.wav.s16" is
    // raw, while "dir.wav/out" has none. In rows where known is false the format is filler and is
    // not compared.
    struct Case {
        const char* path;
        bool known;
        PcmFormat format;
    } cases[] = {
        {"out.wav", true, PcmFormat::kWav},
        {"OUT.WAV", true, PcmFormat::kWav},
        {"dir.raw/x.Wav", true, PcmFormat::kWav},
        {".wav", true, PcmFormat::kWav},
        {"out.raw", true, PcmFormat::kRaw},
        {"out.PCM", true, PcmFormat::kRaw},
        {"out.wav.s16", true, PcmFormat::kRaw},
        {"t.flac", false, PcmFormat::kRaw},
        {"out.wav.mp3", false, PcmFormat::kRaw},
        {"dir.wav/out", false, PcmFormat::kRaw},
        {"wav", false, PcmFormat::kRaw},
        {"out.", false, PcmFormat::kRaw},
        {"-", false, PcmFormat::kRaw},
        {"", false, PcmFormat::kRaw},
    };
    for (const Case& c : cases) {
        // Starting from kRaw means the .wav rows pass only if the call stores a format.
        PcmFormat format = PcmFormat::kRaw;
        EXPECT_EQ(vellaac::pcm_format_for_extension(c.path, &format), c.known) << c.path;
        if (c.known) {
            EXPECT_EQ(format, c.format) << c.path;
        }
    }
}

struct SampleCase {
    const char* what;
    SampleFormat format;
    // The small values are fractions of one output step, which makes the rounding visible. In 24
    // bits 0.5 / 8388608 scales to 0.5 and goes to the even 0, 1.5 goes to 2, and -2.5 to -2, or
    // FE FF FF. 1.0 scales to 8388608, one past the top, and clips to FF FF 7F. NAN becomes 0.
    std::vector<float> in;  // mono
    // 24-bit samples are packed in three bytes without padding, so the twelve s24 inputs give 36
    // bytes.
    Bytes raw;              // as written
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// SampleCase. Without it a failure would print the struct's raw bytes.
void PrintTo(const SampleCase& c, std::ostream* os) {
    *os << c.what;
}

// Integers are the floats scaled to their full scale, rounded to nearest
// (ties to even) and clipped; floats go as they are, little-endian.
const SampleCase kSampleCases[] = {
    {"s24",
     SampleFormat::kS24,
     {0.0f, 0.5f, -0.5f, 1.0f, -1.0f, 1.5f, -7.0f, 0.5f / 8388608, 1.5f / 8388608, -2.5f / 8388608,
      1.0f - 1.0f / 8388608, NAN},
     {0, 0, 0,    0, 0, 0x40, 0, 0, 0xC0, 0xFF, 0xFF, 0x7F, 0,    0,    0x80, 0xFF, 0xFF, 0x7F,
      0, 0, 0x80, 0, 0, 0,    2, 0, 0,    0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0,    0,    0}},
    {"s32",
     SampleFormat::kS32,
     {0.25f, -1.0f, 1.0f, -1.0f - 1e-7f, 3.5f / 2147483648.0f, -0.5f / 2147483648.0f},
     {0, 0, 0, 0x20, 0, 0, 0, 0x80, 0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0x80, 4, 0, 0, 0, 0, 0, 0, 0}},
    {"f32",
     SampleFormat::kF32,
     {1.0f, -0.5f, 2.0f, 0.0f},
     {0, 0, 0x80, 0x3F, 0, 0, 0, 0xBF, 0, 0, 0, 0x40, 0, 0, 0, 0}},
};

class SampleFormats : public ::testing::TestWithParam<SampleCase> {};

TEST_P(SampleFormats, ConvertTheDecodersFloats) {
    const SampleCase& c = GetParam();
    ScratchDir scratch;
    const std::string path = (scratch / "out.raw").string();
    PcmWriter w;
    ASSERT_TRUE(w.open(path, PcmFormat::kRaw, 48000, 1, nullptr, 0, c.format)) << w.error();
    // One mono sample first, so for s24 the rest starts at byte 3, off any even boundary. The
    // pointer's type picks the overload of write: float here, int16_t for 16-bit samples.
    ASSERT_TRUE(w.write(c.in.data(), 1));  // uneven pieces
    ASSERT_TRUE(w.write(c.in.data() + 1, c.in.size() - 1));
    ASSERT_TRUE(w.close()) << w.error();
    EXPECT_EQ(read_file(path), c.raw);

    // 16-bit samples do not go to an output of these, nor floats to one of
    // 16-bit samples.
    const int16_t pcm[1] = {1};
    // None of the parameter rows is kS16, so the int16_t write must fail for each of them. The
    // writer after it leaves the sample format at its default, which has to refuse floats.
    PcmWriter mismatched;
    ASSERT_TRUE(mismatched.open(path, PcmFormat::kRaw, 48000, 1, nullptr, 0, c.format));
    EXPECT_FALSE(mismatched.write(pcm, 1));
    PcmWriter sixteen;
    ASSERT_TRUE(sixteen.open(path, PcmFormat::kRaw, 48000, 1));
    EXPECT_FALSE(sixteen.write(c.in.data(), 1));
}

INSTANTIATE_TEST_SUITE_P(PcmWriter, SampleFormats, ::testing::ValuesIn(kSampleCases),
                         [](const ::testing::TestParamInfo<SampleCase>& info) {
                             // The string becomes part of the test's name, so a new row's label
                             // may hold only letters, digits and underscores.
                             return std::string(info.param.what);
                         });

struct HeaderCase {
    const char* what;
    SampleFormat format;
    int channels;
    uint32_t given_mask;  // the channel mask passed to open
    bool stream;          // written to a pipe: sizes unknown, no fact chunk
    // Adds up from the chunks: 12 bytes of RIFF and WAVE, 8 plus the fmt body, 12 for a fact chunk
    // if there is one, and 8 for the data chunk's header. Plain float in a file is 12 + 8 + 18 +
    // 12 + 8 = 58; on a pipe, without fact, it is 46.
    size_t header;        // bytes
    uint32_t tag;         // wFormatTag
    uint32_t sub_tag;     // WAVE_FORMAT_EXTENSIBLE's subformat: 1 PCM, 3 float; 0: not extensible
    // Differs from given_mask where the writer fills one in: extensible mono given 0 gets 0x4 and
    // stereo gets 0x3. Three channels given 0 keep 0.
    uint32_t mask;        // its channel mask
};

void PrintTo(const HeaderCase& c, std::ostream* os) {
    *os << c.what;
}

// 24- and 32-bit integers are extensible even in mono and stereo, where 16-bit samples stay plain.
// Floats have a tag of their own, 3, and turn extensible only when the channel count or the
// speakers call for it.
const HeaderCase kHeaderCases[] = {
    {"s16 stereo", SampleFormat::kS16, 2, 0, false, 44, 1, 0, 0},
    {"s16 stereo stream", SampleFormat::kS16, 2, 0, true, 44, 1, 0, 0},
    {"s24 mono", SampleFormat::kS24, 1, 0, false, 68, 0xFFFE, 1, 0x4},
    {"s32 stereo", SampleFormat::kS32, 2, 0, false, 68, 0xFFFE, 1, 0x3},
    {"s32 stereo of stereo speakers", SampleFormat::kS32, 2, 0x3, false, 68, 0xFFFE, 1, 0x3},
    {"f32 stereo", SampleFormat::kF32, 2, 0, false, 58, 3, 0, 0},
    {"f32 mono stream", SampleFormat::kF32, 1, 0, true, 46, 3, 0, 0},
    {"s16 5.1", SampleFormat::kS16, 6, 0x3F, false, 68, 0xFFFE, 1, 0x3F},
    {"s24 5.1", SampleFormat::kS24, 6, 0x3F, false, 68, 0xFFFE, 1, 0x3F},
    {"s32 5.1 stream", SampleFormat::kS32, 6, 0x3F, true, 68, 0xFFFE, 1, 0x3F},
    {"f32 5.1", SampleFormat::kF32, 6, 0x3F, false, 80, 0xFFFE, 3, 0x3F},
    {"f32 5.1 stream", SampleFormat::kF32, 6, 0x3F, true, 68, 0xFFFE, 3, 0x3F},
    {"f32 stereo of side speakers", SampleFormat::kF32, 2, 0x600, false, 80, 0xFFFE, 3, 0x600},
    {"f32 3 channels, no mask", SampleFormat::kF32, 3, 0, false, 80, 0xFFFE, 3, 0},
};

class WavHeaders : public ::testing::TestWithParam<HeaderCase> {};

// Each sample format's WAV header, in a file (sizes filled in at close) and
// on a pipe, as streaming writers give it: sizes all ones, no fact chunk.
// The headers are those sox and ffmpeg read without a warning.
TEST_P(WavHeaders, DescribeTheSamples) {
    const HeaderCase& c = GetParam();
    const size_t bytes = vellaac::sample_bytes(c.format);
    const size_t frames = 5;
    const std::vector<int16_t> pcm(frames * c.channels, 3);
    const std::vector<float> floats(frames * c.channels, 0.25f);
    ScratchDir scratch;
    std::string path = (scratch / "out.wav").string();
    int fds[2] = {-1, -1};
    if (c.stream) {
        // The test reads the pipe only after the writer has closed. That cannot stall, because the
        // largest streamed output here is 68 + 5 * 6 * 4 = 188 bytes, which the pipe holds.
        ASSERT_EQ(pipe(fds), 0);
        // Opening this path gives the writer its own descriptor for the pipe's write end. A pipe
        // cannot seek, so the sizes cannot be filled in afterwards.
        path = "/proc/self/fd/" + std::to_string(fds[1]);
    }
    PcmWriter w;
    ASSERT_TRUE(w.open(path, PcmFormat::kWav, 44100, c.channels, nullptr, c.given_mask, c.format))
        << w.error();
    // Both buffers are prepared, but only the one matching the sample format may be written; the
    // writer refuses the other.
    ASSERT_TRUE(c.format == SampleFormat::kS16 ? w.write(pcm.data(), frames)
                                               : w.write(floats.data(), frames));
    ASSERT_TRUE(w.close()) << w.error();
    Bytes b;
    // The test's own write end has to be closed before the loop: read returns 0 only once no write
    // end is open, and otherwise the loop would wait forever.
    if (c.stream) {
        ::close(fds[1]);
        uint8_t chunk[4096];
        for (ssize_t n; (n = ::read(fds[0], chunk, sizeof chunk)) > 0;)
            b.insert(b.end(), chunk, chunk + n);
        ::close(fds[0]);
    } else {
        b = read_file(path);
    }
    const size_t data = frames * c.channels * bytes;
    ASSERT_EQ(b.size(), c.header + data);
    // For f32 5.1 in a file the data is 5 * 6 * 4 = 120 bytes, so the size field is 80 - 8 + 120 =
    // 192.
    EXPECT_EQ(le32(b, 4), c.stream ? 0xFFFFFFFFu : c.header - 8 + data);
    const bool float_format = c.format == SampleFormat::kF32;
    // Plain float has 18 bytes because a cbSize of 0 follows the 16 bytes that plain PCM has.
    const uint32_t fmt_bytes = c.sub_tag != 0 ? 40u : float_format ? 18u : 16u;
    EXPECT_EQ(le32(b, 16), fmt_bytes);
    EXPECT_EQ(le16(b, 20), c.tag);
    EXPECT_EQ(le16(b, 22), static_cast<uint32_t>(c.channels));
    EXPECT_EQ(le32(b, 28), 44100u * c.channels * bytes);
    EXPECT_EQ(le16(b, 32), c.channels * bytes);
    EXPECT_EQ(le16(b, 34), 8 * bytes);
    if (c.sub_tag != 0) {
        EXPECT_EQ(le16(b, 36), 22u);        // cbSize
        EXPECT_EQ(le16(b, 38), 8 * bytes);  // valid bits
        EXPECT_EQ(le32(b, 40), c.mask);
        // The subformat is a GUID whose first bytes hold the format tag, so PCM and float differ
        // only in the first byte.
        EXPECT_EQ(Bytes(b.begin() + 44, b.begin() + 60),
                  (Bytes{static_cast<uint8_t>(c.sub_tag), 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA,
                         0, 0x38, 0x9B, 0x71}));
    }
    if (float_format && c.sub_tag == 0) {
        EXPECT_EQ(le16(b, 36), 0u);  // cbSize
    }
    if (float_format && !c.stream) {
        // The fmt body starts at byte 20, so fact comes right after it: at 38 for plain float and
        // at 60 for extensible.
        const size_t fact = 20 + fmt_bytes;
        EXPECT_EQ(std::string(b.begin() + fact, b.begin() + fact + 4), "fact");
        EXPECT_EQ(le32(b, fact + 4), 4u);
        // The fact chunk counts frames, not single samples: 5 for any number of channels.
        EXPECT_EQ(le32(b, fact + 8), frames);
    }
    EXPECT_EQ(std::string(b.begin() + c.header - 8, b.begin() + c.header - 4), "data");
    EXPECT_EQ(le32(b, c.header - 4), c.stream ? 0xFFFFFFFFu : data);
}

INSTANTIATE_TEST_SUITE_P(PcmWriter, WavHeaders, ::testing::ValuesIn(kHeaderCases),
                         [](const ::testing::TestParamInfo<HeaderCase>& info) {
                             // Labels such as "s16 5.1" hold spaces and dots, which test names may
                             // not, so they are converted first.
                             return vellaac::test::test_name_of(info.param.what);
                         });

// With keep_existing an existing file is never replaced: refused at open,
// and at close when it appeared while the output was written (the output is
// then discarded, no temporary left).
TEST(PcmWriter, KeepsAnExistingFileWhenAsked) {
    const Bytes precious = {'k', 'e', 'e', 'p'};
    const int16_t pcm[2] = {1, 2};
    ScratchDir scratch;
    const std::string path = (scratch / "song.raw").string();
    ScratchDir::write_to(path, precious);
    PcmWriter refused;
    // The last argument is keep_existing. The refusal comes from open itself, before any sample is
    // offered.
    EXPECT_FALSE(
        refused.open(path, PcmFormat::kRaw, 8000, 1, nullptr, 0, SampleFormat::kS16, true));
    EXPECT_TRUE(refused.refused_existing());
    EXPECT_EQ(refused.error(), "File exists");
    EXPECT_EQ(read_file(path), precious);

    const std::string later = (scratch / "later.raw").string();
    PcmWriter raced;
    ASSERT_TRUE(raced.open(later, PcmFormat::kRaw, 8000, 1, nullptr, 0, SampleFormat::kS16, true))
        << raced.error();
    EXPECT_FALSE(raced.refused_existing());
    ASSERT_TRUE(raced.write(pcm, 2));
    // Plays another program that creates the file between open and close. Nothing had that name at
    // open, so only the check at close can catch it.
    ScratchDir::write_to(later, precious);
    EXPECT_FALSE(raced.close());
    EXPECT_TRUE(raced.refused_existing());
    EXPECT_EQ(read_file(later), precious);
    // song.raw and later.raw; a temporary left by either refused writer would be a third entry.
    EXPECT_EQ(folder_entries(scratch.path()).size(), 2u);

    // The flag must not get in the way of a name that stays free until close.
    const std::string fresh = (scratch / "fresh.raw").string();
    PcmWriter written;
    ASSERT_TRUE(
        written.open(fresh, PcmFormat::kRaw, 8000, 1, nullptr, 0, SampleFormat::kS16, true));
    ASSERT_TRUE(written.write(pcm, 2));
    ASSERT_TRUE(written.close()) << written.error();
    EXPECT_EQ(read_file(fresh), (Bytes{1, 0, 2, 0}));
}

TEST(PcmWriter, ReportsOutputsItCannotUse) {
    struct Case {
        const char* what;
        std::string path;
        PcmFormat format;
        const char* error;
    } cases[] = {
        {"missing directory", temp_path("no/such/dir.wav"), PcmFormat::kWav,
         "No such file or directory"},
        {"directory", ::testing::TempDir(), PcmFormat::kRaw, "Is a directory"},
    };
    for (const Case& c : cases) {
        PcmWriter w;
        EXPECT_FALSE(w.open(c.path, c.format, 48000, 2)) << c.what;
        EXPECT_NE(w.error().find(c.error), std::string::npos) << c.what << ": " << w.error();
        // A writer whose open failed has to refuse even an empty write. The cast picks an
        // overload, as a bare nullptr would fit both the int16_t and the float one.
        EXPECT_FALSE(w.write(static_cast<const int16_t*>(nullptr), 0)) << c.what;
    }
}

TEST(PcmWriter, ReportsWriteErrors) {
    // By default, writing to a pipe without a reader kills the process with SIGPIPE. Ignoring the
    // signal makes the write fail with "Broken pipe" instead, which is the error to be reported.
    std::signal(SIGPIPE, SIG_IGN);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ::close(fds[0]);  // nobody will read
    struct Case {
        const char* what;
        std::string path;
        const char* error;
    } cases[] = {
        {"disk full", "/dev/full", "No space left on device"},
        {"closed pipe", "/proc/self/fd/" + std::to_string(fds[1]), "Broken pipe"},
    };
    // 1024 stereo frames, or 4096 bytes a call; 64 calls would offer 256 KiB.
    std::vector<int16_t> pcm(2048, 5);
    for (const Case& c : cases) {
        PcmWriter w;
        ASSERT_TRUE(w.open(c.path, PcmFormat::kRaw, 48000, 2)) << c.what << ": " << w.error();
        // The error may show at a write or only when close() flushes, but it
        // must show.
        bool ok = true;
        for (int i = 0; i < 64 && ok; ++i) ok = w.write(pcm.data(), 1024);
        // close() stands first so that it runs even after a failed write; with the operands
        // swapped, && would skip it.
        ok = w.close() && ok;
        EXPECT_FALSE(ok) << c.what;
        EXPECT_NE(w.error().find(c.error), std::string::npos) << c.what << ": " << w.error();
    }
    ::close(fds[1]);
}

// Writes two stereo frames to path as a raw output; the error, or "".
std::string write_short_output(const std::string& path) {
    const int16_t pcm[4] = {1, 2, 3, 4};
    PcmWriter w;
    // The steps stop at the first that fails, and its error is what gets returned.
    if (w.open(path, PcmFormat::kRaw, 48000, 2) && w.write(pcm, 2) && w.close()) return "";
    // A failure without a message gets a text of its own, since callers take the empty string for
    // success.
    return w.error().empty() ? "failed without a message" : w.error();
}

// The user that replaces files in the cases below, when root runs the test:
// nobody, with kOtherGroup among its groups (a group needs no name to be
// one).
constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;
constexpr gid_t kOtherGroup = 4321;

// write_short_output as that user, in a child.
std::string write_short_output_as_nobody(const std::string& path) {
    // The change of user happens in a child because a process that has given up its saved ids
    // cannot become root again, and later cases need root. The pipe brings the writer's error text
    // back.
    int fds[2];
    if (pipe(fds) != 0) return "no pipe";
    const pid_t pid = fork();
    if (pid == 0) {
        ::close(fds[0]);
        // Groups go first and the user last: once the user id is dropped, the process no longer
        // has the right to change its groups.
        if (setgroups(1, &kOtherGroup) != 0 || setresgid(kNogroup, kNogroup, kNogroup) != 0 ||
            setresuid(kNobody, kNobody, kNobody) != 0) {
            // _exit leaves without running exit handlers or flushing buffers copied from the
            // parent, so no test output appears twice. Status 2 means the ids could not be set, 3
            // that the error text was not sent.
            _exit(2);
        }
        const std::string error = write_short_output(path);
        const bool sent =
            ::write(fds[1], error.data(), error.size()) == static_cast<ssize_t>(error.size());
        _exit(sent ? 0 : 3);
    }
    ::close(fds[1]);
    std::string error;
    char buffer[256];
    // Reads until the child's end is closed and only then waits for it, so the child is never left
    // blocked on a full pipe.
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) error.append(buffer, n);
    ::close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // An empty text means success only if the child really ran, so the exit status has to be
    // checked before the text is believed.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the child could not run as nobody";
    return error;
}

// Who may replace an existing output, and what the replacement keeps: what
// open() would refuse is refused, a replaced file keeps its mode and, where
// the writer may set them, its owner and group.
TEST(PcmWriter, ReplacesOnlyWhatItCouldOpenAndKeepsTheMode) {
    // Serves as both a user and a group id. chown takes it as "leave unchanged", and the checks at
    // the end turn it into the process's effective ids.
    constexpr uid_t kSelf = static_cast<uid_t>(-1);  // the test's own ids
    struct Case {
        const char* what;
        mode_t folder_mode;
        mode_t file_mode;
        uid_t owner;
        gid_t group;
        bool as_nobody;
        const char* error;  // null: replaced, with the mode, owner and group below
        // Compared, like the owner and group after it, only when the file was replaced; the zeros
        // in refused rows are filler.
        mode_t mode;
        uid_t new_owner;
        gid_t new_group;
    } cases[] = {
        {"another user over root's read-only file, sticky shared folder", 01777, 0444, 0, 0, true,
         "Permission denied", 0, 0, 0},
        {"another user over root's read-only file, writable folder", 0777, 0444, 0, 0, true,
         "Permission denied", 0, 0, 0},
        {"another user over a file of their own made read-only", 0777, 0444, kNobody, kNogroup,
         true, "Permission denied", 0, 0, 0},
        {"a 600 file", 0755, 0600, kSelf, kSelf, false, nullptr, 0600, kSelf, kSelf},
        {"a 640 file of another group", 0755, 0640, 0, kOtherGroup, false, nullptr, 0640, 0,
         kOtherGroup},
        {"root over another user's file keeps its owner", 0755, 0600, kNobody, kOtherGroup, false,
         nullptr, 0600, kNobody, kOtherGroup},
        {"root over a read-only file, as open() lets it", 0755, 0444, 0, 0, false, nullptr, 0444, 0,
         0},
        {"a user keeps a group of theirs", 0777, 0640, kNobody, kOtherGroup, true, nullptr, 0640,
         kNobody, kOtherGroup},
        {"another user over root's shared file becomes its owner", 0777, 0666, 0, 0, true, nullptr,
         0666, kNobody, kNogroup},
        {"set-ID bits stay with their owner", 0777, 06777, 0, 0, true, nullptr, 0777, kNobody,
         kNogroup},
    };
    const bool root = geteuid() == 0;
    for (const Case& c : cases) {
        const bool own = c.owner == kSelf && c.group == kSelf && !c.as_nobody;
        if (!root && !own) continue;  // only root can make these files and users
        ScratchDir scratch;
        // Lets the other user pass through the scratch folder, so that the result depends on the
        // mode of the inner folder alone.
        ASSERT_EQ(chmod(scratch.path().c_str(), 0755), 0);
        const fs::path folder = scratch / "out";
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        // mkdir's mode is cut by the umask, so modes such as 01777 are set exactly by a separate
        // chmod.
        ASSERT_EQ(chmod(folder.c_str(), c.folder_mode), 0);
        const Bytes precious = {'k', 'e', 'e', 'p'};
        const std::string path = (folder / "song.raw").string();
        ScratchDir::write_to(path, precious);
        ASSERT_EQ(chown(path.c_str(), c.owner, c.group), 0) << c.what;  // -1: unchanged
        // Must come after chown, which can clear set-ID bits; in the other order the 06777 file
        // might lose them before the writer sees it.
        ASSERT_EQ(chmod(path.c_str(), c.file_mode), 0) << c.what;

        const std::string error =
            c.as_nobody ? write_short_output_as_nobody(path) : write_short_output(path);
        // Holds for refused and replaced files alike: no temporary may stay behind.
        EXPECT_EQ(folder_entries(folder), std::vector<std::string>{"song.raw"}) << c.what;
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0) << c.what;
        if (c.error != nullptr) {
            EXPECT_EQ(error, c.error) << c.what;
            EXPECT_EQ(read_file(path), precious) << c.what;
            continue;
        }
        EXPECT_EQ(error, "") << c.what;
        // Two stereo frames of two-byte samples are 8 bytes, against the 4 that stood there
        // before.
        EXPECT_EQ(read_file(path).size(), 8u) << c.what;
        // The mask takes in the set-ID and sticky bits, so a file of mode 06777 that changes owner
        // passes only if it ends as 0777.
        EXPECT_EQ(st.st_mode & 07777, c.mode) << c.what;
        EXPECT_EQ(st.st_uid, c.new_owner == kSelf ? geteuid() : c.new_owner) << c.what;
        EXPECT_EQ(st.st_gid, c.new_group == kSelf ? getegid() : c.new_group) << c.what;
    }
    // Comes after the loop, so the case that needs no root has already been checked.
    if (!root) GTEST_SKIP() << "only the case of the test's own file runs without root";
}

// Names up to the longest a folder takes have temporaries that fit too, cut
// at a character boundary and still telling the process that made them.
TEST(PcmWriter, LongNamesHaveTemporariesThatFit) {
    std::string e_acutes;
    for (int i = 0; i < 127; ++i) e_acutes += "\xC3\xA9";
    // Each é is two bytes, so both names are 255 bytes long. The x at the end or the start puts
    // the character boundaries at even or at odd offsets, and a cut at a fixed length would split
    // a character in one of the two.
    std::vector<std::string> names = {e_acutes + "x", "x" + e_acutes};
    for (const size_t length : {5, 200, 223, 229, 230, 240, 250, 254, 255}) {
        names.push_back(std::string(length - 4, 'n') + ".raw");
    }
    for (const std::string& name : names) {
        ScratchDir scratch;
        const std::string path = (scratch / name).string();
        const int16_t pcm[2] = {7, -7};
        PcmWriter w;
        ASSERT_TRUE(w.open(path, PcmFormat::kRaw, 8000, 1)) << name.size() << ": " << w.error();
        // Until close the samples are in the temporary only, so it is the folder's single entry
        // and the final name is not there yet.
        const std::vector<std::string> during = folder_entries(scratch.path());
        ASSERT_EQ(during.size(), 1u) << name.size();
        const std::string& temporary = during[0];
        long long pid = 0;
        EXPECT_LE(temporary.size(), 255u) << temporary;
        EXPECT_TRUE(vellaac::is_temporary_of(temporary, name, 255, &pid)) << temporary;
        EXPECT_EQ(pid, getpid()) << temporary;
        // The offset of the marker is also the number of bytes kept from the output's name, and
        // these must be an unchanged prefix of it.
        const size_t kept = temporary.rfind(".vellaac-");
        ASSERT_NE(kept, std::string::npos) << temporary;
        EXPECT_EQ(name.compare(0, kept, temporary, 0, kept), 0) << temporary;
        // Continuation bytes of UTF-8 have 10 as their top bits: A9 & C0 is 80. If the first
        // dropped byte were one, the cut would have split a character. A name kept whole has no
        // dropped byte to test.
        EXPECT_TRUE(kept == name.size() || (static_cast<unsigned char>(name[kept]) & 0xC0) != 0x80)
            << temporary;
        ASSERT_TRUE(w.write(pcm, 2)) << w.error();
        ASSERT_TRUE(w.close()) << name.size() << ": " << w.error();
        EXPECT_EQ(folder_entries(scratch.path()), std::vector<std::string>{name});
        EXPECT_EQ(read_file(path).size(), 4u) << name.size();
    }
    ScratchDir scratch;
    PcmWriter w;
    // One byte over the longest name: open itself has to refuse it, without leaving a shortened
    // temporary behind.
    EXPECT_FALSE(w.open((scratch / std::string(256, 'n')).string(), PcmFormat::kRaw, 8000, 1));
    EXPECT_EQ(w.error(), "File name too long");
    EXPECT_EQ(folder_entries(scratch.path()), std::vector<std::string>{});
}

}  // namespace
