#include "containers/format_sniffer.h"

#include <algorithm>
#include <cstring>

#include "decoder/adts.h"
#include "decoder/latm.h"

namespace vellaac {

namespace {

bool starts_with(const uint8_t* head, size_t size, const char* magic, size_t at = 0) {
    const size_t n = std::strlen(magic);
    return size >= at + n && std::memcmp(head + at, magic, n) == 0;
}

constexpr uint8_t kTsSyncByte = 0x47;
// A LOAS stream is recognised by its first element alone when that is
// longer: bytes between elements are skipped by its reader.
constexpr size_t kLoasSniffBytes = 16;

// A LOAS sync word at head[at] with a length other than 0 and, where the
// head reaches the element's end, another sync word there.
bool loas_element_at(const uint8_t* head, size_t size, size_t at) {
    if (at + kLatmSyncHeaderBytes > size || !latm_sync(head + at)) return false;
    const size_t length = latm_mux_length(head + at);
    if (length == 0) return false;
    const size_t next = at + kLatmSyncHeaderBytes + length;
    return next + 2 > size || latm_sync(head + next);
}

}  // namespace

bool looks_like_mp4(const uint8_t* p, size_t size) {
    if (size < 8) return false;
    // A DASH or CMAF segment may begin with its index or its fragment.
    static constexpr char kTypes[][5] = {"ftyp", "moov", "mdat", "free", "skip", "wide",
                                         "pdin", "styp", "uuid", "sidx", "moof"};
    const uint32_t box_size =
        (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
    if (box_size != 0 && box_size != 1 && box_size < 8) return false;
    for (const char* type : kTypes) {
        if (std::memcmp(p + 4, type, 4) == 0) return true;
    }
    return false;
}

bool looks_like_matroska(const uint8_t* head, size_t size) {
    return size >= 4 && head[0] == 0x1A && head[1] == 0x45 && head[2] == 0xDF && head[3] == 0xA3;
}

bool looks_like_adif(const uint8_t* head, size_t size) {
    return starts_with(head, size, "ADIF");
}

bool looks_like_loas(const uint8_t* head, size_t size) {
    if (loas_element_at(head, size, 0)) return true;
    // A few bytes before the first element (a capture that began late, a
    // stray byte), where they are not the start of another format and hold
    // no ADTS syncword before it.
    if (!other_format(head, size).name.empty()) return false;
    for (size_t at = 1; at + kLatmSyncHeaderBytes <= size; ++at) {
        if (adts_syncword(head + at - 1)) return false;
        if (loas_element_at(head, size, at)) return true;
    }
    return false;
}

bool looks_like_mpeg_ts(const uint8_t* head, size_t size, size_t* packet_bytes) {
    // M2TS puts a 4-byte time code in front of each packet.
    struct Layout {
        size_t stride;
        size_t lead;
    };
    static constexpr Layout kLayouts[] = {{188, 0}, {192, 4}, {204, 0}};
    constexpr size_t kWanted = 5;
    for (const Layout& l : kLayouts) {
        for (size_t offset = 0; offset < l.stride; ++offset) {
            size_t seen = 0;
            for (size_t at = offset + l.lead; at < size && seen < kWanted; at += l.stride) {
                if (head[at] != kTsSyncByte) break;
                ++seen;
            }
            // A file too short for five: as many as it holds, two at least,
            // from its first byte.
            const size_t fit =
                size > offset + l.lead ? (size - offset - l.lead - 1) / l.stride + 1 : 0;
            if (seen == kWanted || (offset == 0 && seen >= 2 && seen == fit)) {
                *packet_bytes = l.stride;
                return true;
            }
        }
    }
    return false;
}

Sniffed sniff_format(const uint8_t* head, size_t size) {
    Sniffed s;
    if (looks_like_mp4(head, size)) {
        s.format = SniffedFormat::kMp4;
    } else if (looks_like_matroska(head, size)) {
        s.format = SniffedFormat::kMatroska;
    } else if (looks_like_adif(head, size)) {
        s.format = SniffedFormat::kAdif;
    } else if (size >= 9 && starts_with(head, size, "FLV\x01")) {
        s.format = SniffedFormat::kFlv;
    } else if (size >= 8 && starts_with(head, size, "caff") && head[4] == 0 && head[5] == 1) {
        s.format = SniffedFormat::kCaf;
    } else if (!other_format(head, size).name.empty()) {
        s.format = SniffedFormat::kOther;
    } else if (looks_like_mpeg_ts(head, size, &s.ts_packet_bytes)) {
        s.format = SniffedFormat::kMpegTs;
    } else if (looks_like_loas(head, std::min(size, kLoasSniffBytes))) {
        s.format = SniffedFormat::kLoas;
    }
    return s;
}

OtherFormat other_format(const uint8_t* head, size_t size) {
    struct Magic {
        const char* bytes;
        size_t at;
        const char* name;
        bool may_hold_aac;
    };
    static constexpr Magic kMagic[] = {
        {"FLV", 0, "an FLV file", true},
        {"OggS", 0, "an Ogg file", false},
        {"fLaC", 0, "a FLAC file", false},
        {"WAVE", 8, "a WAV file", false},
        {"AVI ", 8, "an AVI file", true},
        {"AIFF", 8, "an AIFF file", false},
        {"AIFC", 8, "an AIFF file", false},
        {"caff", 0, "a Core Audio (CAF) file", true},
        {"#!AMR", 0, "an AMR file", false},
        {"MThd", 0, "a MIDI file", false},
        {"MAC ", 0, "a Monkey's Audio file", false},
        {"wvpk", 0, "a WavPack file", false},
        {".snd", 0, "a Sun audio (AU) file", false},
        {"%PDF", 0, "a PDF document", false},
        {"PK\x03\x04", 0, "a ZIP archive", false},
    };
    for (const Magic& m : kMagic) {
        if (starts_with(head, size, m.bytes, m.at)) return {m.name, m.may_hold_aac};
    }
    if (size >= 4 && head[0] == 0x30 && head[1] == 0x26 && head[2] == 0xB2 && head[3] == 0x75) {
        return {"an ASF (WMA/WMV) file", true};
    }
    if (size >= 4 && head[0] == 0 && head[1] == 0 && head[2] == 1 && head[3] == 0xBA) {
        return {"an MPEG program stream", true};
    }
    if (size >= 2 && head[0] == 0x0B && head[1] == 0x77) return {"an AC-3 file", false};
    // An MPEG audio frame header: the sync, a layer other than 0 (ADTS's).
    // Its bitrate and rate indices must not be the reserved ones.
    if (size >= 3 && head[0] == 0xFF && (head[1] & 0xE0) == 0xE0 && ((head[1] >> 1) & 3) != 0 &&
        (head[2] >> 4) != 15 && (head[2] >> 4) != 0 && ((head[2] >> 2) & 3) != 3) {
        const int layer = 4 - ((head[1] >> 1) & 3);
        return {
            layer == 3 ? "an MP3 file" : "an MPEG audio layer " + std::to_string(layer) + " file",
            false};
    }
    return {};
}

std::string other_format_message(const OtherFormat& format) {
    const std::string read = std::string("only ") + kReadFormats + " files with AAC audio are";
    if (format.may_hold_aac) {
        return "this is " + format.name + ": its audio is not read here; " + read;
    }
    return "this is " + format.name + ", not AAC: " + read + " read";
}

}  // namespace vellaac
