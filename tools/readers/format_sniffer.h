// Tells what a file is from its first bytes, for the formats the program
// reads (to choose a reader) and for the common ones it does not (to say
// what the file is instead of that no AAC was found in it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vellaac {

// Bytes of the head that the functions below look at, at most.
inline constexpr size_t kSniffBytes = 16;

// An EBML header: Matroska or WebM.
bool looks_like_matroska(const uint8_t* head, size_t size);

// "ADIF" at the start.
bool looks_like_adif(const uint8_t* head, size_t size);

// The LOAS sync word 0x2B7 (ISO/IEC 14496-3 1.7.2, AudioSyncStream) with a
// length other than 0 and a second sync word where it ends (when the head
// reaches there): at the start, or after a few bytes that hold no ADTS
// syncword and begin no other format name_other_format knows.
bool looks_like_loas(const uint8_t* head, size_t size);

// A readable name for a format this program does not decode ("an FLV file",
// "an MP3 file", ...), or "" when the head names none of those it knows.
std::string name_other_format(const uint8_t* head, size_t size);

}  // namespace vellaac
