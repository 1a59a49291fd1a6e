// LATM (ISO/IEC 14496-3 1.7.3): the AudioMuxElement, with its
// StreamMuxConfig, PayloadLengthInfo and PayloadMux, as LOAS carries it (1.7.2
// AudioSyncStream: each element behind the 11-bit sync word 0x2B7 and a
// 13-bit length).
//
// One element is parsed at a time against a small state, the
// StreamMuxConfig in force, which elements that say useSameStreamMux rely
// on.  What is read: one program with one layer, all streams with the same
// time framing, frameLengthType 0 (AAC with payload lengths), any
// numSubFrames, otherData of either audioMuxVersion; the rest is refused by
// status, naming it.
//
// An element is parsed whole before anything is taken from it: its
// configuration must be well formed and its payloads must lie inside it.
// Where ascLen is shorter than the AudioSpecificConfig, nothing is read
// twice: the configuration is read whole and the element kept only if its
// lengths then account for its bytes.  A refused element leaves the state as
// it was, so that the elements after it keep the last good configuration and
// its damage costs itself alone; where only its StreamMuxConfig is damaged
// and the one in force, read in its place, accounts for the element, not
// even that.  A configuration that differs from the one in force is taken
// only from an element whose lengths account for its bytes exactly (a
// damaged element that merely looks like a change is refused).
//
// Bounded: one element is at most 8191 bytes, every loop ends with its bits,
// nothing is allocated.
#pragma once

#include <cstddef>
#include <cstdint>

#include "decoder/mpeg4_config.h"

namespace vellaac {

// The LOAS sync word and length (AudioSyncStream).
inline constexpr size_t kLatmSyncHeaderBytes = 3;
// audioMuxLengthBytes is 13 bits.
inline constexpr size_t kLatmMaxElementBytes = 8191;
// numSubFrames is 6 bits: up to 64 payloads in one element.
inline constexpr int kLatmMaxPayloads = 64;

// True when the 2 bytes at p begin with the sync word 0x2B7.
inline bool latm_sync(const uint8_t* p) {
    return p[0] == 0x56 && (p[1] & 0xE0) == 0xE0;
}

// audioMuxLengthBytes of the sync header at p (3 bytes).
inline size_t latm_mux_length(const uint8_t* p) {
    return (static_cast<size_t>(p[1] & 0x1F) << 8) | p[2];
}

// The StreamMuxConfig fields that the elements after it need.  Buffer
// fullness is left out: it may differ from one repetition to the next.
struct LatmMuxConfig {
    int audio_mux_version = 0;
    int num_sub_frames = 0;        // payloads per element, less one
    uint64_t other_data_bits = 0;  // otherDataLenBits, after the payloads
    AudioSpecificConfig config;

    friend bool operator==(const LatmMuxConfig&, const LatmMuxConfig&) = default;
};

struct LatmState {
    bool has_config = false;
    LatmMuxConfig mux;
    // The bits of the StreamMuxConfig that gave mux, for reading past a
    // damaged repetition of it.
    size_t config_bits = 0;
};

enum class LatmStatus : int32_t {
    kOk = 0,
    kEmpty,            // no bits at all
    kNoConfiguration,  // useSameStreamMux before any StreamMuxConfig
    kMuxVersionA,      // audioMuxVersionA 1, whose syntax is reserved
    kSeveralStreams,   // more than one program or layer
    kSeparateFraming,  // allStreamsSameTimeFraming 0
    kFrameLengthType,  // frameLengthType other than 0
    kBadConfig,        // the AudioSpecificConfig is cut short or holds a reserved rate
    kAscLength,        // ascLen is shorter than the AudioSpecificConfig, and the
                       // element does not parse without it
    kTooShort,         // the element ends before its configuration or payloads do
    kInexact,          // lengths that miss the element's end where they must meet it
    kTooLong,          // more than kLatmMaxElementBytes
    kNoSync,           // not an AudioSyncStream element: no sync word
};

// Where one payload (an access unit) lies in the element's bytes; it need not
// start on a byte boundary.
struct LatmPayload {
    uint32_t bit;  // from the first byte given to the parser
    uint32_t bytes;
};

// What one element held.
struct LatmElement {
    LatmStatus status = LatmStatus::kOk;
    bool has_config = false;  // it carried a StreamMuxConfig (useSameStreamMux 0)
    bool changed = false;     // and that became the state's, replacing another or none
    // Its lengths account for every bit up to the final byte alignment.
    bool exact = false;
    // Its ascLen was shorter than the AudioSpecificConfig, which was read
    // whole: taken only with exact lengths.
    bool short_asc_length = false;
    // Its StreamMuxConfig did not stand (see latm_parse_element), but the
    // payloads read past one as long as the one in force account for it
    // exactly: kOk with those payloads, the state as it was.
    bool config_damaged = false;
    int payload_count = 0;  // 0 unless kOk
    LatmPayload payloads[kLatmMaxPayloads];
    // As read, for messages about the refusal: the configuration (valid as
    // far as its parse went), its status, the programs and layers and the
    // frameLengthType.
    LatmMuxConfig mux;
    ConfigStatus config_status = ConfigStatus::kOk;
    int programs = 0, layers = 0, frame_length_type = 0;
};

// Parses the AudioMuxElement (muxConfigPresent 1) in the size bytes at data
// (at most kLatmMaxElementBytes) and, on kOk, takes its configuration into
// *state.  With require_exact an element whose lengths do not account for
// its bytes is refused (kInexact) whatever it carries: for an element that
// nothing else vouches for, such as one found by a search for the sync word.
// An element whose StreamMuxConfig does not stand is still kOk, with
// config_damaged, where the configuration in force read in its place (a
// StreamMuxConfig of the same length) gives payloads that account for the
// element exactly: damage inside a repeated configuration costs nothing.
LatmStatus latm_parse_element(const uint8_t* data, size_t size, bool require_exact,
                              LatmState* state, LatmElement* element);

// The same for one AudioSyncStream element, as one buffer holds it: the sync
// header and the audioMuxLengthBytes after it, which size must hold exactly
// (kNoSync without the sync word, kTooShort for fewer bytes, kInexact for
// more).  Payload positions count from data, the header included.
LatmStatus latm_parse_sync_element(const uint8_t* data, size_t size, LatmState* state,
                                   LatmElement* element);

// Finds in size bytes of an AudioSyncStream at data the first element (whole
// inside them, found as a search for the sync word would) that carries a
// StreamMuxConfig which parses with lengths that account for the element
// exactly, and gives that configuration.  False when the bytes end first.
// A configuration is repeated in a stream, a damaged one is not: a reader
// that meets a new configuration looks at the next to tell which it has.
bool latm_find_config(const uint8_t* data, size_t size, LatmMuxConfig* mux);

// Copies the payload's bytes from the element they were found in to dst
// (payload.bytes of room), aligning them.
void latm_copy_payload(const uint8_t* data, const LatmPayload& payload, uint8_t* dst);

// A short description of a status ("audioMuxVersionA 1 is not supported").
const char* latm_status_text(LatmStatus status);

}  // namespace vellaac
