// Splits an ADTS stream (ISO/IEC 14496-3 1.A.2) into frames.
//
// The framer reads its input incrementally through a ByteSource and keeps a
// bounded buffer (a few largest frames), so it works on pipes and standard
// input and never holds the whole stream.  Frames are found by
// find_adts_frame (decoder/adts.h), whose rules keep the frames on both sides
// of damaged bytes; what lies outside frames is skipped and counted, and so is
// a last frame that reaches beyond the end of the input.  A search that needs
// more of the input than is buffered waits for it (or for the end of the
// input), so what is found does not depend on how the input arrives, and a
// frame is delivered once it and the next header are read.
// A frame of several raw data blocks is delivered as one AdtsFrame per block,
// each block one access unit, found by AdtsBlockWalker: with a CRC the header
// gives each block's position; without one the blocks follow each other and
// each is measured by a parse (aac_measure_raw_data_block).  Where the blocks
// cannot be found (a block the parse refuses) each block from there on is
// given the rest of the frame, which the decoder refuses as it was refused
// here, so the stream keeps its length.
#pragma once

#include <cstddef>
#include <cstdint>

#include "decoder/adts.h"
#include "decoder/frame_check.h"

namespace vellaac {

struct AacDecoderState;

inline constexpr int kAdtsFixedHeaderBytes = kAdtsHeaderBytes;

// Where the framer's bytes come from.
class ByteSource {
  public:
    virtual ~ByteSource() = default;
    // Reads up to size bytes.  Returns the count read (0 only at the end of the
    // input) or -1 on an error, with errno set.
    virtual long read(uint8_t* dst, size_t size) = 0;
};

// Reads a file descriptor (e.g. 0 for standard input); never seeks and does
// not close the descriptor.
class FdSource : public ByteSource {
  public:
    explicit FdSource(int fd) : fd_(fd) {}
    long read(uint8_t* dst, size_t size) override;

  private:
    int fd_;
};

// Serves an in-memory buffer, at most max_read bytes per call (for tests of
// short reads).
class MemorySource : public ByteSource {
  public:
    MemorySource(const uint8_t* data, size_t size, size_t max_read = SIZE_MAX)
        : data_(data), size_(size), max_read_(max_read == 0 ? 1 : max_read) {}
    long read(uint8_t* dst, size_t size) override;

  private:
    const uint8_t* data_;
    size_t size_;
    size_t max_read_;
    size_t pos_ = 0;
};

struct AdtsFrame {
    AdtsHeader header;
    const uint8_t* data;  // the whole frame, header included
    size_t size;          // == header.frame_length
    // The raw data block delivered: one access unit, without the header or
    // any CRC.
    const uint8_t* access_unit;
    size_t access_unit_size;
    uint64_t offset;  // of the frame's first byte in the input
    int block;        // which of the frame's blocks, from 0
    int blocks;       // number_of_raw_data_blocks_in_frame + 1
    // The block's CRC fails, in a stream whose CRCs are believed
    // (decoder/frame_check.h): its bits are damaged, whether or not they
    // parse.
    bool damaged;
};

class AdtsFramer {
  public:
    enum class Result { kFrame, kEnd, kError };

    explicit AdtsFramer(ByteSource* source);
    ~AdtsFramer();
    AdtsFramer(const AdtsFramer&) = delete;
    AdtsFramer& operator=(const AdtsFramer&) = delete;

    // Finds the next raw data block: the next block of the current frame, or
    // the first of the next frame.  On kFrame, *frame points into the
    // framer's buffer and stays valid until the next call.  kError means the source failed;
    // read_error() gives its errno.
    Result next(AdtsFrame* frame);

    // The channels of the raw data block *frame delivered (the last one), by
    // a parse of it: 0 when the parse fails.  For streams whose header has
    // no channel configuration.
    int block_channels(const AdtsFrame& frame);

    uint64_t skipped_bytes() const { return skipped_; }
    // Whether the stream's CRCs were given up: its first frames' all failed.
    bool crc_ignored() const { return crc_habits_.crc_trust == CrcTrust::kIgnored; }
    uint64_t frame_count() const { return frames_; }
    // Raw data blocks delivered: access units.
    uint64_t unit_count() const { return units_; }
    int read_error() const { return read_error_; }

  private:
    // Reads until at least want bytes are buffered from pos_ or the input
    // ends.  Returns false on a read error.
    bool fill(size_t want);
    size_t available() const { return end_ - pos_; }
    void skip(size_t n);

    // Room for a search's reach, with slack so that the buffer is not
    // compacted before every frame.
    static constexpr size_t kBufferBytes = 4 * (kAdtsMaxFrameBytes + 2);
    static_assert(kAdtsSearchReach <= kBufferBytes);

    ByteSource* source_;
    uint8_t buffer_[kBufferBytes];
    size_t pos_ = 0;
    size_t end_ = 0;
    bool eof_ = false;
    int read_error_ = 0;
    uint64_t consumed_ = 0;  // input offset of buffer_[0]
    uint64_t skipped_ = 0;
    uint64_t frames_ = 0;
    // Finds where the blocks of the frame at p lie (block_offset_,
    // block_size_), measuring them when the header does not tell, and checks
    // their CRCs (block_damaged_), parsing them for the bits they protect.
    void locate_blocks(const uint8_t* p, const AdtsHeader& h);
    // The meter, set up on first use; false when that failed.
    bool meter_ready();
    // The block of the current frame delivered next.
    void deliver(AdtsFrame* frame);

    // The header of the last frame taken, and the search's look-ahead.
    AdtsHeader last_{};
    AdtsSearch search_{};
    // The current frame and its blocks: the frame stays in the buffer until
    // its last block is delivered, since nothing is read meanwhile.
    AdtsFrame current_{};
    int32_t block_offset_[kAdtsMaxRawDataBlocks] = {};
    int32_t block_size_[kAdtsMaxRawDataBlocks] = {};
    bool block_damaged_[kAdtsMaxRawDataBlocks] = {};
    // What the CRCs of the stream's frames have shown.
    StreamHabits crc_habits_ = initial_stream_habits();
    int next_block_ = 0;
    uint64_t units_ = 0;
    // Parses blocks to measure them; set up when the first frame of several
    // blocks without CRC comes.
    AacDecoderState* meter_ = nullptr;
};

}  // namespace vellaac
