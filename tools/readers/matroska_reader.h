// Demuxes the first AAC audio track (CodecID A_AAC...) of a Matroska or WebM
// file: the EBML header, the Segment's Tracks, then the Clusters' blocks
// (SimpleBlock and BlockGroup, with Xiph, fixed-size and EBML lacing), read
// one block at a time from the source.  Elements of unknown size (a live
// stream's Segment and Clusters) end where an element of a higher level
// begins.  Every size is checked against its parent and the file before it
// is used; nothing is allocated beyond one block of at most kMaxBlockBytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/readers/audio_track.h"
#include "tools/readers/mp4_reader.h"

namespace vellaac {

class MatroskaReader {
  public:
    enum class Result { kUnit, kEnd, kError };

    static constexpr uint64_t kMaxBlockBytes = 1 << 20;
    static constexpr size_t kMaxCodecPrivateBytes = 1 << 10;

    MatroskaReader() = default;
    MatroskaReader(const MatroskaReader&) = delete;
    MatroskaReader& operator=(const MatroskaReader&) = delete;

    // Reads the header and the tracks from source (borrowed) and chooses the
    // first AAC track, or with track N the N-th audio track (tracks()
    // numbers them).  False, with error(), when the file is not Matroska,
    // has no AAC track (or the one asked for is none), or its track cannot be
    // decoded here.
    bool open(RandomAccessSource* source, int track = 0);
    // The audio tracks, listed as open() found them.
    const std::vector<AudioTrack>& tracks() const { return tracks_; }
    // The chosen track's number among them.
    int chosen_track() const;

    // The next access unit of the track; *data holds *size bytes until the
    // next call.  kEnd also where the file is cut short (cut_short() true).
    Result next(const uint8_t** data, size_t* size);

    const AudioSpecificConfig& config() const { return config_; }
    const std::string& doc_type() const { return doc_type_; }
    const std::string& error() const { return error_; }
    bool cut_short() const { return cut_short_; }

  private:
    struct Element {
        uint32_t id = 0;
        uint64_t start = 0;  // of the id
        uint64_t data = 0;   // of the body
        uint64_t end = 0;    // of the body; the parent's end when unknown
        bool unknown = false;
        bool truncated = false;  // its size reaches beyond the end of the file
    };
    bool fail(const std::string& message);
    // The element at `at` inside [at, end).  False at a damaged header.
    bool read_element(uint64_t at, uint64_t end, Element* e);
    bool read_uint(const Element& e, uint64_t* v);
    bool read_text(const Element& e, std::string* s, size_t limit);
    bool parse_tracks(const Element& tracks, int track, std::string* other_codec);
    // Parses the block in block_ (of the chosen track or not) into frames_.
    bool split_block(size_t size);

    RandomAccessSource* source_ = nullptr;
    AudioSpecificConfig config_;
    std::string doc_type_;
    std::string error_;
    bool cut_short_ = false;
    uint64_t track_number_ = 0;
    std::vector<AudioTrack> tracks_;
    uint64_t segment_end_ = 0;
    uint64_t at_ = 0;           // the next element of the segment or the cluster
    uint64_t cluster_end_ = 0;  // 0: not in a cluster
    bool cluster_unknown_ = false;
    uint64_t group_end_ = 0;  // inside a BlockGroup until here
    std::vector<uint8_t> block_;
    struct Frame {
        size_t offset;
        size_t size;
    };
    std::vector<Frame> frames_;
    size_t next_frame_ = 0;
};

}  // namespace vellaac
