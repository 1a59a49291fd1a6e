#include "tools/vellaac/media_info.h"

#include <cinttypes>
#include <cstdio>

#include "containers/mp4_reader.h"
#include "tools/vellaac/json.h"

namespace vellaac {

namespace {

std::string printf_string(const char* format, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

std::string object_type_name(const StreamInfo& info) {
    if (info.sbr && info.ps) return "HE-AAC v2, SBR and PS over AAC LC";
    if (info.sbr) return "HE-AAC, SBR over AAC LC";
    return audio_object_type_name(info.object_type);
}

std::string object_type_text(const StreamInfo& info) {
    return object_type_name(info) + " (object type " + std::to_string(info.object_type) + ")";
}

// The average bitrate in kbit/s; negative when it is not known.
double bitrate_kbps(const StreamInfo& info) {
    if (info.access_units <= 0 || info.sample_rate <= 0) return -1;
    const double seconds =
        static_cast<double>(info.access_units) * kSamplesPerAccessUnit / info.sample_rate;
    return static_cast<double>(info.access_unit_bytes) * 8 / seconds / 1000;
}

std::string duration_text(int64_t samples, int rate) {
    if (samples < 0 || rate <= 0) return "unknown";
    const double seconds = static_cast<double>(samples) / rate;
    std::string text = printf_string("%.3f s", seconds);
    if (seconds >= 60) {
        const int64_t ms = (samples * 1000 + rate / 2) / rate;
        char clock[48];
        std::snprintf(clock, sizeof clock, " (%" PRId64 ":%02d:%02d.%03d)", ms / 3600000,
                      static_cast<int>(ms / 60000 % 60), static_cast<int>(ms / 1000 % 60),
                      static_cast<int>(ms % 1000));
        text += clock;
    }
    return text + " (" + std::to_string(samples) + " samples)";
}

// How the container names a track: its PID, track ID or track number.
std::string track_id_text(const StreamInfo& info, const AudioTrack& t) {
    if (info.container == ContainerKind::kMpegTs) {
        char pid[16];
        std::snprintf(pid, sizeof pid, "PID 0x%llX", static_cast<unsigned long long>(t.id));
        return std::string(pid) + ", program " + std::to_string(t.program);
    }
    if (info.container == ContainerKind::kMatroska) return "track number " + std::to_string(t.id);
    return "track ID " + std::to_string(t.id);
}

// The layout of the channels as the channel configuration places them
// (ISO/IEC 14496-3 1.6.3.5), in the stream's order of elements; null where a
// program configuration places them.
const char* channel_layout_name(const StreamInfo& info) {
    if (info.channels == 1) return "mono";
    if (info.channels == 2) return "stereo";
    static const char* const kLayouts[] = {"3.0: C, L/R", "4.0: C, L/R, Cs", "5.0: C, L/R, Ls/Rs",
                                           "5.1: C, L/R, Ls/Rs, LFE",
                                           "7.1: C, L/R, Lc/Rc, Ls/Rs, LFE"};
    if (info.channels > 0 && info.channel_configuration >= 3 && info.channel_configuration <= 7) {
        return kLayouts[info.channel_configuration - 3];
    }
    return nullptr;
}

// The channels and their layout.
std::string channels_text(const StreamInfo& info) {
    if (info.channels == 0) return "given by a program configuration in the stream";
    const char* layout = channel_layout_name(info);
    return std::to_string(info.channels) + " (" +
           (layout != nullptr ? layout : "placed by a program configuration") + ")";
}

}  // namespace

std::string format_media_info(const StreamInfo& info) {
    std::string text;
    auto line = [&](const char* name, const std::string& value) {
        text += name;
        text += value;
        text += '\n';
    };
    line("container:   ", info.container_name);
    for (size_t i = 0; i < info.tracks.size(); ++i) {
        const AudioTrack& t = info.tracks[i];
        std::string entry =
            std::to_string(t.number) + ": " + t.codec + ", " + track_id_text(info, t);
        if (!t.language.empty()) entry += ", " + t.language;
        if (t.number == info.track) entry += " (decoded)";
        line(i == 0 ? "tracks:      " : "             ", entry);
    }
    line("object type: ", object_type_text(info));
    std::string rate = std::to_string(info.sample_rate) + " Hz";
    if (info.sbr) {
        rate += " (the AAC core, decoded at half the bandwidth";
        if (info.sbr_sample_rate > 0) {
            rate += "; " + std::to_string(info.sbr_sample_rate) + " Hz with SBR";
        }
        rate += ")";
    }
    line("sample rate: ", rate);
    line("channels:    ", channels_text(info));
    line("frames:      ",
         info.access_units >= 0 ? std::to_string(info.access_units) : std::string("unknown"));
    line("duration:    ", duration_text(info.samples, info.sample_rate));
    if (!info.gapless_source.empty()) {
        line("gapless:     ",
             std::to_string(info.samples) + " samples from " + info.gapless_source + ", priming " +
                 std::to_string(info.priming) + ", padding " + std::to_string(info.padding));
    }
    const double kbps = bitrate_kbps(info);
    line("bitrate:     ",
         kbps < 0 ? std::string("unknown") : printf_string("%.1f kbit/s", kbps) + " (average)");
    return text;
}

std::string format_media_info_json(const StreamInfo& info, const std::string& file) {
    std::string text = "{";
    auto field = [&](const char* name, const std::string& value) {
        if (text.size() > 1) text += ", ";
        text += json_string(name) + ": " + value;
    };
    auto count = [](int64_t n) { return n >= 0 ? std::to_string(n) : std::string("null"); };
    auto flag = [](bool b) { return std::string(b ? "true" : "false"); };
    field("file", json_string(file));
    field("container", json_string(info.container_name));
    std::string tracks = "[";
    for (const AudioTrack& t : info.tracks) {
        if (tracks.size() > 1) tracks += ", ";
        tracks += "{\"number\": " + std::to_string(t.number) +
                  ", \"codec\": " + json_string(t.codec) + ", ";
        // The container's own name for the track, as the text gives it.
        if (info.container == ContainerKind::kMpegTs) {
            tracks +=
                "\"pid\": " + std::to_string(t.id) + ", \"program\": " + std::to_string(t.program);
        } else if (info.container == ContainerKind::kMatroska) {
            tracks += "\"track_number\": " + std::to_string(t.id);
        } else {
            tracks += "\"track_id\": " + std::to_string(t.id);
        }
        if (!t.language.empty()) tracks += ", \"language\": " + json_string(t.language);
        tracks += ", \"decoded\": " + flag(t.number == info.track) + "}";
    }
    field("tracks", tracks + "]");
    field("object_type", std::to_string(info.object_type));
    field("object_type_name", json_string(object_type_name(info)));
    field("sbr", flag(info.sbr));
    field("ps", flag(info.ps));
    field("sample_rate", std::to_string(info.sample_rate));
    field("sbr_sample_rate",
          info.sbr_sample_rate > 0 ? std::to_string(info.sbr_sample_rate) : std::string("null"));
    // Null where a program configuration in the stream gives them.
    field("channels", info.channels > 0 ? std::to_string(info.channels) : std::string("null"));
    field("channel_configuration", std::to_string(info.channel_configuration));
    // As the text names it; null where a program configuration places them.
    const char* layout = channel_layout_name(info);
    field("channel_layout", layout != nullptr ? json_string(layout) : std::string("null"));
    field("frames", count(info.access_units));
    field("samples", count(info.samples));
    field("duration", info.samples >= 0 && info.sample_rate > 0
                          ? json_number(static_cast<double>(info.samples) / info.sample_rate, 6)
                          : std::string("null"));
    field("gapless", info.gapless_source.empty()
                         ? std::string("null")
                         : "{\"source\": " + json_string(info.gapless_source) +
                               ", \"samples\": " + std::to_string(info.samples) +
                               ", \"priming\": " + std::to_string(info.priming) +
                               ", \"padding\": " + std::to_string(info.padding) + "}");
    const double kbps = bitrate_kbps(info);
    field("bitrate_kbps", kbps < 0 ? std::string("null") : json_number(kbps, 1));
    return text + "}";
}

bool read_media_info(const std::string& path, StreamInfo* result, std::string* error, int track) {
    MediaSourceOptions options;
    options.track = track;
    auto source = open_media_source(path, options, error);
    if (!source) return false;
    StreamInfo info = source->info();
    if (info.access_units < 0) {
        AccessUnit unit;
        MediaSource::Result r;
        int64_t units = 0;
        uint64_t bytes = 0;
        while ((r = source->next(&unit)) == MediaSource::Result::kUnit) {
            ++units;
            bytes += unit.size;
        }
        if (r == MediaSource::Result::kError) {
            *error = source->error();
            return false;
        }
        // As when the frames are counted up front, empty ones among them.
        units += static_cast<int64_t>(source->empty_units());
        info.access_units = units;
        info.samples = units * kSamplesPerAccessUnit;
        info.access_unit_bytes = bytes;
    }
    *result = info;
    return true;
}

bool describe_media(const std::string& path, std::string* text, std::string* error, int track) {
    StreamInfo info;
    if (!read_media_info(path, &info, error, track)) return false;
    *text = format_media_info(info);
    return true;
}

}  // namespace vellaac
