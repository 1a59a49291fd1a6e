// ID3v2 tags (id3.org: versions 2.2 to 2.4) in front of a stream, as taggers
// put them before ADTS and MP3 audio and HLS packagers before packed audio:
// how long a tag is, so that what follows can be recognised and read, and
// whether it announces packed audio encrypted with HLS SAMPLE-AES (a PRIV
// frame owned by "com.apple.streaming.audioDescription" whose audio setup
// names an encrypted format).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "containers/adts_framer.h"

namespace vellaac {

inline constexpr size_t kId3HeaderBytes = 10;

// The bytes of the ID3v2 tag that head begins with (its header, frames,
// padding and footer), or 0 when head does not begin with one: "ID3", a
// major version of 2 to 4 and a size of four 7-bit bytes.
uint64_t id3v2_tag_bytes(const uint8_t* head, size_t size);

struct Id3TagFacts {
    // The audio setup of HLS packed audio names an encrypted format ('zaac',
    // 'zach', 'zacp', 'zac3', 'zec3'): sample_aes_format holds it.
    bool sample_aes = false;
    std::string sample_aes_format;
};

// Reads the tag of tag_bytes bytes (id3v2_tag_bytes) from source, exactly
// those bytes (fewer where the source ends inside it), looking at its
// frames.  False when the source fails (errno set).  Frames that do not fit
// the tag end the look; nothing of the tag is held beyond a small frame
// prefix.
bool read_id3v2_tag(ByteSource* source, uint64_t tag_bytes, Id3TagFacts* facts);

}  // namespace vellaac
