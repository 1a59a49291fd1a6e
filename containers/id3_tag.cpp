#include "containers/id3_tag.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vellaac {

namespace {

constexpr char kAudioDescriptionOwner[] = "com.apple.streaming.audioDescription";

// A 28-bit size of four 7-bit bytes; false when a byte has its top bit set.
bool syncsafe(const uint8_t* p, uint32_t* value) {
    if ((p[0] | p[1] | p[2] | p[3]) & 0x80) return false;
    *value = (uint32_t{p[0]} << 21) | (uint32_t{p[1]} << 14) | (uint32_t{p[2]} << 7) | p[3];
    return true;
}

// The tag's bytes, read no further than its end.
class TagStream {
  public:
    TagStream(ByteSource* source, uint64_t bytes) : source_(source), left_(bytes) {}
    uint64_t left() const { return left_; }
    // The source failed (errno set) or ended inside the tag.
    bool failed() const { return failed_; }
    bool ended() const { return ended_; }
    // Reads exactly n bytes (n <= left()).
    bool read(uint8_t* dst, size_t n) {
        if (failed_ || n > left_) return false;
        while (n > 0) {
            const long got = source_->read(dst, n);
            if (got <= 0) {
                ended_ = got == 0;
                failed_ = true;
                return false;
            }
            dst += got;
            n -= static_cast<size_t>(got);
            left_ -= static_cast<uint64_t>(got);
        }
        return true;
    }
    bool skip(uint64_t n) {
        uint8_t scratch[4096];
        while (n > 0 && !failed_) {
            const size_t chunk = static_cast<size_t>(std::min<uint64_t>(n, sizeof scratch));
            if (!read(scratch, chunk)) return false;
            n -= chunk;
        }
        return !failed_;
    }

  private:
    ByteSource* source_;
    uint64_t left_;
    bool failed_ = false;
    bool ended_ = false;
};

// The audio setup of HLS packed audio, after the PRIV frame's owner: the
// format's four characters, those of the encrypted formats beginning 'z'.
bool encrypted_audio_setup(const uint8_t* data, size_t size, std::string* format) {
    static constexpr char kEncrypted[][5] = {"zaac", "zach", "zacp", "zac3", "zec3"};
    if (size < 4) return false;
    for (const char* f : kEncrypted) {
        if (std::memcmp(data, f, 4) == 0) {
            format->assign(f, 4);
            return true;
        }
    }
    return false;
}

}  // namespace

uint64_t id3v2_tag_bytes(const uint8_t* head, size_t size) {
    if (size < kId3HeaderBytes || std::memcmp(head, "ID3", 3) != 0) return 0;
    const int major = head[3];
    uint32_t body = 0;
    if (major < 2 || major > 4 || head[4] == 0xFF || !syncsafe(head + 6, &body)) return 0;
    const bool footer = major == 4 && (head[5] & 0x10) != 0;
    return kId3HeaderBytes + body + (footer ? kId3HeaderBytes : 0);
}

bool read_id3v2_tag(ByteSource* source, uint64_t tag_bytes, Id3TagFacts* facts) {
    *facts = Id3TagFacts{};
    // Ending inside the tag is no failure: there is nothing after it.
    TagStream in(source, tag_bytes);
    uint8_t header[kId3HeaderBytes];
    if (!in.read(header, sizeof header)) return in.ended();
    const int major = header[3];
    const uint8_t flags = header[5];
    // What the frames may fill: the footer, when there is one, is not a frame.
    uint64_t frames = in.left();
    if (major == 4 && (flags & 0x10) != 0) frames -= std::min<uint64_t>(frames, kId3HeaderBytes);
    const uint64_t frames_end = in.left() - frames;     // left() where the frames end
    bool readable = major != 2 || (flags & 0x40) == 0;  // 2.2's flag: compressed
    if (readable && major >= 3 && (flags & 0x40) != 0) {
        // The extended header: its size excludes the size field in 2.3 and
        // includes it in 2.4.
        uint8_t p[4];
        uint32_t n = 0;
        if (in.left() - frames_end < 4) {
            readable = false;
        } else if (!in.read(p, 4)) {
            return in.ended();
        } else if (major == 3) {
            n = (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
        } else if (!syncsafe(p, &n) || n < 4) {
            readable = false;
        } else {
            n -= 4;
        }
        if (readable && n > in.left() - frames_end) readable = false;
        if (readable && !in.skip(n)) return in.ended();
    }
    const size_t frame_header = major == 2 ? 6 : 10;
    while (readable && in.left() - frames_end >= frame_header) {
        uint8_t h[10];
        if (!in.read(h, frame_header)) return in.ended();
        if (h[0] == 0) break;  // padding
        uint32_t size = 0;
        if (major == 2) {
            size = (uint32_t{h[3]} << 16) | (uint32_t{h[4]} << 8) | h[5];
        } else if (major == 3) {
            size = (uint32_t{h[4]} << 24) | (uint32_t{h[5]} << 16) | (uint32_t{h[6]} << 8) | h[7];
        } else if (!syncsafe(h + 4, &size)) {
            break;
        }
        if (size > in.left() - frames_end) break;
        const bool priv =
            major == 2 ? std::memcmp(h, "PRV", 3) == 0 : std::memcmp(h, "PRIV", 4) == 0;
        if (!priv) {
            if (!in.skip(size)) return in.ended();
            continue;
        }
        uint8_t body[64];
        const size_t n = std::min<size_t>(size, sizeof body);
        if (!in.read(body, n)) return in.ended();
        if (!in.skip(size - n)) return in.ended();
        // 2.4's data length indicator puts four bytes before the data.
        const size_t from = major == 4 && (h[9] & 0x01) != 0 ? 4 : 0;
        constexpr size_t kOwner = sizeof kAudioDescriptionOwner;  // with its NUL
        if (n >= from + kOwner && std::memcmp(body + from, kAudioDescriptionOwner, kOwner) == 0 &&
            encrypted_audio_setup(body + from + kOwner, n - from - kOwner,
                                  &facts->sample_aes_format)) {
            facts->sample_aes = true;
        }
    }
    return in.skip(in.left()) || in.ended();
}

}  // namespace vellaac
