// Reads the AAC audio of an FLV file (Adobe's Flash Video, version 10.1:
// the files live streaming servers and recorders write): the header, then
// tag after tag, each a type, a size, a time stamp and its data.  Audio tags
// with SoundFormat 10 (AAC) carry either the AudioSpecificConfig (the
// sequence header, AACPacketType 0) or one raw access unit (AACPacketType 1);
// video and script tags are passed over.  The configuration decides the
// rate and the channels: the tag's own rate, size and channel flags (which
// cannot say 48 kHz) are ignored, as players do.  Time stamps are not looked
// at.  Where a tag header makes no sense (damaged bytes) the reader searches
// on for one that does, its PreviousTagSize confirming it; a last tag cut
// short (of any type: the tags after it are lost) ends the stream, and
// cut_short() says so.  The input is read once, in order, so pipes serve.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "containers/adts_framer.h"
#include "containers/read_window.h"
#include "decoder/mpeg4_config.h"

namespace vellaac {

class FlvReader {
  public:
    enum class Result { kUnit, kEnd, kError };

    // The largest audio tag taken: an access unit is far smaller.
    static constexpr size_t kMaxAudioTagBytes = 1 << 16;

    explicit FlvReader(ByteSource* source);  // borrowed
    FlvReader(const FlvReader&) = delete;
    FlvReader& operator=(const FlvReader&) = delete;

    // Reads the header and the tags up to the first AAC access unit.  False,
    // with error(), when the file is not FLV, holds no audio or other audio
    // than AAC, is encrypted, has no AudioSpecificConfig before its first
    // access unit or ends inside a tag before it.
    bool open();

    // The next access unit (the first one after open()); *data holds *size
    // bytes (0 for an empty unit) until the next call.  kError: reading
    // failed (read_error()) or the configuration changed (error()).
    Result next(const uint8_t** data, size_t* size);

    const AudioSpecificConfig& config() const { return config_; }
    const std::string& error() const { return error_; }
    int read_error() const { return in_.read_error(); }
    // Bytes passed over to find a tag.
    uint64_t skipped_bytes() const { return skipped_; }
    // The input ends inside a tag (its header or its data).
    bool cut_short() const { return cut_short_; }

  private:
    enum class Tag { kUnit, kOther, kEnd, kError };
    // Reads the next tag; kUnit when it is an AAC access unit (in unit_).
    Tag read_tag();
    bool plausible_header(const uint8_t* p) const;
    bool skip(uint64_t n);
    bool audio_tag(const uint8_t* p, size_t size, Tag* tag);
    bool fail(const std::string& message);

    ReadWindow in_;
    bool synced_ = true;
    bool have_config_ = false;
    bool have_pending_ = false;
    bool saw_audio_ = false;
    AudioSpecificConfig config_;
    const uint8_t* unit_ = nullptr;
    size_t unit_size_ = 0;
    std::string error_;
    uint64_t skipped_ = 0;
    bool cut_short_ = false;
};

}  // namespace vellaac
