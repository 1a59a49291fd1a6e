// MSB-first bits of a header or configuration held in memory (the ADIF
// header, an AudioSpecificConfig, a LATM StreamMuxConfig).  Reads past the end
// give zeros and mark the reader overrun, so a parser reads on and checks
// once where it matters.  The end may be set short of the data's (limit()),
// for syntax whose length is given in bits, such as LATM's ascLen.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace vellaac {

class HeaderBits {
  public:
    HeaderBits(const uint8_t* data, size_t size) : data_(data), bits_(size * 8) {}

    uint32_t read(int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) {
            v <<= 1;
            if (pos_ < bits_) {
                v |= (data_[pos_ >> 3] >> (7 - (pos_ & 7))) & 1;
            } else {
                overrun_ = true;
            }
            ++pos_;
        }
        return v;
    }
    void align() { pos_ = (pos_ + 7) & ~size_t{7}; }
    // Skipping or seeking past the end leaves the position one bit beyond it.
    void skip(size_t n) {
        if (n > left()) {
            overrun_ = true;
            pos_ = bits_ + 1;
        } else {
            pos_ += n;
        }
    }
    void seek(size_t bit) {
        if (bit > bits_) overrun_ = true;
        pos_ = std::min(bit, bits_ + 1);
    }
    // Ends the readable bits at bit end (never beyond the data); reads past
    // it then behave as past the data's end.
    void limit(size_t end) { bits_ = std::min(end, bits_); }
    size_t position() const { return pos_; }
    size_t left() const { return pos_ < bits_ ? bits_ - pos_ : 0; }
    bool overrun() const { return overrun_ || pos_ > bits_; }

  private:
    const uint8_t* data_;
    size_t bits_;
    size_t pos_ = 0;
    bool overrun_ = false;
};

}  // namespace vellaac
