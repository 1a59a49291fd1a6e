// vellaacdec fed by appsrc, buffer by buffer, into appsink: ADTS and LOAS
// bytes cut anywhere (as tsdemux gives them), junk between frames, frames
// of several raw data blocks and elements of several payloads decode as the
// library decodes the frames; a stream whose rate and channels change
// gets a new decoder and new caps; raw access units decode from codec_data.
// Damaged and hostile input ends the stream with GStreamer's error or ours,
// never a crash (the address sanitizer's build runs the same cases), and
// max-errors=0 makes the first frame that does not decode an error.
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <utility>

#include "tests/adts_repack.h"
#include "tests/container_builders.h"
#include "tests/gstreamer/gst_fixture.h"
#include "vellaac/vellaac.h"

namespace vellaac::test {
namespace {

const std::string kData = VELLAAC_TEST_DATA;

// A rate and channel count of the output caps.
using Format = std::pair<int, int>;

// What the element is given, and what it must give.
struct Input {
    std::string caps;
    std::string properties;  // of vellaacdec, as gst-launch spells them
    std::vector<std::vector<uint8_t>> buffers;
    // When want_pcm: the PCM and the formats it comes in; else only the
    // error, if any.
    bool want_pcm = false;
    std::vector<int16_t> pcm;
    std::vector<Format> formats;
    const char* error = nullptr;  // in the bus's error message, when one is wanted
};

// What came out: the samples, the formats of their caps in order, the first
// error on the bus.
struct Output {
    std::vector<int16_t> pcm;
    std::vector<Format> formats;
    std::string error;
};

std::vector<std::vector<uint8_t>> cut(const std::vector<uint8_t>& bytes, size_t size) {
    std::vector<std::vector<uint8_t>> pieces;
    for (size_t at = 0; at < bytes.size(); at += size) {
        pieces.emplace_back(bytes.begin() + static_cast<long>(at),
                            bytes.begin() + static_cast<long>(std::min(bytes.size(), at + size)));
    }
    return pieces;
}

// Bytes of a fixed pseudo-random sequence.
std::vector<uint8_t> noise(size_t size, uint32_t seed) {
    std::vector<uint8_t> bytes(size);
    for (uint8_t& b : bytes) {
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(seed >> 24);
    }
    return bytes;
}

std::vector<std::vector<uint8_t>> units_of(const std::string& file) {
    std::vector<std::vector<uint8_t>> units;
    for (AccessUnit& u : load_access_units(kData + "/" + file)) units.push_back(std::move(u.bytes));
    return units;
}

std::string adts_caps() {
    return "audio/mpeg,mpegversion=4,stream-format=adts";
}

// The AudioSpecificConfig of AAC LC at sf_index with channel_configuration,
// as caps' codec_data.
std::string raw_caps(int object_type, int sf_index, int channel_configuration) {
    const unsigned config =
        static_cast<unsigned>(object_type << 11 | sf_index << 7 | channel_configuration << 3);
    char hex[5];
    std::snprintf(hex, sizeof(hex), "%04x", config);
    return std::string("audio/mpeg,mpegversion=4,stream-format=raw,codec_data=(buffer)") + hex;
}

// The streams' frames decoded by the library, one decoder a stream.
void decode_streams(const std::vector<std::string>& files, Input* in) {
    in->want_pcm = true;
    for (const std::string& file : files) {
        const std::vector<std::vector<uint8_t>> frames = adts_frames(read_file(kData + "/" + file));
        const std::vector<int16_t> pcm = decode_adts(frames, 0);
        in->pcm.insert(in->pcm.end(), pcm.begin(), pcm.end());
        vellaac_decoder* d = nullptr;
        ASSERT_EQ(vellaac_decoder_create_adts(frames[0].data(), frames[0].size(), &d), VELLAAC_OK);
        in->formats.emplace_back(vellaac_decoder_sample_rate(d), vellaac_decoder_channels(d));
        vellaac_decoder_destroy(d);
    }
}

struct ElementCase {
    const char* name;
    void (*make)(Input* in);
};

void PrintTo(const ElementCase& c, std::ostream* os) {
    *os << c.name;
}

const ElementCase kCases[] = {
    {"AdtsInSevenByteBuffers",
     [](Input* in) {
         in->caps = adts_caps();
         in->buffers = cut(read_file(kData + "/sample.aac"), 7);
         decode_streams({"sample.aac"}, in);
     }},
    {"AdtsAfterAndBetweenJunk",
     [](Input* in) {
         in->caps = adts_caps();
         std::vector<std::vector<uint8_t>> frames = adts_frames(read_file(kData + "/sample.aac"));
         frames.insert(frames.begin() + 3, std::vector<uint8_t>(13, 0));
         frames.insert(frames.begin(), std::vector<uint8_t>(50, 0));
         in->buffers = cut(concatenated(frames), 1000);
         decode_streams({"sample.aac"}, in);
     }},
    {"AdtsWhoseRateAndChannelsChange",
     [](Input* in) {
         in->caps = adts_caps();
         in->buffers = adts_frames(read_file(kData + "/tones8s.aac"));
         for (std::vector<uint8_t>& f : adts_frames(read_file(kData + "/buzz16m.aac"))) {
             in->buffers.push_back(std::move(f));
         }
         decode_streams({"tones8s.aac", "buzz16m.aac"}, in);
     }},
    {"LoasInElevenByteBuffers",
     [](Input* in) {
         in->caps = "audio/mpeg,mpegversion=4,stream-format=loas";
         // 8000 Hz stereo, its configuration in every fourth element.
         in->buffers = cut(build_loas(units_of("tones8s.aac"), 11, 2, 0, 4), 11);
         decode_streams({"tones8s.aac"}, in);
     }},
    {"AdtsFramesOfFourBlocks",
     [](Input* in) {
         in->caps = adts_caps();
         in->buffers = repack_adts(read_file(kData + "/sample.aac"), 4, false).frames;
         decode_streams({"sample.aac"}, in);
     }},
    {"AdtsFramesOfThreeBlocksWithCrc",
     [](Input* in) {
         in->caps = adts_caps();
         in->buffers = cut(repack_adts(read_file(kData + "/sample.aac"), 3, true).bytes, 500);
         decode_streams({"sample.aac"}, in);
     }},
    {"LoasElementsOfThreePayloads",
     [](Input* in) {
         in->caps = "audio/mpeg,mpegversion=4,stream-format=loas";
         LatmMuxFields mux;
         mux.sub_frames = 2;
         mux.asc = {{2, 5}, {11, 4}, {2, 4}, {0, 3}};  // AAC LC, 8000 Hz, stereo
         const std::vector<std::vector<uint8_t>> units = units_of("tones8s.aac");
         for (size_t i = 0; i + 3 <= units.size(); i += 3) {
             in->buffers.push_back(loas_element(
                 latm_element(i == 0 ? &mux : nullptr, {units[i], units[i + 1], units[i + 2]})));
         }
         ASSERT_EQ(units.size() % 3, 0u);
         decode_streams({"tones8s.aac"}, in);
     }},
    {"RawUnitsWithCodecData",
     [](Input* in) {
         in->caps = raw_caps(2, 11, 2);
         in->buffers = units_of("tones8s.aac");
         decode_streams({"tones8s.aac"}, in);
     }},
    {"RawUnitsWithoutCodecData",
     [](Input* in) {
         in->caps = "audio/mpeg,mpegversion=4,stream-format=raw";
         in->buffers = units_of("tones8s.aac");
         in->error = "raw AAC without codec_data";
     }},
    {"AnObjectTypeThatIsNotAac",
     [](Input* in) {
         in->caps = raw_caps(1, 11, 2);  // AAC Main
         in->buffers = units_of("tones8s.aac");
         in->error = "cannot be decoded";
     }},
    {"CodecDataThatDoesNotParse",
     [](Input* in) {
         in->caps = "audio/mpeg,mpegversion=4,stream-format=raw,codec_data=(buffer)0fff";
         in->buffers = units_of("tones8s.aac");
         in->error = "AudioSpecificConfig";
     }},
    {"NoiseAsAdts",
     [](Input* in) {
         in->caps = adts_caps();
         in->buffers = cut(noise(20000, 1), 1000);
     }},
    {"NoiseAsLoas",
     [](Input* in) {
         in->caps = "audio/mpeg,mpegversion=4,stream-format=loas";
         in->buffers = cut(noise(20000, 2), 1000);
     }},
    {"NoiseAsRawUnits",
     [](Input* in) {
         in->caps = raw_caps(2, 4, 2);
         in->buffers = cut(noise(20000, 3), 400);
     }},
    {"AdtsFramesCutShort",
     [](Input* in) {
         in->caps = adts_caps();
         for (std::vector<uint8_t>& f : adts_frames(read_file(kData + "/sample.aac"))) {
             f.resize(f.size() * 2 / 3);
             in->buffers.push_back(std::move(f));
         }
     }},
    {"AdtsFramesWithDamagedPayloads",
     [](Input* in) {
         // Every frame's payload damaged: none decodes.
         in->caps = adts_caps();
         uint32_t seed = 4;
         for (std::vector<uint8_t>& f : adts_frames(read_file(kData + "/sample.aac"))) {
             const std::vector<uint8_t> damage = noise(f.size(), seed++);
             for (size_t i = 7; i < f.size(); i += 5) f[i] = damage[i];
             in->buffers.push_back(std::move(f));
         }
         in->error = "No valid frames decoded";
     }},
    {"AdtsWithTwoDamagedFrames",
     [](Input* in) {
         // The others decode as the library decodes the same frames.
         in->caps = adts_caps();
         in->buffers = adts_frames(read_file(kData + "/sample.aac"));
         for (const size_t damaged : {5, 9}) {
             std::vector<uint8_t>& f = in->buffers[damaged];
             const std::vector<uint8_t> damage = noise(f.size(), static_cast<uint32_t>(damaged));
             for (size_t i = 7; i < f.size(); i += 3) f[i] = damage[i];
         }
         in->want_pcm = true;
         in->pcm = decode_adts(in->buffers, 0);
         in->formats = {{22050, 2}};
     }},
    {"MaxErrorsZeroMakesTheFirstBadFrameAnError",
     [](Input* in) {
         in->caps = raw_caps(2, 11, 2);
         in->properties = "max-errors=0";
         // A single channel element cut off after its first byte.
         in->buffers.assign(3, std::vector<uint8_t>{0x00});
         in->error = "AAC frame not decoded";
     }},
};

// Runs appsrc ! vellaacdec ! appsink over in's buffers to the end of the
// stream or the first error.
Output run(const Input& in) {
    Output out;
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(
        ("appsrc name=src format=time max-bytes=0 caps=\"" + in.caps + "\" ! vellaacdec " +
         in.properties +
         " ! appsink name=sink sync=false wait-on-eos=false caps=audio/x-raw,format=S16LE")
            .c_str(),
        &error);
    if (pipeline == nullptr) {
        out.error = error != nullptr ? error->message : "no pipeline";
        g_clear_error(&error);
        return out;
    }
    GstElement* src = gst_bin_get_by_name(GST_BIN(pipeline), "src");
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    for (const std::vector<uint8_t>& bytes : in.buffers) {
        GstBuffer* buffer = gst_buffer_new_memdup(bytes.data(), bytes.size());
        gst_app_src_push_buffer(GST_APP_SRC(src), buffer);
    }
    gst_app_src_end_of_stream(GST_APP_SRC(src));

    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* end = gst_bus_timed_pop_filtered(
        bus, GST_CLOCK_TIME_NONE, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    if (GST_MESSAGE_TYPE(end) == GST_MESSAGE_ERROR) {
        GError* e = nullptr;
        gst_message_parse_error(end, &e, nullptr);
        out.error = e->message;
        g_clear_error(&e);
    }
    gst_message_unref(end);
    gst_object_unref(bus);
    // The sink holds every sample until it is pulled (and ends the stream
    // before that: wait-on-eos off).
    while (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 0)) {
        const GstStructure* caps = gst_caps_get_structure(gst_sample_get_caps(sample), 0);
        Format format{0, 0};
        gst_structure_get_int(caps, "rate", &format.first);
        gst_structure_get_int(caps, "channels", &format.second);
        if (out.formats.empty() || out.formats.back() != format) out.formats.push_back(format);
        GstMapInfo map;
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            const auto* s = reinterpret_cast<const int16_t*>(map.data);
            out.pcm.insert(out.pcm.end(), s, s + map.size / sizeof(int16_t));
            gst_buffer_unmap(buffer, &map);
        }
        gst_sample_unref(sample);
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(sink);
    gst_object_unref(src);
    gst_object_unref(pipeline);
    return out;
}

class Element : public ::testing::TestWithParam<ElementCase> {
  protected:
    void SetUp() override {
        gst_init(nullptr, nullptr);
        if (!has_element("appsrc") || !has_element("appsink")) GTEST_SKIP() << "no appsrc";
    }
    GstEnvironment environment_;
};

TEST_P(Element, DecodesOrFailsCleanly) {
    Input in;
    GetParam().make(&in);
    ASSERT_FALSE(in.buffers.empty());
    const Output out = run(in);
    if (in.error != nullptr) {
        EXPECT_NE(out.error.find(in.error), std::string::npos) << out.error;
    } else if (in.want_pcm) {
        EXPECT_EQ(out.error, "");
    }
    if (!in.want_pcm) return;
    EXPECT_EQ(out.formats, in.formats);
    ASSERT_EQ(out.pcm.size(), in.pcm.size());
    const size_t at = first_difference(out.pcm, in.pcm);
    EXPECT_EQ(at, SIZE_MAX) << "sample " << at;
}

INSTANTIATE_TEST_SUITE_P(GStreamer, Element, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ElementCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace vellaac::test
