// Tells what a file is from its first bytes (after any ID3v2 tag, which
// id3_tag.h measures), for the formats the program reads (to choose a
// reader) and for the common ones it does not (to say what the file is).
// Every container with a signature is recognised here before anything looks
// for ADTS syncwords, which only a file without one is searched for: a
// false sync inside another container never reaches the decoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vellaac {

// Bytes of the head that the functions below look at, at most: enough for
// five MPEG-TS packets of 192 bytes.
inline constexpr size_t kSniffBytes = 1024;

enum class SniffedFormat {
    kNone,  // no signature: an ADTS stream, or nothing this program reads
    kMp4,
    kMatroska,
    kAdif,
    kLoas,
    kMpegTs,
    kFlv,
    kCaf,
    kOther,  // a format this program does not read: other_format() names it
};

struct Sniffed {
    SniffedFormat format = SniffedFormat::kNone;
    // MPEG-TS: bytes from one packet to the next (188; 192 for M2TS with its
    // 4-byte time code in front of each packet; 204 with Reed-Solomon
    // parity after each).
    size_t ts_packet_bytes = 0;
};

Sniffed sniff_format(const uint8_t* head, size_t size);

// A top-level box type that an MP4-family file may begin with.
bool looks_like_mp4(const uint8_t* head, size_t size);

// An EBML header: Matroska or WebM.
bool looks_like_matroska(const uint8_t* head, size_t size);

// "ADIF" at the start.
bool looks_like_adif(const uint8_t* head, size_t size);

// The LOAS sync word 0x2B7 (ISO/IEC 14496-3 1.7.2, AudioSyncStream) with a
// length other than 0 and a second sync word where it ends (when the head
// reaches there): at the start, or after a few bytes that hold no ADTS
// syncword and begin no other format other_format knows.
bool looks_like_loas(const uint8_t* head, size_t size);

// The sync byte 0x47 of MPEG-TS packets (ISO/IEC 13818-1 2.4.3) at one
// packet's distance, from an offset within the first packet, five times
// (or as often as the head holds, at least twice).  *packet_bytes gets the
// distance.
bool looks_like_mpeg_ts(const uint8_t* head, size_t size, size_t* packet_bytes);

// A format this program does not read.
struct OtherFormat {
    std::string name;           // "an AVI file", "a FLAC file", ...; "" when none is known
    bool may_hold_aac = false;  // a container that may carry AAC (AVI, MPEG-PS, ASF)
};
OtherFormat other_format(const uint8_t* head, size_t size);

// What is read: the containers named in messages.
inline constexpr char kReadFormats[] = "ADTS, ADIF, LOAS, MP4, Matroska, MPEG-TS, FLV and CAF";

// The message for a file of another format: "this is a FLAC file, not AAC:
// ...", "this is an AVI file: ...".
std::string other_format_message(const OtherFormat& format);

}  // namespace vellaac
