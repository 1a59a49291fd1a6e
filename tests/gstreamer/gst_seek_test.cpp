// Flush seeks as a player makes them (gst_element_seek_simple with
// GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE, back and forth, gst-play's
// flags) in a playing pipeline, filesrc ! qtdemux or aacparse ! vellaacdec !
// appsink: after each, the output starts at the position sought, and its
// samples are those of a decoder started afresh at the frame where the
// demuxer or parser resumed, so that nothing of the position before (its
// overlap) remains.  The sink holds one buffer at most, so that the decoder
// stops where the samples are taken and a seek leaves it in the middle of
// the stream.
#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <atomic>
#include <cstdlib>

#include "tests/gstreamer/gst_fixture.h"
#include "vellaac/vellaac.h"

namespace vellaac::test {
namespace {

const std::string kData = VELLAAC_TEST_DATA;
constexpr int kRate = 8000;
constexpr int kChannels = 2;
constexpr uint64_t kUnitSamples = 1024;
// Samples per channel compared after each seek: several frames.
constexpr size_t kCompared = 4096;

// The decoder's first input after each flush, as a pad probe sees it.
struct FirstInput {
    std::atomic<bool> flushed{false};
    std::atomic<uint64_t> pts{GST_CLOCK_TIME_NONE};
};

GstPadProbeReturn watch_input(GstPad* /*pad*/, GstPadProbeInfo* info, gpointer data) {
    auto* first = static_cast<FirstInput*>(data);
    if ((GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_EVENT_FLUSH) != 0) {
        if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_FLUSH_STOP) {
            first->flushed = true;
        }
    } else if (first->flushed.exchange(false)) {
        first->pts = GST_BUFFER_PTS(GST_PAD_PROBE_INFO_BUFFER(info));
    }
    return GST_PAD_PROBE_OK;
}

struct SeekCase {
    const char* name;
    const char* source;  // under tests/data
    const char* front;   // the element between filesrc and vellaacdec
};

void PrintTo(const SeekCase& c, std::ostream* os) {
    *os << c.name;
}

// The M4A file holds the access units of the ADTS stream, with no edit list.
const SeekCase kCases[] = {
    {"Mp4ThroughQtdemux", "tones8s_remux.m4a", "qtdemux"},
    {"AdtsThroughAacparse", "tones8s.aac", "aacparse"},
};

class GstSeek : public ::testing::TestWithParam<SeekCase> {
  protected:
    GstEnvironment environment_;
};

TEST_P(GstSeek, FlushSeeksDecodeAsFromThePositionSought) {
    const SeekCase& c = GetParam();
    gst_init(nullptr, nullptr);
    if (!has_element(c.front) || !has_element("appsink")) GTEST_SKIP() << "no " << c.front;
    const std::string path = kData + "/" + c.source;
    const std::vector<std::vector<uint8_t>> frames = adts_frames(read_file(kData + "/tones8s.aac"));
    ASSERT_EQ(frames.size(), 9u);

    GError* error = nullptr;
    GstElement* pipeline =
        gst_parse_launch(("filesrc location=\"" + path + "\" ! " + c.front +
                          " ! vellaacdec name=dec ! appsink name=sink sync=false max-buffers=1 "
                          "caps=audio/x-raw,format=S16LE")
                             .c_str(),
                         &error);
    ASSERT_NE(pipeline, nullptr) << (error != nullptr ? error->message : "");
    GstElement* dec = gst_bin_get_by_name(GST_BIN(pipeline), "dec");
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    ASSERT_NE(dec, nullptr);
    ASSERT_NE(sink, nullptr);
    FirstInput first;
    GstPad* dec_sink = gst_element_get_static_pad(dec, "sink");
    gst_pad_add_probe(
        dec_sink,
        static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_FLUSH),
        watch_input, &first, nullptr);
    ASSERT_NE(gst_element_set_state(pipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
    GstSample* started = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 10 * GST_SECOND);
    ASSERT_NE(started, nullptr) << "no output";
    gst_sample_unref(started);

    // Back and forth, inside frames and on a frame's first sample.
    const uint64_t targets[] = {
        gst_util_uint64_scale(GST_SECOND, 1, 2),
        gst_util_uint64_scale(GST_SECOND, 1, 10),
        gst_util_uint64_scale(GST_SECOND, 8, 10),
        gst_util_uint64_scale(GST_SECOND, 5 * kUnitSamples, kRate),
        gst_util_uint64_scale(GST_SECOND, 3, 10),
    };
    for (const uint64_t target : targets) {
        first.pts = GST_CLOCK_TIME_NONE;
        ASSERT_TRUE(gst_element_seek_simple(
            pipeline, GST_FORMAT_TIME,
            static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
            static_cast<gint64>(target)));
        std::vector<int16_t> got;
        uint64_t start = GST_CLOCK_TIME_NONE;
        while (got.size() < kCompared * kChannels) {
            GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 10 * GST_SECOND);
            if (sample == nullptr) break;
            GstBuffer* buffer = gst_sample_get_buffer(sample);
            if (start == GST_CLOCK_TIME_NONE) start = GST_BUFFER_PTS(buffer);
            GstMapInfo map;
            if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
                const auto* s = reinterpret_cast<const int16_t*>(map.data);
                got.insert(got.end(), s, s + map.size / sizeof(int16_t));
                gst_buffer_unmap(buffer, &map);
            }
            gst_sample_unref(sample);
        }
        ASSERT_NE(start, GST_CLOCK_TIME_NONE) << "no output after a seek to " << target;
        ASSERT_NE(first.pts.load(), GST_CLOCK_TIME_NONE);
        // The output starts where the seek asked (accurate), and the parser
        // resumed at a frame's start at or before it.
        const uint64_t at = gst_util_uint64_scale_round(start, kRate, GST_SECOND);
        const uint64_t wanted = gst_util_uint64_scale_round(target, kRate, GST_SECOND);
        EXPECT_LE(at > wanted ? at - wanted : wanted - at, 1u) << target;
        const uint64_t resumed = gst_util_uint64_scale_round(first.pts, kRate, GST_SECOND);
        ASSERT_EQ(resumed % kUnitSamples, 0u) << first.pts;
        ASSERT_LE(resumed, at);
        const std::vector<int16_t> fresh = decode_adts(frames, resumed / kUnitSamples);
        const size_t offset = (at - resumed) * kChannels;
        ASSERT_GE(fresh.size(), offset);
        const std::vector<int16_t> want(fresh.begin() + static_cast<long>(offset), fresh.end());
        const size_t n = std::min(got.size(), want.size());
        ASSERT_GE(n, std::min<size_t>(kCompared * kChannels, want.size()));
        const size_t mismatch =
            first_difference(std::vector<int16_t>(got.begin(), got.begin() + n),
                             std::vector<int16_t>(want.begin(), want.begin() + n));
        EXPECT_EQ(mismatch, SIZE_MAX)
            << "after a seek to " << target << " ns (frame " << resumed / kUnitSamples
            << " on): sample " << mismatch / kChannels;
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(dec_sink);
    gst_object_unref(sink);
    gst_object_unref(dec);
    gst_object_unref(pipeline);
}

INSTANTIATE_TEST_SUITE_P(GStreamer, GstSeek, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SeekCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace vellaac::test
