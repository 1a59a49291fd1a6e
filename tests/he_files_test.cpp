// The HE-AAC (SBR, and SBR with parametric stereo) files of the shared real
// files and corpus, as a user would check them: the AAC track copied out by
// ffmpeg (ADTS, or LOAS for LATM), decoded by ffmpeg and by the core opened
// for the full rate; the same length, no offset, and at least 85 dB of SNR
// against ffmpeg's 16-bit decode, at least 120 dB against its float decode
// (which rounding to 16 bits does not blur).  Skipped without the shared
// files or ffmpeg.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "containers/media_source.h"
#include "decoder/aac_decoder.h"
#include "tests/library_example.h"
#include "tests/sbr_stream.h"
#include "tests/scratch_dir.h"
#include "tests/stream_fixture.h"

namespace vellaac::test {
namespace {

namespace fs = std::filesystem;

struct HeFile {
    const char* path;  // under ../shared
    bool latm;         // an LATM track, copied out as LOAS
    int32_t object_type;
    int32_t channels;  // of the output
};

// Every HE-AAC file there that ffmpeg decodes.  he_bipbop_frag_hdr.mp4,
// he_mozilla_aot5_trunc.mp4 and mut_nero.m4b signal SBR too, but their
// samples lie beyond the end of the file: ffmpeg decodes nothing of them.
// The corpus's rw_sbrfill_lc32_music11s.aac carries SBR payloads of random
// bits, some in front of the channel elements: ffmpeg refuses many of its
// frames, so it is no reference there.
const HeFile kHeFiles[] = {
    {"realfiles/set2/he_bunny_entry14.ts", false, kAudioObjectSbr, 2},
    {"realfiles/set2/he_bunny_noikf.ts", false, kAudioObjectSbr, 2},
    {"realfiles/set2/he_shakapkg_bear.mp4", false, kAudioObjectSbr, 2},
    {"realfiles/set2/he_shakapkg_bear_out.mp4", false, kAudioObjectSbr, 2},
    {"realfiles/set2/he_xgplayer_h265.flv", false, kAudioObjectSbr, 2},
    {"realfiles/set2/he_xgplayer_multisps.ts", false, kAudioObjectSbr, 2},
    {"realfiles/set2/ps_shaka_id3.ts", false, kAudioObjectPs, 2},
    // Mono: decoded to stereo, since parametric stereo may come.
    {"realfiles/set2/he_exo_latm.ts", true, kAudioObjectSbr, 2},
    {"realfiles/set1/h_nero.m4a", false, kAudioObjectSbr, 2},
};

// Every access unit of a copied-out track through a full-rate decoder with
// parametric stereo allowed, signalled as the track's configuration says.
HeStream decode_track(const fs::path& path) {
    HeStream out;
    std::string error;
    auto source = open_media_source(path.string(), {}, &error);
    EXPECT_TRUE(source) << error;
    if (!source) return out;
    const StreamInfo& info = source->info();
    HeDecoder decoder;
    AacDecoderState* s = decoder.core.get();
    aac_decoder_select_rate(s, info.sampling_frequency_index);
    aac_decoder_set_sbr_signalling(s, info.sbr ? 1 : -1, info.ps ? 1 : -1);
    vellaac::AccessUnit unit;
    while (source->next(&unit) == MediaSource::Result::kUnit) {
        aac_decoder_select_rate(s, info.sampling_frequency_index);
        aac_decoder_load_access_unit(s, unit.data, static_cast<int32_t>(unit.size));
        take_frame(s, aac_decoder_decode_frame(s) == kFrameDecoded, &out);
    }
    out.output = aac_decoder_output(s);
    return out;
}

// The shared real files and ffmpeg, or the test is skipped; a scratch
// folder for the tracks copied out and the decodes.
class HeRealFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        std::error_code ec;
        if (!fs::is_directory(shared_ / "realfiles", ec)) {
            GTEST_SKIP() << "no real files at " << shared_;
        }
        if (std::system("ffmpeg -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no ffmpeg";
    }

    // The file's first audio track copied out by ffmpeg (ADTS, or LOAS for
    // LATM); empty when ffmpeg fails.
    fs::path copy_track(const std::string& path, bool latm) const {
        const fs::path track = scratch_ / (latm ? "track.loas" : "track.aac");
        const std::string command = ffmpeg_ + "-i '" + (shared_ / path).string() +
                                    "' -vn -map 0:a:0 -c:a copy -f " +
                                    (latm ? "latm '" : "adts '") + track.string() + "'";
        return std::system(command.c_str()) == 0 ? track : fs::path();
    }

    // ffmpeg's decode of a track (its own priming kept) in format (s16le,
    // f32le), with options before it; empty when ffmpeg fails.
    std::vector<uint8_t> ffmpeg_decode(const fs::path& track, const std::string& options,
                                       const std::string& format) const {
        const fs::path out = scratch_ / ("ffmpeg." + format);
        const std::string command = ffmpeg_ + "-flags2 +skip_manual -i '" + track.string() + "' " +
                                    options + " -f " + format + " '" + out.string() + "'";
        if (std::system(command.c_str()) != 0) return {};
        return read_file(out.string());
    }

    const std::string ffmpeg_ = "ffmpeg -nostdin -hide_banner -loglevel fatal -y ";
    const fs::path shared_ = fs::path(VELLAAC_CORPUS).parent_path();
    ScratchDir scratch_;
};

TEST_F(HeRealFiles, MatchFfmpegAtTheSameLengthAndAlignment) {
    for (const HeFile& f : kHeFiles) {
        SCOPED_TRACE(f.path);
        const fs::path track = copy_track(f.path, f.latm);
        ASSERT_FALSE(track.empty());
        const std::vector<uint8_t> float_bytes = ffmpeg_decode(track, "", "f32le");
        const std::vector<int16_t> want = to_samples(ffmpeg_decode(track, "", "s16le"));
        ASSERT_FALSE(want.empty());
        const HeStream got = decode_track(track);
        EXPECT_EQ(got.output.object_type, f.object_type);
        EXPECT_EQ(got.channels, f.channels);
        EXPECT_EQ(got.frames_with_sbr_errors, 0);
        EXPECT_EQ(got.frames_not_decoded, 0);
        ASSERT_EQ(got.pcm.size(), want.size());
        EXPECT_GE(snr_db(want, got.pcm), 85.0);
        ASSERT_EQ(float_bytes.size(), sizeof(float) * got.samples.size());
        double signal = 0;
        double noise = 0;
        for (size_t i = 0; i < got.samples.size(); ++i) {
            float v;
            std::memcpy(&v, float_bytes.data() + sizeof(float) * i, sizeof(float));
            const double reference = 32768.0 * v;
            signal += reference * reference;
            noise += (reference - got.samples[i]) * (reference - got.samples[i]);
        }
        // A track below one LSB (he_exo_latm.ts is) has no float figure worth
        // holding: its 16-bit decodes are silence, and equal.
        if (signal >= static_cast<double>(got.samples.size())) {
            EXPECT_GE(noise == 0 ? INFINITY : 10 * std::log10(signal / noise), 120.0);
        }
    }
}

// The same files through the program, as a user decodes them: the file
// itself, at the rate and length its container gives.  Where the container
// places the audio (an MP4 edit list, in the media timescale, the output
// rate), the output is ffmpeg's decode of the whole track from that place
// on; ffmpeg (5.1) itself drops twice the edit's start from such a file and
// keeps the encoder's padding.  And the copied-out ADTS tracks through
// libvellaac, as the README's example decodes them.
struct HeProgramFile {
    const char* path;  // under ../shared
    bool latm;
    int64_t priming;  // output samples the container drops at the start
    int64_t samples;  // the output's length; -1: the whole track
    int channels;     // of the program's output
};

const HeProgramFile kHeProgramFiles[] = {
    {"realfiles/set2/he_bunny_entry14.ts", false, 0, -1, 2},
    {"realfiles/set2/he_bunny_noikf.ts", false, 0, -1, 2},
    // Edit lists of media time 5058 at 44100 Hz, to the end of the media.
    {"realfiles/set2/he_shakapkg_bear.mp4", false, 5058, 121856, 2},
    {"realfiles/set2/he_shakapkg_bear_out.mp4", false, 5058, 121856, 2},
    {"realfiles/set2/he_xgplayer_h265.flv", false, 0, -1, 2},
    {"realfiles/set2/he_xgplayer_multisps.ts", false, 0, -1, 2},
    {"realfiles/set2/ps_shaka_id3.ts", false, 0, -1, 2},
    {"realfiles/set2/he_exo_latm.ts", true, 0, -1, 2},
    // Its configuration signals PS absent: mono, as ffmpeg decodes the file.
    {"realfiles/set1/h_nero.m4a", false, 0, -1, 1},
};

TEST_F(HeRealFiles, ThroughTheProgramAndTheLibrary) {
    for (const HeProgramFile& f : kHeProgramFiles) {
        SCOPED_TRACE(f.path);
        const fs::path track = copy_track(f.path, f.latm);
        ASSERT_FALSE(track.empty());
        const std::vector<int16_t> whole =
            to_samples(ffmpeg_decode(track, f.channels == 1 ? "-ac 1" : "", "s16le"));
        ASSERT_FALSE(whole.empty());
        const size_t channels = static_cast<size_t>(f.channels);
        const size_t from = static_cast<size_t>(f.priming) * channels;
        ASSERT_LE(from, whole.size());
        size_t to = whole.size();
        if (f.samples >= 0) to = from + static_cast<size_t>(f.samples) * channels;
        ASSERT_LE(to, whole.size());
        const std::vector<int16_t> want(whole.begin() + static_cast<std::ptrdiff_t>(from),
                                        whole.begin() + static_cast<std::ptrdiff_t>(to));

        const fs::path out = scratch_ / "vellaac.raw";
        ASSERT_EQ(
            std::system((std::string(VELLAAC_PROGRAM) + " decode -q '" +
                         (shared_ / f.path).string() + "' -o '" + out.string() + "' --format raw")
                            .c_str()),
            0);
        const std::vector<int16_t> got = to_samples(read_file(out.string()));
        ASSERT_EQ(got.size(), want.size());
        EXPECT_GE(snr_db(want, got), 85.0);

        // The library decodes the copied-out ADTS track whole, in stereo
        // where ffmpeg's decode of the track is (a mono SBR core may carry
        // parametric stereo: both channels alike until it does).
        if (!f.latm) {
            const std::vector<int16_t> track_pcm =
                library_example_decode(read_file(track.string()));
            if (f.channels == 2) {
                ASSERT_EQ(track_pcm.size(), whole.size());
                EXPECT_GE(snr_db(whole, track_pcm), 85.0);
            }
        }
    }
}

}  // namespace
}  // namespace vellaac::test
