// Reads an ADIF file (ISO/IEC 13818-7 and 14496-3 1.A.2: the adif_header
// with its program configuration, then raw_data_blocks one after another
// with nothing between them): the header gives the layout, and each block's
// end is found by parsing it (aac_measure_raw_data_block), since nothing
// marks it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "containers/adts_framer.h"

namespace vellaac {

struct AacDecoderState;

class AdifReader {
  public:
    enum class Result { kUnit, kEnd, kError };

    explicit AdifReader(ByteSource* source);  // borrowed
    ~AdifReader();
    AdifReader(const AdifReader&) = delete;
    AdifReader& operator=(const AdifReader&) = delete;

    // Reads the header.  False, with error(), when it is damaged or
    // describes a stream this decoder cannot decode.
    bool open();

    // The next raw_data_block, *size bytes at *data until the next call.
    // Nothing marks where a block ends but its own syntax, so where one
    // cannot be parsed none after it can be found: the stream ends there
    // (kEnd), however much follows, and every byte from there on is counted
    // in skipped_bytes().  kError only when the source cannot be read.
    Result next(const uint8_t** data, size_t* size);

    int object_type() const { return object_type_; }  // 2 for AAC LC
    int sampling_frequency_index() const { return sampling_frequency_index_; }
    int channels() const { return channels_; }
    bool has_lfe() const { return has_lfe_; }
    uint32_t bitrate() const { return bitrate_; }
    const std::string& error() const { return error_; }
    int read_error() const { return read_error_; }
    // Bytes after the last whole block that no block could be read from.
    uint64_t skipped_bytes() const { return skipped_; }
    // Whether the file ends where a block was due: right after the header,
    // or inside what cannot be a whole block (fewer bytes than the largest
    // block of the stream's channels holds).
    bool cut_short() const { return cut_short_; }

  private:
    bool fill();
    // Counts what is left of the stream as skipped, reading it through.
    bool drain();

    ByteSource* source_;
    AacDecoderState* meter_ = nullptr;
    // A block is at most 6144 bits a channel; the window keeps several.
    static constexpr size_t kWindowBytes = 1 << 16;
    static constexpr size_t kLookahead = 1 << 14;
    std::vector<uint8_t> window_;
    size_t have_ = 0, used_ = 0;
    bool ended_ = false;
    bool stopped_ = false;  // at a block that cannot be parsed
    bool cut_short_ = false;
    uint64_t blocks_ = 0;
    int object_type_ = 0;
    int sampling_frequency_index_ = 0;
    int channels_ = 0;
    bool has_lfe_ = false;
    uint32_t bitrate_ = 0;
    std::string error_;
    int read_error_ = 0;
    uint64_t skipped_ = 0;
};

}  // namespace vellaac
