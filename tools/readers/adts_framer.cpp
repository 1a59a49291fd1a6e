/*
 * Cuts a byte source into ADTS frames and hands out their raw data blocks one per call. next()
 * keeps unread input between pos_ and end_ of buffer_, has fill() top it up, and drops bytes
 * through skip() until it accepts a header. locate_blocks() then notes where each block lies, and
 * deliver() returns them before more input is read. Delivered pointers refer to buffer_ itself, so
 * they hold only until a later next() moves the window.
 */
#include "tools/readers/adts_framer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "decoder/aac_decoder.h"

namespace vellaac {

namespace {

// Compares the fields that stay the same throughout an ADTS stream; frame length and block count
// may differ from frame to frame and are left out.
bool same_fixed_header(const AdtsHeader& a, const AdtsHeader& b) {
    return a.id == b.id && a.layer == b.layer && a.protection_absent == b.protection_absent &&
           a.profile == b.profile && a.sampling_frequency_index == b.sampling_frequency_index &&
           a.private_bit == b.private_bit && a.channel_configuration == b.channel_configuration &&
           a.original_copy == b.original_copy && a.home == b.home;
}

}  // namespace

long FdSource::read(uint8_t* dst, size_t size) {
    for (;;) {
        ssize_t n = ::read(fd_, dst, size);
        if (n >= 0) return static_cast<long>(n);
        if (errno != EINTR) return -1;
    }
}

long MemorySource::read(uint8_t* dst, size_t size) {
    size_t n = size_ - pos_;
    if (n > size) n = size;
    if (n > max_read_) n = max_read_;
    if (n > 0) std::memcpy(dst, data_ + pos_, n);
    pos_ += n;
    return static_cast<long>(n);
}

AdtsFramer::AdtsFramer(ByteSource* source) : source_(source) {}

AdtsFramer::~AdtsFramer() {
    if (meter_ != nullptr) {
        aac_decoder_free(meter_);
        delete meter_;
    }
}

bool AdtsFramer::meter_ready() {
    if (meter_ == nullptr) {
        // Made on first use. If the allocation fails the pointer stays null and the next call
        // tries again.
        meter_ = new (std::nothrow) AacDecoderState;
        if (meter_ != nullptr) aac_decoder_init(meter_);
    }
    return meter_ != nullptr && aac_decoder_ready(meter_);
}

int AdtsFramer::block_channels(const AdtsFrame& frame) {
    // Zero means the count could not be found. The size limit also keeps the cast to int32_t below
    // in range.
    if (!meter_ready() || !aac_decoder_select_rate(meter_, frame.header.sampling_frequency_index) ||
        frame.access_unit_size > static_cast<size_t>(kAdtsMaxFrameBytes)) {
        return 0;
    }
    const int32_t size = static_cast<int32_t>(frame.access_unit_size);
    if (aac_measure_raw_data_block(meter_, frame.access_unit, size) < 0) return 0;
    return meter_->channel_count;
}

void AdtsFramer::locate_blocks(const uint8_t* p, const AdtsHeader& h) {
    AdtsBlockWalker blocks;
    blocks.start(p, h);
    // The short circuit leaves the meter uncreated when the walker does not go by parsing.
    const bool can_measure =
        !blocks.by_parse() ||
        (meter_ready() && aac_decoder_select_rate(meter_, h.sampling_frequency_index));
    for (int i = 0; i < blocks.count(); ++i) {
        const AdtsBlock b = blocks.block();
        block_offset_[i] = b.offset;
        block_size_[i] = b.size;
        // The last block needs no measure: nothing follows it.
        if (!blocks.by_parse() || !b.found || i == blocks.count() - 1) {
            blocks.advance(-1);
            continue;
        }
        const int32_t size =
            can_measure ? aac_measure_raw_data_block(meter_, p + b.offset, b.size) : -1;
        if (blocks.advance(size)) block_size_[i] = size;
    }
}

void AdtsFramer::deliver(AdtsFrame* frame) {
    *frame = current_;
    frame->block = next_block_;
    frame->access_unit = current_.data + block_offset_[next_block_];
    frame->access_unit_size = static_cast<size_t>(block_size_[next_block_]);
    ++next_block_;
    ++units_;
}

bool AdtsFramer::fill(size_t want) {
    if (want > kBufferBytes) want = kBufferBytes;
    // True does not promise want bytes: at the end of the input there may be fewer, so callers
    // check available().
    if (available() >= want || eof_) return true;
    // Moving the unread bytes to the front adds pos_ to consumed_, so consumed_ + pos_ stays the
    // offset in the input. It also ensures room for the read below, where a size of zero could
    // pass for the end of the input.
    if (pos_ + want > kBufferBytes) {
        std::memmove(buffer_, buffer_ + pos_, available());
        consumed_ += pos_;
        end_ -= pos_;
        pos_ = 0;
    }
    while (available() < want && !eof_) {
        long n = source_->read(buffer_ + end_, kBufferBytes - end_);
        if (n < 0) {
            read_error_ = errno != 0 ? errno : EIO;
            return false;
        }
        if (n == 0) eof_ = true;
        end_ += static_cast<size_t>(n);
    }
    return true;
}

void AdtsFramer::skip(size_t n) {
    pos_ += n;
    skipped_ += n;
    // Each dropped byte pays for some look-ahead, which bounds the scanning that next() spends on
    // headers foreign to the stream.
    look_ahead_budget_ += static_cast<int64_t>(n) * kLookAheadPerSkippedByte;
}

bool AdtsFramer::leads_on(const AdtsHeader& h, size_t at) const {
    const size_t end = at + static_cast<size_t>(h.frame_length);
    if (end > available()) return false;
    // A frame ending exactly where the buffered data does is confirmed only by the end of the
    // input; otherwise what follows it is still unknown.
    if (end == available()) return eof_;
    AdtsHeader after;
    return parse_adts_header(buffer_ + pos_ + end, available() - end, &after) &&
           same_fixed_header(h, after);
}

size_t AdtsFramer::find_header(const AdtsHeader& h, size_t from, size_t to,
                               bool or_leading_on) const {
    const uint8_t* p = buffer_ + pos_;
    const size_t stop = std::min(to, available());
    for (size_t at = from; at < stop;) {
        const void* ff = std::memchr(p + at, 0xFF, stop - at);
        if (ff == nullptr) break;
        at = static_cast<size_t>(static_cast<const uint8_t*>(ff) - p);
        AdtsHeader other;
        if (parse_adts_header(p + at, available() - at, &other) &&
            (same_fixed_header(h, other) || (or_leading_on && leads_on(other, at)))) {
            return at;
        }
        ++at;
    }
    // A miss gives to, even when the buffered data ended sooner, so callers test for a result
    // below to.
    return to;
}

AdtsFramer::Result AdtsFramer::next(AdtsFrame* frame) {
    if (read_error_ != 0) return Result::kError;
    if (next_block_ < current_.blocks) {
        deliver(frame);
        return Result::kFrame;
    }
    for (;;) {
        if (!fill(kAdtsFixedHeaderBytes)) return Result::kError;
        if (available() == 0) return Result::kEnd;
        const uint8_t* p = buffer_ + pos_;
        if (p[0] != 0xFF) {
            // Jump to the next candidate in what is buffered.
            const void* ff = std::memchr(p, 0xFF, available());
            skip(ff ? static_cast<size_t>(static_cast<const uint8_t*>(ff) - p) : available());
            continue;
        }
        AdtsHeader h;
        if (!parse_adts_header(p, available(), &h)) {
            // Also covers fewer than 7 bytes left at the end of the input.
            skip(1);
            continue;
        }
        const size_t length = static_cast<size_t>(h.frame_length);
        if (!fill(length + kAdtsFixedHeaderBytes)) return Result::kError;
        if (available() < length) {
            // A frame running past the end of the input is not delivered. Only one byte is
            // dropped, as a shorter frame may still begin inside it.
            skip(1);
            continue;
        }
        bool accept = leads_on(h, 0);
        if (!accept) {
            // The start of the input, or a header of the stream so far.
            const bool of_stream = (frames_ == 0 && consumed_ + pos_ == 0) ||
                                   (frames_ > 0 && same_fixed_header(h, last_));
            if (of_stream || look_ahead_budget_ >= 0) {
                if (!fill(length + kResyncWindow + kAdtsFixedHeaderBytes)) return Result::kError;
                // Nothing inside it may look more like a frame: a header of
                // its stream, or one that leads on.
                const size_t inside = find_header(h, 1, length, true);
                size_t scanned = inside;
                if (inside == length && of_stream) {
                    accept = true;
                } else if (inside == length) {
                    // Without a stream to belong to, a header of its own
                    // must follow closely.
                    scanned = find_header(h, length, length + kResyncWindow, false);
                    accept = scanned < length + kResyncWindow;
                }
                // Charges the distance looked over: for a 200-byte frame, 50 if a header at offset
                // 50 spoke against it, or 200 + kResyncWindow if nothing turned up at all. The
                // budget may fall below zero; foreign headers that do not lead on are then refused
                // without a scan until skip() has earned it back.
                if (!of_stream) look_ahead_budget_ -= static_cast<int64_t>(scanned);
            }
        }
        if (!accept) {
            skip(1);
            continue;
        }
        // The fills above may have moved the window, so p is taken again.
        p = buffer_ + pos_;
        current_.header = h;
        current_.data = p;
        current_.size = length;
        current_.offset = consumed_ + pos_;
        current_.blocks = h.number_of_raw_data_blocks_in_frame + 1;
        next_block_ = 0;
        locate_blocks(p, h);
        pos_ += length;
        ++frames_;
        last_ = h;
        deliver(frame);
        return Result::kFrame;
    }
}

}  // namespace vellaac
