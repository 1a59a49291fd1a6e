/*
 * Parses the header at the start of an ADIF input, then hands out raw data blocks straight from a
 * sliding window. open() has to succeed first: it fills the window, takes the layout from the
 * header, leaves used_ on the first block and sets up the decoder state that measures blocks. Each
 * next() tops up the window through fill(), measures the block at used_ and steps past it. The
 * first block that cannot be measured ends delivery for good, and drain() counts the remainder.
 */
#include "containers/adif_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "decoder/aac_decoder.h"
#include "decoder/header_bits.h"
#include "decoder/sampling_frequencies.h"

namespace vellaac {

AdifReader::AdifReader(ByteSource* source) : source_(source) {}

AdifReader::~AdifReader() {
    if (meter_ != nullptr) {
        aac_decoder_free(meter_);
        delete meter_;
    }
}

// Reads only when fewer than kLookahead (16384) unread bytes remain, and then until the 65536-byte
// window is full or the input ends. Moving the unread tail to the front overwrites delivered
// bytes, so a block's pointer cannot outlive the next call. The end of the input is no failure
// here: callers look at have_ - used_.
bool AdifReader::fill() {
    if (have_ - used_ >= kLookahead || ended_) return true;
    if (used_ > 0) {
        std::memmove(window_.data(), window_.data() + used_, have_ - used_);
        have_ -= used_;
        used_ = 0;
    }
    while (have_ < window_.size() && !ended_) {
        const long n = source_->read(window_.data() + have_, window_.size() - have_);
        if (n < 0) {
            read_error_ = errno != 0 ? errno : EIO;
            return false;
        }
        if (n == 0) ended_ = true;
        have_ += static_cast<size_t>(n);
    }
    return true;
}

bool AdifReader::open() {
    try {
        window_.resize(kWindowBytes);
    } catch (const std::bad_alloc&) {
        error_ = "out of memory";
        return false;
    }
    if (!fill()) {
        error_ = std::strerror(read_error_);
        return false;
    }
    // The header with one program configuration fits in the window; its
    // comment is at most 255 bytes.
    HeaderBits bits(window_.data(), have_);
    if (bits.read(32) != 0x41444946) {  // "ADIF"
        error_ = "no ADIF header";
        return false;
    }
    if (bits.read(1)) {  // copyright_id_present
        bits.read(32), bits.read(32), bits.read(8);
    }
    bits.read(1);  // original_copy
    bits.read(1);  // home
    const bool constant_rate = bits.read(1) == 0;
    bitrate_ = bits.read(23);
    const uint32_t programs = bits.read(4) + 1;
    if (programs != 1) {
        error_ = "ADIF with " + std::to_string(programs) +
                 " program configurations is not supported: only one is";
        return false;
    }
    // The field is present only at a constant rate; reading it in other streams would shift every
    // later field by 20 bits.
    if (constant_rate) bits.read(20);  // adif_buffer_fullness
    // program_config_element (ISO/IEC 14496-3 4.4.1.1).
    bits.read(4);  // element_instance_tag
    object_type_ = static_cast<int>(bits.read(2)) + 1;
    sampling_frequency_index_ = static_cast<int>(bits.read(4));
    const uint32_t front = bits.read(4), side = bits.read(4), back = bits.read(4);
    const uint32_t lfe = bits.read(2), assoc = bits.read(3), cc = bits.read(4);
    if (bits.read(1)) bits.read(4);  // mono_mixdown
    if (bits.read(1)) bits.read(4);  // stereo_mixdown
    if (bits.read(1)) bits.read(3);  // matrix_mixdown
    int channels = 0;
    // Each element is a pair flag and a 4-bit tag. A single and a pair in front with one pair at
    // the back give 1 + 2 + 2 = 5; one LFE added below makes channels_ 6.
    for (uint32_t i = 0; i < front + side + back; ++i) {
        channels += bits.read(1) ? 2 : 1;
        bits.read(4);
    }
    bits.read(static_cast<int>(4 * lfe + 4 * assoc + 5 * cc));
    bits.align();
    const uint32_t comment = bits.read(8);
    for (uint32_t i = 0; i < comment; ++i) bits.read(8);
    bits.align();  // the raw data stream starts on a byte
    // Tested after the last read, so a header that runs past the buffered bytes is refused before
    // channels_ and used_ are set from it.
    if (bits.overrun()) {
        error_ = "ADIF header cut short";
        return false;
    }
    channels_ = channels + static_cast<int>(lfe);
    has_lfe_ = lfe > 0;
    used_ = bits.position() / 8;
    if (sampling_frequency_index_ >= kDecodableSamplingFrequencies) {
        error_ = "sampling frequency index " + std::to_string(sampling_frequency_index_) +
                 " is not supported";
        return false;
    }
    meter_ = new (std::nothrow) AacDecoderState;
    // Initialised straight after allocation, because the destructor passes any non-null meter_ to
    // aac_decoder_free, even when a check below fails.
    if (meter_ != nullptr) aac_decoder_init(meter_);
    if (meter_ == nullptr || !aac_decoder_ready(meter_) ||
        !aac_decoder_select_rate(meter_, sampling_frequency_index_)) {
        error_ = "out of memory";
        return false;
    }
    return true;
}

// The window is counted before ended_ is tested, since the fill() that meets the end may also have
// brought in bytes.
bool AdifReader::drain() {
    for (;;) {
        skipped_ += have_ - used_;
        used_ = have_ = 0;
        if (ended_) return true;
        if (!fill()) return false;
    }
}

AdifReader::Result AdifReader::next(const uint8_t** data, size_t* size) {
    if (meter_ == nullptr || stopped_) return Result::kEnd;
    if (!fill()) {
        error_ = std::strerror(read_error_);
        return Result::kError;
    }
    const size_t left = have_ - used_;
    if (left == 0) {
        // A header and no block at all.
        if (blocks_ == 0) cut_short_ = true;
        return Result::kEnd;
    }
    const int32_t n =
        aac_measure_raw_data_block(meter_, window_.data() + used_, static_cast<int32_t>(left));
    // A length of 0 counts as failure too: used_ would not move and the same block would come back
    // forever.
    if (n <= 0 || static_cast<size_t>(n) > left) {
        // Where no block parses nothing more can be placed: the file is cut
        // short there, or damaged.  A raw_data_block holds at most 6144 bits
        // a channel (the decoder input buffer of ISO/IEC 14496-3): less than
        // that at the end is what is left of a block that was cut.
        stopped_ = true;
        const uint64_t from = skipped_;
        if (!drain()) {
            error_ = std::strerror(read_error_);
            return Result::kError;
        }
        // 6144 bits are 768 bytes, so in stereo a remainder of 1000 bytes is below 1536 and counts
        // as a cut block, while 5000 bytes count as damage.
        cut_short_ = skipped_ - from < static_cast<uint64_t>(768 * std::max(channels_, 1));
        return Result::kEnd;
    }
    ++blocks_;
    *data = window_.data() + used_;
    *size = static_cast<size_t>(n);
    used_ += static_cast<size_t>(n);
    return Result::kUnit;
}

}  // namespace vellaac
