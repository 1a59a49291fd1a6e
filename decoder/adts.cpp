#include "decoder/adts.h"

#include <cstring>

namespace vellaac {

namespace {

// The fields of the fixed header that do not change within a stream.
bool same_fixed_header(const AdtsHeader& a, const AdtsHeader& b) {
    return a.id == b.id && a.layer == b.layer && a.protection_absent == b.protection_absent &&
           a.profile == b.profile && a.sampling_frequency_index == b.sampling_frequency_index &&
           a.private_bit == b.private_bit && a.channel_configuration == b.channel_configuration &&
           a.original_copy == b.original_copy && a.home == b.home;
}

// Whether the frame of header h at data[at] ends exactly at the end of the
// data (when nothing may follow it) or where a header with its fixed header
// starts.
bool leads_on(const uint8_t* data, size_t size, const AdtsHeader& h, size_t at,
              bool more_may_follow) {
    const size_t end = at + static_cast<size_t>(h.frame_length);
    if (end > size) return false;
    if (end == size) return !more_may_follow;
    AdtsHeader after;
    return parse_adts_header(data + end, size - end, &after) && same_fixed_header(h, after);
}

// The first offset in [from, to) where a header starts that has the fixed
// header of h or, with or_leading_on, any header that leads on; to when
// there is none.
size_t find_header(const uint8_t* data, size_t size, const AdtsHeader& h, size_t from, size_t to,
                   bool or_leading_on, bool more_may_follow) {
    const size_t stop = to < size ? to : size;
    for (size_t at = from; at < stop;) {
        const void* ff = std::memchr(data + at, 0xFF, stop - at);
        if (ff == nullptr) break;
        at = static_cast<size_t>(static_cast<const uint8_t*>(ff) - data);
        AdtsHeader other;
        if (parse_adts_header(data + at, size - at, &other) &&
            (same_fixed_header(h, other) ||
             (or_leading_on && leads_on(data, size, other, at, more_may_follow)))) {
            return at;
        }
        ++at;
    }
    return to;
}

}  // namespace

void read_adts_header(const uint8_t* p, AdtsHeader* h) {
    h->id = (p[1] >> 3) & 1;
    h->layer = (p[1] >> 1) & 3;
    h->protection_absent = p[1] & 1;
    h->profile = (p[2] >> 6) & 3;
    h->sampling_frequency_index = (p[2] >> 2) & 15;
    h->private_bit = (p[2] >> 1) & 1;
    h->channel_configuration = ((p[2] & 1) << 2) | (p[3] >> 6);
    h->original_copy = (p[3] >> 5) & 1;
    h->home = (p[3] >> 4) & 1;
    h->copyright_identification_bit = (p[3] >> 3) & 1;
    h->copyright_identification_start = (p[3] >> 2) & 1;
    h->frame_length = adts_frame_length(p);
    h->buffer_fullness = ((p[5] & 31) << 6) | (p[6] >> 2);
    h->number_of_raw_data_blocks_in_frame = p[6] & 3;
    // With protection, adts_header_error_check holds a 16-bit position for
    // each raw data block after the first and then the CRC.
    h->header_size = kAdtsHeaderBytes;
    if (h->protection_absent == 0) {
        h->header_size += kAdtsCrcBytes + 2 * h->number_of_raw_data_blocks_in_frame;
    }
}

bool parse_adts_header(const uint8_t* p, size_t size, AdtsHeader* h) {
    if (size < static_cast<size_t>(kAdtsHeaderBytes) || !adts_syncword(p)) return false;
    read_adts_header(p, h);
    // A nonzero layer is an MPEG-1/2 audio frame, not ADTS.
    return h->layer == 0 && h->frame_length >= h->header_size;
}

bool adts_block_layout(const uint8_t* frame, const AdtsHeader& h, AdtsBlockLayout* layout) {
    const int n = h.number_of_raw_data_blocks_in_frame;
    const int32_t length = h.frame_length;
    layout->count = n + 1;
    for (int i = 0; i < kAdtsMaxRawDataBlocks; ++i) {
        layout->offset[i] = 0;
        layout->size[i] = 0;
        layout->crc_offset[i] = -1;
    }
    layout->offset[0] = h.header_size;
    if (length < h.header_size) return false;
    if (h.protection_absent != 0) {
        layout->known = n == 0;
        layout->header_crc_offset = -1;
        layout->size[0] = length - h.header_size;
        return true;
    }
    layout->known = true;
    layout->header_crc_offset = h.header_size - kAdtsCrcBytes;
    if (n == 0) {
        // adts_error_check sits in front of the only block.
        layout->size[0] = length - h.header_size;
        return true;
    }
    // The positions count from the first block's first byte.
    for (int i = 1; i <= n; ++i) {
        const uint8_t* field = frame + kAdtsHeaderBytes + 2 * (i - 1);
        layout->offset[i] = h.header_size + ((field[0] << 8) | field[1]);
    }
    // Each block is followed by its crc_check, the last one by the frame's
    // end.
    for (int i = 0; i <= n; ++i) {
        const int32_t end = i < n ? layout->offset[i + 1] : length;
        const int32_t size = end - kAdtsCrcBytes - layout->offset[i];
        if (size < 0 || end > length) return false;
        layout->size[i] = size;
        layout->crc_offset[i] = end - kAdtsCrcBytes;
    }
    return true;
}

void AdtsBlockWalker::start(const uint8_t* frame, const AdtsHeader& h) {
    count_ = h.number_of_raw_data_blocks_in_frame + 1;
    index_ = 0;
    frame_length_ = h.frame_length;
    crc_bytes_ = h.protection_absent == 0 ? kAdtsCrcBytes : 0;
    lost_ = false;
    // The positions are read only from a frame that holds them; positions
    // that do not fit it leave the blocks to be found one after the other,
    // as without protection.
    AdtsBlockLayout layout;
    by_parse_ =
        h.frame_length < h.header_size || !adts_block_layout(frame, h, &layout) || !layout.known;
    if (!by_parse_) {
        for (int32_t i = 0; i < count_; ++i) {
            offset_[i] = layout.offset[i];
            size_[i] = layout.size[i];
        }
        return;
    }
    next_offset_ = h.header_size;
    if (next_offset_ > frame_length_) {
        next_offset_ = frame_length_;
        lost_ = true;
    }
}

AdtsBlock AdtsBlockWalker::block() const {
    if (index_ >= count_) return {false, frame_length_, 0};
    if (!by_parse_) return {true, offset_[index_], size_[index_]};
    int32_t size = frame_length_ - next_offset_;
    if (lost_) return {false, next_offset_, size};
    // The last block runs to the frame's end less its crc_check.
    if (index_ == count_ - 1 && size >= crc_bytes_) size -= crc_bytes_;
    return {true, next_offset_, size};
}

bool AdtsBlockWalker::advance(int32_t parsed) {
    if (index_ >= count_) return false;
    ++index_;
    if (!by_parse_) return true;
    if (lost_) return false;
    if (parsed <= 0 || parsed > frame_length_ - next_offset_ - crc_bytes_) {
        lost_ = true;
        return false;
    }
    next_offset_ += parsed + crc_bytes_;
    return true;
}

AdtsMatch find_adts_frame(const uint8_t* data, size_t size, AdtsSearch* search) {
    AdtsMatch match{false, size, 0, {}};
    // Ends the search at the candidate at, whose judgement needs wanted
    // bytes from it.
    auto wait = [&](size_t at, size_t wanted) {
        match.offset = at;
        match.wanted = wanted;
        return match;
    };
    const bool more = search->more_may_follow;
    // The first candidate that the data does not hold whole.
    size_t resume = size;
    size_t at = 0;
    auto pass = [&](size_t n) {
        at += n;
        search->look_ahead_budget += static_cast<int64_t>(n) * kAdtsLookAheadPerPassedByte;
    };
    while (at < size) {
        const uint8_t* p = data + at;
        const size_t left = size - at;
        if (p[0] != 0xFF) {
            // On to the next candidate.
            const void* ff = std::memchr(p, 0xFF, left);
            pass(ff != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(ff) - p) : left);
            continue;
        }
        if (left < static_cast<size_t>(kAdtsHeaderBytes)) {
            // The data ends inside what may be a header.
            if (left == 1 || adts_syncword(p)) {
                if (more) return wait(at, kAdtsHeaderBytes);
                if (resume == size) resume = at;
            }
            pass(1);
            continue;
        }
        AdtsHeader h;
        if (!parse_adts_header(p, left, &h)) {
            pass(1);
            continue;
        }
        const size_t length = static_cast<size_t>(h.frame_length);
        // The frame and the header after it tell whether it leads on.
        if (more && left < length + kAdtsHeaderBytes) return wait(at, length + kAdtsHeaderBytes);
        if (left < length) {
            if (resume == size) resume = at;
            pass(1);
            continue;
        }
        bool accept = leads_on(p, left, h, 0, more);
        if (!accept) {
            const bool of_stream = search->previous != nullptr
                                       ? same_fixed_header(h, *search->previous)
                                       : at == 0 && search->at_start;
            if (of_stream || search->look_ahead_budget >= 0) {
                const size_t reach = length + kAdtsResyncWindow + kAdtsHeaderBytes;
                if (more && left < reach) return wait(at, reach);
                // Nothing inside it may look more like a frame: a header of
                // its stream, or one that leads on.
                const size_t inside = find_header(p, left, h, 1, length, true, more);
                size_t scanned = inside;
                if (inside == length && of_stream) {
                    accept = true;
                } else if (inside == length) {
                    // Without a stream to belong to, a header of its own
                    // must follow closely.
                    const size_t window_end = length + kAdtsResyncWindow;
                    scanned = find_header(p, left, h, length, window_end, false, more);
                    accept = scanned < window_end;
                }
                if (!of_stream) search->look_ahead_budget -= static_cast<int64_t>(scanned);
            }
        }
        if (!accept) {
            pass(1);
            continue;
        }
        match.found = true;
        match.offset = at;
        match.header = h;
        return match;
    }
    match.offset = resume;
    return match;
}

namespace {

// The CRC over the bits [from, to) of data.
uint16_t crc_bits(const uint8_t* data, int64_t from, int64_t to, uint16_t crc) {
    for (int64_t i = from; i < to; ++i) {
        const uint32_t bit = (data[i >> 3] >> (7 - (i & 7))) & 1;
        const uint32_t top = (crc >> 15) & 1;
        crc = static_cast<uint16_t>(crc << 1);
        if ((top ^ bit) != 0) crc ^= 0x8005;
    }
    return crc;
}

// The protected bits of a channel element: its first 192, and for a pair the
// first 128 of its second channel's stream, each bit once.
constexpr int64_t kProtectedElementBits = 192;
constexpr int64_t kProtectedSecondChannelBits = 128;

}  // namespace

uint16_t adts_header_crc(const uint8_t* frame, const AdtsHeader& h) {
    const int64_t positions = h.protection_absent == 0 ? h.number_of_raw_data_blocks_in_frame : 0;
    return crc_bits(frame, 0, 8 * kAdtsHeaderBytes + 16 * positions, kAdtsCrcInit);
}

uint16_t adts_block_crc(const uint8_t* block, const Frame& parsed, uint16_t crc) {
    for (int i = 0; i < parsed.element_count; ++i) {
        const FrameElement& e = parsed.elements[i];
        const int64_t first = e.first_bit;
        const int64_t end = e.end_bit;
        if (e.id == ID_PCE || e.id == ID_DSE || e.id == ID_FIL) {
            crc = crc_bits(block, first, end, crc);
            continue;
        }
        const int64_t head =
            first + kProtectedElementBits < end ? first + kProtectedElementBits : end;
        crc = crc_bits(block, first, head, crc);
        if (e.id != ID_CPE) continue;
        int64_t second_end = e.second_channel_bit + kProtectedSecondChannelBits;
        if (second_end > end) second_end = end;
        const int64_t second_first = e.second_channel_bit > head ? e.second_channel_bit : head;
        crc = crc_bits(block, second_first, second_end, crc);
    }
    return crc;
}

uint16_t adts_crc16(const uint8_t* data, size_t bits, uint16_t crc) {
    return crc_bits(data, 0, static_cast<int64_t>(bits), crc);
}

}  // namespace vellaac
