/*
 * Turns a CAF file into a list of packet sizes and then hands the packets out one by one. open()
 * walks the chunks once, decoding the description and the cookie as it meets them but only noting
 * where the packet table and the data lie, because the table may stand on either side of the data.
 * sizes_ is then filled from the table, or from the data's length when the packets have a fixed
 * size. seek() turns a packet number into a byte offset by adding up sizes_, and next() moves that
 * offset on. seek() and next() need an open() that succeeded.
 */
#include "containers/caf_reader.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace vellaac {

namespace {

constexpr size_t kFileHeaderBytes = 8;
constexpr size_t kChunkHeaderBytes = 12;
constexpr size_t kDescriptionBytes = 32;
constexpr size_t kPacketTableHeaderBytes = 24;
// The data chunk's mEditCount comes before the packets.
constexpr uint64_t kEditCountBytes = 4;
constexpr char kCutBeforeFirstUnit[] =
    "the file is cut short before its first complete access unit";

// The bytes go through uint8_t so that a char above 0x7F is not sign-extended over the others.
// "aac " gives 0x61616320, the value be32() reads from the file for it, so identifiers compare as
// integers.
constexpr uint32_t fourcc(const char* s) {
    return (uint32_t{static_cast<uint8_t>(s[0])} << 24) |
           (uint32_t{static_cast<uint8_t>(s[1])} << 16) |
           (uint32_t{static_cast<uint8_t>(s[2])} << 8) | static_cast<uint8_t>(s[3]);
}

// Widening to uint32_t before the shift keeps a first byte of 0x80 or more out of int's sign bit.
uint32_t be32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

uint64_t be64(const uint8_t* p) {
    return (uint64_t{be32(p)} << 32) | be32(p + 4);
}

std::string format_name(uint32_t id) {
    struct Name {
        const char* id;
        const char* name;
    };
    static constexpr Name kNames[] = {
        {"lpcm", "LPCM"},      {"alac", "ALAC"},         {".mp3", "MP3"},
        {"opus", "Opus"},      {"flac", "FLAC"},         {"ac-3", "AC-3"},
        {"ec-3", "E-AC-3"},    {"ulaw", "G.711 mu-law"}, {"alaw", "G.711 A-law"},
        {"ima4", "IMA ADPCM"}, {"aacl", "AAC LD"},       {"aace", "AAC ELD"},
        {"samr", "AMR"},
    };
    for (const Name& n : kNames) {
        if (fourcc(n.id) == id) return n.name;
    }
    std::string s = "'";
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((id >> shift) & 0xFF);
        // A byte of 0x80 or more fails this test whether char is signed (it is negative) or
        // unsigned (it is above 0x7E), so control and non-ASCII bytes from the file show as '?' in
        // the message.
        s += c >= 0x20 && c < 0x7F ? c : '?';
    }
    return s + "'";
}

}  // namespace

// Returns false so that a bool method can record its message and leave in one statement; next()
// uses it for the message alone and returns kError itself.
bool CafReader::fail(const std::string& message) {
    error_ = message;
    return false;
}

bool CafReader::parse_description(const uint8_t* p, size_t size) {
    if (size < kDescriptionBytes) return fail("CAF 'desc' chunk cut short");
    // The rate is a big-endian 64-bit float: be64() puts its bits in host order and memcpy
    // reinterprets them without breaking the aliasing rules.
    const uint64_t rate_bits = be64(p);
    std::memcpy(&sample_rate_, &rate_bits, sizeof sample_rate_);
    format_id_ = be32(p + 8);
    // Zero here means that the packets vary in size, and zero in the next field that they vary in
    // frames. parse_packet_table() decides from these two which numbers a table entry holds.
    bytes_per_packet_ = be32(p + 16);
    frames_per_packet_ = be32(p + 20);
    channels_ = be32(p + 24);
    if (format_id_ != fourcc("aac ") && format_id_ != fourcc("aach") &&
        format_id_ != fourcc("aacp")) {
        return fail("CAF file without AAC audio (the audio is " + format_name(format_id_) + ")");
    }
    // A fixed size goes into sizes_ without another check, so the limit is applied here; sizes
    // from the table are checked as they are decoded.
    if (bytes_per_packet_ > kMaxPacketBytes) {
        return fail("CAF packets of " + std::to_string(bytes_per_packet_) +
                    " bytes are larger than an access unit can be");
    }
    return true;
}

bool CafReader::parse_cookie(const uint8_t* p, size_t size) {
    // An ES descriptor, some writers putting an esds box's version and flags
    // in front.
    const uint8_t* q = p;
    const uint8_t* end = p + size;
    // Four zero bytes are taken for the version and flags, and a size of 5 or more leaves at least
    // one byte after them. A cookie that starts with the descriptor's tag 0x03 is parsed from its
    // first byte.
    if (size >= 5 && p[0] != 0x03 && be32(p) == 0) q += 4;
    EsDescriptor es;
    const EsDescriptorResult r = parse_es_descriptor(q, static_cast<size_t>(end - q), &es);
    if (r == EsDescriptorResult::kNone) {
        return fail("CAF magic cookie ('kuki') without an ES descriptor");
    }
    if (r != EsDescriptorResult::kOk || es.specific_info == nullptr) {
        return fail("CAF magic cookie without an AudioSpecificConfig");
    }
    std::string why;
    if (!parse_audio_specific_config(es.specific_info, es.specific_info_size, &config_, &why)) {
        return fail("bad AudioSpecificConfig in the CAF magic cookie: " + why);
    }
    return true;
}

bool CafReader::parse_packet_table(uint64_t at, uint64_t size) {
    if (size < kPacketTableHeaderBytes) return fail("CAF packet table ('pakt') cut short");
    // Bounds the allocation below: open() has checked the size against the file's end, but a large
    // file could still hold a huge chunk.
    if (size > uint64_t{1} << 30) return fail("CAF packet table ('pakt') too large");
    std::vector<uint8_t> table(static_cast<size_t>(size));
    if (!source_->read_at(at, table.data(), table.size())) {
        return fail("cannot read the CAF packet table");
    }
    const uint8_t* p = table.data();
    const uint64_t packets = be64(p);
    // mNumberValidFrames (p + 8) follows from the others.
    const int32_t priming = static_cast<int32_t>(be32(p + 16));
    const int32_t remainder = static_cast<int32_t>(be32(p + 20));
    // This must come before the casts to uint32_t below, where -1 would turn into 4294967295.
    if (priming < 0 || remainder < 0) {
        return fail("CAF packet table with a negative priming or remainder");
    }
    // Each size takes a byte at least.
    if (packets > kMaxPackets ||
        (bytes_per_packet_ == 0 && packets > size - kPacketTableHeaderBytes)) {
        return fail("CAF packet table lists more packets (" + std::to_string(packets) +
                    ") than it holds");
    }
    has_packet_table_ = true;
    // The frames of the description's rate; HE-AAC's packets of 2048 frames
    // decode to 1024 of the core.
    const uint32_t scale = frames_per_packet_ == 2048 ? 2 : 1;
    // With packets of 2048 frames a priming of 2112 becomes 1056; an odd count is rounded down.
    priming_ = static_cast<uint32_t>(priming) / scale;
    remainder_ = static_cast<uint32_t>(remainder) / scale;
    if (bytes_per_packet_ != 0) {
        sizes_.assign(static_cast<size_t>(packets), bytes_per_packet_);
        return true;
    }
    // The test above held the count to the bytes after the header: a table of 1024 bytes has 1000
    // left and can list at most 1000 packets. A false count therefore cannot make this reserve
    // much more memory than the table itself takes.
    sizes_.reserve(static_cast<size_t>(packets));
    size_t q = kPacketTableHeaderBytes;
    // Reads one number of 7 bits a byte, high part first, the top bit set on each byte but the
    // last: 0x82 0x2C gives (2 << 7) | 44 = 300. False when the table ends within a number or a
    // fifth byte still has its top bit set. It moves q on, so the calls must follow the order of
    // the table.
    auto vlq = [&](uint64_t* v) {
        *v = 0;
        for (int i = 0; i < 5; ++i) {  // 32 bits at most
            if (q >= table.size()) return false;
            const uint8_t b = table[q++];
            *v = (*v << 7) | (b & 0x7F);
            if (!(b & 0x80)) return true;
        }
        return false;
    };
    for (uint64_t i = 0; i < packets; ++i) {
        uint64_t bytes = 0, frames = 0;
        // The size is stored before the frame count, and the left-to-right evaluation keeps that
        // order. The frame count is read only to reach the next entry; its value is dropped.
        if (!vlq(&bytes) || (frames_per_packet_ == 0 && !vlq(&frames))) {
            return fail("CAF packet table cut short after " + std::to_string(i) + " of " +
                        std::to_string(packets) + " packets");
        }
        // Compared in 64 bits, before the cast: five bytes carry up to 35 bits, which uint32_t
        // would cut off.
        if (bytes > kMaxPacketBytes) {
            return fail("CAF packet " + std::to_string(i) + " of " + std::to_string(bytes) +
                        " bytes is larger than an access unit can be");
        }
        sizes_.push_back(static_cast<uint32_t>(bytes));
    }
    return true;
}

bool CafReader::open(RandomAccessSource* source) {
    // next() reads through this pointer too, so the source must outlive the reading of the
    // packets.
    source_ = source;
    try {
        const uint64_t file_end = source_->size();
        uint8_t h[kChunkHeaderBytes];
        if (file_end < kFileHeaderBytes || !source_->read_at(0, h, kFileHeaderBytes) ||
            std::memcmp(h, "caff", 4) != 0) {
            return fail("not a CAF file");
        }
        bool have_desc = false, have_cookie = false, have_data = false;
        uint64_t pakt_at = 0, pakt_size = 0;
        bool have_pakt = false;
        data_cut_ = false;
        // Where the chunks end: the file's end, unless it ends inside one.
        bool ends_inside_chunk = false;
        uint64_t at = kFileHeaderBytes;
        // at never passes file_end, because a chunk that would take it there is cut and leaves the
        // loop. With a whole header required here, file_end - body cannot wrap around below.
        while (at + kChunkHeaderBytes <= file_end) {
            if (!source_->read_at(at, h, kChunkHeaderBytes)) return fail("cannot read a CAF chunk");
            const uint32_t type = be32(h);
            const int64_t declared = static_cast<int64_t>(be64(h + 4));
            const uint64_t body = at + kChunkHeaderBytes;
            // -1: the data chunk reaching to the end of the file.
            uint64_t size = 0;
            if (declared == -1 && type == fourcc("data")) {
                size = file_end - body;
            } else if (declared < 0) {
                return fail("CAF chunk of negative size");
            } else {
                size = static_cast<uint64_t>(declared);
            }
            const bool cut = size > file_end - body;
            if (type == fourcc("desc")) {
                uint8_t d[kDescriptionBytes];
                if (size < kDescriptionBytes || cut ||
                    !source_->read_at(body, d, kDescriptionBytes)) {
                    return fail("CAF 'desc' chunk cut short");
                }
                if (!parse_description(d, kDescriptionBytes)) return false;
                have_desc = true;
            } else if (type == fourcc("kuki") && !have_cookie) {
                if (cut) return fail("CAF magic cookie ('kuki') cut short");
                if (size > kMaxCookieBytes) return fail("bad CAF magic cookie ('kuki')");
                std::vector<uint8_t> cookie(static_cast<size_t>(size));
                if (!source_->read_at(body, cookie.data(), cookie.size())) {
                    return fail("cannot read the CAF magic cookie");
                }
                have_cookie = true;
                // The cookie is decoded only once a description has shown the audio to be AAC; the
                // reverse order is refused.
                if (have_desc && !parse_cookie(cookie.data(), cookie.size())) return false;
                if (!have_desc) return fail("CAF 'kuki' chunk before the 'desc' chunk");
            } else if (type == fourcc("pakt") && !have_pakt) {
                if (cut) return fail("CAF packet table ('pakt') cut short");
                have_pakt = true;
                pakt_at = body;
                pakt_size = size;
            } else if (type == fourcc("data") && !have_data) {
                if (size < kEditCountBytes) return fail("CAF 'data' chunk cut short");
                have_data = true;
                data_start_ = body + kEditCountBytes;
                // A file cut short: what it holds.
                data_cut_ = cut;
                // When the file ends within mEditCount, file_end lies below data_start_: with body
                // at 100 and file_end at 102, both limits become 104. The range is then empty and
                // data_end_ - data_start_ cannot wrap around.
                data_end_ = std::max(data_start_, cut ? file_end : body + size);
            }
            if (cut) {
                ends_inside_chunk = true;
                break;
            }
            at = body + size;
        }
        // From 1 to 11 bytes left over are too few for a chunk header, so they count as a chunk
        // cut short.
        if (at < file_end && at + kChunkHeaderBytes > file_end) ends_inside_chunk = true;
        if (!have_data && ends_inside_chunk) {
            return fail("CAF file cut short before its 'data' chunk");
        }
        if (!have_desc) return fail("CAF file without a 'desc' chunk");
        if (!have_cookie) {
            return fail("CAF file without a magic cookie ('kuki') for its AAC audio");
        }
        if (!have_data) return fail("CAF file without a 'data' chunk");
        if (std::string why = undecodable_config(config_); !why.empty()) return fail(why);
        // 2048 frames are accepted only where the configuration has SBR, which doubles the core's
        // 1024; 0, a count that varies, is accepted as well.
        if (frames_per_packet_ != 0 && frames_per_packet_ != 1024 &&
            !(frames_per_packet_ == 2048 && config_.sbr)) {
            return fail("CAF AAC packets of " + std::to_string(frames_per_packet_) +
                        " frames are not supported");
        }
        if (have_pakt) {
            if (!parse_packet_table(pakt_at, pakt_size)) return false;
        } else if (bytes_per_packet_ != 0) {
            // Whole packets only: 1000 bytes in packets of 300 give 3, and the last 100 bytes are
            // not listed.
            const uint64_t packets = (data_end_ - data_start_) / bytes_per_packet_;
            if (packets > kMaxPackets) return fail("CAF data chunk of too many packets");
            // An empty data chunk that is not cut passes with no packets, and next() then returns
            // kEnd at once.
            if (packets == 0 && data_cut_) return fail(kCutBeforeFirstUnit);
            sizes_.assign(static_cast<size_t>(packets), bytes_per_packet_);
        } else if (ends_inside_chunk) {
            // The table may follow the data, as a writer that streams puts it.
            return fail(
                "CAF file cut short before a packet table ('pakt') that locates its "
                "packets");
        } else {
            return fail("CAF file without a packet table ('pakt'): its packets cannot be found");
        }
        packet_bytes_ = 0;
        // Starting at 1 keeps buffer_ from being empty even when no packet has any bytes. next()
        // relies on buffer_ holding the largest entry of sizes_ and does not check it again.
        uint32_t largest = 1;
        for (uint32_t s : sizes_) {
            packet_bytes_ += s;
            largest = std::max(largest, s);
        }
        buffer_.resize(largest);
        return seek(0);
    } catch (const std::bad_alloc&) {
        // The vectors sized from the file are allocated inside the try, so running out of memory
        // becomes an ordinary false.
        return fail("out of memory reading the CAF packet table");
    }
}

bool CafReader::seek(uint64_t index) {
    // An index equal to the packet count is allowed and makes next() return kEnd. A refused index
    // leaves the position as it was.
    if (index > sizes_.size()) return fail("seek beyond the last packet");
    uint64_t offset = data_start_;
    // No offsets are stored, so the time taken grows with index. With sizes 200, 300 and 250,
    // index 2 lands at data_start_ + 500; the result may lie beyond data_end_, which next()
    // checks.
    for (uint64_t i = 0; i < index; ++i) offset += sizes_[i];
    next_ = index;
    offset_ = offset;
    return true;
}

// On kEnd and kError the outputs and the position stay as they were, so a further call meets the
// same packet again.
CafReader::Result CafReader::next(const uint8_t** data, size_t* size, uint64_t* index) {
    if (next_ >= sizes_.size()) return Result::kEnd;
    const uint32_t n = sizes_[next_];
    // The first test keeps the subtraction from wrapping around after a seek() past the data. With
    // data_end_ at 1000 and offset_ at 900, a packet of 200 bytes is refused, as only 100 remain.
    if (offset_ > data_end_ || n > data_end_ - offset_) {
        cut_short_ = true;
        fail("CAF packet " + std::to_string(next_) + " lies beyond the end of the file");
        return Result::kError;
    }
    // A packet of size 0 is returned as a sample of 0 bytes without a read.
    if (n > 0 && !source_->read_at(offset_, buffer_.data(), n)) {
        fail("cannot read CAF packet " + std::to_string(next_));
        return Result::kError;
    }
    *data = buffer_.data();
    *size = n;
    *index = next_++;
    offset_ += n;
    return Result::kSample;
}

}  // namespace vellaac
