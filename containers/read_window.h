// A window over a ByteSource for readers that look ahead a little: the bytes
// from the read position on, refilled from the source as they are taken.
// It holds at most its capacity, allocated once.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "containers/adts_framer.h"

namespace vellaac {

class ReadWindow {
  public:
    ReadWindow(ByteSource* source, size_t capacity) : source_(source), buffer_(capacity) {}

    // Makes want bytes (at most the capacity) available at data().  False
    // when the input ends first (available() then holds what there is) or a
    // read fails (read_error() gives its errno).
    bool fill(size_t want) {
        if (end_ - pos_ >= want) return true;
        if (pos_ > 0) {
            std::memmove(buffer_.data(), buffer_.data() + pos_, end_ - pos_);
            end_ -= pos_;
            pos_ = 0;
        }
        while (end_ < want && end_ < buffer_.size() && !ended_ && read_error_ == 0) {
            const long n = source_->read(buffer_.data() + end_, buffer_.size() - end_);
            if (n < 0) {
                read_error_ = errno != 0 ? errno : EIO;
            } else if (n == 0) {
                ended_ = true;
            } else {
                end_ += static_cast<size_t>(n);
            }
        }
        return end_ - pos_ >= want;
    }
    const uint8_t* data() const { return buffer_.data() + pos_; }
    size_t available() const { return end_ - pos_; }
    void consume(size_t n) { pos_ += n < available() ? n : available(); }
    // The source returned 0: its end (or, for ByteRuns, the end of a run).
    bool ended() const { return ended_; }
    // Reads on after the end of a run.
    void resume() { ended_ = false; }
    int read_error() const { return read_error_; }
    size_t capacity() const { return buffer_.size(); }

  private:
    ByteSource* source_;
    std::vector<uint8_t> buffer_;
    size_t pos_ = 0, end_ = 0;
    bool ended_ = false;
    int read_error_ = 0;
};

}  // namespace vellaac
