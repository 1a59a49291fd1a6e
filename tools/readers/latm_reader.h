// Reads AAC access units from a LOAS stream (ISO/IEC 14496-3 1.7.2:
// AudioSyncStream, each element behind the 11-bit sync word 0x2B7 and a
// 13-bit length, holding an AudioMuxElement with its StreamMuxConfig), as
// DVB broadcasts carry AAC.  One program with one layer is read, with the
// frame lengths of frameLengthType 0; other configurations are refused by
// name.  Bytes between elements are skipped and counted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "decoder/header_bits.h"
#include "tools/readers/adts_framer.h"
#include "tools/readers/mp4_reader.h"

namespace vellaac {

class LatmReader {
  public:
    enum class Result { kUnit, kEnd, kError };

    // Largest element: the 13-bit length and its 3-byte header.
    static constexpr size_t kMaxElementBytes = 3 + 8191;

    explicit LatmReader(ByteSource* source);  // borrowed

    // The next access unit; *data holds *size bytes until the next call.
    // kError: reading failed (errno in read_error()) or the stream holds a
    // configuration this reader cannot follow (error() says which).
    Result next(const uint8_t** data, size_t* size);

    // Valid once next() has returned a unit: the stream's configuration.
    const AudioSpecificConfig& config() const { return config_; }
    bool has_config() const { return has_config_; }
    const std::string& error() const { return error_; }
    int read_error() const { return read_error_; }
    uint64_t skipped_bytes() const { return skipped_; }

  private:
    bool fill(size_t want);
    Result fail(const std::string& message);
    // Parses the element in element_ into the sub-frames' bit spans.
    bool parse_element(size_t size);
    bool parse_stream_mux_config(HeaderBits& bits);

    ByteSource* source_;
    std::vector<uint8_t> window_;  // read ahead from the source
    size_t have_ = 0, used_ = 0;
    bool ended_ = false;
    std::vector<uint8_t> element_;
    std::vector<uint8_t> unit_;
    struct Span {
        size_t bit;
        size_t bytes;
    };
    std::vector<Span> spans_;  // of the current element's sub-frames
    size_t next_span_ = 0;
    AudioSpecificConfig config_;
    bool has_config_ = false;
    int audio_mux_version_ = 0;
    int num_sub_frames_ = 0;
    std::string error_;
    int read_error_ = 0;
    uint64_t skipped_ = 0;
};

}  // namespace vellaac
