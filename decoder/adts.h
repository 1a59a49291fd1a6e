// ADTS framing (ISO/IEC 14496-3 1.A.2.2): the fixed and variable headers, the
// frame's length, the search for frames in a byte stream, the walk over a
// frame's raw data blocks and the CRC-16 of their check fields.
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

#include "syntax/elements.h"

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

// How far after a frame's end the last rule below seeks a header of its own.
inline constexpr size_t kAdtsResyncWindow = kAdtsMaxFrameBytes;
// The bytes from a candidate's first one that a search may read: a largest
// frame, the resync window and the header after it.
inline constexpr size_t kAdtsSearchReach =
    kAdtsMaxFrameBytes + kAdtsResyncWindow + kAdtsHeaderBytes;
// Bytes of look-ahead a search may spend at the start, and earns by each
// byte it passes.
inline constexpr int64_t kAdtsLookAheadAtStart = 1 << 16;
inline constexpr int64_t kAdtsLookAheadPerPassedByte = 2;

// How a search for the next frame goes on from the data it was given.
//
// A frame is taken where its header is vouched for, in one of three ways:
//  - its aac_frame_length leads exactly to the end of the input or to another
//    header with the same fixed header;
//  - it belongs to the stream (it carries the fixed header of the frame
//    before or, with none known, it starts the data at a point where a frame
//    is due), and nothing inside it looks more like a frame: no header with
//    its fixed header, none that leads on as above.  So the frames on both
//    sides of damaged bytes are kept, while a stray header whose length
//    reaches over the next frame is not taken;
//  - nothing inside it looks more like a frame, and a header with its fixed
//    header starts within kAdtsResyncWindow bytes after its end.
// The fixed header (the syncword and some 16 more bits that do not change
// within a stream) makes a false match in random bytes rare.  Anything else is
// passed one byte at a time until the next candidate; so is a frame that
// reaches beyond the end of the input.  The look-ahead of the last rule is
// rationed by the bytes passed, so that input with a different header every
// few bytes still frames in linear time.
struct AdtsSearch {
    // The header of the frame before, when there was one.
    const AdtsHeader* previous = nullptr;
    // With no frame before: the data begins where a frame is due (the start
    // of the input, the end of the frame before), so a frame at its first
    // byte belongs to the stream.
    bool at_start = false;
    // More bytes may follow the data.  Then a candidate that the data holds
    // too little of to judge ends the search, which goes on from it once
    // more bytes are there; otherwise the data is all there is.
    bool more_may_follow = false;
    // Look-ahead left; kept across searches over one input.
    int64_t look_ahead_budget = kAdtsLookAheadAtStart;
};

struct AdtsMatch {
    bool found;
    // Found: where the frame begins.  Otherwise where a search can resume
    // once more bytes follow: the first candidate that the data holds too
    // little of, or data's length when no byte may begin a frame.
    size_t offset;
    // With more_may_follow, when not found: the bytes from offset that the
    // search needs to judge that candidate (at most kAdtsSearchReach); 0
    // when it passed the whole data.
    size_t wanted;
    AdtsHeader header;  // of the frame found
};

// The first frame in data[0..size) by the rules above; search's budget is
// spent and earned.  Reads nothing outside data.
AdtsMatch find_adts_frame(const uint8_t* data, size_t size, AdtsSearch* search);

// CRC-16 of ISO/IEC 14496-3 1.A.4 (generator x^16 + x^15 + x^2 + 1, i.e.
// 0x8005, register preset to all ones, no final inversion) over the first
// bits bits of data, most significant bit first.  crc carries a running value
// from an earlier call; start with kAdtsCrcInit.
inline constexpr uint16_t kAdtsCrcInit = 0xFFFF;
uint16_t adts_crc16(const uint8_t* data, size_t bits, uint16_t crc = kAdtsCrcInit);

// The bits a frame's CRCs protect (ISO/IEC 14496-3 1.A.4), fed to the CRC in
// the order they appear, each once:
//  - of the header, the fixed and variable header and, in a frame of several
//    raw data blocks, the raw_data_block_position fields: adts_error_check
//    (one block) or adts_header_error_check (several) covers them;
//  - of a raw data block, the first 192 bits of every single channel, channel
//    pair, coupling channel and LFE element (the whole element when it is
//    shorter), counted from its element_instance_tag, the first 128 bits of
//    the second individual_channel_stream of a channel pair, and every bit of
//    program config, data stream and fill elements: adts_error_check covers
//    them after the header's, and each block's
//    adts_raw_data_block_error_check covers its own block's alone.
// The CRC register after the header's protected bits (h read from the 7
// header bytes at frame, which holds at least h.header_size bytes).
uint16_t adts_header_crc(const uint8_t* frame, const AdtsHeader& h);
// The register after the protected bits of a raw data block that begins at
// block, as the parse of it recorded its elements, continuing from crc.
// Reads no bit beyond the end of the last element listed.
uint16_t adts_block_crc(const uint8_t* block, const Frame& parsed, uint16_t crc);
// The crc_check field at p (2 bytes).
inline uint16_t adts_crc_field(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

}  // namespace vellaac
