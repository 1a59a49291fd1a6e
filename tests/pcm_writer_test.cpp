#include "tools/writers/pcm_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using vellaac::PcmFormat;
using vellaac::PcmWriter;
using Bytes = std::vector<uint8_t>;

std::string temp_path(const std::string& name) {
    return ::testing::TempDir() + "pcm_writer_test_" + std::to_string(getpid()) + "_" + name;
}

Bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

uint32_t le32(const Bytes& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
uint32_t le16(const Bytes& b, size_t at) {
    return b[at] | (b[at + 1] << 8);
}

TEST(PcmWriter, RawIsLittleEndianAcrossManyBufferFills) {
    // Enough samples to pass the writer's buffer several times.
    const size_t frames = 100000;
    std::vector<int16_t> pcm(2 * frames);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<int16_t>(i * 7919);
    pcm[0] = -32768, pcm[1] = 32767, pcm[2] = -1, pcm[3] = 0x1234;

    const std::string path = temp_path("raw.s16");
    PcmWriter w;
    ASSERT_TRUE(w.open(path, PcmFormat::kRaw, 44100, 2)) << w.error();
    ASSERT_TRUE(w.write(pcm.data(), 3));  // uneven pieces
    ASSERT_TRUE(w.write(pcm.data() + 6, frames - 3));
    ASSERT_TRUE(w.close()) << w.error();
    EXPECT_EQ(w.frames_written(), frames);

    Bytes b = read_file(path);
    ASSERT_EQ(b.size(), 4 * frames);
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 8),
              (Bytes{0x00, 0x80, 0xFF, 0x7F, 0xFF, 0xFF, 0x34, 0x12}));
    for (size_t i = 0; i < pcm.size(); ++i) {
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
    EXPECT_EQ(le32(b, 4), 36u + 6u);
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(le32(b, 16), 16u);     // fmt chunk size
    EXPECT_EQ(le16(b, 20), 1u);      // PCM
    EXPECT_EQ(le16(b, 22), 1u);      // channels
    EXPECT_EQ(le32(b, 24), 22050u);  // sample rate
    EXPECT_EQ(le32(b, 28), 44100u);  // bytes per second
    EXPECT_EQ(le16(b, 32), 2u);      // block align
    EXPECT_EQ(le16(b, 34), 16u);     // bits per sample
    EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
    EXPECT_EQ(le32(b, 40), 6u);
    EXPECT_EQ(Bytes(b.begin() + 44, b.end()), (Bytes{0x01, 0x00, 0xFE, 0xFF, 0x2C, 0x01}));
    std::remove(path.c_str());
}

TEST(PcmWriter, FormatFollowsTheName) {
    struct Case {
        const char* path;
        PcmFormat format;
    } cases[] = {
        {"out.wav", PcmFormat::kWav},
        {"OUT.WAV", PcmFormat::kWav},
        {"dir.wav/x.Wav", PcmFormat::kWav},
        {".wav", PcmFormat::kWav},
        {"out.raw", PcmFormat::kRaw},
        {"out.wav.s16", PcmFormat::kRaw},
        {"wav", PcmFormat::kRaw},
        {"-", PcmFormat::kRaw},
        {"", PcmFormat::kRaw},
    };
    for (const Case& c : cases) EXPECT_EQ(vellaac::pcm_format_for_path(c.path), c.format) << c.path;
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
        {"WAV on a device", "/dev/null", PcmFormat::kWav, "regular file"},
    };
    for (const Case& c : cases) {
        PcmWriter w;
        EXPECT_FALSE(w.open(c.path, c.format, 48000, 2)) << c.what;
        EXPECT_NE(w.error().find(c.error), std::string::npos) << c.what << ": " << w.error();
        EXPECT_FALSE(w.write(nullptr, 0)) << c.what;
    }
}

TEST(PcmWriter, ReportsWriteErrors) {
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
    std::vector<int16_t> pcm(2048, 5);
    for (const Case& c : cases) {
        PcmWriter w;
        ASSERT_TRUE(w.open(c.path, PcmFormat::kRaw, 48000, 2)) << c.what << ": " << w.error();
        // The error may show at a write or only when close() flushes, but it
        // must show.
        bool ok = true;
        for (int i = 0; i < 64 && ok; ++i) ok = w.write(pcm.data(), 1024);
        ok = w.close() && ok;
        EXPECT_FALSE(ok) << c.what;
        EXPECT_NE(w.error().find(c.error), std::string::npos) << c.what << ": " << w.error();
    }
    ::close(fds[1]);
}

}  // namespace
