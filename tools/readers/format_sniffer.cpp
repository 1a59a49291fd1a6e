#include "tools/readers/format_sniffer.h"

#include <cstring>

#include "decoder/adts.h"
#include "decoder/latm.h"

namespace vellaac {

namespace {

bool starts_with(const uint8_t* head, size_t size, const char* magic, size_t at = 0) {
    const size_t n = std::strlen(magic);
    return size >= at + n && std::memcmp(head + at, magic, n) == 0;
}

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
    if (!name_other_format(head, size).empty()) return false;
    for (size_t at = 1; at + kLatmSyncHeaderBytes <= size; ++at) {
        if (adts_syncword(head + at - 1)) return false;
        if (loas_element_at(head, size, at)) return true;
    }
    return false;
}

std::string name_other_format(const uint8_t* head, size_t size) {
    struct Magic {
        const char* bytes;
        size_t at;
        const char* name;
    };
    static constexpr Magic kMagic[] = {
        {"FLV", 0, "an FLV file"},
        {"ID3", 0, "an MP3 file (or other audio behind an ID3 tag, without ADTS frames)"},
        {"OggS", 0, "an Ogg file"},
        {"fLaC", 0, "a FLAC file"},
        {"WAVE", 8, "a WAV file"},
        {"AVI ", 8, "an AVI file"},
        {"AIFF", 8, "an AIFF file"},
        {"AIFC", 8, "an AIFF file"},
        {"caff", 0, "a Core Audio (CAF) file"},
        {"#!AMR", 0, "an AMR file"},
        {"MThd", 0, "a MIDI file"},
        {"MAC ", 0, "a Monkey's Audio file"},
        {"wvpk", 0, "a WavPack file"},
        {".snd", 0, "a Sun audio (AU) file"},
        {"%PDF", 0, "a PDF document"},
        {"PK\x03\x04", 0, "a ZIP archive"},
    };
    for (const Magic& m : kMagic) {
        if (starts_with(head, size, m.bytes, m.at)) return m.name;
    }
    if (looks_like_matroska(head, size)) return "a Matroska file without an AAC track";
    if (size >= 4 && head[0] == 0x30 && head[1] == 0x26 && head[2] == 0xB2 && head[3] == 0x75) {
        return "an ASF (WMA/WMV) file";
    }
    if (size >= 4 && head[0] == 0 && head[1] == 0 && head[2] == 1 && head[3] == 0xBA) {
        return "an MPEG program stream";
    }
    if (size >= 2 && head[0] == 0x0B && head[1] == 0x77) return "an AC-3 file";
    // An MPEG audio frame header: the sync, a layer other than 0 (ADTS's).
    // Its bitrate and rate indices must not be the reserved ones.
    if (size >= 3 && head[0] == 0xFF && (head[1] & 0xE0) == 0xE0 && ((head[1] >> 1) & 3) != 0 &&
        (head[2] >> 4) != 15 && (head[2] >> 4) != 0 && ((head[2] >> 2) & 3) != 3) {
        const int layer = 4 - ((head[1] >> 1) & 3);
        return layer == 3 ? "an MP3 file"
                          : "an MPEG audio layer " + std::to_string(layer) + " file";
    }
    return "";
}

}  // namespace vellaac
