/*
 * Finds LOAS elements in a byte source and returns the AAC payloads inside them, one per call.
 * next() first works through the spans left from the last element; when they run out it searches
 * window_ for a sync word, copies a whole element to element_ and has parse_element() note where
 * its payloads lie. The configuration and sub-frame count outlive the element, since later ones
 * may refer back to them.
 */
#include "tools/readers/latm_reader.h"

#include <cerrno>
#include <cstring>

namespace vellaac {

namespace {

// LatmGetValue (ISO/IEC 14496-3 1.7.3): 1 to 4 bytes, their count first.
uint32_t latm_get_value(HeaderBits& bits) {
    // The count is stored less one: bits 01, then 0x01 and 0x2C, give two bytes and the value 300.
    const int bytes = static_cast<int>(bits.read(2)) + 1;
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | bits.read(8);
    return v;
}

}  // namespace

// The window is larger than the largest element, so once fill() has moved the unread bytes to the
// front there is room for whatever next() asks.
LatmReader::LatmReader(ByteSource* source)
    : source_(source), window_(1 << 16), element_(kMaxElementBytes), unit_(kMaxElementBytes) {
    // One span per sub-frame at most (numSubFrames is 6 bits).
    spans_.reserve(64);
}

LatmReader::Result LatmReader::fail(const std::string& message) {
    error_ = message;
    return Result::kError;
}

// Makes want bytes available from used_; false at the end or on an error.
bool LatmReader::fill(size_t want) {
    if (have_ - used_ >= want) return true;
    if (used_ > 0) {
        std::memmove(window_.data(), window_.data() + used_, have_ - used_);
        have_ -= used_;
        used_ = 0;
    }
    while (have_ < want && !ended_) {
        const long n = source_->read(window_.data() + have_, window_.size() - have_);
        if (n < 0) {
            read_error_ = errno != 0 ? errno : EIO;
            return false;
        }
        if (n == 0) ended_ = true;
        have_ += static_cast<size_t>(n);
    }
    // False here means the input ended; a failed read also gives false, but sets read_error_ for
    // next() to tell them apart.
    return have_ - used_ >= want;
}

bool LatmReader::parse_stream_mux_config(HeaderBits& bits) {
    audio_mux_version_ = static_cast<int>(bits.read(1));
    const int version_a = audio_mux_version_ == 1 ? static_cast<int>(bits.read(1)) : 0;
    if (version_a != 0) {
        error_ = "LATM audioMuxVersionA 1 is not supported";
        return false;
    }
    if (audio_mux_version_ == 1) latm_get_value(bits);  // taraBufferFullness
    bits.read(1);                                       // allStreamsSameTimeFraming
    num_sub_frames_ = static_cast<int>(bits.read(6));
    // Both counts are stored less one. num_sub_frames_ keeps its stored form, so parse_element()
    // counts up to and including it.
    const uint32_t programs = bits.read(4) + 1;
    const uint32_t layers = bits.read(3) + 1;
    if (programs != 1 || layers != 1) {
        error_ = "LATM with " + std::to_string(programs) + " programs and " +
                 std::to_string(layers) + " layers is not supported: only one of each is";
        return false;
    }
    AudioSpecificConfig config;
    if (audio_mux_version_ == 0) {
        if (const ConfigStatus status = parse_audio_specific_config(bits, false, &config);
            status != ConfigStatus::kOk) {
            error_ = "bad AudioSpecificConfig in the LATM stream: " +
                     config_status_message(status, config);
            return false;
        }
    } else {
        // Here the configuration comes with its length in bits. A copy of the reader parses it,
        // and bits then moves on by the full length, however much of it the parser used.
        const uint32_t length = latm_get_value(bits);
        const size_t from = bits.position();
        HeaderBits asc = bits;
        const ConfigStatus status = length > bits.left()
                                        ? ConfigStatus::kCutShort
                                        : parse_audio_specific_config(asc, true, &config);
        if (status != ConfigStatus::kOk) {
            error_ = "bad AudioSpecificConfig in the LATM stream: " +
                     config_status_message(status, config);
            return false;
        }
        bits.seek(from + length);
    }
    const uint32_t frame_length_type = bits.read(3);
    if (frame_length_type != 0) {
        error_ = "LATM frameLengthType " + std::to_string(frame_length_type) +
                 " is not supported: only 0 (AAC with payload lengths) is";
        return false;
    }
    bits.read(8);        // latmBufferFullness
    if (bits.read(1)) {  // otherDataPresent
        if (audio_mux_version_ == 1) {
            latm_get_value(bits);
        } else {
            // The length of the other data goes unused, as that data comes after the payloads. The
            // overrun test ends the loop on truncated input.
            for (bool more = true; more && !bits.overrun();) {
                more = bits.read(1) != 0;
                bits.read(8);
            }
        }
    }
    if (bits.read(1)) bits.read(8);  // crcCheckPresent, crcCheckSum
    // One check covers the reads above, and must come before config_ is replaced.
    if (bits.overrun()) {
        error_ = "LATM StreamMuxConfig cut short";
        return false;
    }
    // Repeating the configuration is fine; a change in one of these three fields is an error.
    if (has_config_ && (config.sampling_frequency != config_.sampling_frequency ||
                        config.channel_configuration != config_.channel_configuration ||
                        config.core_object_type != config_.core_object_type)) {
        error_ = "the LATM stream changes its configuration part way through";
        return false;
    }
    config_ = config;
    has_config_ = true;
    return true;
}

bool LatmReader::parse_element(size_t size) {
    HeaderBits bits(element_.data(), size);
    spans_.clear();
    next_span_ = 0;
    const bool same_config = bits.read(1) != 0;  // useSameStreamMux
    if (!same_config) {
        if (!parse_stream_mux_config(bits)) return false;
    } else if (!has_config_) {
        return true;  // joined mid-stream: nothing to decode until a configuration
    }
    for (int i = 0; i <= num_sub_frames_; ++i) {
        size_t length = 0;
        // A payload length is a sum of bytes that goes on while the byte is 255: 255, 255, 10
        // gives 520, and 255, 0 gives 255.
        for (uint32_t byte = 255; byte == 255 && !bits.overrun();) {
            byte = bits.read(8);
            length += byte;
        }
        if (bits.overrun() || length * 8 > bits.left()) break;  // cut short: what is whole
        spans_.push_back({bits.position(), length});
        bits.skip(length * 8);
    }
    return true;
}

LatmReader::Result LatmReader::next(const uint8_t** data, size_t* size) {
    for (;;) {
        while (next_span_ < spans_.size()) {
            const Span s = spans_[next_span_++];
            if (s.bytes == 0) continue;
            // The payload need not start on a byte boundary.
            const int shift = static_cast<int>(s.bit & 7);
            // For a payload at bit 13, p is byte 1 and shift is 5, so each output byte joins the
            // low 3 bits of one byte with the high 5 of the next. With a nonzero shift the payload
            // ends inside p[s.bytes], so p[i + 1] stays within the element.
            const uint8_t* p = element_.data() + s.bit / 8;
            for (size_t i = 0; i < s.bytes; ++i) {
                unit_[i] = shift == 0
                               ? p[i]
                               : static_cast<uint8_t>(p[i] << shift | p[i + 1] >> (8 - shift));
            }
            *data = unit_.data();
            *size = s.bytes;
            return Result::kUnit;
        }
        // The next element: its sync word and length, then its bytes.
        if (!fill(3)) {
            if (read_error_ != 0) return Result::kError;
            skipped_ += have_ - used_;  // trailing bytes too few for a header
            used_ = have_;
            return Result::kEnd;
        }
        const uint8_t* h = window_.data() + used_;
        if (h[0] != 0x56 || (h[1] & 0xE0) != 0xE0) {
            ++used_;
            ++skipped_;
            continue;
        }
        // The low five bits of the second byte lead the length: 0xE1, 0x2C gives 300.
        const size_t length = (static_cast<size_t>(h[1] & 0x1F) << 8) | h[2];
        if (!fill(3 + length)) {
            if (read_error_ != 0) return Result::kError;
            skipped_ += have_ - used_;  // a last element cut short
            used_ = have_;
            return Result::kEnd;
        }
        // The last fill() may have moved the window, so the address is worked out anew instead of
        // from h.
        std::memcpy(element_.data(), window_.data() + used_ + 3, length);
        used_ += 3 + length;
        if (!parse_element(length)) return Result::kError;
    }
}

}  // namespace vellaac
