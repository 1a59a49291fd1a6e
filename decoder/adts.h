// ADTS framing (ISO/IEC 14496-3 1.A.2.2): the fixed and variable headers, the
// frame's length, the walk over a frame's raw data blocks and the CRC-16 of
// their check fields.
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
// ends (aac_measure_raw_data_block, or the decode of the block).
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

// Where a frame's raw data blocks lie, in bytes from the frame's start, as
// its header says.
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

// One raw data block of a frame, in bytes from the frame's start.
struct AdtsBlock {
    // False when the block cannot be found: a block before it, whose end
    // only its parse could tell, did not parse.
    bool found;
    int32_t offset;
    // Bytes of the block, its crc_check excluded.  Where only a parse tells
    // the block's end, the bytes to the frame's end (less the last block's
    // crc_check); for a block not found, the rest of the frame from where
    // the walk was lost.
    int32_t size;
};

// The walk over the raw data blocks of one ADTS frame, the one way every
// part of the program finds them.  With protection the header's positions
// give each block; where they do not fit the frame, and without protection,
// each block begins where the parse of the one before ended (after its
// crc_check, with protection), so the caller parses each block before it
// asks for the next:
//
//   AdtsBlockWalker blocks;
//   blocks.start(frame, header);  // frame: header.frame_length bytes
//   for (int32_t i = 0; i < blocks.count(); ++i) {
//       const AdtsBlock b = blocks.block();
//       int32_t parsed = b.found ? parse(frame + b.offset, b.size) : -1;
//       blocks.advance(parsed);  // the block's bytes through ID_END, or -1
//   }
//
// Holds no pointer into the frame; nothing it gives lies outside
// h.frame_length bytes.
class AdtsBlockWalker {
  public:
    // frame holds h.frame_length bytes (at least the header's 7).
    void start(const uint8_t* frame, const AdtsHeader& h);
    // The frame's raw data blocks: number_of_raw_data_blocks_in_frame + 1.
    int32_t count() const { return count_; }
    // Which block block() gives, from 0; count() once every block was passed.
    int32_t index() const { return index_; }
    // True when each block's end is found by parsing it.
    bool by_parse() const { return by_parse_; }
    // The block at index().
    AdtsBlock block() const;
    // Passes the block at index(), which took parsed bytes (its ID_END and
    // the byte alignment after it included; -1 when it did not parse).
    // Returns false when the blocks after it cannot be found: walking by
    // parse, it did not parse or does not fit the frame with its
    // crc_check.
    bool advance(int32_t parsed);

  private:
    int32_t count_ = 0;
    int32_t index_ = 0;
    int32_t frame_length_ = 0;
    bool by_parse_ = false;
    // Walking by parse: the bytes of the crc_check after each block, and
    // where the block at index_ begins; lost_ once a block did not parse.
    int32_t crc_bytes_ = 0;
    int32_t next_offset_ = 0;
    bool lost_ = false;
    int32_t offset_[kAdtsMaxRawDataBlocks] = {};
    int32_t size_[kAdtsMaxRawDataBlocks] = {};
};

// CRC-16 of ISO/IEC 14496-3 1.A.4 (generator x^16 + x^15 + x^2 + 1, i.e.
// 0x8005, register preset to all ones, no final inversion) over the first
// bits bits of data, most significant bit first.  crc carries a running value
// from an earlier call; start with kAdtsCrcInit.
inline constexpr uint16_t kAdtsCrcInit = 0xFFFF;
uint16_t adts_crc16(const uint8_t* data, size_t bits, uint16_t crc = kAdtsCrcInit);

}  // namespace vellaac
