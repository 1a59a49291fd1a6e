// Demuxes the first AAC audio track (CodecID A_AAC...) of a Matroska or WebM
// file: the EBML header, the Segment's Tracks, then the Clusters' blocks
// (SimpleBlock and BlockGroup, with Xiph, fixed-size and EBML lacing), read
// one block at a time from the source.  Elements of unknown size (a live
// stream's Segment and Clusters) end where an element of a higher level
// begins.  Every size is checked against its parent and the file before it
// is used; nothing is allocated beyond one block of at most kMaxBlockBytes.
//
// Damage costs what it covers.  Where no element can be read (bad bytes, a
// size that overruns its parent) reading resumes at the next Cluster, or
// inside a cluster at the next block whose size ends where another element
// or the cluster does; a block whose lacing or frames are impossible is
// passed over by its size.  What is passed over is counted (skipped_bytes()).
// A file that ends inside an element it began is cut short: the blocks
// before the cut are delivered, and cut_short() says so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "containers/audio_track.h"
#include "containers/mp4_reader.h"

namespace vellaac {

class MatroskaReader {
  public:
    enum class Result { kUnit, kEnd, kError };

    static constexpr uint64_t kMaxBlockBytes = 1 << 20;
    // An AudioSpecificConfig is a few bytes (a program configuration with a
    // comment, a few hundred): a larger CodecPrivate is read up to here.
    static constexpr size_t kMaxCodecPrivateBytes = 1 << 10;

    MatroskaReader() = default;
    MatroskaReader(const MatroskaReader&) = delete;
    MatroskaReader& operator=(const MatroskaReader&) = delete;

    // Reads the header and the tracks from source (borrowed) and chooses the
    // first AAC track, or with track N the N-th audio track (tracks()
    // numbers them).  False, with error(), when the file is not Matroska,
    // has no AAC track (or the one asked for is none), or its track cannot be
    // decoded here (a compression other than header stripping, encryption,
    // ...).
    bool open(RandomAccessSource* source, int track = 0);
    // The audio tracks, listed as open() found them.
    const std::vector<AudioTrack>& tracks() const { return tracks_; }
    // The chosen track's number among them.
    int chosen_track() const;

    // The next access unit of the track; *data holds *size bytes until the
    // next call.  kEnd also where the file is cut short (cut_short() true);
    // kError only when the source cannot be read.
    Result next(const uint8_t** data, size_t* size);

    const AudioSpecificConfig& config() const { return config_; }
    // The CodecPrivate it was read from; empty when the track had none.
    const std::vector<uint8_t>& config_bytes() const { return config_bytes_; }
    const std::string& doc_type() const { return doc_type_; }
    const std::string& error() const { return error_; }
    bool cut_short() const { return cut_short_; }
    // Bytes passed over as damaged so far.
    uint64_t skipped_bytes() const { return skipped_; }
    // Frames of size 0 (nothing to decode) passed over so far.
    uint64_t empty_frames() const { return empty_frames_; }

  private:
    struct Element {
        uint32_t id = 0;
        uint64_t start = 0;  // of the id
        uint64_t data = 0;   // of the body
        uint64_t end = 0;    // of the body; the parent's end when unknown
        bool unknown = false;
        bool truncated = false;  // its size reaches beyond the end of the file
        // Its end is the file's, not one its size vouches for: it is
        // truncated, or of unknown size in a parent that is open.
        bool open = false;
    };
    enum class Read { kOk, kCut, kDamaged };
    // The element at `at` inside [at, end) of a parent that is open or not.
    // kCut: the file ends inside its header (only in an open parent).
    Read read_element(uint64_t at, uint64_t end, bool open, Element* e);
    // A child of parent at `at`; false, with error(), where the file ends
    // inside it (the track list is incomplete) or it is damaged.
    bool read_child(uint64_t at, const Element& parent, Element* e, const char* damaged);
    bool read_uint(const Element& e, uint64_t* v);
    bool read_text(const Element& e, std::string* s, size_t limit);
    bool fail(const std::string& message);
    // What a TrackEntry says of its track.
    struct TrackFields {
        uint64_t number = 0, type = 0, channels = 0;
        double rate = 0;
        std::string codec;
        std::vector<uint8_t> codec_private;
        Element encodings;  // end 0: none
    };
    bool read_track_entry(const Element& entry, TrackFields* t);
    bool parse_tracks(const Element& tracks, int track, std::string* other_codec);
    bool parse_encodings(const Element& encodings, std::vector<uint8_t>* codec_private);
    // Parses the block in block_ (of the chosen track or not) into frames_.
    bool split_block(size_t size);
    // Whether a block (SimpleBlock or BlockGroup) of the current cluster
    // begins at `at`, its size ending at another element or the cluster's
    // end: where reading may resume after damage.
    bool block_fits(uint64_t at);
    // Resumes reading after damage at `from`.
    bool resync(uint64_t from);

    RandomAccessSource* source_ = nullptr;
    AudioSpecificConfig config_;
    std::vector<uint8_t> config_bytes_;
    std::string doc_type_;
    std::string error_;
    bool cut_short_ = false;
    uint64_t skipped_ = 0;
    uint64_t empty_frames_ = 0;
    uint64_t track_number_ = 0;
    std::vector<AudioTrack> tracks_;
    // Header stripping (ContentCompAlgo 3): the bytes each frame lost.
    std::vector<uint8_t> stripped_;
    uint64_t segment_end_ = 0;
    bool segment_open_ = false;
    uint64_t at_ = 0;           // the next element of the segment or the cluster
    uint64_t cluster_end_ = 0;  // 0: not in a cluster
    bool cluster_unknown_ = false;
    bool cluster_open_ = false;
    uint64_t group_end_ = 0;  // inside a BlockGroup until here
    bool group_unknown_ = false;
    bool group_open_ = false;
    std::vector<uint8_t> block_;
    std::vector<uint8_t> frame_;  // a frame with its stripped header put back
    std::vector<uint8_t> scan_;   // a window of the bytes searched after damage
    struct Frame {
        size_t offset;
        size_t size;
    };
    std::vector<Frame> frames_;
    size_t next_frame_ = 0;
};

}  // namespace vellaac
