// Reads the AAC audio of a Core Audio Format file (Apple's CAF, as afconvert
// and Core Audio write it): the 'desc' chunk (the stream description:
// kAudioFormatMPEG4AAC, 'aac ', or its HE-AAC forms 'aach' and 'aacp'), the
// 'kuki' magic cookie (an ES descriptor holding the AudioSpecificConfig),
// the 'pakt' packet table (each packet's size, and the priming and
// remainder frames that the encoder added around the audio) and the 'data'
// chunk with the packets one after the other.  Every size is checked
// against its chunk and the file before it is used; the packet sizes stay
// in memory (never more entries than the table holds bytes), the packets
// are read one at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "containers/mp4_reader.h"
#include "decoder/mpeg4_config.h"

namespace vellaac {

class CafReader {
  public:
    enum class Result { kSample, kEnd, kError };

    // Most packets a file may have, as for MP4 tracks.
    static constexpr uint64_t kMaxPackets = Mp4Reader::kMaxSamples;
    static constexpr uint32_t kMaxPacketBytes = Mp4Reader::kMaxSampleBytes;
    static constexpr size_t kMaxCookieBytes = 1 << 16;

    CafReader() = default;
    CafReader(const CafReader&) = delete;
    CafReader& operator=(const CafReader&) = delete;

    // Reads the chunks from source (borrowed).  False, with error(), when
    // the file is not CAF, holds other audio than AAC, or its AAC cannot be
    // decoded here or lacks what locates its packets.
    bool open(RandomAccessSource* source);

    const AudioSpecificConfig& config() const { return config_; }
    // Packets the table lists (those the data chunk holds whole are read).
    uint64_t packet_count() const { return sizes_.size(); }
    uint64_t packet_bytes() const { return packet_bytes_; }
    // The packet table's priming and remainder, in output frames of the
    // AAC core (halved for HE-AAC's packets of 2048 frames).
    uint64_t priming() const { return priming_; }
    uint64_t remainder() const { return remainder_; }
    // The same in output frames of HE-AAC's full rate, twice the core's:
    // the table's own for packets of 2048 frames.
    uint64_t full_rate_priming() const {
        return frames_per_packet_ == 2048 ? table_priming_ : 2 * priming_;
    }
    uint64_t full_rate_remainder() const {
        return frames_per_packet_ == 2048 ? table_remainder_ : 2 * remainder_;
    }
    bool has_packet_table() const { return has_packet_table_; }
    const std::string& error() const { return error_; }

    // The next packet, as Mp4Reader::next gives samples: *data holds *size
    // bytes until the next call; kEnd after the last; kError when it cannot
    // be read, or lies beyond the end of the data chunk or the file (then
    // cut_short() is true).
    Result next(const uint8_t** data, size_t* size, uint64_t* index);
    bool cut_short() const { return cut_short_; }
    // The file ends inside the data chunk: the packets after the cut are
    // lost, whether or not the packet table lists them.
    bool ends_inside_data() const { return data_cut_; }
    uint64_t position() const { return next_; }
    // Makes packet index the next one read.
    bool seek(uint64_t index);

  private:
    bool fail(const std::string& message);
    bool parse_description(const uint8_t* p, size_t size);
    bool parse_cookie(const uint8_t* p, size_t size);
    bool parse_packet_table(uint64_t at, uint64_t size);

    RandomAccessSource* source_ = nullptr;
    AudioSpecificConfig config_;
    std::string error_;
    uint32_t format_id_ = 0;
    uint32_t bytes_per_packet_ = 0;
    uint32_t frames_per_packet_ = 0;
    double sample_rate_ = 0;
    uint32_t channels_ = 0;
    bool has_packet_table_ = false;
    uint64_t priming_ = 0, remainder_ = 0;
    uint64_t table_priming_ = 0, table_remainder_ = 0;  // as the table gives them
    std::vector<uint32_t> sizes_;
    uint64_t packet_bytes_ = 0;
    uint64_t data_start_ = 0, data_end_ = 0;
    bool data_cut_ = false;
    bool cut_short_ = false;
    uint64_t next_ = 0;
    uint64_t offset_ = 0;  // of packet next_
    std::vector<uint8_t> buffer_;
};

}  // namespace vellaac
