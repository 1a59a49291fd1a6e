// libvellaac's file interface, through the shared library as a program uses
// it.  Each container row builds a small file around the access units of
// sample.aac and reads it in all four ways (a path, a buffer, callbacks with
// and without seeking), comparing the samples with the span of a frame-API
// decode of the same units that the file's timing selects.  Then seeks
// against reads from the start, track choice, the refusals, access units,
// and every stream of tests/data against `vellaac decode`.
#include <gtest/gtest.h>
#include <vellaac/vellaac.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/band_comparison.h"
#include "tests/caf_builder.h"
#include "tests/container_builders.h"
#include "tests/flv_builder.h"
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
constexpr uint32_t kRate = 22050;
constexpr size_t kChannels = 2;
constexpr uint64_t kDecoded = 23 * 1024;

// Every unit of sample.aac decoded by the frame interface, whole.
struct Reference {
    std::vector<int16_t> s16;
    std::vector<float> f32;
};

const Reference& reference() {
    static const Reference kReference = [] {
        Reference r;
        const Bytes asc = make_asc(2, 7, 2);
        vellaac_decoder* s16 = nullptr;
        vellaac_decoder* f32 = nullptr;
        EXPECT_EQ(vellaac_decoder_create_config(asc.data(), asc.size(), &s16), VELLAAC_OK);
        EXPECT_EQ(vellaac_decoder_create_config(asc.data(), asc.size(), &f32), VELLAAC_OK);
        std::vector<int16_t> pcm(VELLAAC_MAX_FRAME_SAMPLES);
        std::vector<float> floats(VELLAAC_MAX_FRAME_SAMPLES);
        for (const Bytes& unit : sample_units()) {
            const int n = vellaac_decode(s16, unit.data(), unit.size(), pcm.data(), pcm.size());
            const int m =
                vellaac_decode_float(f32, unit.data(), unit.size(), floats.data(), floats.size());
            EXPECT_EQ(n, 1024);
            EXPECT_EQ(m, 1024);
            r.s16.insert(r.s16.end(), pcm.begin(), pcm.begin() + n * kChannels);
            r.f32.insert(r.f32.end(), floats.begin(), floats.begin() + m * kChannels);
        }
        vellaac_decoder_destroy(s16);
        vellaac_decoder_destroy(f32);
        return r;
    }();
    return kReference;
}

template <class T>
std::vector<T> span_of(const std::vector<T>& all, uint64_t start, uint64_t length) {
    const auto from = all.begin() + static_cast<std::ptrdiff_t>(start * kChannels);
    return {from, from + static_cast<std::ptrdiff_t>(length * kChannels)};
}

// A file in memory behind the callbacks; size and seek left out for a
// stream read once.
struct Input {
    const Bytes* bytes;
    size_t at = 0;
};

int64_t input_read(void* opaque, uint8_t* buffer, size_t size) {
    auto* in = static_cast<Input*>(opaque);
    // Short reads, as a pipe gives them.
    size_t n = std::min({size, in->bytes->size() - in->at, size_t{1000}});
    std::memcpy(buffer, in->bytes->data() + in->at, n);
    in->at += n;
    return static_cast<int64_t>(n);
}

int64_t input_seek(void* opaque, int64_t offset, int whence) {
    auto* in = static_cast<Input*>(opaque);
    const int64_t base = whence == SEEK_SET   ? 0
                         : whence == SEEK_CUR ? static_cast<int64_t>(in->at)
                                              : static_cast<int64_t>(in->bytes->size());
    const int64_t to = base + offset;
    if (to < 0 || to > static_cast<int64_t>(in->bytes->size())) return -1;
    in->at = static_cast<size_t>(to);
    return to;
}

int64_t input_size(void* opaque) {
    return static_cast<int64_t>(static_cast<Input*>(opaque)->bytes->size());
}

// How a row's file reaches the library.
enum class Form { kPath, kMemory, kCallbacks, kStream };

const char* form_name(Form form) {
    switch (form) {
        case Form::kPath:
            return "path";
        case Form::kMemory:
            return "memory";
        case Form::kCallbacks:
            return "callbacks";
        case Form::kStream:
            return "stream";
    }
    return "";
}

// An open file and what it is read from, closed at the end of the scope.
class OpenFile {
  public:
    OpenFile(const Bytes& bytes, Form form, const ScratchDir& scratch) : input_{&bytes} {
        switch (form) {
            case Form::kPath:
                result_ = vellaac_file_open(scratch.write("input", bytes).c_str(), &file_);
                break;
            case Form::kMemory:
                result_ = vellaac_file_open_memory(bytes.data(), bytes.size(), &file_);
                break;
            case Form::kCallbacks: {
                const vellaac_io io{input_read, input_seek, input_size};
                result_ = vellaac_file_open_callbacks(&io, &input_, &file_);
                break;
            }
            case Form::kStream: {
                const vellaac_io io{input_read, nullptr, nullptr};
                result_ = vellaac_file_open_callbacks(&io, &input_, &file_);
                break;
            }
        }
    }
    ~OpenFile() { vellaac_file_close(file_); }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    int result() const { return result_; }
    vellaac_file* get() const { return file_; }
    std::string message() const { return vellaac_file_error_message(file_); }
    vellaac_file_info info() const {
        vellaac_file_info info{};
        info.size = sizeof info;
        EXPECT_EQ(vellaac_file_get_info(file_, &info), VELLAAC_OK);
        return info;
    }

  private:
    Input input_;
    vellaac_file* file_ = nullptr;
    int result_ = VELLAAC_ERROR_INVALID_ARGUMENT;
};

// Reads to the end in blocks of `block` samples per channel.
template <class T>
std::vector<T> read_all(vellaac_file* file, size_t block = 700) {
    std::vector<T> all;
    std::vector<T> pcm(block * kChannels);
    size_t n = 0;
    int result;
    for (;;) {
        if constexpr (std::is_same_v<T, float>) {
            result = vellaac_file_read_float(file, pcm.data(), block, &n);
        } else {
            result = vellaac_file_read(file, pcm.data(), block, &n);
        }
        if (result != VELLAAC_OK || n == 0) break;
        all.insert(all.end(), pcm.begin(),
                   pcm.begin() + static_cast<std::ptrdiff_t>(n * kChannels));
    }
    EXPECT_EQ(result, VELLAAC_OK) << vellaac_file_error_message(file);
    return all;
}

// sample.aac's whole ADTS frames.
Bytes sample_adts() {
    return read_file(kSample.string());
}

MatroskaLayout sample_matroska() {
    MatroskaLayout m;
    m.codec_private = make_asc(2, 7, 2);
    m.rate = kRate;
    return m;
}

struct ContainerCase {
    const char* name;
    std::function<Bytes()> make;
    int format;
    uint64_t start;   // on the decoded timeline of the units, samples per channel
    uint64_t length;  // samples per channel read
    uint32_t track_count = 0;
};

std::ostream& operator<<(std::ostream& os, const ContainerCase& c) {
    return os << c.name;
}

// Priming and padding of the gapless rows.
constexpr uint64_t kPriming = 2112;
constexpr uint64_t kPadding = 500;
constexpr uint64_t kPresented = kDecoded - kPriming - kPadding;

std::vector<ContainerCase> container_cases() {
    return {
        {"adts", sample_adts, VELLAAC_FORMAT_ADTS, 0, kDecoded},
        {"adif", [] { return build_adif(sample_units(), 7, true); }, VELLAAC_FORMAT_ADIF, 0,
         kDecoded},
        {"loas", [] { return build_loas(sample_units(), 7, 2); }, VELLAAC_FORMAT_LOAS, 0, kDecoded},
        {"m4a", [] { return build_mp4(sample_movie()); }, VELLAAC_FORMAT_MP4, 0, kDecoded, 1},
        {"m4a_edit_list",
         [] {
             Mp4Layout m = sample_movie();
             m.edits = {{static_cast<int64_t>(kPriming), kPresented}};
             return build_mp4(m);
         },
         VELLAAC_FORMAT_MP4, kPriming, kPresented, 1},
        {"m4a_itunsmpb_index_last",
         [] {
             Mp4Layout m = sample_movie();
             m.moov_first = false;
             char smpb[128];
             std::snprintf(smpb, sizeof smpb, " 00000000 %08llX %08llX %016llX 00000000",
                           static_cast<unsigned long long>(kPriming),
                           static_cast<unsigned long long>(kPadding),
                           static_cast<unsigned long long>(kPresented));
             m.itunes_smpb = smpb;
             return build_mp4(m);
         },
         VELLAAC_FORMAT_MP4, kPriming, kPresented, 1},
        {"matroska", [] { return build_matroska(sample_units(), sample_matroska()); },
         VELLAAC_FORMAT_MATROSKA, 0, kDecoded, 1},
        {"mpeg_ts", [] { return build_ts(ts_of(adts_frames(sample_adts()), 3)); },
         VELLAAC_FORMAT_MPEG_TS, 0, kDecoded, 1},
        {"flv",
         [] {
             FlvLayout f;
             f.config = make_asc(2, 7, 2);
             return build_flv(sample_units(), f);
         },
         VELLAAC_FORMAT_FLV, 0, kDecoded},
        {"caf_priming",
         [] {
             CafLayout c;
             c.config = make_asc(2, 7, 2);
             c.rate = kRate;
             c.priming = static_cast<uint32_t>(kPriming);
             c.remainder = static_cast<uint32_t>(kPadding);
             return build_caf(sample_units(), c);
         },
         VELLAAC_FORMAT_CAF, kPriming, kPresented},
    };
}

class FileContainerTest : public ::testing::TestWithParam<ContainerCase> {};

TEST_P(FileContainerTest, ReadsTheFilesSpanInEveryForm) {
    const ContainerCase& c = GetParam();
    const Bytes bytes = c.make();
    const std::vector<int16_t> want = span_of(reference().s16, c.start, c.length);
    const std::vector<float> want_float = span_of(reference().f32, c.start, c.length);
    ScratchDir scratch;
    for (Form form : {Form::kPath, Form::kMemory, Form::kCallbacks, Form::kStream}) {
        SCOPED_TRACE(form_name(form));
        OpenFile f(bytes, form, scratch);
        ASSERT_EQ(f.result(), VELLAAC_OK) << f.message();
        const vellaac_file_info info = f.info();
        EXPECT_EQ(info.format, c.format);
        EXPECT_STREQ(vellaac_format_name(info.format), vellaac_format_name(c.format));
        EXPECT_EQ(info.object_type, 2u);
        EXPECT_EQ(info.sample_rate, kRate);
        EXPECT_EQ(info.channels, kChannels);
        EXPECT_EQ(info.channel_mask, 0x3u);
        EXPECT_EQ(info.encoder_delay, c.start);
        EXPECT_EQ(info.track_count, c.track_count);
        // A stream read once may tell its length only at its end; any
        // other input tells it at once.
        if (form != Form::kStream) {
            EXPECT_EQ(info.flags & VELLAAC_FILE_LENGTH_UNKNOWN, 0u);
        }
        if ((info.flags & VELLAAC_FILE_LENGTH_UNKNOWN) == 0) {
            EXPECT_EQ(info.length, c.length);
        } else {
            EXPECT_EQ(info.length, 0u);
        }
        if (form == Form::kPath) {
            EXPECT_EQ(read_all<float>(f.get()), want_float);
        } else {
            EXPECT_EQ(read_all<int16_t>(f.get()), want);
        }
        EXPECT_EQ(vellaac_file_tell(f.get()), c.length);
        // The end stays the end.
        int16_t pcm[16];
        size_t n = 1;
        EXPECT_EQ(vellaac_file_read(f.get(), pcm, 8, &n), VELLAAC_OK);
        EXPECT_EQ(n, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Containers, FileContainerTest, ::testing::ValuesIn(container_cases()),
                         [](const ::testing::TestParamInfo<ContainerCase>& info) {
                             return info.param.name;
                         });

// Seeks land on the sample asked for, whatever the read before: the samples
// from there on are those of a read from the start.  Positions inside the
// first unit (and so inside the priming it drops), on unit bounds, at the
// last sample, at the end and past it.
class FileSeekTest : public ::testing::TestWithParam<ContainerCase> {};

TEST_P(FileSeekTest, GivesTheSamplesOfAReadFromTheStart) {
    const ContainerCase& c = GetParam();
    const Bytes bytes = c.make();
    const std::vector<int16_t>& all = reference().s16;
    ScratchDir scratch;
    OpenFile f(bytes, Form::kMemory, scratch);
    ASSERT_EQ(f.result(), VELLAAC_OK) << f.message();
    const std::vector<uint64_t> positions = {5000,     1,
                                             0,        1023 - c.start % 1024,
                                             1024,     1025,
                                             11111,    c.length - 1,
                                             c.length, c.length + 100,
                                             3000,     2999,
                                             0};
    for (uint64_t at : positions) {
        SCOPED_TRACE("seek to " + std::to_string(at));
        ASSERT_EQ(vellaac_file_seek(f.get(), at), VELLAAC_OK) << f.message();
        const uint64_t landed = at < c.length ? at : c.length;
        EXPECT_EQ(vellaac_file_tell(f.get()), landed);
        // A part read, then the next seek from wherever that left.
        std::vector<int16_t> pcm(1500 * kChannels);
        size_t n = 0;
        ASSERT_EQ(vellaac_file_read(f.get(), pcm.data(), 1500, &n), VELLAAC_OK);
        const uint64_t expected = std::min<uint64_t>(1500, c.length - landed);
        ASSERT_EQ(n, expected);
        pcm.resize(n * kChannels);
        EXPECT_EQ(pcm, span_of(all, c.start + landed, n));
    }
}

INSTANTIATE_TEST_SUITE_P(Containers, FileSeekTest, ::testing::ValuesIn(container_cases()),
                         [](const ::testing::TestParamInfo<ContainerCase>& info) {
                             return info.param.name;
                         });

TEST(FileSeek, AStreamReadOnceSeeksForwardOnly) {
    const Bytes bytes = sample_adts();
    ScratchDir scratch;
    OpenFile f(bytes, Form::kStream, scratch);
    ASSERT_EQ(f.result(), VELLAAC_OK) << f.message();
    ASSERT_EQ(vellaac_file_seek(f.get(), 3000), VELLAAC_OK);
    std::vector<int16_t> pcm(100 * kChannels);
    size_t n = 0;
    ASSERT_EQ(vellaac_file_read(f.get(), pcm.data(), 100, &n), VELLAAC_OK);
    EXPECT_EQ(pcm, span_of(reference().s16, 3000, 100));
    EXPECT_EQ(vellaac_file_seek(f.get(), 10), VELLAAC_ERROR_UNSUPPORTED);
    // Still readable where it was.
    ASSERT_EQ(vellaac_file_read(f.get(), pcm.data(), 100, &n), VELLAAC_OK);
    EXPECT_EQ(pcm, span_of(reference().s16, 3100, 100));
}

// A Matroska file whose first audio track is AC-3: the first AAC track is
// read, and the tracks are chosen as `vellaac info` numbers them.
TEST(FileTracks, ChoosesTheTrackAskedForAndRefusesOthers) {
    MatroskaLayout m = sample_matroska();
    m.audio_track_first = "A_AC3";
    const Bytes bytes = build_matroska(sample_units(), m);
    ScratchDir scratch;
    OpenFile f(bytes, Form::kMemory, scratch);
    ASSERT_EQ(f.result(), VELLAAC_OK) << f.message();
    EXPECT_EQ(f.info().track, 2u);
    EXPECT_EQ(f.info().track_count, 2u);

    struct Choice {
        uint32_t track;
        int result;
        const char* message;
    };
    for (const Choice& choice : {
             Choice{1, VELLAAC_ERROR_UNSUPPORTED, "audio track 1 is A_AC3, not AAC"},
             Choice{3, VELLAAC_ERROR_INVALID_ARGUMENT, "there is no audio track 3: the file has 2"},
             Choice{0, VELLAAC_ERROR_INVALID_ARGUMENT, "there is no audio track 0: the file has 2"},
             Choice{2, VELLAAC_OK, ""},
         }) {
        SCOPED_TRACE(choice.track);
        EXPECT_EQ(vellaac_file_select_track(f.get(), choice.track), choice.result);
        EXPECT_EQ(f.message(), choice.message);
        // A refusal leaves the track that was read.
        EXPECT_EQ(f.info().track, 2u);
    }
    EXPECT_EQ(read_all<int16_t>(f.get()), reference().s16);
    EXPECT_EQ(vellaac_file_select_track(f.get(), 2), VELLAAC_ERROR_INVALID_ARGUMENT);
}

struct RefusalCase {
    const char* name;
    std::function<Bytes()> make;  // none: a path that does not exist
    int result;
    const char* message;
};

std::ostream& operator<<(std::ostream& os, const RefusalCase& c) {
    return os << c.name;
}

std::vector<RefusalCase> refusal_cases() {
    return {
        {"missing_file", nullptr, VELLAAC_ERROR_IO, "No such file or directory"},
        {"empty", [] { return Bytes{}; }, VELLAAC_ERROR_UNKNOWN_FORMAT, "empty file"},
        {"text", [] { return Bytes(3000, 'a'); }, VELLAAC_ERROR_UNKNOWN_FORMAT, nullptr},
        {"alac_in_mp4",
         [] { return read_file((fs::path(VELLAAC_TEST_DATA) / "bad_alac.m4a").string()); },
         VELLAAC_ERROR_UNSUPPORTED, "no AAC audio track (the audio is ALAC)"},
        {"encrypted_flv",
         [] {
             FlvLayout f;
             f.config = make_asc(2, 7, 2);
             f.encrypted = true;
             return build_flv(sample_units(), f);
         },
         VELLAAC_ERROR_ENCRYPTED,
         "the FLV audio is encrypted: it cannot be decoded without its key"},
        {"mp4_cut_in_its_index",
         [] {
             Bytes b = build_mp4(sample_movie());
             b.resize(200);
             return b;
         },
         VELLAAC_ERROR_INVALID_DATA, nullptr},
    };
}

class FileRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(FileRefusalTest, SaysWhyAndRefusesEverythingElse) {
    const RefusalCase& c = GetParam();
    ScratchDir scratch;
    vellaac_file* file = nullptr;
    Bytes bytes;
    int result;
    if (c.make) {
        bytes = c.make();
        result = vellaac_file_open(scratch.write("input", bytes).c_str(), &file);
    } else {
        result = vellaac_file_open((scratch / "none.m4a").string().c_str(), &file);
    }
    EXPECT_EQ(result, c.result);
    ASSERT_NE(file, nullptr);
    const std::string message = vellaac_file_error_message(file);
    if (c.message != nullptr) {
        EXPECT_EQ(message, c.message);
    } else {
        EXPECT_FALSE(message.empty());
    }
    // Memory gives the same, but for the missing file.
    if (c.make) {
        vellaac_file* in_memory = nullptr;
        EXPECT_EQ(vellaac_file_open_memory(bytes.data(), bytes.size(), &in_memory), c.result);
        EXPECT_EQ(vellaac_file_error_message(in_memory), message);
        vellaac_file_close(in_memory);
    }
    vellaac_file_info info{};
    info.size = sizeof info;
    int16_t pcm[8];
    size_t n = 5;
    EXPECT_EQ(vellaac_file_get_info(file, &info), c.result);
    EXPECT_EQ(vellaac_file_read(file, pcm, 4, &n), c.result);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(vellaac_file_seek(file, 0), c.result);
    EXPECT_EQ(vellaac_file_select_track(file, 1), c.result);
    vellaac_file_close(file);
}

INSTANTIATE_TEST_SUITE_P(Refusals, FileRefusalTest, ::testing::ValuesIn(refusal_cases()),
                         [](const ::testing::TestParamInfo<RefusalCase>& info) {
                             return info.param.name;
                         });

TEST(FileArguments, NullsAndShortInfoAreRefused) {
    vellaac_file* file = reinterpret_cast<vellaac_file*>(1);
    EXPECT_EQ(vellaac_file_open(nullptr, &file), VELLAAC_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(file, nullptr);
    EXPECT_EQ(vellaac_file_open("x", nullptr), VELLAAC_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(vellaac_file_open_memory(nullptr, 5, &file), VELLAAC_ERROR_INVALID_ARGUMENT);
    const vellaac_io no_read{nullptr, input_seek, input_size};
    EXPECT_EQ(vellaac_file_open_callbacks(&no_read, nullptr, &file),
              VELLAAC_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(vellaac_file_open_callbacks(nullptr, nullptr, &file), VELLAAC_ERROR_INVALID_ARGUMENT);
    EXPECT_STREQ(vellaac_file_error_message(nullptr), "");
    EXPECT_STREQ(vellaac_format_name(99), "unknown");
    vellaac_file_close(nullptr);

    const Bytes bytes = sample_adts();
    ScratchDir scratch;
    OpenFile f(bytes, Form::kMemory, scratch);
    ASSERT_EQ(f.result(), VELLAAC_OK);
    vellaac_file_info info{};
    info.size = 8;
    EXPECT_EQ(vellaac_file_get_info(f.get(), &info), VELLAAC_ERROR_INVALID_ARGUMENT);
    size_t n = 0;
    EXPECT_EQ(vellaac_file_read(f.get(), nullptr, 10, &n), VELLAAC_ERROR_INVALID_ARGUMENT);
    int16_t pcm[4];
    EXPECT_EQ(vellaac_file_read(f.get(), pcm, 2, nullptr), VELLAAC_ERROR_INVALID_ARGUMENT);
}

// The units, for hosts that decode themselves: those of the ADTS frames,
// with the configuration the ADTS header gives, and no samples mixed in.
TEST(FileUnits, AreTheStreamsAccessUnitsWithItsConfiguration) {
    const Bytes bytes = sample_adts();
    ScratchDir scratch;
    OpenFile f(bytes, Form::kMemory, scratch);
    ASSERT_EQ(f.result(), VELLAAC_OK);
    const uint8_t* config = nullptr;
    size_t size = 0;
    ASSERT_EQ(vellaac_file_config(f.get(), &config, &size), VELLAAC_OK);
    EXPECT_EQ(Bytes(config, config + size), make_asc(2, 7, 2));
    std::vector<Bytes> units;
    vellaac_file_unit unit{};
    int r;
    while ((r = vellaac_file_next_unit(f.get(), &unit)) == 1) {
        EXPECT_EQ(unit.index, units.size());
        EXPECT_EQ(unit.trim_start, 0u);
        EXPECT_EQ(unit.keep, 1024u);
        units.emplace_back(unit.data, unit.data + unit.size);
    }
    EXPECT_EQ(r, 0);
    EXPECT_EQ(units, sample_units());
    int16_t pcm[8];
    size_t n = 0;
    EXPECT_EQ(vellaac_file_read(f.get(), pcm, 4, &n), VELLAAC_ERROR_INVALID_ARGUMENT);
}

// A stream of which nothing decodes is not a decode of silence.
TEST(FileDecode, AStreamOfWhichNothingDecodesFails) {
    std::vector<Bytes> units(4, Bytes(40, 0x5A));
    const Bytes bytes = build_adts(units, 7, 2);
    ScratchDir scratch;
    OpenFile f(bytes, Form::kMemory, scratch);
    ASSERT_EQ(f.result(), VELLAAC_OK) << f.message();
    std::vector<int16_t> pcm(4096 * kChannels);
    size_t n = 0;
    int r;
    while ((r = vellaac_file_read(f.get(), pcm.data(), 4096, &n)) == VELLAAC_OK && n > 0) {
    }
    EXPECT_EQ(r, VELLAAC_ERROR_INVALID_DATA);
    EXPECT_EQ(f.message(), "none of the 4 frames could be decoded");
}

// Every stream of tests/data decodes through the file interface to the
// bytes that `vellaac decode` (through the media object) writes.
std::vector<std::string> data_streams() {
    std::vector<std::string> names;
    for (const char* folder : {"", "multichannel", "he"}) {
        const fs::path dir = fs::path(VELLAAC_TEST_DATA) / folder;
        for (const auto& entry : fs::directory_iterator(dir)) {
            const std::string ext = entry.path().extension().string();
            if (ext == ".aac" || ext == ".m4a" || ext == ".3gp" || ext == ".mp4") {
                names.push_back(fs::relative(entry.path(), VELLAAC_TEST_DATA).string());
            }
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

class FileDataTest : public ::testing::TestWithParam<std::string> {};

TEST_P(FileDataTest, ReadsWhatTheProgramDecodes) {
    const std::string path = (fs::path(VELLAAC_TEST_DATA) / GetParam()).string();
    ScratchDir scratch;
    const Outcome program =
        run_program({"decode", "-q", path, "-o", "-", "--format", "raw"}, scratch);
    vellaac_file* file = nullptr;
    const int result = vellaac_file_open(path.c_str(), &file);
    if (program.exit_code != 0) {
        // What the program refuses the library refuses too, on opening or
        // at the end of reading.
        int r = result;
        if (r == VELLAAC_OK) {
            std::vector<int16_t> pcm(VELLAAC_MAX_FRAME_SAMPLES);
            size_t n = 0;
            while ((r = vellaac_file_read(file, pcm.data(), 1024, &n)) == VELLAAC_OK && n > 0) {
            }
        }
        EXPECT_NE(r, VELLAAC_OK);
        EXPECT_NE(program.err.find(vellaac_file_error_message(file)), std::string::npos)
            << program.err;
        vellaac_file_close(file);
        return;
    }
    ASSERT_EQ(result, VELLAAC_OK) << vellaac_file_error_message(file);
    vellaac_file_info info{};
    info.size = sizeof info;
    ASSERT_EQ(vellaac_file_get_info(file, &info), VELLAAC_OK);
    Bytes got;
    std::vector<int16_t> pcm(4096 * info.channels);
    size_t n = 0;
    int r;
    while ((r = vellaac_file_read(file, pcm.data(), 4096, &n)) == VELLAAC_OK && n > 0) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(pcm.data());
        got.insert(got.end(), bytes, bytes + n * info.channels * sizeof(int16_t));
    }
    EXPECT_EQ(r, VELLAAC_OK) << vellaac_file_error_message(file);
    EXPECT_EQ(got.size(), program.out.size());
    EXPECT_TRUE(got == program.out);
    if ((info.flags & VELLAAC_FILE_LENGTH_UNKNOWN) == 0) {
        EXPECT_EQ(info.length * info.channels * sizeof(int16_t), got.size());
    }
    vellaac_file_close(file);
}

INSTANTIATE_TEST_SUITE_P(Data, FileDataTest, ::testing::ValuesIn(data_streams()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             return test_name_of(info.param);
                         });

// The shared corpus (when it is there): each stream without noise bands
// read through the file interface matches its reference within 1 LSB and
// in length; its units in an M4A read through callbacks give the same
// samples, and a seek into the M4A lands on the same ones too.
std::vector<std::string> corpus_streams() {
    std::vector<std::string> names;
    std::error_code ec;
    if (!fs::is_directory(VELLAAC_CORPUS, ec)) return {""};
    for (const auto& entry : fs::directory_iterator(VELLAAC_CORPUS)) {
        fs::path stem = entry.path();
        if (stem.extension() != ".aac") continue;
        stem.replace_extension();
        if (fs::exists(stem.string() + ".ref.s16") && !has_noise_references(stem.string())) {
            names.push_back(stem.filename().string());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

class FileCorpusTest : public ::testing::TestWithParam<std::string> {};

TEST_P(FileCorpusTest, MatchesTheReferenceInEveryContainer) {
    if (GetParam().empty()) GTEST_SKIP() << "no corpus at " << VELLAAC_CORPUS;
    const std::string stem = (fs::path(VELLAAC_CORPUS) / GetParam()).string();
    const std::vector<int16_t> ref = to_samples(read_file(stem + ".ref.s16"));
    vellaac_file* file = nullptr;
    ASSERT_EQ(vellaac_file_open((stem + ".aac").c_str(), &file), VELLAAC_OK)
        << vellaac_file_error_message(file);
    vellaac_file_info info = VELLAAC_FILE_INFO_INIT;
    ASSERT_EQ(vellaac_file_get_info(file, &info), VELLAAC_OK);
    const size_t channels = info.channels;
    std::vector<int16_t> adts;
    std::vector<int16_t> pcm(4096 * channels);
    size_t n = 0;
    while (vellaac_file_read(file, pcm.data(), 4096, &n) == VELLAAC_OK && n > 0) {
        adts.insert(adts.end(), pcm.begin(),
                    pcm.begin() + static_cast<std::ptrdiff_t>(n * channels));
    }
    vellaac_file_close(file);
    EXPECT_EQ(adts.size(), ref.size());
    EXPECT_EQ(first_difference(adts, ref), SIZE_MAX);
    EXPECT_EQ(info.length * channels, adts.size());

    const std::vector<AccessUnit> units = load_access_units(stem + ".aac");
    ASSERT_FALSE(units.empty());
    // A program config's layout needs its config in the M4A's: left to the
    // ADTS read.
    if (units[0].channel_configuration == 0) return;
    Mp4Layout m;
    for (const AccessUnit& u : units) m.samples.push_back(u.bytes);
    m.decoder_specific_info =
        make_asc(2, units[0].sampling_frequency_index, units[0].channel_configuration);
    m.media_timescale = info.sample_rate;
    const Bytes movie = build_mp4(m);
    Input in{&movie};
    const vellaac_io io{input_read, input_seek, input_size};
    ASSERT_EQ(vellaac_file_open_callbacks(&io, &in, &file), VELLAAC_OK)
        << vellaac_file_error_message(file);
    std::vector<int16_t> mp4;
    while (vellaac_file_read(file, pcm.data(), 4096, &n) == VELLAAC_OK && n > 0) {
        mp4.insert(mp4.end(), pcm.begin(), pcm.begin() + static_cast<std::ptrdiff_t>(n * channels));
    }
    EXPECT_TRUE(mp4 == adts);
    const uint64_t middle = adts.size() / channels / 2 + 17;
    ASSERT_EQ(vellaac_file_seek(file, middle), VELLAAC_OK);
    ASSERT_EQ(vellaac_file_read(file, pcm.data(), 4096, &n), VELLAAC_OK);
    ASSERT_GT(n, 0u);
    EXPECT_TRUE(std::equal(pcm.begin(), pcm.begin() + static_cast<std::ptrdiff_t>(n * channels),
                           adts.begin() + static_cast<std::ptrdiff_t>(middle * channels)));
    vellaac_file_close(file);
}

INSTANTIATE_TEST_SUITE_P(Corpus, FileCorpusTest, ::testing::ValuesIn(corpus_streams()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             return info.param.empty() ? std::string("none")
                                                       : test_name_of(info.param);
                         });

// The README's example is examples/decode_file.c's, line for line, and that
// program reads every container to the span the file's timing selects and
// names the file and the reason when it cannot.
std::vector<std::string> lines_between(const std::string& text, const std::string& first,
                                       const std::string& last, size_t indent) {
    std::vector<std::string> lines;
    size_t at = text.find(first);
    const size_t end = text.find(last, at);
    if (at == std::string::npos || end == std::string::npos) return lines;
    at = text.rfind('\n', at) + 1;
    while (at <= end) {
        const size_t eol = text.find('\n', at);
        lines.push_back(text.substr(at + indent, eol - at - indent));
        at = eol + 1;
    }
    return lines;
}

TEST(FileExample, IsTheReadmesAndReadsEveryContainer) {
    const Bytes readme = read_file(std::string(VELLAAC_SOURCE_DIR) + "/README.md");
    const Bytes example = read_file(std::string(VELLAAC_SOURCE_DIR) + "/examples/decode_file.c");
    const std::vector<std::string> in_readme = lines_between(
        std::string(readme.begin(), readme.end()), "vellaac_file* f;", "vellaac_file_close(f);", 0);
    ASSERT_EQ(in_readme.size(), 11u);
    EXPECT_EQ(lines_between(std::string(example.begin(), example.end()), "vellaac_file* f;",
                            "vellaac_file_close(f);", 4),
              in_readme);

    ScratchDir scratch;
    for (const ContainerCase& c : container_cases()) {
        SCOPED_TRACE(c.name);
        const std::string in = scratch.write(c.name, c.make());
        const std::string out = (scratch / "out.s16").string();
        const std::string command =
            std::string("'") + VELLAAC_FILE_EXAMPLE + "' '" + in + "' '" + out + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        EXPECT_EQ(to_samples(read_file(out)), span_of(reference().s16, c.start, c.length));
    }
    const std::string missing = (scratch / "missing.m4a").string();
    const std::string command = std::string("'") + VELLAAC_FILE_EXAMPLE + "' '" + missing + "' '" +
                                (scratch / "out.s16").string() + "' 2>'" +
                                (scratch / "err").string() + "'";
    EXPECT_NE(std::system(command.c_str()), 0);
    const Bytes err = read_file((scratch / "err").string());
    EXPECT_EQ(std::string(err.begin(), err.end()), missing + ": No such file or directory\n");
}

}  // namespace
}  // namespace vellaac::test
