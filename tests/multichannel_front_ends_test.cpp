// Every channel layout through every front end: ffmpeg's encodes of
// configurations 3 to 7 and of a program config layout (tests/data/
// multichannel, in ADTS and M4A), decoded by libvellaac, the media object and
// the program, every channel within 1 of ffmpeg's and faad's decodes, with
// the speakers each names; the downmix against its formulas on streams of a
// known signal per channel; a stream whose channels change from two to six
// and back; and the 5.1 and 7.1 files of the shared real files through the
// program against ffmpeg, at the length their container says.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "containers/media_source.h"
#include "media_object/media_object.h"
#include "tests/container_builders.h"
#include "tests/media_object_fixture.h"
#include "tests/program_config_writer.h"
#include "tests/real_files.h"
#include "tests/scratch_dir.h"
#include "vellaac/vellaac.h"

#ifndef VELLAAC_PROGRAM
#error "VELLAAC_PROGRAM must name the built vellaac program"
#endif

namespace vellaac::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using Units = std::vector<Bytes>;
using Pcm = std::vector<int16_t>;

const std::string kDir = std::string(VELLAAC_TEST_DATA) + "/multichannel/";
constexpr int kRateIndex = 5;  // 32000 Hz
constexpr uint32_t kRate = 32000;
constexpr size_t kFrame = 1024;

struct Stream {
    const char* name;
    int channels;
    uint32_t mask;
};

void PrintTo(const Stream& s, std::ostream* os) {
    *os << s.name;
}

// The side single channel of ffmpeg's 5.1(side) has no speaker of the mask
// and goes last.
const Stream kStreams[] = {
    {"c3_32k", 3, 0x7},  {"c4_32k", 4, 0x107}, {"c5_32k", 5, 0x37},
    {"c6_32k", 6, 0x3F}, {"c7_32k", 8, 0xFF},  {"pce51side_32k", 6, 0x37},
};

// "" when pcm is within 1 of ffmpeg's decode in every sample and of faad's
// from the second access unit on (faad gives none for the first), and as
// long; else where it is not.
std::string against_references(const Pcm& pcm, const std::string& name, int channels) {
    const Pcm ffmpeg = to_samples(read_file(kDir + name + ".ref.s16"));
    const Pcm faad = to_samples(read_file(kDir + name + ".ref2.s16"));
    if (pcm.size() != ffmpeg.size()) {
        return "length " + std::to_string(pcm.size()) + ", ffmpeg's " +
               std::to_string(ffmpeg.size());
    }
    const size_t skip = kFrame * static_cast<size_t>(channels);
    for (size_t i = 0; i < pcm.size(); ++i) {
        const char* which = std::abs(pcm[i] - ffmpeg[i]) > 1              ? "ffmpeg"
                            : i >= skip && std::abs(pcm[i] - faad[i]) > 1 ? "faad"
                                                                          : nullptr;
        if (which != nullptr) {
            return std::string(which) + ": channel " + std::to_string(i % channels) + ", sample " +
                   std::to_string(i / channels) + ": " + std::to_string(pcm[i]);
        }
    }
    return "";
}

// The first place where a and b differ by more than `by`, or "".
std::string difference(const Pcm& a, const Pcm& b, int by = 0) {
    if (a.size() != b.size()) {
        return "length " + std::to_string(a.size()) + " against " + std::to_string(b.size());
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::abs(a[i] - b[i]) > by) {
            return "value " + std::to_string(i) + ": " + std::to_string(a[i]) + " against " +
                   std::to_string(b[i]);
        }
    }
    return "";
}

// The access units of an M4A file as the readers give them, and its
// AudioSpecificConfig.
struct Track {
    Bytes config;
    Units units;
};

Track read_track(const std::string& path) {
    Track t;
    std::string error;
    std::unique_ptr<MediaSource> source = open_media_source(path, {}, &error);
    EXPECT_NE(source, nullptr) << error;
    if (!source) return t;
    t.config = source->info().audio_specific_config;
    vellaac::AccessUnit unit;
    while (source->next(&unit) == MediaSource::Result::kUnit) {
        t.units.emplace_back(unit.data, unit.data + unit.size);
    }
    return t;
}

// The ADTS frames of a stream, whole.
Units adts_frames(const std::string& path) {
    Units frames;
    for (const auto& f : load_frames(path).frames) frames.push_back(f);
    return frames;
}

Units bare_units(const std::string& path) {
    return load_frames(path).units;
}

// ---------------------------------------------------------------------------
// libvellaac

struct DecoderDeleter {
    void operator()(vellaac_decoder* d) const { vellaac_decoder_destroy(d); }
};
using Decoder = std::unique_ptr<vellaac_decoder, DecoderDeleter>;

Decoder adts_decoder(const Bytes& first_frame) {
    vellaac_decoder* d = nullptr;
    EXPECT_EQ(vellaac_decoder_create_adts(first_frame.data(), first_frame.size(), &d), VELLAAC_OK);
    return Decoder(d);
}

Decoder config_decoder(const Bytes& config) {
    vellaac_decoder* d = nullptr;
    EXPECT_EQ(vellaac_decoder_create_config(config.data(), config.size(), &d), VELLAAC_OK);
    return Decoder(d);
}

// Every unit's samples; a unit refused fails the test, unless its code is
// `refused`, which skips it and counts it in *skipped.
Pcm library_decode(vellaac_decoder* d, const Units& units, int refused = 0,
                   int* skipped = nullptr) {
    Pcm pcm;
    Pcm buffer(VELLAAC_MAX_FRAME_SAMPLES);
    for (size_t i = 0; d != nullptr && i < units.size(); ++i) {
        const int n =
            vellaac_decode(d, units[i].data(), units[i].size(), buffer.data(), buffer.size());
        if (refused != 0 && n == refused) {
            ++*skipped;
            continue;
        }
        EXPECT_GT(n, 0) << "unit " << i << ": " << vellaac_strerror(n);
        if (n <= 0) break;
        pcm.insert(pcm.end(), buffer.begin(), buffer.begin() + n * vellaac_decoder_channels(d));
    }
    return pcm;
}

class Layouts : public testing::TestWithParam<Stream> {};

TEST_P(Layouts, LibraryDecodesEveryChannel) {
    const Stream& s = GetParam();
    const Units frames = adts_frames(kDir + s.name + ".aac");
    ASSERT_FALSE(frames.empty());
    Decoder adts = adts_decoder(frames[0]);
    ASSERT_NE(adts, nullptr);
    EXPECT_EQ(vellaac_decoder_channels(adts.get()), static_cast<uint32_t>(s.channels));
    EXPECT_EQ(vellaac_decoder_channel_mask(adts.get()), s.mask);
    EXPECT_EQ(against_references(library_decode(adts.get(), frames), s.name, s.channels), "");
    EXPECT_EQ(vellaac_decoder_channel_mask(adts.get()), s.mask);

    // From the M4A's AudioSpecificConfig (for 5.1(side) its program config).
    const Track m4a = read_track(kDir + s.name + ".m4a");
    Decoder bare = config_decoder(m4a.config);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(vellaac_decoder_channels(bare.get()), static_cast<uint32_t>(s.channels));
    EXPECT_EQ(vellaac_decoder_channel_mask(bare.get()), s.mask);
    EXPECT_EQ(against_references(library_decode(bare.get(), m4a.units), s.name, s.channels), "");

    // A buffer one value short of a frame's channels is refused, and the
    // next call with room decodes.
    Pcm buffer(VELLAAC_MAX_FRAME_SAMPLES);
    const size_t frame_values = static_cast<size_t>(s.channels) * VELLAAC_FRAME_SAMPLES;
    EXPECT_EQ(vellaac_decode(adts.get(), frames[1].data(), frames[1].size(), buffer.data(),
                             frame_values - 1),
              VELLAAC_ERROR_BUFFER_TOO_SMALL);
    EXPECT_EQ(
        vellaac_decode(adts.get(), frames[1].data(), frames[1].size(), buffer.data(), frame_values),
        VELLAAC_FRAME_SAMPLES);
}

// ---------------------------------------------------------------------------
// The media object

// The object's PCM of each buffer, through output buffers of the size it
// asks for.
Pcm object_decode(IMediaObject* object, const Units& buffers) {
    HRESULT failure = S_OK;
    const Pcm pcm = to_samples(decode_output(object, buffers, &failure));
    EXPECT_EQ(failure, S_OK);
    return pcm;
}

// An object with the input type given and its output type of that index
// set.
Ref<IMediaObject> object_for(MediaType* input, DWORD output_index) {
    Ref<IMediaObject> object = create_object();
    EXPECT_EQ(object->SetInputType(0, input->get(), 0), S_OK);
    MediaType output;
    EXPECT_EQ(object->GetOutputType(0, output_index, output.get()), S_OK);
    EXPECT_EQ(object->SetOutputType(0, output.get(), 0), S_OK);
    return object;
}

// The layout the object says its output buffers have.
std::pair<uint32_t, uint32_t> output_layout(IMediaObject* object) {
    Ref<IAacDecoderLayout> layout;
    uint32_t channels = 0, mask = 0;
    EXPECT_EQ(object->QueryInterface(IID_IAacDecoderLayout, layout.out_void()), S_OK);
    if (layout) {
        EXPECT_EQ(layout->GetOutputLayout(&channels, &mask), S_OK);
    }
    return {channels, mask};
}

TEST_P(Layouts, MediaObjectDecodesEveryChannel) {
    const Stream& s = GetParam();
    // ADTS frames under a type that gives the channel count alone: the
    // speakers are those of the first frame.
    MediaType counted;
    make_input_type(&counted, kRate, static_cast<uint16_t>(s.channels));
    Ref<IMediaObject> object = object_for(&counted, 0);
    EXPECT_EQ(against_references(object_decode(object.get(), adts_frames(kDir + s.name + ".aac")),
                                 s.name, s.channels),
              "");
    EXPECT_EQ(output_layout(object.get()), std::make_pair(uint32_t(s.channels), s.mask));

    // Bare units under a type with the M4A's AudioSpecificConfig, which
    // places them from the start.
    const Track m4a = read_track(kDir + s.name + ".m4a");
    MediaType configured;
    make_input_type(&configured, kRate, static_cast<uint16_t>(s.channels));
    append_to_format(&configured, m4a.config);
    Ref<IMediaObject> bare = create_object();
    ASSERT_EQ(bare->SetInputType(0, configured.get(), 0), S_OK);
    MediaType offered;
    ASSERT_EQ(bare->GetOutputType(0, 0, offered.get()), S_OK);
    ASSERT_EQ(offered->cbFormat, 40u);
    uint32_t mask = 0;
    std::memcpy(&mask, offered->pbFormat + 20, 4);
    EXPECT_EQ(mask, s.mask);
    ASSERT_EQ(bare->SetOutputType(0, offered.get(), 0), S_OK);
    EXPECT_EQ(against_references(object_decode(bare.get(), m4a.units), s.name, s.channels), "");
}

// ---------------------------------------------------------------------------
// The program

struct ProgramRun {
    int status = -1;
    std::string err;
};

ProgramRun run_program(const ScratchDir& scratch, const std::string& args) {
    const std::string err = (scratch / "stderr").string();
    const int status =
        std::system((std::string(VELLAAC_PROGRAM) + " " + args + " 2>" + err).c_str());
    const Bytes text = read_file(err);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, std::string(text.begin(), text.end())};
}

// A WAV file's format and samples.
struct Wav {
    uint16_t tag = 0;
    uint16_t channels = 0;
    uint32_t mask = 0;
    Pcm pcm;
};

uint32_t le(const Bytes& b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | b[at + i];
    return v;
}

Wav read_wav(const std::string& path) {
    const Bytes b = read_file(path);
    Wav w;
    if (b.size() < 44) return w;
    const uint32_t fmt = le(b, 16, 4);
    w.tag = static_cast<uint16_t>(le(b, 20, 2));
    w.channels = static_cast<uint16_t>(le(b, 22, 2));
    if (w.tag == 0xFFFE && fmt >= 40) w.mask = le(b, 40, 4);
    const size_t data = 20 + fmt + 8;
    const uint32_t data_bytes = le(b, data - 4, 4);
    if (data + data_bytes > b.size()) return w;
    w.pcm = to_samples(Bytes(b.begin() + data, b.begin() + data + data_bytes));
    return w;
}

Wav program_decode(const ScratchDir& scratch, const std::string& input,
                   const std::string& options = "", ProgramRun* run = nullptr) {
    const std::string out = (scratch / "out.wav").string();
    const ProgramRun r =
        run_program(scratch, "decode -q " + options + " '" + input + "' -o '" + out + "'");
    EXPECT_EQ(r.status, 0) << r.err;
    if (run != nullptr) *run = r;
    return read_wav(out);
}

TEST_P(Layouts, ProgramWritesEveryChannelWithItsSpeakers) {
    const Stream& s = GetParam();
    ScratchDir scratch;
    for (const char* container : {".aac", ".m4a"}) {
        SCOPED_TRACE(container);
        const Wav wav = program_decode(scratch, kDir + s.name + container);
        EXPECT_EQ(wav.tag, 0xFFFE);
        EXPECT_EQ(wav.channels, s.channels);
        EXPECT_EQ(wav.mask, s.mask);
        EXPECT_EQ(against_references(wav.pcm, s.name, s.channels), "");
    }
    // info names the layout.
    const std::string out = (scratch / "info").string();
    ASSERT_EQ(
        std::system(
            (std::string(VELLAAC_PROGRAM) + " info '" + kDir + s.name + ".aac' >" + out).c_str()),
        0);
    const Bytes info = read_file(out);
    EXPECT_NE(std::string(info.begin(), info.end())
                  .find("channels:    " + std::to_string(s.channels) + " ("),
              std::string::npos);
}

// On standard output the extensible header's sizes are all ones, as for
// plain PCM.
TEST(Program, ExtensibleWavOnStandardOutputSaysItsLengthIsUnknown) {
    ScratchDir scratch;
    const std::string out = (scratch / "stdout").string();
    ASSERT_EQ(std::system((std::string(VELLAAC_PROGRAM) + " decode -q '" + kDir +
                           "c6_32k.aac' -o - --format wav >'" + out + "'")
                              .c_str()),
              0);
    const Bytes b = read_file(out);
    ASSERT_GT(b.size(), 68u);
    EXPECT_EQ(le(b, 4, 4), 0xFFFFFFFFu);
    EXPECT_EQ(le(b, 20, 2), 0xFFFEu);
    EXPECT_EQ(le(b, 40, 4), 0x3Fu);
    EXPECT_EQ(std::string(b.begin() + 60, b.begin() + 64), "data");
    EXPECT_EQ(le(b, 64, 4), 0xFFFFFFFFu);
    EXPECT_EQ(against_references(to_samples(Bytes(b.begin() + 68, b.end())), "c6_32k", 6), "");
}

INSTANTIATE_TEST_SUITE_P(Streams, Layouts, testing::ValuesIn(kStreams),
                         [](const testing::TestParamInfo<Stream>& info) {
                             return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------
// The downmix, against its formulas on the full decode of the same units.

constexpr double kH = 0.70710678118654752;

// Interleaved frames of `from` channels mixed by rows[o][i], rounded.
Pcm mix(const Pcm& pcm, int from, const std::vector<std::vector<double>>& rows) {
    Pcm out;
    for (size_t n = 0; n + from <= pcm.size(); n += from) {
        for (const auto& row : rows) {
            double sum = 0;
            for (int i = 0; i < from; ++i) sum += row[i] * pcm[n + i];
            out.push_back(static_cast<int16_t>(std::lround(std::clamp(sum, -32768.0, 32767.0))));
        }
    }
    return out;
}

// The mean of a stereo downmix's two rows.
std::vector<std::vector<double>> mono_of(const std::vector<std::vector<double>>& stereo) {
    std::vector<double> row(stereo[0].size());
    for (size_t i = 0; i < row.size(); ++i) row[i] = (stereo[0][i] + stereo[1][i]) / 2;
    return {row};
}

// 5.1 (FL FR FC LFE BL BR) as ITU-R BS.775 mixes it, scaled by the sum of a
// side's gains.
const std::vector<std::vector<double>> kBs775 = {
    {1 / (1 + 2 * kH), 0, kH / (1 + 2 * kH), 0, kH / (1 + 2 * kH), 0},
    {0, 1 / (1 + 2 * kH), kH / (1 + 2 * kH), 0, 0, kH / (1 + 2 * kH)}};

TEST(Downmix, FiveOneMixesAsBs775ThroughEveryFrontEnd) {
    const std::string path = kDir + "c6_32k.aac";
    const Units frames = adts_frames(path);
    Decoder full = adts_decoder(frames[0]);
    const Pcm every = library_decode(full.get(), frames);
    ASSERT_EQ(every.size(), frames.size() * kFrame * 6);

    Decoder stereo = adts_decoder(frames[0]);
    ASSERT_EQ(vellaac_decoder_set_downmix(stereo.get(), VELLAAC_DOWNMIX_STEREO), VELLAAC_OK);
    EXPECT_EQ(vellaac_decoder_channels(stereo.get()), 2u);
    EXPECT_EQ(vellaac_decoder_channel_mask(stereo.get()), 0x3u);
    const Pcm library_stereo = library_decode(stereo.get(), frames);
    EXPECT_EQ(difference(library_stereo, mix(every, 6, kBs775), 1), "");

    Decoder mono = adts_decoder(frames[0]);
    ASSERT_EQ(vellaac_decoder_set_downmix(mono.get(), VELLAAC_DOWNMIX_MONO), VELLAAC_OK);
    EXPECT_EQ(vellaac_decoder_channel_mask(mono.get()), 0x4u);
    const Pcm library_mono = library_decode(mono.get(), frames);
    EXPECT_EQ(difference(library_mono, mix(every, 6, mono_of(kBs775)), 1), "");

    // The object's second type is the same downmix, the program's too; the
    // program's mono is the mean of that stereo, within 1 of the library's.
    MediaType input;
    make_input_type(&input, kRate, 6);
    Ref<IMediaObject> object = object_for(&input, 1);
    EXPECT_EQ(difference(object_decode(object.get(), frames), library_stereo), "");
    ScratchDir scratch;
    const Wav wav_stereo = program_decode(scratch, path, "--downmix stereo");
    EXPECT_EQ(wav_stereo.tag, 1);
    EXPECT_EQ(wav_stereo.channels, 2);
    EXPECT_EQ(difference(wav_stereo.pcm, library_stereo), "");
    const Wav wav_mono = program_decode(scratch, path, "--downmix mono");
    EXPECT_EQ(wav_mono.channels, 1);
    EXPECT_EQ(difference(wav_mono.pcm, library_mono, 1), "");
}

// A 3/2 layout whose program config gives matrix-mixdown coefficients mixes
// as ISO/IEC 14496-3 4.5.1.2.2 says: c5_32k (C, L R, Ls Rs) placed by such a
// program config, given as the AudioSpecificConfig of bare units and in the
// first ADTS frame of a stream of channel configuration 0.
TEST(Downmix, ThreeTwoWithMatrixCoefficientsMixesAsTheStandardSays) {
    const Units units = bare_units(kDir + "c5_32k.aac");
    ASSERT_FALSE(units.empty());
    const double gains[4] = {kH, 0.5, kH / 2, 0};
    for (const int32_t idx : {0, 1, 2, 3}) {
        for (const bool pseudo : {false, true}) {
            SCOPED_TRACE("matrix_mixdown_idx " + std::to_string(idx) +
                         (pseudo ? ", pseudo surround" : ""));
            ProgramElements elements;
            elements.front = {{0, 0}, {1, 0}};
            elements.back = {{1, 1}};
            elements.matrix_mixdown_idx = idx;
            elements.pseudo_surround = pseudo;
            const ProgramConfig pce = program_config(elements, kRateIndex);
            const Bytes config = config_with_program(kRateIndex, pce);
            Decoder full = config_decoder(config);
            const Pcm every = library_decode(full.get(), units);
            EXPECT_EQ(vellaac_decoder_channel_mask(full.get()), 0x37u);
            // FL FR FC BL BR.
            const double a = gains[idx];
            const double k = 1 / (1 + kH + (pseudo ? 2 * a : a));
            const std::vector<std::vector<double>> iso =
                pseudo ? std::vector<std::vector<double>>{{k, 0, k * kH, -k * a, -k * a},
                                                          {0, k, k * kH, k * a, k * a}}
                       : std::vector<std::vector<double>>{{k, 0, k * kH, k * a, 0},
                                                          {0, k, k * kH, 0, k * a}};
            Decoder stereo = config_decoder(config);
            ASSERT_EQ(vellaac_decoder_set_downmix(stereo.get(), VELLAAC_DOWNMIX_STEREO),
                      VELLAAC_OK);
            const Pcm library_stereo = library_decode(stereo.get(), units);
            EXPECT_EQ(difference(library_stereo, mix(every, 5, iso), 1), "");
            Decoder mono = config_decoder(config);
            ASSERT_EQ(vellaac_decoder_set_downmix(mono.get(), VELLAAC_DOWNMIX_MONO), VELLAAC_OK);
            EXPECT_EQ(difference(library_decode(mono.get(), units), mix(every, 5, mono_of(iso)), 1),
                      "");

            if (idx != 1 || pseudo) continue;
            // The program, from the program config in the first frame.
            Units framed = units;
            framed[0] = with_program_config(units[0], pce);
            ScratchDir scratch;
            const std::string path = scratch.write("matrix.aac", build_adts(framed, kRateIndex, 0));
            EXPECT_EQ(
                difference(program_decode(scratch, path, "--downmix stereo").pcm, library_stereo),
                "");
        }
    }
}

// Mono and stereo streams: a downmix into the other fills both channels
// with the mono one, or takes the mean of the two; into their own layout
// it changes nothing.
TEST(Downmix, MonoAndStereoStreamsIntoTheOther) {
    ScratchDir scratch;
    const std::string mono_path = std::string(VELLAAC_TEST_DATA) + "/buzz16m.aac";
    const std::string stereo_path = std::string(VELLAAC_TEST_DATA) + "/sample.aac";
    const Pcm mono = program_decode(scratch, mono_path).pcm;
    const Pcm stereo = program_decode(scratch, stereo_path).pcm;
    EXPECT_EQ(difference(program_decode(scratch, mono_path, "--downmix mono").pcm, mono), "");
    EXPECT_EQ(difference(program_decode(scratch, stereo_path, "--downmix stereo").pcm, stereo), "");
    const Wav doubled = program_decode(scratch, mono_path, "--downmix stereo");
    EXPECT_EQ(doubled.channels, 2);
    EXPECT_EQ(difference(doubled.pcm, mix(mono, 1, {{1}, {1}})), "");
    const Wav mean = program_decode(scratch, stereo_path, "--downmix mono");
    EXPECT_EQ(mean.channels, 1);
    EXPECT_EQ(difference(mean.pcm, mix(stereo, 2, {{0.5, 0.5}}), 1), "");
}

// ---------------------------------------------------------------------------
// A broadcast whose channels change: stereo (s2_32k), then 5.1 (c6_32k), at
// one rate.

constexpr size_t kStereoFrames = 9;

TEST(ChannelsChange, TheProgramKeepsTheFirstLayoutAndSaysSo) {
    ScratchDir scratch;
    Bytes joined = read_file(kDir + "s2_32k.aac");
    const Bytes six = read_file(kDir + "c6_32k.aac");
    joined.insert(joined.end(), six.begin(), six.end());
    const std::string path = scratch.write("joined.aac", joined);

    ProgramRun run;
    const Wav wav = program_decode(scratch, path, "", &run);
    EXPECT_EQ(wav.tag, 1);
    EXPECT_EQ(wav.channels, 2);
    const std::string said =
        "the channels change from 2 to 6 after 9 access units (0.288 s): the frames after are "
        "mixed into the output's one layout";
    EXPECT_NE(run.err.find(said), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("the channels change", run.err.find(said) + 1), std::string::npos)
        << run.err;

    // The stereo part as it decodes alone; from the second 5.1 frame on (the
    // first overlaps the stereo frames) the stereo downmix of 5.1 alone.
    const Pcm stereo = program_decode(scratch, kDir + "s2_32k.aac").pcm;
    const Pcm mixed = program_decode(scratch, kDir + "c6_32k.aac", "--downmix stereo").pcm;
    ASSERT_EQ(wav.pcm.size(), stereo.size() + mixed.size());
    EXPECT_EQ(difference(Pcm(wav.pcm.begin(), wav.pcm.begin() + stereo.size()), stereo), "");
    const size_t from = stereo.size() + 2 * kFrame;
    EXPECT_EQ(difference(Pcm(wav.pcm.begin() + from, wav.pcm.end()),
                         Pcm(mixed.begin() + 2 * kFrame, mixed.end())),
              "");
    // The other way round: 5.1 kept, the stereo frames in its front pair.
    Bytes reversed = six;
    const Bytes two = read_file(kDir + "s2_32k.aac");
    reversed.insert(reversed.end(), two.begin(), two.end());
    const Wav up = program_decode(scratch, scratch.write("reversed.aac", reversed));
    EXPECT_EQ(up.channels, 6);
    EXPECT_EQ(up.mask, 0x3Fu);
    const size_t six_values = (up.pcm.size() / 6 - stereo.size() / 2) * 6;
    for (size_t n = 1; n < kStereoFrames; ++n) {
        for (size_t i = 0; i < kFrame; ++i) {
            const size_t at = six_values + (n * kFrame + i) * 6;
            const size_t want = (n * kFrame + i) * 2;
            ASSERT_EQ(up.pcm[at], stereo[want]) << n << " " << i;
            ASSERT_EQ(up.pcm[at + 1], stereo[want + 1]) << n << " " << i;
            for (int c = 2; c < 6; ++c) ASSERT_EQ(up.pcm[at + c], 0) << n << " " << i;
        }
    }
}

// The media object mixes each 5.1 unit into its stereo type and tells the
// layouts; the library refuses the 5.1 units of a stereo decoder, as it
// refuses every unit of other channels.
TEST(ChannelsChange, TheObjectMixesAndTheLibraryRefuses) {
    Units frames = adts_frames(kDir + "s2_32k.aac");
    const Units six = adts_frames(kDir + "c6_32k.aac");
    frames.insert(frames.end(), six.begin(), six.end());
    MediaType input;
    make_input_type(&input, kRate, 2);
    Ref<IMediaObject> object = object_for(&input, 0);
    const Pcm pcm = object_decode(object.get(), frames);
    EXPECT_EQ(pcm.size(), frames.size() * kFrame * 2);
    Ref<IAacDecoderLayout> layout;
    ASSERT_EQ(object->QueryInterface(IID_IAacDecoderLayout, layout.out_void()), S_OK);
    uint32_t channels = 0, mask = 0;
    ASSERT_EQ(layout->GetFrameLayout(&channels, &mask), S_OK);
    EXPECT_EQ(channels, 6u);
    EXPECT_EQ(mask, 0x3Fu);
    EXPECT_EQ(output_layout(object.get()), std::make_pair(2u, 0x3u));

    Decoder stereo = adts_decoder(frames[0]);
    int refused = 0;
    const Pcm library =
        library_decode(stereo.get(), frames, VELLAAC_ERROR_STREAM_CHANGED, &refused);
    EXPECT_EQ(refused, static_cast<int>(six.size()));
    EXPECT_EQ(difference(library, Pcm(pcm.begin(), pcm.begin() + library.size())), "");
}

// ---------------------------------------------------------------------------
// The shared real files of 5.1 and 7.1: through the program, every channel
// within 1 of ffmpeg's decode, at the length the container says (ffmpeg
// 5.1 keeps an MP4's padding after it).  Skipped without them or ffmpeg.

TEST(RealFiles, FiveOneAndSevenOneThroughTheProgram) {
    std::string why;
    const std::vector<fs::path> files = test::multichannel_real_files(&why);
    if (files.empty()) GTEST_SKIP() << why;
    ASSERT_GE(files.size(), 7u);
    ScratchDir scratch;
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        std::string error;
        const std::unique_ptr<MediaSource> source = open_media_source(file.string(), {}, &error);
        ASSERT_NE(source, nullptr) << error;
        const int64_t length = source->info().samples;
        const Wav wav = program_decode(scratch, file.string());
        ASSERT_GT(wav.channels, 0);
        EXPECT_TRUE(wav.mask == 0x3F || wav.mask == 0xFF) << std::hex << wav.mask;
        EXPECT_EQ(static_cast<int64_t>(wav.pcm.size() / wav.channels), length);
        const std::string pcm = (scratch / "ffmpeg.s16").string();
        ASSERT_EQ(std::system(("ffmpeg -nostdin -hide_banner -loglevel error -y -i '" +
                               file.string() + "' -map 0:a:0 -f s16le '" + pcm + "'")
                                  .c_str()),
                  0);
        Pcm ffmpeg = to_samples(read_file(pcm));
        ASSERT_GE(ffmpeg.size(), wav.pcm.size());
        ffmpeg.resize(wav.pcm.size());
        EXPECT_EQ(difference(wav.pcm, ffmpeg, 1), "");
    }
}

}  // namespace
}  // namespace vellaac::test
