// vellaacdec in real pipelines: gst-launch-1.0 reads each container through
// GStreamer's own demuxer or parser into vellaacdec and wavenc, and its PCM
// must be that of `vellaac decode` of the same file within 1, at the length
// GStreamer's segment clipping gives; the caps say the stream's speakers.
// gst-inspect-1.0 describes the element, at a rank below the decoders a
// desktop has unless the user raises it.  Inputs in other containers than
// those of tests/data are made by ffmpeg (-c copy).  Skipped without
// gst-launch-1.0 (or, for those cases, ffmpeg).
#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <iterator>

#include "tests/gstreamer/gst_fixture.h"

namespace vellaac::test {
namespace {

const std::string kData = VELLAAC_TEST_DATA;
// Samples per channel of one access unit.
constexpr size_t kUnitSamples = 1024;

struct PipelineCase {
    const char* name;
    const char* source;  // under tests/data
    // ffmpeg's output options that make the input from source, and the
    // input's extension; none: source is the input.
    const char* remux;
    const char* extension;
    const char* front;  // the elements between filesrc and vellaacdec
    // An MP4 track's edit list is applied by GStreamer's segment clipping
    // rather than by the decoder: the output may begin one sample early (the
    // segment's start is rounded to nanoseconds) and, where qtdemux does not
    // send the access unit the edit list ends in, end up to one access unit
    // short.
    bool clipped;
    const char* caps;  // a capsfilter after vellaacdec, or none
};

void PrintTo(const PipelineCase& c, std::ostream* os) {
    *os << c.name;
}

const PipelineCase kCases[] = {
    {"M4aEditList", "enc_tones11s.m4a", nullptr, nullptr, "qtdemux", true, nullptr},
    {"M4aEditListEndingInsideAUnit", "enc_sweep16m.m4a", nullptr, nullptr, "qtdemux", true,
     nullptr},
    {"ThreeGpp", "buzz16m_remux.3gp", nullptr, nullptr, "qtdemux", true, nullptr},
    {"MpegTsAdts", "sample.aac", "-f mpegts", ".ts", "tsdemux", false, nullptr},
    {"MpegTsLatm", "tones8s_remux.m4a", "-f mpegts -mpegts_flags latm", ".ts", "tsdemux", false,
     nullptr},
    {"Matroska", "sample.aac", "-f matroska", ".mkv", "matroskademux", false, nullptr},
    {"Flv", "tones8s_remux.m4a", "-f flv", ".flv", "flvdemux", false, nullptr},
    {"AdtsThroughAacparse", "sample.aac", nullptr, nullptr, "aacparse", false, nullptr},
    {"LoasThroughAacparse", "sample.aac", "-f latm -smc-interval 1", ".loas", "aacparse", false,
     nullptr},
    {"FloatOutput", "sweep_noise44s.aac", nullptr, nullptr, "aacparse", false,
     "audio/x-raw,format=F32LE"},
    {"FivePointOneM4a", "multichannel/c6_32k.m4a", nullptr, nullptr, "qtdemux", true, nullptr},
    {"SevenPointOneAdts", "multichannel/c7_32k.aac", nullptr, nullptr, "aacparse", false, nullptr},
    {"SideSpeakersOfAProgramConfig", "multichannel/pce51side_32k.m4a", nullptr, nullptr, "qtdemux",
     true, nullptr},
};

class Pipelines : public ::testing::TestWithParam<PipelineCase> {
  protected:
    void SetUp() override {
        if (!on_path("gst-launch-1.0")) GTEST_SKIP() << "no gst-launch-1.0";
        if (GetParam().remux != nullptr && !on_path("ffmpeg")) GTEST_SKIP() << "no ffmpeg";
        for (const std::string element : {GetParam().front, "wavenc"}) {
            if (run_command(gst_.scratch(), "gst-inspect-1.0 --exists " + element).status != 0) {
                GTEST_SKIP() << "no " << element;
            }
        }
    }
    GstEnvironment gst_;
};

// The channel mask of vellaacdec's output caps in gst-launch -v's output; 0
// where none is given.
uint64_t caps_channel_mask(const std::string& output) {
    const size_t caps = output.find("vellaacdec0.GstPad:src: caps = ");
    if (caps == std::string::npos) return 0;
    const size_t mask = output.find("channel-mask=(bitmask)", caps);
    if (mask == std::string::npos || mask > output.find('\n', caps)) return 0;
    return std::strtoull(output.c_str() + mask + 22, nullptr, 16);
}

// The GStreamer channel mask (a bit per GstAudioChannelPosition) of the
// speakers of a WAVE_FORMAT_EXTENSIBLE mask: the two agree up to the rear
// centre, and GStreamer has a second LFE before the side pair.
uint64_t gst_mask_of_wave(uint32_t wave) {
    constexpr int kGstBits[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11};
    uint64_t mask = 0;
    for (size_t bit = 0; bit < std::size(kGstBits); ++bit) {
        if ((wave >> bit & 1) != 0) mask |= uint64_t{1} << kGstBits[bit];
    }
    return mask;
}

TEST_P(Pipelines, DecodeAsTheProgramDoes) {
    const PipelineCase& c = GetParam();
    const ScratchDir& scratch = gst_.scratch();
    std::string input = kData + "/" + c.source;
    if (c.remux != nullptr) {
        const std::string made = (scratch / (std::string("input") + c.extension)).string();
        const CommandRun remux =
            run_command(scratch, "ffmpeg -nostdin -v error -i '" + input + "' -c copy " + c.remux +
                                     " '" + made + "'");
        ASSERT_EQ(remux.status, 0) << remux.output;
        input = made;
    }
    const std::string gst_wav = (scratch / "gst.wav").string();
    const std::string program_wav = (scratch / "program.wav").string();
    const std::string caps = c.caps != nullptr ? std::string(" ! ") + c.caps : "";
    const CommandRun gst = run_command(
        scratch, "gst-launch-1.0 -v filesrc location='" + input + "' ! " + c.front +
                     " ! vellaacdec" + caps + " ! wavenc ! filesink location='" + gst_wav + "'");
    ASSERT_EQ(gst.status, 0) << gst.output;
    const CommandRun program =
        run_command(scratch, std::string("'") + VELLAAC_PROGRAM + "' decode -q '" + input +
                                 "' -o '" + program_wav + "'");
    ASSERT_EQ(program.status, 0) << program.output;

    const Wav got = read_wav(gst_wav);
    const Wav want = read_wav(program_wav);
    ASSERT_GT(want.channels, 0);
    ASSERT_EQ(got.channels, want.channels);
    EXPECT_EQ(got.is_float, c.caps != nullptr);
    // Where a channel has no speaker (a program config's), none is
    // positioned, as GStreamer wants.
    if (want.channels > 2) {
        const bool placed = __builtin_popcount(want.mask) == want.channels;
        EXPECT_EQ(caps_channel_mask(gst.output), placed ? gst_mask_of_wave(want.mask) : 0);
    }
    const size_t channels = want.channels;
    const size_t got_frames = got.samples.size() / channels;
    const size_t want_frames = want.samples.size() / channels;
    // The samples GStreamer gives before the program's first (at most one,
    // where it clips), and the length after them.
    size_t lead = 0;
    auto mismatch = [&](size_t from) {
        const size_t n =
            std::min(got.samples.size() - std::min(got.samples.size(), from), want.samples.size());
        for (size_t i = 0; i < n; ++i) {
            // Float samples are not clipped; 16-bit ones are.
            const double sample = std::clamp(std::round(got.samples[from + i]), -32768.0, 32767.0);
            if (std::fabs(sample - want.samples[i]) > 1) return i;
        }
        return SIZE_MAX;
    };
    if (c.clipped && mismatch(0) != SIZE_MAX && mismatch(channels) == SIZE_MAX) lead = 1;
    const size_t at = mismatch(lead * channels);
    EXPECT_EQ(at, SIZE_MAX) << "sample " << at / channels << " channel " << at % channels;
    const size_t frames = got_frames - lead;
    if (c.clipped) {
        EXPECT_LE(frames, want_frames);
        EXPECT_GE(frames + kUnitSamples, want_frames);
    } else {
        EXPECT_EQ(got_frames, want_frames);
    }
    std::printf("%s: %zu samples by GStreamer (%zu before the program's first), %zu by vellaac\n",
                c.name, got_frames, lead, want_frames);
}

INSTANTIATE_TEST_SUITE_P(GStreamer, Pipelines, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<PipelineCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(GstInspect, DescribesTheElementAtAMarginalRankUnlessRaised) {
    if (!on_path("gst-inspect-1.0")) GTEST_SKIP() << "no gst-inspect-1.0";
    GstEnvironment gst;
    const CommandRun inspect = run_command(gst.scratch(), "gst-inspect-1.0 vellaacdec");
    ASSERT_EQ(inspect.status, 0) << inspect.output;
    EXPECT_NE(inspect.output.find("marginal (64)"), std::string::npos) << inspect.output;
    EXPECT_NE(inspect.output.find("stream-format: { (string)raw, (string)adts, (string)loas }"),
              std::string::npos)
        << inspect.output;
    EXPECT_NE(inspect.output.find("format: { (string)S16LE, (string)F32LE }"), std::string::npos)
        << inspect.output;
    const CommandRun raised = run_command(
        gst.scratch(), "GST_PLUGIN_FEATURE_RANK=vellaacdec:primary gst-inspect-1.0 vellaacdec");
    ASSERT_EQ(raised.status, 0) << raised.output;
    EXPECT_NE(raised.output.find("primary (256)"), std::string::npos) << raised.output;
}

// decodebin takes another AAC decoder where one is installed, and this one
// once its rank is raised.
TEST(GstInspect, DecodebinTakesItOnlyWhenItsRankIsRaised) {
    if (!on_path("gst-launch-1.0")) GTEST_SKIP() << "no gst-launch-1.0";
    GstEnvironment gst;
    const std::string pipeline =
        "gst-launch-1.0 -v filesrc location='" + kData + "/sample.aac' ! decodebin ! fakesink";
    const CommandRun raised =
        run_command(gst.scratch(), "GST_PLUGIN_FEATURE_RANK=vellaacdec:primary " + pipeline);
    ASSERT_EQ(raised.status, 0) << raised.output;
    EXPECT_NE(raised.output.find("vellaacdec0"), std::string::npos) << raised.output;
    const CommandRun other = run_command(gst.scratch(), "gst-inspect-1.0 faad");
    if (other.status != 0) GTEST_SKIP() << "no other AAC decoder (faad) to prefer";
    const CommandRun plain = run_command(gst.scratch(), pipeline);
    ASSERT_EQ(plain.status, 0) << plain.output;
    EXPECT_EQ(plain.output.find("vellaacdec0"), std::string::npos) << plain.output;
}

}  // namespace
}  // namespace vellaac::test
