/*
 * Turns a byte source into a sequence of ADTS access units. next() first hands out the remaining
 * blocks of the current frame; when there are none it fills the buffer, lets find_adts_frame
 * search from pos_, skips what lies before the match and has locate_blocks() record each block's
 * place for deliver(). Frames and blocks are pointers into buffer_, so nothing may be read while
 * blocks of a frame are still due. One decoder state, meter_, serves for measuring, CRC checks and
 * channel counts, and each parse replaces the result of the one before.
 */
#include "containers/adts_framer.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "decoder/aac_decoder.h"

namespace vellaac {

// A read interrupted by a signal is tried again, so EINTR never reaches the framer as an error.
long FdSource::read(uint8_t* dst, size_t size) {
    for (;;) {
        ssize_t n = ::read(fd_, dst, size);
        if (n >= 0) return static_cast<long>(n);
        if (errno != EINTR) return -1;
    }
}

// Takes the smallest of what is left, size and max_read_: with 10 bytes left, size 4 and max_read_
// 3 it gives 3. At the end n is 0, which signals the end of the input.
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

// A failed allocation is tried again on the next call, while a state that was allocated but is not
// ready is kept and reported as false each time.
bool AdtsFramer::meter_ready() {
    if (meter_ == nullptr) {
        meter_ = new (std::nothrow) AacDecoderState;
        if (meter_ != nullptr) aac_decoder_init(meter_);
    }
    return meter_ != nullptr && aac_decoder_ready(meter_);
}

// Reads the bytes through the frame's pointer, so it has to be called before the next next(). The
// size is checked before it is narrowed to int32_t.
int AdtsFramer::block_channels(const AdtsFrame& frame) {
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
    const bool can_measure =
        !blocks.by_parse() ||
        (meter_ready() && aac_decoder_select_rate(meter_, h.sampling_frequency_index));
    for (int i = 0; i < blocks.count(); ++i) {
        const AdtsBlock b = blocks.block();
        block_offset_[i] = b.offset;
        block_size_[i] = b.size;
        block_damaged_[i] = false;
        const FrameCheckRequest check = adts_block_check(p, h, blocks);
        if (check.crc_present && meter_ready() &&
            aac_decoder_select_rate(meter_, h.sampling_frequency_index) &&
            aac_measure_raw_data_block(meter_, p + b.offset, b.size) > 0) {
            // Has to follow the parse directly: aac_decoder_frame(meter_) describes the block
            // measured last. crc_habits_ carries over from frame to frame, so blocks are judged in
            // stream order.
            block_damaged_[i] =
                crc_damaged(check, p + b.offset, aac_decoder_frame(meter_), &crc_habits_);
        }
        // The last block needs no measure: nothing follows it.
        if (!blocks.by_parse() || !b.found || i == blocks.count() - 1) {
            blocks.advance(-1);
            continue;
        }
        const int32_t size =
            can_measure ? aac_measure_raw_data_block(meter_, p + b.offset, b.size) : -1;
        // Until measured, a block's size is the rest of the frame; a successful step trims it to
        // the measured length. After a failure the larger size stays.
        if (blocks.advance(size)) block_size_[i] = size;
    }
}

void AdtsFramer::deliver(AdtsFrame* frame) {
    *frame = current_;
    frame->block = next_block_;
    frame->access_unit = current_.data + block_offset_[next_block_];
    frame->access_unit_size = static_cast<size_t>(block_size_[next_block_]);
    frame->damaged = block_damaged_[next_block_];
    ++next_block_;
    ++units_;
}

// Compacting keeps consumed_ + pos_ unchanged: consumed_ 0 and pos_ 30000 become 30000 and 0, so
// frame offsets stay right. It also ensures there is free space whenever the loop reads, so a
// count of 0 can only mean the end of the input.
bool AdtsFramer::fill(size_t want) {
    if (want > kBufferBytes) want = kBufferBytes;
    if (available() >= want || eof_) return true;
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
}

AdtsFramer::Result AdtsFramer::next(AdtsFrame* frame) {
    // A read error is final: later calls return it again without touching the source.
    if (read_error_ != 0) return Result::kError;
    if (next_block_ < current_.blocks) {
        deliver(frame);
        return Result::kFrame;
    }
    // Bytes the search wants from pos_ before it can go on.
    size_t wanted = kAdtsHeaderBytes;
    for (;;) {
        if (!fill(wanted)) return Result::kError;
        if (available() == 0) return Result::kEnd;
        // The search gets the last accepted header to compare with, or null until a first frame
        // has been taken.
        search_.previous = frames_ > 0 ? &last_ : nullptr;
        search_.at_start = consumed_ + pos_ == 0;
        search_.more_may_follow = !eof_;
        const AdtsMatch match = find_adts_frame(buffer_ + pos_, available(), &search_);
        if (!match.found) {
            // Nothing in what is left of the input, or nothing before a
            // candidate that needs more of it to be judged.
            skip(eof_ ? available() : match.offset);
            // Asking for match.wanted makes the next fill() bring in enough to judge the
            // candidate; with the default size the search could see the same bytes again.
            wanted = match.wanted > 0 ? match.wanted : kAdtsHeaderBytes;
            continue;
        }
        skip(match.offset);
        const uint8_t* p = buffer_ + pos_;
        const AdtsHeader& h = match.header;
        const size_t length = static_cast<size_t>(h.frame_length);
        current_.header = h;
        current_.data = p;
        current_.size = length;
        current_.offset = consumed_ + pos_;
        // The field holds one less than the number of blocks: 0 means one block, 3 means four.
        current_.blocks = h.number_of_raw_data_blocks_in_frame + 1;
        next_block_ = 0;
        locate_blocks(p, h);
        // Moving pos_ past the frame leaves its bytes in place; only a later fill() can overwrite
        // them, and that waits until next_block_ reaches current_.blocks.
        pos_ += length;
        ++frames_;
        last_ = h;
        deliver(frame);
        return Result::kFrame;
    }
}

}  // namespace vellaac
