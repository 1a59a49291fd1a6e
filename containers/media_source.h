// Where the access units to decode come from: an ADTS stream, or the AAC
// track of a container (MP4, Matroska, MPEG-TS, FLV, CAF) or of LOAS or
// ADIF, told apart by content, not by file name.
//
//   std::string error;
//   auto source = vellaac::open_media_source(path, {}, &error);  // "-": stdin
//   if (!source) { report(error); ... }
//   const vellaac::StreamInfo& info = source->info();
//   aac_decoder_select_rate(&state, info.sampling_frequency_index);  // each frame
//   vellaac::AccessUnit unit;
//   while (source->next(&unit) == vellaac::MediaSource::Result::kUnit) {
//       decode unit.data/unit.size; of its 1024 output samples per channel
//       drop the first unit.trim_start and write the unit.keep after them
//   }
//   then kEnd, or kError with source->error()
//
// Messages (error, error()) name no file: the caller puts the name in front.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "containers/audio_track.h"
#include "syntax/channel_stream.h"

namespace vellaac {

class ByteSource;
class RandomAccessSource;

// Output samples per channel of one access unit of the AAC core.
inline constexpr int kSamplesPerAccessUnit = kFrameLength;

enum class ContainerKind { kAdts, kMp4, kLoas, kMatroska, kAdif, kMpegTs, kFlv, kCaf };

// Where the output of an MP4 track ends.
enum class EndTrim {
    // At the end of the presentation: the edit list's end, or the media's
    // duration from its time-to-sample table, so that the encoder's padding
    // is dropped and the output has the track's duration, as players do.
    kPresentation,
    // After the last access unit that begins inside the presentation, kept
    // whole: ffmpeg's behaviour (5.1), which trims only the start.
    kWholeAccessUnits,
};

struct MediaSourceOptions {
    EndTrim end_trim = EndTrim::kPresentation;
    // Read a seekable ADTS file through once when it is opened, to learn its
    // frame count (and so its duration and bitrate).
    bool count_adts_frames = true;
    // The audio track to decode, from 1 as StreamInfo::tracks numbers them
    // (MP4, Matroska, MPEG-TS); 0: the first AAC track.
    int track = 0;
};

struct StreamInfo {
    ContainerKind container = ContainerKind::kAdts;
    std::string container_name;        // "ADTS", "MP4", "MP4 (M4A)", "3GP", ...
    int object_type = 2;               // as signalled: 2 AAC LC, 5 HE-AAC (SBR), 29 HE-AAC v2 (PS)
    bool sbr = false;                  // explicitly signalled SBR: the output is the core only,
    bool ps = false;                   // at half the bandwidth of a full HE-AAC decoder
    int sample_rate = 0;               // of the AAC core: the rate of the decoded output
    int sampling_frequency_index = 0;  // 0..11, for aac_decoder_select_rate
    int sbr_sample_rate = 0;           // rate of a full HE-AAC decode; 0 without SBR
    // 1 to 8; 0 when only the first decoded frame tells (ADTS with channel
    // configuration 0, whose program configuration travels in the frames,
    // when the first block does not parse).
    int channels = 0;
    // The channel configuration that places them (ISO/IEC 14496-3
    // 1.6.3.5): 1 to 7, or 0 for a program configuration's layout (in the
    // frames, the AudioSpecificConfig or the ADIF header), or where the
    // container gives no more than a channel count.
    int channel_configuration = 0;
    // The AudioSpecificConfig as the container holds it (MP4, Matroska),
    // program config and all; empty where it has none of its own.
    std::vector<uint8_t> audio_specific_config;
    int64_t access_units = -1;       // in the stream, -1 unknown (ADTS on a pipe)
    int64_t samples = -1;            // per channel after trimming, -1 unknown
    uint64_t access_unit_bytes = 0;  // of all access units, 0 unknown
    // Where the file places its audio on the decoded timeline (an edit list,
    // the iTunes gapless tag): what placed it (empty: nothing, the whole
    // stream is output), the samples per channel dropped at the start
    // (priming) and at the end (padding).
    std::string gapless_source;
    int64_t priming = 0;
    int64_t padding = 0;
    // Set when the stream's configuration is damaged but decodable: what is
    // wrong, for a warning.
    std::string warning;
    // Every audio track of the file, in its order, and the number of the one
    // decoded; empty (and 0) for the formats of one stream (ADTS, LOAS,
    // ADIF).
    std::vector<AudioTrack> tracks;
    int track = 0;
};

struct AccessUnit {
    const uint8_t* data = nullptr;  // raw access unit (no ADTS header); valid until next()
    size_t size = 0;
    uint64_t index = 0;  // in the stream, from 0
    int trim_start = 0;  // output samples per channel to drop at the start of this unit
    int keep = kSamplesPerAccessUnit;  // output samples per channel to keep after those
    // The container's own check (an ADTS frame's CRC) shows the unit
    // damaged: it is concealed, not decoded.
    bool damaged = false;
};

class MediaSource {
  public:
    enum class Result { kUnit, kEnd, kError };

    virtual ~MediaSource() = default;
    MediaSource(const MediaSource&) = delete;
    MediaSource& operator=(const MediaSource&) = delete;

    const StreamInfo& info() const { return info_; }
    // The next access unit to decode.  Units whose output lies wholly before
    // the presentation are skipped, except the one before the first unit
    // that is needed (delivered with keep 0), which primes the decoder's
    // overlap.  Empty units (a zero-size sample, an ADTS frame that is only
    // a header) are skipped and counted: they hold nothing to decode, and
    // turning each into a frame of silence would let a small file claim an
    // hour of output.  kError: reading failed or the file is cut short;
    // error() says why, and every unit before was delivered.
    virtual Result next(AccessUnit* unit) = 0;
    const std::string& error() const { return error_; }
    // Bytes passed over so far: outside ADTS frames or LOAS elements (also
    // those of an MPEG-TS stream), between FLV tags, in damaged Matroska
    // elements, after an ADIF block that cannot be parsed; 0 for MP4.
    virtual uint64_t skipped_bytes() const { return 0; }
    // Empty units skipped so far.
    uint64_t empty_units() const { return empty_units_; }
    // Units a cut-short file lacked: its index lists them, but their data
    // lies beyond the end.  next() ends (kEnd) at the first one missing,
    // after delivering every unit before it.
    uint64_t missing_units() const { return missing_units_; }
    // What the stream held that the caller should be told, beyond the
    // counts above, once next() has ended (kEnd): damage passed over, a
    // change of layout, an end cut short or reached early.  One line each,
    // naming no file.
    const std::vector<std::string>& warnings() const { return warnings_; }
    // Whether the file ends inside something it began (a unit, an element
    // or box that holds units, the index): it is cut short, and next()
    // ended (kEnd) after delivering every complete unit before the cut.
    // missing_units() counts the units lost where an index lists them.
    bool cut_short() const { return cut_short_; }

  protected:
    MediaSource() = default;
    StreamInfo info_;
    std::string error_;
    uint64_t empty_units_ = 0;
    uint64_t missing_units_ = 0;
    std::vector<std::string> warnings_;
    bool cut_short_ = false;
};

// Whether a unit can be a frame (decoder/frame_probe.h): false when it is
// shorter than the smallest frame, or its elements end with no channel
// element among them (a lone ID_END, fill elements and ID_END).  Such a unit
// holds no audio, whatever the container says of it.
bool may_be_frame(const AccessUnit& unit);

// Opens path ("-" for standard input) and reads what the stream holds.
// Null, with *error, when it cannot be opened or read, is a directory or
// empty, is of no format read here, or holds nothing this decoder can
// decode.  ID3v2 tags in front of the stream are passed over.  An MP4,
// Matroska or CAF file on a pipe is first copied to an anonymous temporary
// file, since its index may come after its samples.
std::unique_ptr<MediaSource> open_media_source(const std::string& path,
                                               const MediaSourceOptions& options,
                                               std::string* error);

// The same over a file descriptor (owned: closed with the source, or on
// failure), a file read at random from its current position when it is a
// regular file, else read once, in order.
std::unique_ptr<MediaSource> open_media_source_from_descriptor(int fd, bool owns,
                                                               const MediaSourceOptions& options,
                                                               std::string* error);

// The same over an input read once, in order (a pipe), or at random (a
// file).
std::unique_ptr<MediaSource> open_media_source_from_stream(std::unique_ptr<ByteSource> input,
                                                           const MediaSourceOptions& options,
                                                           std::string* error);
std::unique_ptr<MediaSource> open_media_source_from_random(
    std::unique_ptr<RandomAccessSource> input, const MediaSourceOptions& options,
    std::string* error);

// The same over a buffer that outlives the source.
std::unique_ptr<MediaSource> open_media_source_from_memory(const uint8_t* data, size_t size,
                                                           const MediaSourceOptions& options,
                                                           std::string* error);

}  // namespace vellaac
