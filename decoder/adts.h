// ADTS framing (ISO/IEC 14496-3 1.A.2.2): the fixed and variable headers, the
// frame's length and the layout of its raw data blocks with their CRC fields.
//
// An adts_frame() is laid out as follows (P marks fields present only when
// protection_absent is 0):
//
//   one raw data block (number_of_raw_data_blocks_in_frame 0):
//     header (7) | P crc_check (2) | raw_data_block
//   n + 1 raw data blocks:
//     header (7) | P raw_data_block_position[1..n] (2 each) | P crc_check (2)
//     | raw_data_block 0 | P crc_check (2) | raw_data_block 1 | P crc_check ...
//
// raw_data_block_position[i] is block i's offset in bytes from the first byte
// of raw_data_block 0 (the byte after the header's crc_check), as the
// standard's transport decoders read it: block i - 1 and its crc_check fill
// the bytes from position[i - 1] to position[i] (position[0] being 0).
// Without protection the blocks follow each other with nothing in between,
// each ending with ID_END and byte alignment: only a parse finds where one
// ends (aac_measure_raw_data_block).
#pragma once

#include <cstddef>
#include <cstdint>

namespace vellaac {

inline constexpr int32_t kAdtsHeaderBytes = 7;
// One crc_check field.
inline constexpr int32_t kAdtsCrcBytes = 2;
// The largest aac_frame_length (13 bits).
inline constexpr int32_t kAdtsMaxFrameBytes = 8191;
// number_of_raw_data_blocks_in_frame is 2 bits: at most four blocks.
inline constexpr int32_t kAdtsMaxRawDataBlocks = 4;

// True when the first 12 bits at p are the ADTS syncword; p holds at least 2
// bytes.
inline bool adts_syncword(const uint8_t* p) {
    return p[0] == 0xFF && (p[1] & 0xF0) == 0xF0;
}

// True when the first 12 bits of data are the ADTS syncword.  Reads no byte
// at or beyond length.
inline bool adts_sync(const uint8_t* data, uint32_t length) {
    return length >= 2 && adts_syncword(data);
}

// aac_frame_length (adts_variable_header, bytes 3 to 5), header included; p
// holds at least the 7 header bytes.
inline int32_t adts_frame_length(const uint8_t* p) {
    return ((p[3] & 3) << 11) | (p[4] << 3) | (p[5] >> 5);
}

// Fields of the ADTS fixed and variable headers.
struct AdtsHeader {
    int id;  // 0 MPEG-4, 1 MPEG-2
    int layer;
    int protection_absent;
    int profile;  // audio object type less one (1 = LC)
    int sampling_frequency_index;
    int private_bit;
    int channel_configuration;
    int original_copy;
    int home;
    int copyright_identification_bit;
    int copyright_identification_start;
    int frame_length;  // aac_frame_length: whole frame, header included
    int buffer_fullness;
    int number_of_raw_data_blocks_in_frame;  // raw data blocks less one
    // Bytes in front of the first raw_data_block: 7, or with a CRC 9 (plus two
    // per extra raw data block for their positions).
    int header_size;
};

// Reads every field of the 7 header bytes at p; p holds at least 7 bytes.
// Checks nothing.
void read_adts_header(const uint8_t* p, AdtsHeader* header);

// Parses the header at p (size bytes available).  Returns false when fewer
// than 7 bytes are given, the syncword or layer is wrong, or aac_frame_length
// is smaller than the header.
bool parse_adts_header(const uint8_t* p, size_t size, AdtsHeader* header);

// Where a frame's raw data blocks lie, in bytes from the frame's start.
struct AdtsBlockLayout {
    int count;  // number_of_raw_data_blocks_in_frame + 1
    // Whether the header gives every block's extent (protection present);
    // otherwise only the first block's offset is known and its size is the
    // rest of the frame, to be measured by a parse.
    bool known;
    int32_t offset[kAdtsMaxRawDataBlocks];
    // Bytes of the block, its trailing crc_check excluded.
    int32_t size[kAdtsMaxRawDataBlocks];
    // Offset of the crc_check that covers block i; -1 when none follows it.
    int32_t crc_offset[kAdtsMaxRawDataBlocks];
    // Offset of the header's crc_check (adts_error_check or
    // adts_header_error_check); -1 without protection.
    int32_t header_crc_offset;
};

// The layout of the frame whose header is h, from the frame's bytes (at
// least h.header_size of them).  Returns false when the block positions do
// not describe blocks that follow each other inside aac_frame_length.
bool adts_block_layout(const uint8_t* frame, const AdtsHeader& h, AdtsBlockLayout* layout);

// CRC-16 of ISO/IEC 14496-3 1.A.4 (generator x^16 + x^15 + x^2 + 1, i.e.
// 0x8005, register preset to all ones, no final inversion) over the first
// bits bits of data, most significant bit first.  crc carries a running value
// from an earlier call; start with kAdtsCrcInit.
inline constexpr uint16_t kAdtsCrcInit = 0xFFFF;
uint16_t adts_crc16(const uint8_t* data, size_t bits, uint16_t crc = kAdtsCrcInit);

}  // namespace vellaac
