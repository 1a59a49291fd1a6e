#include "tools/vellaac/media_info.h"

#include <cinttypes>
#include <cstdio>

#include "tools/readers/mp4_reader.h"
#include "tools/readers/stream_probe.h"

namespace vellaac {

namespace {

std::string printf_string(const char* format, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

std::string object_type_text(const StreamInfo& info) {
    std::string number = " (object type " + std::to_string(info.object_type);
    // Decoded whole: what the first frames showed, which the configuration
    // need not say (implicit signalling).
    const bool ps = info.full_rate ? info.decoded_object_type == 29 : info.sbr && info.ps;
    if (info.full_rate && !info.sbr)
        number += ps ? "; SBR and PS in the frames" : "; SBR in the frames";
    number += ")";
    if ((info.sbr || info.full_rate) && ps) return "HE-AAC v2, SBR and PS over AAC LC" + number;
    if (info.sbr || info.full_rate) return "HE-AAC, SBR over AAC LC" + number;
    return audio_object_type_name(info.object_type) + number;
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

// The channels and, as the channel configuration places them (ISO/IEC
// 14496-3 1.6.3.5), their layout in the stream's order of elements.
std::string channels_text(const StreamInfo& info) {
    if (info.channels == 1 && info.decoded_channels == 2) {
        return "2 (stereo: parametric stereo over a mono core)";
    }
    if (info.channels == 1) return "1 (mono)";
    if (info.channels == 2) return "2 (stereo)";
    if (info.channels == 0) return "given by a program configuration in the stream";
    static const char* const kLayouts[] = {"3.0: C, L/R", "4.0: C, L/R, Cs", "5.0: C, L/R, Ls/Rs",
                                           "5.1: C, L/R, Ls/Rs, LFE",
                                           "7.1: C, L/R, Lc/Rc, Ls/Rs, LFE"};
    const std::string count = std::to_string(info.channels);
    if (info.channel_configuration >= 3 && info.channel_configuration <= 7) {
        return count + " (" + kLayouts[info.channel_configuration - 3] + ")";
    }
    return count + " (placed by a program configuration)";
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
    std::string rate = std::to_string(info.output_rate()) + " Hz";
    if (info.full_rate) {
        rate += " (HE-AAC; its AAC core at " + std::to_string(info.sample_rate) + " Hz)";
    } else if (info.sbr) {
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
    line("duration:    ", duration_text(info.samples, info.output_rate()));
    if (!info.gapless_source.empty()) {
        line("gapless:     ",
             std::to_string(info.samples) + " samples from " + info.gapless_source + ", priming " +
                 std::to_string(info.priming) + ", padding " + std::to_string(info.padding));
    }
    std::string bitrate = "unknown";
    if (info.access_units > 0 && info.sample_rate > 0) {
        const double seconds =
            static_cast<double>(info.access_units) * info.unit_samples() / info.output_rate();
        bitrate = printf_string("%.1f kbit/s",
                                static_cast<double>(info.access_unit_bytes) * 8 / seconds / 1000);
    }
    line("bitrate:     ", bitrate + (bitrate == "unknown" ? "" : " (average)"));
    return text;
}

bool describe_media(const std::string& path, std::string* text, std::string* error, int track) {
    MediaSourceOptions options;
    options.track = track;
    auto source = open_media_source(path, options, error);
    if (!source) return false;
    // What the first frames show: HE-AAC is described as it decodes, whole.
    StreamProbe probe(source.get());
    if (probe.full_rate()) probe.take_full_rate();
    StreamInfo info = source->info();
    info.decoded_object_type = probe.object_type();
    info.decoded_channels = probe.channels();
    if (info.access_units < 0) {
        AccessUnit unit;
        MediaSource::Result r;
        int64_t units = 0;
        uint64_t bytes = 0;
        while ((r = probe.next(&unit)) == MediaSource::Result::kUnit) {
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
        info.samples = units * info.unit_samples();
        info.access_unit_bytes = bytes;
    }
    *text = format_media_info(info);
    return true;
}

}  // namespace vellaac
