// A look at a stream's first frames before it is decoded: whether it is
// HE-AAC (SBR, and PS), which neither ADTS, LATM nor an MP4 configuration of
// AAC LC alone need say, so that its output can be set up at the rate and
// with the channels a decode of the whole stream gives (as ffmpeg does).
//
//   StreamProbe probe(source.get());  // reads the first units, holding them
//   if (probe.full_rate()) ... source->use_full_rate() through probe.take_full_rate()
//   while (probe.next(&unit) == MediaSource::Result::kUnit) { ... }
//
// next() gives the units the look took, then the source's own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "containers/media_source.h"

namespace vellaac {

class StreamProbe {
  public:
    // Frames looked at before the stream is taken for AAC LC when none of
    // them decodes.
    static constexpr int kFramesLooked = 4;
    // Units held at most, those that cannot be frames among them.
    static constexpr size_t kUnitsHeld = 64;

    // Reads units of source until one that may be a frame decodes through a
    // decoder opened for the full rate, signalled as the stream's
    // configuration says (at most kFramesLooked of them), holding every unit
    // read.
    explicit StreamProbe(MediaSource* source);

    // The stream decodes to HE-AAC at twice the core's rate: what that
    // gives (kAudioObjectSbr or kAudioObjectPs, and the output's channels,
    // two for a mono core with parametric stereo).  For AAC LC object type 2
    // and the stream's channels.
    bool full_rate() const { return object_type_ != kObjectTypeAacLc; }
    int object_type() const { return object_type_; }
    int channels() const { return channels_; }

    // Puts the source at the full rate (MediaSource::use_full_rate): the
    // held units are dropped where it starts over, else they too play whole
    // at the full rate.
    void take_full_rate();

    // The held units in order, then the source's next ones; the result that
    // ended the look (kEnd, kError) once the held units are given.
    MediaSource::Result next(AccessUnit* unit);

  private:
    static constexpr int kObjectTypeAacLc = 2;

    struct Held {
        AccessUnit unit;
        std::vector<uint8_t> bytes;
    };

    MediaSource* source_;
    std::deque<Held> held_;
    // The unit next() gave last, while the caller reads it.
    Held current_;
    MediaSource::Result ended_ = MediaSource::Result::kUnit;
    int object_type_ = kObjectTypeAacLc;
    int channels_ = 0;
};

}  // namespace vellaac
