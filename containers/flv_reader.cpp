/*
 * Walks the tags of an FLV stream in one forward pass through a read window and hands out the raw
 * AAC units as pointers into that window. read_tag() does the work: it checks a tag header, passes
 * over what is not audio, searches on byte by byte when a header is implausible, and has
 * audio_tag() tell the configuration from the units. open() runs it up to the first unit and keeps
 * that one pending, so next() returns it before reading further; open() must therefore succeed
 * first. synced_ carries from call to call whether tags follow on from each other or are being
 * searched for.
 */
#include "containers/flv_reader.h"

#include <algorithm>
#include <cstring>

namespace vellaac {

namespace {

constexpr size_t kHeaderBytes = 9;
constexpr size_t kTagHeaderBytes = 11;
constexpr size_t kPreviousTagSizeBytes = 4;
constexpr int kAudioTag = 8;
constexpr int kVideoTag = 9;
constexpr int kScriptTag = 18;
constexpr int kSoundFormatAac = 10;
// TagType's Filter bit: the tag's data is encrypted.
constexpr uint8_t kFilterBit = 0x20;
constexpr char kCutBeforeFirstUnit[] =
    "the file is cut short before its first complete access unit";

uint32_t be24(const uint8_t* p) {
    return (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
}

uint32_t be32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | be24(p + 1);
}

// Serves the error message for a stream whose first audio is not AAC. The format is a 4-bit field,
// so a value without a case, such as 12, comes out as "SoundFormat 12".
std::string sound_format_name(int format) {
    switch (format) {
        case 0:
        case 3:
            return "PCM";
        case 1:
            return "ADPCM";
        case 2:
        case 14:
            return "MP3";
        case 4:
        case 5:
        case 6:
            return "Nellymoser";
        case 7:
            return "G.711 A-law";
        case 8:
            return "G.711 mu-law";
        case 9:
            return "a codec of enhanced FLV";
        case 11:
            return "Speex";
        default: {
            // Appended, not concatenated: GCC 12 sees a false overlap in
            // "literal" + std::string when it inlines it.
            std::string name = "SoundFormat ";
            name += std::to_string(format);
            return name;
        }
    }
}

}  // namespace

// The largest audio tag taken has 11 + 65536 + 4 = 65551 bytes with its PreviousTagSize, and the
// window is asked for 65600, so such a tag can lie in it whole.
FlvReader::FlvReader(ByteSource* source) : in_(source, kMaxAudioTagBytes + 64) {}

bool FlvReader::fail(const std::string& message) {
    error_ = message;
    return false;
}

// The filter bit is not tested, so an encrypted audio tag still counts as a tag and gets its own
// error in read_tag(). The size is not judged here either.
bool FlvReader::plausible_header(const uint8_t* p) const {
    const int type = p[0] & 0x1F;
    // The reserved bits are 0 and StreamID is always 0.
    return (p[0] & 0xC0) == 0 && (type == kAudioTag || type == kVideoTag || type == kScriptTag) &&
           p[8] == 0 && p[9] == 0 && p[10] == 0;
}

// Discards what the window holds and refills it, so n may be larger than the window. False covers
// both the end of the input and a failed read; the callers tell them apart by read_error().
bool FlvReader::skip(uint64_t n) {
    while (n > 0) {
        if (in_.available() == 0 && !in_.fill(1)) return false;
        const size_t take = static_cast<size_t>(std::min<uint64_t>(n, in_.available()));
        in_.consume(take);
        n -= take;
    }
    return true;
}

bool FlvReader::audio_tag(const uint8_t* p, size_t size, Tag* tag) {
    *tag = Tag::kOther;
    // An empty tag does not count as audio seen, so it cannot settle the format of the stream.
    if (size == 0) return true;
    const int format = p[0] >> 4;
    // Only the first tag with data can refuse the stream; once that one was AAC, tags of other
    // formats are passed over.
    if (!saw_audio_ && format != kSoundFormatAac) {
        return fail("FLV file without AAC audio (the audio is " + sound_format_name(format) + ")");
    }
    saw_audio_ = true;
    if (format != kSoundFormatAac || size < 2) return true;
    if (p[1] == 0) {  // the sequence header
        AudioSpecificConfig config;
        std::string why;
        if (!parse_audio_specific_config(p + 2, size - 2, &config, &why)) {
            if (have_config_) return true;  // the first one stands
            return fail("bad AudioSpecificConfig in the FLV sequence header: " + why);
        }
        // A repeated header that agrees in these three fields is accepted, and config_ keeps the
        // values of the first.
        if (have_config_ && (config.sampling_frequency != config_.sampling_frequency ||
                             config.channels != config_.channels ||
                             config.core_object_type != config_.core_object_type)) {
            return fail("the FLV stream changes its AAC configuration part way through");
        }
        if (!have_config_) config_ = config;
        have_config_ = true;
        return true;
    }
    if (p[1] != 1 || !have_config_) return true;  // a unit without its configuration
    unit_ = p + 2;
    unit_size_ = size - 2;
    *tag = Tag::kUnit;
    return true;
}

FlvReader::Tag FlvReader::read_tag() {
    for (;;) {
        if (!in_.fill(kTagHeaderBytes)) {
            if (in_.read_error() != 0) return Tag::kError;
            // A tag header cut short, or bytes after a search that found no
            // tag in them.
            if (synced_ && in_.available() > 0) {
                cut_short_ = true;
            } else {
                // After a search these bytes count as skipped, not as a tag cut short; when
                // nothing is left this adds 0.
                skipped_ += in_.available();
            }
            in_.consume(in_.available());
            return Tag::kEnd;
        }
        const uint8_t* h = in_.data();
        const size_t size = be24(h + 1);
        // The size field has 24 bits, so the sum is at most 16777230 and cannot overflow.
        const size_t whole = kTagHeaderBytes + size + kPreviousTagSizeBytes;
        bool good = plausible_header(h);
        // A candidate too large for the window cannot be confirmed and is accepted on its header
        // alone. synced_ starts true, so the first tag after the file header is not put to this
        // test.
        if (good && !synced_ && whole <= in_.capacity()) {
            // Found by searching: its PreviousTagSize must confirm it, unless
            // the input ends first.
            const bool all = in_.fill(whole);
            if (in_.read_error() != 0) return Tag::kError;
            // The pointer is taken anew after a fill(). For a tag with 100 bytes of data, the four
            // bytes after them must read 111.
            h = in_.data();
            if (all) good = be32(h + kTagHeaderBytes + size) == kTagHeaderBytes + size;
        }
        if (!good) {
            synced_ = false;
            // One byte at a time, so that a real tag starting within the damaged bytes is not
            // jumped over.
            in_.consume(1);
            ++skipped_;
            continue;
        }
        synced_ = true;
        const int type = h[0] & 0x1F;
        // This runs before the filter test, so encrypted video or script tags do not stop the
        // audio. Audio tags above the limit are dropped here too.
        if (type != kAudioTag || size > kMaxAudioTagBytes) {
            // Passed over; one cut short ends the stream (a cut in the
            // PreviousTagSize after it loses nothing).
            if (!skip(kTagHeaderBytes + size)) {
                if (in_.read_error() != 0) return Tag::kError;
                cut_short_ = true;
                return Tag::kEnd;
            }
            if (!skip(kPreviousTagSizeBytes)) {
                return in_.read_error() != 0 ? Tag::kError : Tag::kEnd;
            }
            continue;
        }
        if (h[0] & kFilterBit) {
            // The message lets open() tell this error from a failed read, for which read_tag()
            // returns kError without setting one.
            fail("the FLV audio is encrypted: it cannot be decoded without its key");
            return Tag::kError;
        }
        // The tag and its PreviousTagSize, which a cut-short file may lack.
        in_.fill(whole);
        if (in_.read_error() != 0) return Tag::kError;
        if (in_.available() < kTagHeaderBytes + size) {
            cut_short_ = true;  // the last tag
            in_.consume(in_.available());
            return Tag::kEnd;
        }
        h = in_.data();
        Tag tag = Tag::kOther;
        if (!audio_tag(h + kTagHeaderBytes, size, &tag)) return Tag::kError;
        if (tag == Tag::kUnit) {
            // The data stays in the window until the next read; its
            // PreviousTagSize is passed then.
            in_.consume(kTagHeaderBytes + size);
            return tag;
        }
        in_.consume(whole);
    }
}

bool FlvReader::open() {
    if (!in_.fill(kHeaderBytes)) {
        return fail(in_.read_error() != 0 ? std::strerror(in_.read_error())
                                          : "FLV header cut short");
    }
    const uint8_t* h = in_.data();
    if (std::memcmp(h, "FLV", 3) != 0 || h[3] != 1) return fail("not an FLV file of version 1");
    // Copied out before skip() moves the window. Nothing has been consumed yet, so the offset
    // counts from the first byte of the file: a value of 9 passes the 9 header bytes, then the 4
    // of the first PreviousTagSize, 13 in all.
    const uint32_t data_offset = be32(h + 5);
    if (data_offset < kHeaderBytes) return fail("bad FLV header: its size is below 9");
    if (!skip(data_offset) || !skip(kPreviousTagSizeBytes)) {
        if (in_.read_error() != 0) return fail(std::strerror(in_.read_error()));
        return fail("FLV file without audio");
    }
    const Tag tag = read_tag();
    if (tag == Tag::kError) {
        if (error_.empty()) error_ = std::strerror(in_.read_error());
        return false;
    }
    if (tag == Tag::kEnd) {
        // Tested first because the cut may have taken the audio or the configuration with it; only
        // without a cut is either reported as missing.
        if (cut_short_) return fail(kCutBeforeFirstUnit);
        if (!saw_audio_) return fail("FLV file without audio");
        if (!have_config_) {
            return fail("FLV file with AAC audio but no AudioSpecificConfig (sequence header)");
        }
        return fail("FLV file without an AAC access unit");
    }
    have_pending_ = true;
    return true;
}

FlvReader::Result FlvReader::next(const uint8_t** data, size_t* size) {
    if (!have_pending_) {
        // The unit before, and its PreviousTagSize, are done with.
        in_.consume(kPreviousTagSizeBytes);
        const Tag tag = read_tag();
        // The outputs are set only for a unit; on kEnd and kError they keep what the caller put
        // there.
        if (tag == Tag::kEnd) return Result::kEnd;
        if (tag == Tag::kError) return Result::kError;
    }
    have_pending_ = false;
    *data = unit_;
    *size = unit_size_;
    return Result::kUnit;
}

}  // namespace vellaac
