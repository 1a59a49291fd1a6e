// Demuxes the first AAC audio track of an MP4-family file (ISO/IEC 14496-12
// and -14: .mp4, .m4a, .m4b, .3gp, QuickTime-style sound descriptions).
//
// Only the boxes that locate and describe the samples are read: the movie and
// track headers, the sample description with its ES descriptor and
// AudioSpecificConfig, the sample tables and the edit list.  Of the sample
// tables only the sizes and the offsets of the chunks that hold samples stay
// in memory, as the file stores them (so never more than the file holds);
// the others are read through once.  The samples themselves are read one at
// a time from the source, so a file larger than memory is never loaded
// whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "containers/audio_track.h"
#include "decoder/mpeg4_config.h"
#include "decoder/sampling_frequencies.h"

namespace vellaac {

// Random-access input.
class RandomAccessSource {
  public:
    virtual ~RandomAccessSource() = default;
    virtual uint64_t size() const = 0;
    // Reads exactly size bytes at offset.  False when the range does not lie
    // inside the input or the read fails (errno is then set).
    virtual bool read_at(uint64_t offset, uint8_t* dst, size_t size) = 0;
};

// Serves a buffer owned by the caller.
class MemoryRandomSource : public RandomAccessSource {
  public:
    MemoryRandomSource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint64_t size() const override { return size_; }
    bool read_at(uint64_t offset, uint8_t* dst, size_t size) override;

  private:
    const uint8_t* data_;
    size_t size_;
};

// What a decoder needs of an MPEG-4 ES_Descriptor (ISO/IEC 14496-1 7.2.6.5),
// as MP4's 'esds' box and CAF's magic cookie hold it: the decoder
// configuration's objectTypeIndication and its decoder specific info (the
// AudioSpecificConfig; null when there is none), pointing into the bytes
// parsed.
struct EsDescriptor {
    uint8_t object_type_indication = 0;
    const uint8_t* specific_info = nullptr;
    size_t specific_info_size = 0;
};
enum class EsDescriptorResult { kOk, kNone, kCutShort, kNoDecoderConfig };
EsDescriptorResult parse_es_descriptor(const uint8_t* data, size_t size, EsDescriptor* es);

// A readable name for an audio object type ("AAC LC", "SBR", ...).
std::string audio_object_type_name(int audio_object_type);

// Why a core of this audio object type cannot be decoded here (sbr: it is
// signalled under SBR), or "" for AAC LC.
std::string unsupported_object_type(int core_object_type, bool sbr);

// The most channels a stream decoded here may have: those of the media
// object's output types (7.1).
inline constexpr int kMaxDecodedChannels = 8;

// Why this channel layout cannot be decoded here, or "" when it can: more
// than kMaxDecodedChannels channels.  Low-frequency effects channels are
// decoded like any other (has_lfe is kept for the callers that know it).
std::string unsupported_layout(int channels, bool has_lfe);

// Why a stream of this configuration cannot be decoded here, or "".
std::string undecodable_config(const AudioSpecificConfig& config);

// What the chosen track holds and where its output lies.  The decoded
// timeline counts kSamplesPerAccessUnit (media_source.h) output samples of
// the core per access unit from the first access unit's first sample.
struct Mp4Track {
    std::string major_brand;  // of ftyp, e.g. "M4A ", empty without ftyp
    uint32_t movie_timescale = 0;
    uint32_t media_timescale = 0;
    uint8_t object_type_indication = 0;
    AudioSpecificConfig config;
    std::vector<uint8_t> config_bytes;  // as the file holds it; empty without one
    uint64_t sample_count = 0;          // the sample tables' and the movie fragments'
    uint64_t fragment_samples = 0;      // of those, in movie fragments ('moof')
    uint64_t empty_samples = 0;         // of size 0: nothing to decode
    uint64_t sample_bytes = 0;          // all samples together
    uint32_t max_sample_size = 0;
    uint64_t stts_duration = 0;  // sum of the time-to-sample deltas, media timescale

    bool has_edit_list = false;
    int64_t edit_media_time = 0;  // of the first non-empty edit, media timescale
    uint64_t edit_duration = 0;   // its segment_duration, movie timescale
    uint32_t ignored_edits = 0;   // further edits, not applied

    // The iTunes gapless tag (iTunSMPB in moov/udta/meta/ilst): the priming
    // samples at the start, the padding at the end and the original length,
    // in core samples.
    bool has_itunes_gapless = false;
    uint64_t itunes_priming = 0;
    uint64_t itunes_padding = 0;
    uint64_t itunes_length = 0;

    // What placed the presentation: "edit list", "iTunSMPB", "edit list and
    // iTunSMPB" (they agree), "edit list (iTunSMPB disagrees)", or empty
    // (the whole media).
    std::string gapless_source;

    // On the decoded timeline, in core samples (or those of the rate
    // present_at gave): where the presentation starts (the edit's
    // media_time) and ends (the edit's end, bounded by the media's own
    // duration from its time-to-sample table).
    uint64_t presentation_start = 0;
    uint64_t presentation_end = 0;
};

class Mp4Reader {
  public:
    enum class Result { kSample, kEnd, kError };

    // Largest sample accepted: an AAC access unit is at most 6144 bits per
    // channel, so this leaves room to spare.
    static constexpr uint32_t kMaxSampleBytes = 1 << 16;
    // Most samples a track may have (a size each stays in memory, 64 MiB at
    // most): over a hundred hours at 44.1 kHz.
    static constexpr uint64_t kMaxSamples = uint64_t{1} << 24;
    // QuickTime puts the ES descriptor in a 'wave' box inside the sample
    // entry; deeper nesting than this is refused, not followed.
    static constexpr int kMaxWaveDepth = 16;
    // The media timescale must count at least one unit per access unit and
    // no more than this many per sample.
    static constexpr uint64_t kMaxTimescalePerHz = 4096;

    Mp4Reader() = default;
    Mp4Reader(const Mp4Reader&) = delete;
    Mp4Reader& operator=(const Mp4Reader&) = delete;

    // Reads the file's structure from source (borrowed; it must outlive the
    // reader) and chooses the first AAC audio track, or with track N the
    // N-th audio track (tracks() numbers them).  False, with error(), when
    // the file is not a readable MP4 file or its first AAC track (the one
    // asked for) cannot be decoded here (another codec only, more than two
    // channels, an object type other than AAC LC or HE-AAC over an LC
    // core...) or its timing leaves nothing to present (a bad media
    // timescale, an edit that starts at or beyond the end of the media).
    bool open(RandomAccessSource* source, int track = 0);

    const Mp4Track& track() const { return track_; }
    // The audio tracks in the order of the movie, and the chosen one's
    // number among them.
    const std::vector<AudioTrack>& tracks() const { return tracks_; }
    int chosen_track() const { return chosen_track_; }
    const std::string& error() const { return error_; }

    // Reads the next sample.  On kSample, *data (valid until the next call)
    // holds *size bytes of sample *index.  kError means a sample lies beyond
    // the end of the file (then cut_short() is true) or could not be read.
    Result next(const uint8_t** data, size_t* size, uint64_t* index);
    // Whether the last kError was a sample beyond the end of the file: the
    // file is cut short, and every sample from that one on is missing.
    bool cut_short() const { return cut_short_; }
    // Whether a fragmented file ends inside a box after the movie (a movie
    // fragment or its media data cut off): it is cut short, though the
    // samples indexed may all lie before the cut.
    bool ends_inside_box() const { return ends_inside_box_; }
    // The index of the next sample next() reads.
    uint64_t position() const { return next_index_; }
    // Makes sample index the next one read (index == sample_count: the end).
    bool seek(uint64_t index);
    // Places the presentation again on a timeline of samples at `rate`, each
    // access unit `unit_samples` of them (HE-AAC's full rate: twice the
    // core's, 2048 a unit): the edit list and the media duration rescaled
    // from their timescales, the iTunSMPB values taken as samples of that
    // rate.  False, with error(), where the timing leaves nothing to play.
    bool present_at(uint64_t rate, uint64_t unit_samples) {
        return compute_presentation(rate, unit_samples);
    }

  private:
    struct ChunkRun {
        uint32_t first_chunk;  // 0-based; the run lasts up to the next run's
        uint32_t samples_per_chunk;
    };
    // Consecutive samples of a movie fragment's track run.
    struct FragmentRun {
        uint64_t first;   // among the fragments' samples, from 0
        uint64_t offset;  // of the first sample's data in the file
        uint32_t count;
        uint32_t constant_size;  // when sizes_at is kNoSizes
        size_t sizes_at;         // into fragment_sizes_
    };
    static constexpr size_t kNoSizes = SIZE_MAX;
    // Most track runs a file may have (about 32 bytes each in memory).
    static constexpr size_t kMaxFragmentRuns = size_t{1} << 20;
    struct Box {
        uint32_t type = 0;
        uint64_t start = 0;    // of the header
        uint64_t payload = 0;  // of the content
        uint64_t end = 0;      // 0: no such box
        uint64_t size() const { return end - payload; }
    };

    bool fail(const std::string& message);
    bool read_box_header(uint64_t at, uint64_t end, Box* box, bool top_level = false);
    bool read_payload(const Box& box, uint64_t limit, std::vector<uint8_t>* out);
    bool parse_moov(const Box& moov);
    bool parse_udta(const Box& udta);
    bool parse_mvex(const Box& mvex);
    bool parse_moof(const Box& moof);
    void parse_itunes_gapless(const std::string& value);
    // 1 chosen, 0 not an AAC audio track (an audio track's codec kept in
    // skipped_track_), -1 failure.
    int parse_trak(const Box& trak, bool choose);
    bool parse_sample_entry(const uint8_t* p, size_t size);
    bool parse_esds(const uint8_t* p, size_t size);
    bool parse_tables();
    bool parse_sample_sizes();
    bool parse_chunks();
    bool parse_times();
    bool compute_presentation(uint64_t rate, uint64_t unit_samples);
    uint32_t sample_size(uint64_t index) const;
    uint32_t fragment_sample_size(const FragmentRun& run, uint32_t i) const;
    uint64_t chunk_offset(uint64_t chunk) const;

    RandomAccessSource* source_ = nullptr;
    Mp4Track track_;
    std::string error_;
    std::string skipped_track_;  // the codec of the last audio track passed over
    int wanted_track_ = 0;       // what open() was asked for
    int chosen_track_ = 0;
    std::vector<AudioTrack> tracks_;
    bool fragmented_ = false;
    bool cut_short_ = false;
    bool ends_inside_box_ = false;
    bool header_cut_ = false;  // the last box header failed where the file or parent ended

    // Movie fragments: the chosen track's id, its defaults from 'trex', and
    // the runs of its samples in the fragments, in file order.
    uint32_t track_id_ = 0;
    uint32_t trex_duration_ = 0, trex_size_ = 0;
    std::vector<FragmentRun> fragment_runs_;
    std::vector<uint32_t> fragment_sizes_;
    uint64_t fragment_duration_ = 0;  // media timescale
    uint64_t moov_samples_ = 0;       // indexed by the sample tables
    size_t fragment_run_ = 0;         // of the next sample, when in a fragment
    uint32_t in_run_ = 0;

    // The table boxes of the chosen track, parsed once it is chosen.
    Box stts_, stsc_, stsz_, stco_, elst_;
    bool has_mdhd_ = false;

    // The sizes as stored: one for all (constant_size_), or size_bits_ (4,
    // 8, 16 or 32) each in size_table_.
    uint32_t constant_size_ = 0;
    int size_bits_ = 0;
    std::vector<uint8_t> size_table_;
    // The offsets of the chunks up to the last that holds a sample, 4 or 8
    // bytes each as stored.
    std::vector<uint8_t> chunk_table_;
    int chunk_offset_bytes_ = 4;
    uint64_t chunk_count_ = 0;
    // Consecutive entries of the sample-to-chunk table with the same count
    // are one run.
    std::vector<ChunkRun> runs_;

    // Position of the next sample.
    uint64_t next_index_ = 0;
    size_t run_ = 0;
    uint64_t chunk_ = 0;
    uint32_t in_chunk_ = 0;  // samples of the chunk already passed
    uint64_t offset_ = 0;
    std::vector<uint8_t> buffer_;
};

}  // namespace vellaac
