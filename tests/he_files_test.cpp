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

TEST(HeRealFiles, MatchFfmpegAtTheSameLengthAndAlignment) {
    const fs::path shared = fs::path(VELLAAC_CORPUS).parent_path();
    std::error_code ec;
    if (!fs::is_directory(shared / "realfiles", ec)) GTEST_SKIP() << "no real files at " << shared;
    if (std::system("ffmpeg -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no ffmpeg";
    ScratchDir scratch;
    const std::string ffmpeg = "ffmpeg -nostdin -hide_banner -loglevel fatal -y ";
    for (const HeFile& f : kHeFiles) {
        SCOPED_TRACE(f.path);
        const fs::path file = shared / f.path;
        ASSERT_TRUE(fs::exists(file, ec));
        const fs::path track = scratch / (f.latm ? "track.loas" : "track.aac");
        const fs::path pcm = scratch / "ffmpeg.s16";
        ASSERT_EQ(std::system((ffmpeg + "-i '" + file.string() + "' -vn -map 0:a:0 -c:a copy -f " +
                               (f.latm ? "latm '" : "adts '") + track.string() + "'")
                                  .c_str()),
                  0);
        ASSERT_EQ(std::system((ffmpeg + "-flags2 +skip_manual -i '" + track.string() +
                               "' -f s16le '" + pcm.string() + "'")
                                  .c_str()),
                  0);
        const fs::path floats = scratch / "ffmpeg.f32";
        ASSERT_EQ(std::system((ffmpeg + "-flags2 +skip_manual -i '" + track.string() +
                               "' -f f32le '" + floats.string() + "'")
                                  .c_str()),
                  0);
        const std::vector<uint8_t> float_bytes = read_file(floats.string());
        const std::vector<int16_t> want = to_samples(read_file(pcm.string()));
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

}  // namespace
}  // namespace vellaac::test
