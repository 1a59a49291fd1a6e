/*
 * Walks the box tree of an MP4 or QuickTime file, plain or fragmented, picks one AAC track and
 * hands out its samples in order. open() goes through the top-level boxes: 'moov' locates the
 * track's tables and each 'moof' appends runs of samples. Only after that walk are the tables
 * read, the presentation worked out in core samples and the position set by seek(). next() then
 * reads one sample per call into a shared buffer. Samples listed in 'moov' are numbered first, up
 * to moov_samples_, and those of the fragments follow. A failure leaves its message in error_, so
 * code that tolerates one must clear it.
 */
#include "containers/mp4_reader.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "containers/media_source.h"
#include "decoder/sampling_frequencies.h"

namespace vellaac {

namespace {

// The parameter takes four characters and the terminator, so a literal of another length does not
// compile. The first character lands in the top byte, the order in which be32() reads a type from
// the file: "moov" gives 0x6D6F6F76.
constexpr uint32_t fourcc(const char (&s)[5]) {
    // The step through uint8_t keeps a negative char from sign-extending over the bytes above it.
    return (static_cast<uint32_t>(static_cast<uint8_t>(s[0])) << 24) |
           (static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 8) |
           static_cast<uint32_t>(static_cast<uint8_t>(s[3]));
}

// These readers go byte by byte, so p needs no alignment. They check nothing: the caller must know
// that the bytes are there.
uint32_t be16(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 8) | p[1];
}
uint32_t be32(const uint8_t* p) {
    // The cast comes before the shift because a byte promotes to int, and 0x80 << 24 does not fit
    // a 32-bit int.
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}
uint64_t be64(const uint8_t* p) {
    return (static_cast<uint64_t>(be32(p)) << 32) | be32(p + 4);
}

// A box type in quotes, with anything unprintable as '?', between before and
// after.
std::string quoted_type(const char* before, uint32_t type, const char* after = "") {
    // quoted_type("box ", type, " too small") gives: box 'moov' too small.
    std::string s = before;
    s += '\'';
    for (int i = 0; i < 4; ++i) {
        const char c = static_cast<char>((type >> (24 - 8 * i)) & 0xFF);
        s += c >= 0x20 && c < 0x7F ? c : '?';
    }
    s += '\'';
    s += after;
    return s;
}

// x * num / den rounded to nearest, saturating; den > 0.  Split so that no
// intermediate product leaves 64 bits for the values met here (num and den
// are 32-bit).
uint64_t rescale(uint64_t x, uint64_t num, uint64_t den) {
    // With x = q * den + r, the result is q * num plus r * num / den, and only the second part
    // needs rounding. For x = 1500 milliseconds at 44100 Hz (num 44100, den 1000): q = 1 and r =
    // 500, so 44100 + 22050 = 66150 samples.
    const uint64_t q = x / den, r = x % den;
    if (q != 0 && num > UINT64_MAX / q) return UINT64_MAX;
    const uint64_t whole = q * num;
    // r is below den, so with 32-bit num and den the product and the added half stay under 2^64.
    const uint64_t part = (r * num + den / 2) / den;
    return whole > UINT64_MAX - part ? UINT64_MAX : whole + part;
}

// Reads a table's entries in order through a window of its own, so that a
// table is never held whole.
class TableReader {
  public:
    // end must not lie before at, as the difference is unsigned. A table smaller than the window
    // gets a window of just its own size.
    TableReader(RandomAccessSource* source, uint64_t at, uint64_t end)
        : source_(source),
          at_(at),
          end_(end),
          window_(static_cast<size_t>(std::min<uint64_t>(kWindow, end - at))) {}
    // The next n bytes (n at most kWindow), or null when the read fails.
    const uint8_t* next(size_t n) {
        // Refills only when fewer than n unread bytes are left. An entry may straddle the window's
        // end: 5461 rows of 12 bytes use 65532 of 65536 bytes, and the 4 left over move to the
        // front before more is read behind them. The returned pointer therefore holds only until
        // the following call.
        if (have_ - used_ < n) {
            if (used_ > 0) {
                std::memmove(window_.data(), window_.data() + used_, have_ - used_);
                have_ -= used_;
                used_ = 0;
            }
            const size_t want =
                static_cast<size_t>(std::min<uint64_t>(window_.size() - have_, end_ - at_));
            // A table with too few bytes left also gives null. at_ and have_ advance only after a
            // read that succeeded.
            if (have_ + want < n || !source_->read_at(at_, window_.data() + have_, want)) {
                return nullptr;
            }
            at_ += want;
            have_ += want;
        }
        const uint8_t* p = window_.data() + used_;
        used_ += n;
        return p;
    }

    static constexpr size_t kWindow = 1 << 16;

  private:
    RandomAccessSource* source_;
    // at_ is the file position of the first byte not yet in the window, which may be well past the
    // entry handed out last.
    uint64_t at_, end_;
    std::vector<uint8_t> window_;
    // Bytes of window_ that are filled, and how many of those were handed out; used_ never exceeds
    // have_.
    size_t have_ = 0, used_ = 0;
};

}  // namespace

bool MemoryRandomSource::read_at(uint64_t offset, uint8_t* dst, size_t size) {
    // Comparing size with what is left after offset cannot overflow, where offset + size could.
    // With 10 bytes held, 3 bytes from offset 8 are refused, as only 2 remain.
    if (offset > size_ || size > size_ - offset) return false;
    // memcpy requires valid pointers even for zero bytes, and an empty buffer need not have one.
    if (size > 0) std::memcpy(dst, data_ + offset, size);
    return true;
}

// Descends through three nested descriptors: the ES descriptor (0x03), the decoder configuration
// in it (0x04) and the decoder specific info in that (0x05). out->specific_info points into p's
// buffer and is valid only as long as that is.
EsDescriptorResult parse_es_descriptor(const uint8_t* p, size_t size, EsDescriptor* out) {
    // A descriptor: tag, then a size in up to four 7-bit groups.
    struct Descriptor {
        int tag;
        const uint8_t* data;
        size_t size;
    };
    // On success q has moved behind the descriptor, ready for the next one. On failure q may stand
    // inside it, so callers stop there.
    auto read_descriptor = [](const uint8_t*& q, const uint8_t* end, Descriptor* d) {
        if (end - q < 2) return false;
        d->tag = *q++;
        // Each byte gives seven bits and its top bit says whether another follows: 0x81 0x05 is 1
        // * 128 + 5 = 133. Four groups reach at most 2^28 - 1, so n cannot overflow, and the loop
        // ends after the fourth whatever its top bit says.
        size_t n = 0;
        for (int i = 0; i < 4; ++i) {
            if (q == end) return false;
            const uint8_t b = *q++;
            n = (n << 7) | (b & 0x7F);
            if (!(b & 0x80)) break;
        }
        // Checked before q moves, so that q and the descriptor's data stay within the buffer.
        if (n > static_cast<size_t>(end - q)) return false;
        d->data = q;
        d->size = n;
        q += n;
        return true;
    };
    // The first of the descriptors from q to end with the tag; false when
    // there is none before one that does not fit.
    auto find_descriptor = [&](const uint8_t* q, const uint8_t* end, int tag, Descriptor* d) {
        while (q < end && read_descriptor(q, end, d)) {
            if (d->tag == tag) return true;
        }
        return false;
    };
    *out = EsDescriptor{};
    const uint8_t* q = p;
    Descriptor es;
    // Three bytes are the least an ES descriptor holds: a 16-bit ES_ID and the flags byte read
    // next.
    if (!read_descriptor(q, p + size, &es) || es.tag != 0x03 || es.size < 3) {
        return EsDescriptorResult::kNone;
    }
    const uint8_t flags = es.data[2];
    // Counts the ES_ID, the flags and then each optional field the flags announce, in the order
    // they are stored. The descriptors looked for start behind them.
    size_t skip = 3;
    if (flags & 0x80) skip += 2;  // dependsOn_ES_ID
    if (flags & 0x40) {           // URL
        // The URL's length byte is itself read from the descriptor, so it must lie inside. With
        // only this flag set and a length of 10, skip becomes 3 + 1 + 10 = 14.
        if (es.size <= skip) return EsDescriptorResult::kCutShort;
        skip += 1 + es.data[skip];
    }
    if (flags & 0x20) skip += 2;  // OCR_ES_Id
    // One check covers all the optional fields, before a pointer is formed from skip.
    if (skip > es.size) return EsDescriptorResult::kCutShort;
    Descriptor dc{};
    // The 13 fixed bytes are the object type indication (1), stream type and buffer size (4), and
    // the maximum and average bitrates (4 each). Nested descriptors follow them.
    if (!find_descriptor(es.data + skip, es.data + es.size, 0x04, &dc) || dc.size < 13) {
        return EsDescriptorResult::kNoDecoderConfig;
    }
    out->object_type_indication = dc.data[0];
    Descriptor dsi{};
    // A missing specific info is no failure here: the result is still kOk, and parse_esds()
    // decides what to make of it.
    if (find_descriptor(dc.data + 13, dc.data + dc.size, 0x05, &dsi)) {
        out->specific_info = dsi.data;
        out->specific_info_size = dsi.size;
    }
    return EsDescriptorResult::kOk;
}

// Follows the audio object types of ISO/IEC 14496-3. A type without a name here is given by its
// number, so a message can still tell which it was.
std::string audio_object_type_name(int type) {
    switch (type) {
        case 1:
            return "AAC Main";
        case 2:
            return "AAC LC";
        case 3:
            return "AAC SSR";
        case 4:
            return "AAC LTP";
        case 5:
            return "SBR (HE-AAC)";
        case 6:
            return "AAC Scalable";
        case 7:
            return "TwinVQ";
        case 8:
            return "CELP";
        case 9:
            return "HVXC";
        case 17:
            return "ER AAC LC";
        case 19:
            return "ER AAC LTP";
        case 20:
            return "ER AAC Scalable";
        case 22:
            return "ER BSAC";
        case 23:
            return "ER AAC LD";
        case 29:
            return "PS (HE-AAC v2)";
        case 32:
            return "MPEG-1/2 Layer-1";
        case 33:
            return "MPEG-1/2 Layer-2";
        case 34:
            return "MPEG-1/2 Layer-3";
        case 36:
            return "ALS";
        case 39:
            return "ER AAC ELD";
        case 42:
            return "USAC";
        default:
            return "object type " + std::to_string(type);
    }
}

// An empty result means supported. Only the core's type counts, so HE-AAC over AAC LC (core type
// 2, sbr set) passes, while type 1 without SBR gives "AAC Main (audio object type 1) is not
// supported" and the rest of the message.
std::string unsupported_object_type(int core_object_type, bool sbr) {
    if (core_object_type == 2) return "";
    const std::string what =
        sbr ? "HE-AAC over a core of " + audio_object_type_name(core_object_type)
            : audio_object_type_name(core_object_type) + " (audio object type " +
                  std::to_string(core_object_type) + ")";
    return what + " is not supported: only AAC LC and HE-AAC with an AAC LC core are";
}

// Only the upper bound is judged. A count of 0 passes, and undecodable_config() reports it in
// terms of the channel configuration.
std::string unsupported_layout(int channels, bool /*has_lfe*/) {
    if (channels > kMaxDecodedChannels) {
        return std::to_string(channels) + " channels are not supported: at most " +
               std::to_string(kMaxDecodedChannels) + " are";
    }
    return "";
}

// Returns the first reason why the configuration cannot be decoded, or an empty string when there
// is none. The order of the checks decides which reason the user sees where several apply.
std::string undecodable_config(const AudioSpecificConfig& c) {
    if (std::string why = unsupported_object_type(c.core_object_type, c.sbr); !why.empty()) {
        return why;
    }
    if (c.frame_length_960) return "AAC with 960-sample frames is not supported";
    if (c.depends_on_core_coder) return "scalable AAC over a core coder is not supported";
    if (std::string why = unsupported_layout(c.channels, c.has_lfe); !why.empty()) return why;
    // The configuration gave no channel count, so the message names the configuration number
    // instead.
    if (c.channels == 0) {
        return "channel configuration " + std::to_string(c.channel_configuration) +
               " is not supported";
    }
    // An explicit rate may be anything; the band tables and the output
    // types serve the span of the standard's rates.
    const uint32_t lowest = kSamplingFrequencies[kDecodableSamplingFrequencies - 1];
    // The table runs from the highest rate down, so its first entry is the upper bound and its
    // last decodable one the lower.
    const uint32_t highest = kSamplingFrequencies[0];
    if (c.sampling_frequency < lowest || c.sampling_frequency > highest) {
        return "a sampling rate of " + std::to_string(c.sampling_frequency) +
               " Hz is not supported: only " + std::to_string(lowest) + " to " +
               std::to_string(highest) + " Hz are";
    }
    return "";
}

// ---------------------------------------------------------------------------

bool Mp4Reader::fail(const std::string& message) {
    // The constant false lets a check record its message and leave in one statement. A later
    // message replaces an earlier one.
    error_ = message;
    return false;
}

// Reads the header of the box at at, which must lie within the space ending at end. Type, start
// and payload are set before the size is judged, because open() looks at the type of a box that
// runs past the end of the file.
bool Mp4Reader::read_box_header(uint64_t at, uint64_t end, Box* box, bool top_level) {
    uint8_t h[16];
    // Set anew on each call: true when the enclosing space ends before the box does, false for a
    // header that is merely malformed. open() uses it to recognise a file that was cut.
    header_cut_ = end - at < 8;
    if (end - at < 8 || !source_->read_at(at, h, 8)) return fail("box header cut short");
    uint64_t size = be32(h);
    box->type = be32(h + 4);
    box->start = at;
    box->payload = at + 8;
    // A 32-bit size of 1 says that the real size follows the type as 64 bits, which makes the
    // header 16 bytes long instead of 8.
    if (size == 1) {
        header_cut_ = end - at < 16;
        if (end - at < 16 || !source_->read_at(at + 8, h + 8, 8)) {
            return fail("box header cut short");
        }
        size = be64(h + 8);
        box->payload = at + 16;
    } else if (size == 0) {
        size = end - at;  // to the end of the enclosing space
    }
    // The size counts the header, so it is at least 8 or 16. This keeps box.end from falling
    // before box.payload, so that their difference never wraps, and makes every walk over sibling
    // boxes advance.
    if (size < box->payload - at) return fail(quoted_type("box ", box->type, " too small"));
    // Compared with the space left, so that at + size below cannot overflow.
    if (size > end - at) {
        header_cut_ = true;
        return fail(quoted_type("box ", box->type, " runs past the end of ") +
                    (top_level ? "the file (truncated?)" : "its parent"));
    }
    box->end = at + size;
    return true;
}

// The size comes from the file, so the caller's limit is what bounds the allocation.
bool Mp4Reader::read_payload(const Box& box, uint64_t limit, std::vector<uint8_t>* out) {
    const uint64_t size = box.end - box.payload;
    if (size > limit) return fail(quoted_type("box ", box.type, " is implausibly large"));
    out->resize(static_cast<size_t>(size));
    if (!source_->read_at(box.payload, out->data(), out->size())) {
        return fail(quoted_type("cannot read box ", box.type));
    }
    return true;
}

// Resets the state of any earlier file first, so a reader can be opened again. The source is kept
// by pointer and next() reads from it, so it must live as long as the reader is in use. track
// counts audio tracks from 1; 0 takes the first AAC track.
bool Mp4Reader::open(RandomAccessSource* source, int track) {
    source_ = source;
    track_ = Mp4Track{};
    error_.clear();
    skipped_track_.clear();
    wanted_track_ = track;
    chosen_track_ = 0;
    tracks_.clear();
    fragmented_ = false;
    cut_short_ = false;
    ends_inside_box_ = false;
    track_id_ = trex_duration_ = trex_size_ = 0;
    fragment_runs_.clear();
    fragment_sizes_.clear();
    fragment_duration_ = moov_samples_ = 0;
    stts_ = stsc_ = stsz_ = stco_ = elst_ = Box{};
    has_mdhd_ = false;
    constant_size_ = 0;
    size_bits_ = 0;
    size_table_.clear(), chunk_table_.clear(), runs_.clear();
    chunk_count_ = 0;
    // The sizes of the tables come from the file, so an allocation can fail. That becomes an
    // ordinary error instead of an exception for the caller.
    try {
        const uint64_t file_end = source_->size();
        bool have_moov = false;
        uint64_t at = 0;
        while (at < file_end) {
            Box box;
            if (!read_box_header(at, file_end, &box, true)) {
                // Whatever follows the movie (a cut-off media data box,
                // trailing bytes) shows only when a sample is read, as the
                // index lists every sample.  Movie fragments list their own:
                // a fragmented file that ends inside a box lost what that
                // box and any after it held.
                if (!have_moov) return false;
                // A malformed header that is not cut also ends the walk but leaves
                // ends_inside_box_ false. The type is tested as well because a first 'moof' can be
                // cut in a file whose 'moov' had no 'mvex'.
                ends_inside_box_ = header_cut_ && (fragmented_ || box.type == fourcc("moof"));
                error_.clear();
                break;
            }
            if (box.type == fourcc("ftyp") && box.end - box.payload >= 4) {
                uint8_t brand[4];
                if (!source_->read_at(box.payload, brand, 4)) return fail("cannot read 'ftyp'");
                // The length is given because the brand is four characters without a terminator.
                track_.major_brand.assign(reinterpret_cast<const char*>(brand), 4);
            } else if (box.type == fourcc("moov")) {
                // A second movie would choose a track again and overwrite the tables located for
                // the first.
                if (have_moov) return fail("more than one 'moov' box");
                have_moov = true;
                if (!parse_moov(box)) return false;
            } else if (box.type == fourcc("moof")) {
                // The movie, with the track and its defaults, comes first.
                if (!have_moov) {
                    return fail(
                        "a movie fragment ('moof') before the 'moov' box: a media segment, which "
                        "decodes only behind its initialisation segment");
                }
                if (!parse_moof(box)) return false;
            }
            at = box.end;
        }
        if (!have_moov) return fail("no 'moov' box: not a complete MP4 file (truncated?)");
        // parse_tables() must come after the whole walk, since it adds the fragments' samples to
        // the index's, and before compute_presentation(), which needs the sample count and the
        // duration it finds.
        if (!parse_tables() || !compute_presentation()) return false;
        // next() reads into this buffer without checking the size again, so it must hold the
        // largest sample of index and fragments. At least one byte keeps data() usable when every
        // sample is empty.
        buffer_.resize(std::max<uint32_t>(track_.max_sample_size, 1));
        return seek(0);
    } catch (const std::bad_alloc&) {
        return fail("out of memory reading the sample tables");
    }
}

// Tries the tracks in file order until parse_trak() accepts one; those after it are still visited,
// for the list in tracks_. Fails when no track was chosen.
bool Mp4Reader::parse_moov(const Box& moov) {
    bool chosen = false;
    Box mvex;
    for (uint64_t at = moov.payload; at < moov.end;) {
        Box box;
        if (!read_box_header(at, moov.end, &box)) return false;
        if (box.type == fourcc("mvhd")) {
            uint8_t p[24];
            const uint64_t n = std::min<uint64_t>(box.end - box.payload, sizeof p);
            // The timescale follows the version and flags and two times. The times are 32-bit in
            // version 0, which puts it at 4 + 4 + 4 = 12, and 64-bit in version 1, at 4 + 8 + 8 =
            // 20.
            if (n < 20 || !source_->read_at(box.payload, p, static_cast<size_t>(n))) {
                return fail("'mvhd' cut short");
            }
            if (p[0] == 1) {
                if (n < 24) return fail("'mvhd' cut short");
                track_.movie_timescale = be32(p + 20);
            } else {
                track_.movie_timescale = be32(p + 12);
            }
        } else if (box.type == fourcc("mvex")) {
            fragmented_ = true;
            mvex = box;
        } else if (box.type == fourcc("udta")) {
            if (!parse_udta(box)) return false;
        } else if (box.type == fourcc("trak")) {
            const int r = parse_trak(box, !chosen);
            if (r < 0) return false;
            if (r == 1) chosen = true;
        }
        at = box.end;
    }
    if (!chosen) {
        // tracks_ holds audio tracks only, so a file with one video and one audio track has no
        // track 2. A wanted_track_ of 0 never takes this branch.
        if (wanted_track_ > static_cast<int>(tracks_.size())) {
            return fail(no_such_track_message(wanted_track_, tracks_.size()));
        }
        if (!skipped_track_.empty())
            return fail("no AAC audio track (the audio is " + skipped_track_ + ")");
        return fail("no audio track");
    }
    // Left until all tracks are seen: 'mvex' may stand before them, and its defaults are picked by
    // the chosen track's ID. An end of 0 means there was no such box, as a box read from the file
    // ends at 8 or later.
    return mvex.end == 0 || parse_mvex(mvex);
}

// The chosen track's defaults for its movie fragments.
bool Mp4Reader::parse_mvex(const Box& mvex) {
    for (uint64_t at = mvex.payload; at < mvex.end;) {
        Box box;
        if (!read_box_header(at, mvex.end, &box)) return false;
        // After version and flags come the track ID at 4, the sample description index at 8, the
        // default duration at 12, the default size at 16 and the default flags at 20. Without an
        // entry for the track the defaults stay 0, as open() set them.
        if (box.type == fourcc("trex") && box.size() >= 24) {
            uint8_t p[24];
            if (!source_->read_at(box.payload, p, sizeof p)) return fail("cannot read 'trex'");
            if (be32(p + 4) == track_id_) {
                trex_duration_ = be32(p + 12);
                trex_size_ = be32(p + 16);
            }
        }
        at = box.end;
    }
    return true;
}

// One movie fragment: the chosen track's runs of samples, located (their
// data is read only when decoded).  Memory grows only with what the file
// holds: a run costs its 'trun' entries' bytes at least.
bool Mp4Reader::parse_moof(const Box& moof) {
    uint64_t previous_end = moof.start;  // where the previous track fragment's data ended
    bool first_traf = true;
    for (uint64_t at = moof.payload; at < moof.end;) {
        Box traf;
        if (!read_box_header(at, moof.end, &traf)) return false;
        at = traf.end;
        if (traf.type != fourcc("traf")) continue;
        bool ours = false;
        uint64_t base = 0, data_end = 0;
        // Copies, because 'tfhd' may override the movie's defaults for this one track fragment and
        // the next must start from them again.
        uint32_t default_duration = trex_duration_, default_size = trex_size_;
        bool have_tfhd = false, first_trun = true;
        // A 'trun' means nothing without the base and defaults of its 'tfhd', so runs that come
        // before it, or belong to another track, are passed over.
        for (uint64_t in = traf.payload; in < traf.end;) {
            Box box;
            if (!read_box_header(in, traf.end, &box)) return false;
            in = box.end;
            if (box.type == fourcc("tfhd")) {
                uint8_t p[40] = {};
                const size_t n = static_cast<size_t>(std::min<uint64_t>(box.size(), sizeof p));
                if (n < 8 || !source_->read_at(box.payload, p, n)) return fail("'tfhd' cut short");
                const uint32_t flags = be32(p) & 0xFFFFFF;
                have_tfhd = true;
                ours = be32(p + 4) == track_id_;
                size_t q = 8;
                // Optional fields are stored without padding in the order of their flags, so the
                // calls must follow that order. With flags 0x000018 the duration is at 8 and the
                // size at 12; with 0x00001A both move by 4. q advances even when the field does
                // not fit, which the check after the calls turns into an error.
                auto field = [&](uint32_t flag, size_t bytes) -> const uint8_t* {
                    if ((flags & flag) == 0) return nullptr;
                    const uint8_t* f = q + bytes <= n ? p + q : nullptr;
                    q += bytes;
                    return f;
                };
                const uint8_t* base_offset = field(0x000001, 8);
                // Called only to move q past the field; its value is not needed.
                field(0x000002, 4);  // sample_description_index
                const uint8_t* duration = field(0x000008, 4);
                const uint8_t* size = field(0x000010, 4);
                if (q > n) return fail("'tfhd' cut short");
                if (base_offset != nullptr) {
                    base = be64(base_offset);
                } else if ((flags & 0x020000) != 0 || first_traf) {
                    base = moof.start;  // default-base-is-moof, or the first track fragment
                } else {
                    base = previous_end;
                }
                data_end = base;
                if (duration != nullptr) default_duration = be32(duration);
                if (size != nullptr) default_size = be32(size);
            } else if (box.type == fourcc("trun") && have_tfhd && ours) {
                uint8_t h[20];
                if (box.size() < 8 || !source_->read_at(box.payload, h, 8)) {
                    return fail("'trun' cut short");
                }
                const uint32_t flags = be32(h) & 0xFFFFFF;
                // Held in 64 bits so that its products with 32-bit sizes and durations cannot
                // overflow.
                const uint64_t count = be32(h + 4);
                uint64_t q = box.payload + 8;
                // A run without an offset of its own continues where the previous run's data
                // ended, and the first one begins at the base.
                uint64_t offset = first_trun ? base : data_end;
                if (flags & 0x000001) {
                    if (box.end - q < 4 || !source_->read_at(q, h + 8, 4)) {
                        return fail("'trun' cut short");
                    }
                    // The offset is signed. Sign-extended and added modulo 2^64, a negative one
                    // moves back: base 5000 and 0xFFFFFF9C (-100) give 4900. A result outside the
                    // file is caught when next() reads the sample.
                    offset = base + static_cast<uint64_t>(
                                        static_cast<int64_t>(static_cast<int32_t>(be32(h + 8))));
                    q += 4;
                }
                if (flags & 0x000004) q += 4;  // first_sample_flags
                // Flag bits 8 to 11 announce a duration, a size, flags and a composition offset
                // per sample, 4 bytes each. Flags 0x000301 thus mean rows of 8 bytes, a duration
                // and a size.
                const int per_sample = 4 * (((flags >> 8) & 1) + ((flags >> 9) & 1) +
                                            ((flags >> 10) & 1) + ((flags >> 11) & 1));
                // q is tested first, since box.end - q would wrap if the header fields already ran
                // past the box.
                if (q > box.end || (box.end - q) < count * static_cast<uint64_t>(per_sample)) {
                    return fail("'trun' cut short");
                }
                first_trun = false;
                // Empty runs are never stored, which next() relies on when it steps from one run
                // to the next. The box position has already moved on, so the loop goes ahead.
                if (count == 0) continue;
                if (track_.fragment_samples + count > kMaxSamples) {
                    return fail("the track has too many samples");
                }
                if (fragment_runs_.size() >= kMaxFragmentRuns) {
                    return fail("too many track runs in the movie fragments");
                }
                // The run's first sample is numbered within the fragments, from 0, not within the
                // track; seek() subtracts moov_samples_ to match.
                FragmentRun run{track_.fragment_samples, offset, static_cast<uint32_t>(count),
                                default_size, kNoSizes};
                uint64_t bytes = 0;
                // Without rows all samples share the defaults, so the totals are products. Such a
                // run can claim many samples in a few bytes, and neither time nor memory grows
                // with the count.
                if (per_sample == 0) {
                    bytes = count * default_size;
                    fragment_duration_ += count * default_duration;
                    if (default_size > kMaxSampleBytes) {
                        return fail("sample of " + std::to_string(default_size) +
                                    " bytes, too large for an AAC access unit");
                    }
                    if (default_size == 0) track_.empty_samples += count;
                    track_.max_sample_size = std::max(track_.max_sample_size, default_size);
                } else {
                    // The run's sizes start at this index of fragment_sizes_. When the rows carry
                    // no size it stays kNoSizes, and the run's constant size serves for every
                    // sample.
                    if (flags & 0x000200) run.sizes_at = fragment_sizes_.size();
                    TableReader rows(source_, q, box.end);
                    for (uint64_t i = 0; i < count; ++i) {
                        const uint8_t* e = rows.next(static_cast<size_t>(per_sample));
                        if (e == nullptr) return fail("cannot read box 'trun'");
                        uint32_t duration = default_duration, size = default_size;
                        // Moves e on to the size, which follows the duration where there is one
                        // and otherwise starts the row. Sample flags and composition offsets
                        // behind it are ignored.
                        if (flags & 0x000100) duration = be32(e), e += 4;
                        if (flags & 0x000200) size = be32(e);
                        if (size > kMaxSampleBytes) {
                            return fail("sample of " + std::to_string(size) +
                                        " bytes, too large for an AAC access unit");
                        }
                        if (flags & 0x000200) fragment_sizes_.push_back(size);
                        if (size == 0) ++track_.empty_samples;
                        track_.max_sample_size = std::max(track_.max_sample_size, size);
                        fragment_duration_ += duration;
                        bytes += size;
                    }
                }
                track_.sample_bytes += bytes;
                track_.fragment_samples += count;
                fragment_runs_.push_back(run);
                data_end = offset + bytes;
            }
        }
        if (ours) previous_end = data_end;
        first_traf = false;
    }
    return true;
}

// The user data's metadata list, for the iTunes gapless tag.  What cannot be
// read there is passed over: the tag only refines the length.
bool Mp4Reader::parse_udta(const Box& udta) {
    // Children of a box, each read only inside its parent.
    auto each_child = [&](uint64_t from, uint64_t end, auto&& visit) {
        // Stops quietly when fewer than 8 bytes are left, as with the 32-bit zero that may end
        // QuickTime user data.
        for (uint64_t at = from; at + 8 <= end;) {
            Box box;
            if (!read_box_header(at, end, &box)) {
                // The error must not stay: parse_sample_entry() takes an empty error_ to mean that
                // a track is merely of another codec. Only this level of boxes is abandoned.
                error_.clear();
                return;
            }
            visit(box);
            at = box.end;
        }
    };
    each_child(udta.payload, udta.end, [&](const Box& meta) {
        if (meta.type != fourcc("meta") || meta.size() < 8) return;
        // A full box in MP4 files; QuickTime's has no version and flags.
        uint8_t head[8];
        if (!source_->read_at(meta.payload, head, sizeof head)) return;
        // Where the payload starts with a child, the child's type stands at bytes 4 to 7, and
        // metadata begins with its 'hdlr'. Otherwise those bytes follow the version and flags, and
        // the children start 4 bytes in.
        const uint64_t first = be32(head + 4) == fourcc("hdlr") ? meta.payload : meta.payload + 4;
        each_child(first, meta.end, [&](const Box& ilst) {
            if (ilst.type != fourcc("ilst")) return;
            each_child(ilst.payload, ilst.end, [&](const Box& item) {
                // The size limit also bounds the three strings read below.
                if (item.type != fourcc("----") || item.size() > 4096) return;
                // Collected first and compared only when the item has been read to its end, so the
                // order of the three boxes does not matter.
                std::string mean, name, value;
                each_child(item.payload, item.end, [&](const Box& field) {
                    // mean and name: version and flags, then text; data: also
                    // a type and a locale.
                    const uint64_t skip = field.type == fourcc("data") ? 8 : 4;
                    // Keeps the subtraction below from wrapping.
                    if (field.size() < skip) return;
                    std::string text(static_cast<size_t>(field.size() - skip), '\0');
                    if (!source_->read_at(field.payload + skip,
                                          reinterpret_cast<uint8_t*>(text.data()), text.size())) {
                        return;
                    }
                    if (field.type == fourcc("mean")) mean = text;
                    if (field.type == fourcc("name")) name = text;
                    if (field.type == fourcc("data")) value = text;
                });
                if (mean == "com.apple.iTunes" && name == "iTunSMPB") parse_itunes_gapless(value);
            });
        });
    });
    return true;
}

// " 00000000 00000840 000001CA 00000000003F31F6 ...": hexadecimal fields, of
// which the second is the priming, the third the padding and the fourth the
// original length.  A value that does not read so is ignored.
void Mp4Reader::parse_itunes_gapless(const std::string& value) {
    // The fields are gathered here and copied to track_ only when all four have been read, so a
    // damaged value changes nothing. In the example above they are 2112, 458 and 4141558 samples,
    // together 4144128 or exactly 4047 units of 1024.
    uint64_t fields[4] = {};
    size_t count = 0, at = 0;
    while (count < 4) {
        while (at < value.size() && value[at] == ' ') ++at;
        int digits = 0;
        uint64_t v = 0;
        // A zero byte ends a field just as a space does, but is not skipped before the next one. A
        // value that ends before its fourth field therefore gives a field with no digits and is
        // dropped.
        for (; at < value.size() && value[at] != ' ' && value[at] != '\0'; ++at, ++digits) {
            const char c = value[at];
            int d = -1;
            if (c >= '0' && c <= '9') d = c - '0';
            if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
            if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
            // Sixteen digits fill the 64 bits of v; a seventeenth would push the first one out.
            if (d < 0 || digits >= 16) return;
            v = v << 4 | static_cast<uint64_t>(d);
        }
        if (digits == 0) return;
        fields[count++] = v;
    }
    track_.has_itunes_gapless = true;
    track_.itunes_priming = fields[1];
    track_.itunes_padding = fields[2];
    track_.itunes_length = fields[3];
}

// Lists the track when it is an audio track.  Returns 1 when it is the AAC
// audio track chosen (only when choose, no track being chosen yet), 0 for
// any other track (an audio track's codec is kept in skipped_track_), -1 on
// failure.  A track not to be chosen that cannot be read is passed over.
int Mp4Reader::parse_trak(const Box& trak, bool choose) {
    // All that the walk finds goes into locals and reaches the members only when the track is
    // chosen, so that a later track cannot replace the tables of the chosen one.
    uint32_t timescale = 0, handler = 0, track_id = 0;
    bool has_mdhd = false;
    std::vector<uint8_t> stsd;
    Box stts, stsc, stsz, stco, elst;

    // Walks the containers of a track down to the sample table (each level
    // a box of its own type, so four deep at most).  Each box counts only in
    // its own parent: QuickTime files also have a data handler's 'hdlr'
    // inside 'minf'.  The tables are only located here: they are read once
    // the track is chosen.
    auto walk = [&](const Box& parent, auto& self) -> bool {
        const uint32_t in = parent.type;
        const bool in_stbl = in == fourcc("stbl");
        for (uint64_t at = parent.payload; at < parent.end;) {
            Box box;
            if (!read_box_header(at, parent.end, &box)) return false;
            const uint32_t t = box.type;
            if ((in == fourcc("trak") && (t == fourcc("edts") || t == fourcc("mdia"))) ||
                (in == fourcc("mdia") && t == fourcc("minf")) ||
                (in == fourcc("minf") && t == fourcc("stbl"))) {
                // A lambda cannot name itself, so it is handed to itself as self to descend a
                // level.
                if (!self(box, self)) return false;
            } else if ((in == fourcc("trak") && t == fourcc("tkhd")) ||
                       (in == fourcc("mdia") && (t == fourcc("mdhd") || t == fourcc("hdlr")))) {
                uint8_t p[32];
                const uint64_t n = std::min<uint64_t>(box.size(), sizeof p);
                if (n < 12 || !source_->read_at(box.payload, p, static_cast<size_t>(n))) {
                    return fail(quoted_type("", t, " cut short"));
                }
                // Version 1 stores the creation and modification times in 64 bits. That moves the
                // field behind them, the track ID in 'tkhd' and the timescale in 'mdhd', from byte
                // 12 to byte 20.
                const bool v1 = p[0] == 1;
                if (t == fourcc("hdlr")) {
                    handler = be32(p + 8);
                } else if (t == fourcc("tkhd")) {
                    if (n < (v1 ? 24u : 16u)) return fail("'tkhd' cut short");
                    track_id = be32(p + (v1 ? 20 : 12));
                } else {
                    if (n < (v1 ? 32u : 20u)) return fail("'mdhd' cut short");
                    timescale = be32(p + (v1 ? 20 : 12));
                    has_mdhd = true;
                }
            } else if (in_stbl && t == fourcc("stsd")) {
                // The one table read during the walk, as it tells the codec, on which the choice
                // of the track depends.
                if (!read_payload(box, 1 << 20, &stsd)) return false;
            } else if (in_stbl && t == fourcc("stts")) {
                stts = box;
            } else if (in_stbl && t == fourcc("stsc")) {
                stsc = box;
            } else if (in_stbl && (t == fourcc("stsz") || t == fourcc("stz2"))) {
                // The box keeps its type, by which parse_sample_sizes() tells the two layouts
                // apart. parse_chunks() does the same for 'stco' and 'co64' to get the width of an
                // offset.
                stsz = box;
            } else if (in_stbl && (t == fourcc("stco") || t == fourcc("co64"))) {
                stco = box;
            } else if (in == fourcc("edts") && t == fourcc("elst")) {
                elst = box;
            }
            at = box.end;
        }
        return true;
    };
    // The number this track gets if it proves to be audio. Other tracks use up no number: in a
    // file with video, audio, audio the two audio tracks are 1 and 2.
    const int listed = static_cast<int>(tracks_.size()) + 1;
    choose = choose && (wanted_track_ == 0 || wanted_track_ == listed);
    // While a track is still to be chosen, one that cannot be walked fails the file, since it may
    // be the one wanted. Otherwise it is left out of the list and takes no number.
    if (!walk(trak, walk)) {
        if (choose) return -1;
        error_.clear();
        return 0;
    }
    if (handler != fourcc("soun")) return 0;
    // Entered as AAC first and corrected below once the sample entry shows another codec.
    tracks_.push_back({listed, track_id, 0, "AAC", true, ""});

    if (!choose) {
        // Only its codec, for the list: what the entry says, the chosen
        // track's description left as it was.
        const AudioSpecificConfig config = track_.config;
        const uint8_t oti = track_.object_type_indication;
        const std::string skipped = skipped_track_;
        skipped_track_.clear();
        // Only false without an error means another codec. An AAC track that cannot be decoded
        // sets the error and stays listed as AAC.
        if (!parse_sample_entry(stsd.data(), stsd.size()) && error_.empty()) {
            tracks_.back().codec = skipped_track_;
            tracks_.back().aac = false;
        }
        error_.clear();
        track_.config = config;
        track_.object_type_indication = oti;
        skipped_track_ = skipped;
        return 0;
    }
    if (!parse_sample_entry(stsd.data(), stsd.size())) {
        // An AAC track that cannot be decoded ends the search with its error. One of another codec
        // lets parse_moov() go on to the next track, unless the caller asked for this one by
        // number.
        if (!error_.empty()) return -1;
        tracks_.back().codec = skipped_track_;
        tracks_.back().aac = false;
        if (wanted_track_ != 0) {
            fail(not_aac_track_message(wanted_track_, skipped_track_));
            return -1;
        }
        return 0;
    }
    chosen_track_ = listed;
    track_.media_timescale = timescale;
    track_id_ = track_id;
    has_mdhd_ = has_mdhd;
    stts_ = stts;
    stsc_ = stsc;
    stsz_ = stsz;
    stco_ = stco;
    elst_ = elst;
    return 1;
}

// False with error_ empty: an audio codec other than AAC (skipped_track_
// names it); false with error_ set: an AAC track that cannot be decoded.
// (error_ is empty here: open() clears it and stops at the first failure.)
bool Mp4Reader::parse_sample_entry(const uint8_t* p, size_t size) {
    // The box starts with version and flags and the entry count, so the first entry's size is at 8
    // and its type at 12. Only this entry is looked at; parse_chunks() refuses tables that refer
    // to another.
    if (size < 16 || be32(p + 4) == 0) return fail("empty sample description");
    const uint32_t entry_size = be32(p + 8);
    const uint32_t type = be32(p + 12);
    // From here on an offset below entry_size is known to lie in the buffer.
    if (entry_size < 8 || entry_size > size - 8) return fail("sample description cut short");
    const uint8_t* e = p + 8;
    if (type != fourcc("mp4a")) {
        skipped_track_ = quoted_type("", type);
        if (type == fourcc("alac")) skipped_track_ = "ALAC";
        if (type == fourcc(".mp3")) skipped_track_ = "MP3";
        if (type == fourcc("ac-3")) skipped_track_ = "AC-3";
        if (type == fourcc("ec-3")) skipped_track_ = "E-AC-3";
        if (type == fourcc("Opus")) skipped_track_ = "Opus";
        if (type == fourcc("fLaC")) skipped_track_ = "FLAC";
        if (type == fourcc("enca")) skipped_track_ = "encrypted";
        return false;
    }
    // SampleEntry (8 bytes) and the sound description: version 0 is 20
    // bytes; QuickTime's versions 1 and 2 add 16 and 36.
    if (entry_size < 36) return fail("'mp4a' sample entry cut short");
    // Offsets count from the entry's start, with its 8-byte header: 8 + 8 + 20 = 36 bytes before
    // the children in version 0, 52 in version 1 and 72 in version 2.
    const uint32_t version = be16(e + 16);
    size_t children = 36;
    if (version == 1) children += 16;
    if (version == 2) children += 36;
    const uint32_t entry_channels = be16(e + 24);
    // The rate is a 16.16 fixed-point number, of which the upper half is the whole part:
    // 0xAC440000 is 44100.
    const uint32_t entry_rate = be32(e + 32) >> 16;
    // The ES descriptor is a child of the entry, or in QuickTime files of
    // its 'wave' child.
    const uint8_t* esds = nullptr;
    size_t esds_size = 0;
    // False when 'wave' boxes nest deeper than kMaxWaveDepth.
    auto find = [&](const uint8_t* q, size_t n, int depth, auto& self) -> bool {
        // The search ends at the first 'esds' on any level, as the loops test esds. A child that
        // is too small or does not fit ends its level without an error, and the missing descriptor
        // is reported afterwards.
        for (size_t at = 0; at + 8 <= n && esds == nullptr;) {
            const uint32_t box_size = be32(q + at);
            if (box_size < 8 || box_size > n - at) break;
            const uint32_t box_type = be32(q + at + 4);
            if (box_type == fourcc("esds")) {
                esds = q + at + 8;
                esds_size = box_size - 8;
            } else if (box_type == fourcc("wave")) {
                // The nesting comes from the file, so this bounds the recursion.
                if (depth == kMaxWaveDepth) return false;
                if (!self(q + at + 8, box_size - 8, depth + 1, self)) return false;
            }
            at += box_size;
        }
        return true;
    };
    // The comparison keeps entry_size - children from wrapping when version 1 or 2 announces more
    // than the entry holds.
    if (children < entry_size && !find(e + children, entry_size - children, 0, find)) {
        return fail("'wave' boxes nested more than " + std::to_string(kMaxWaveDepth) +
                    " deep in the 'mp4a' sample entry");
    }
    if (esds == nullptr) return fail("'mp4a' sample entry without an ES descriptor ('esds')");
    // May return false with error_ empty, as an 'mp4a' entry can also hold MP3. The caller then
    // treats the track as one of another codec.
    if (!parse_esds(esds, esds_size)) return false;
    // MPEG-2 AAC LC without a decoder configuration: the entry's own fields.
    if (track_.config.sampling_frequency == 0 &&
        (track_.object_type_indication == 0x67 || track_.config.from_sample_entry)) {
        AudioSpecificConfig& c = track_.config;
        c.audio_object_type = c.core_object_type = 2;
        c.sampling_frequency = entry_rate;
        // In an AudioSpecificConfig, index 15 says that the rate is given in full and not by the
        // table.
        c.sampling_frequency_index = 15;
        c.channels = static_cast<int>(entry_channels);
        // Configurations 1 and 2 are mono and stereo, equal to their channel count. For more
        // channels a bare count does not tell the layout, hence 0.
        c.channel_configuration = c.channels <= 2 ? c.channels : 0;
    }

    // Comes last so that the fields filled in from the sample entry are judged too.
    if (std::string why = undecodable_config(track_.config); !why.empty()) return fail(why);
    return true;
}

// Takes the codec from the object type indication and the configuration from the specific info.
// Like parse_sample_entry(), it returns false with error_ empty and skipped_track_ set when the
// codec is not AAC.
bool Mp4Reader::parse_esds(const uint8_t* p, size_t size) {
    if (size < 4) return fail("'esds' cut short");
    EsDescriptor es;
    switch (parse_es_descriptor(p + 4, size - 4, &es)) {  // after version and flags
        case EsDescriptorResult::kNone:
            return fail("'esds' without an ES descriptor");
        case EsDescriptorResult::kCutShort:
            return fail("ES descriptor cut short");
        case EsDescriptorResult::kNoDecoderConfig:
            return fail("ES descriptor without a decoder configuration");
        case EsDescriptorResult::kOk:
            break;
    }
    const uint8_t oti = es.object_type_indication;
    track_.object_type_indication = oti;
    switch (oti) {
        case 0x40:  // ISO/IEC 14496-3 audio
        case 0x66:  // ISO/IEC 13818-7 AAC Main, LC and SSR
        case 0x67:
        case 0x68:
            break;
        case 0x69:
        case 0x6B:
            skipped_track_ = "MP3";
            return false;
        default: {
            static const char kHex[] = "0123456789abcdef";
            skipped_track_ =
                std::string("a codec of objectTypeIndication 0x") + kHex[oti >> 4] + kHex[oti & 15];
            return false;
        }
    }
    // Starts from the defaults, so that nothing of a track parsed earlier shows through.
    track_.config = AudioSpecificConfig{};
    track_.config_bytes.clear();
    if (es.specific_info != nullptr) {
        std::string why;
        if (!parse_audio_specific_config(es.specific_info, es.specific_info_size, &track_.config,
                                         &why)) {
            return fail("bad AudioSpecificConfig: " + why);
        }
        // A copy, because es.specific_info points into the sample description, which parse_trak()
        // frees when it returns.
        track_.config_bytes.assign(es.specific_info, es.specific_info + es.specific_info_size);
    } else if (oti == 0x40) {
        // Muxers writing fragments before the first frame leave it out; the
        // sample entry's rate and channels are then all there is, for LC.
        track_.config.from_sample_entry = true;
    }
    // For these two MPEG-2 profiles the indication itself names the object type: 1 (Main) for 0x66
    // and 3 (SSR) for 0x68. undecodable_config() then refuses them with that name, as neither has
    // an LC core.
    if (oti == 0x66 || oti == 0x68) {
        track_.config.audio_object_type = track_.config.core_object_type = oti == 0x66 ? 1 : 3;
    }
    return true;
}

// Looks the size up in the raw table as the file stores it, by the entry width that
// parse_sample_sizes() set. index must be below moov_samples_, since nothing is checked here.
uint32_t Mp4Reader::sample_size(uint64_t index) const {
    const uint8_t* t = size_table_.data();
    switch (size_bits_) {
        case 32:
            return be32(t + 4 * index);
        case 16:
            return be16(t + 2 * index);
        case 8:
            return t[index];
        case 4:
            // Two samples share a byte, the earlier one in the upper half: sample 5 is the lower
            // half of byte 2.
            return (index & 1) ? (t[index / 2] & 15) : (t[index / 2] >> 4);
        default:
            return constant_size_;
    }
}

uint64_t Mp4Reader::chunk_offset(uint64_t chunk) const {
    // Only the chunks that hold samples are in the table, so chunk must be below chunk_count_.
    const uint8_t* q = chunk_table_.data() + chunk_offset_bytes_ * chunk;
    return chunk_offset_bytes_ == 8 ? be64(q) : be32(q);
}

bool Mp4Reader::parse_tables() {
    // The sizes come first, because they set moov_samples_, the count that the chunks and the
    // times are checked against.
    return parse_sample_sizes() && parse_chunks() && parse_times();
}

bool Mp4Reader::parse_sample_sizes() {
    const uint64_t fragments = track_.fragment_samples;
    uint8_t z[12];
    // A fragmented file cut in its first fragment.
    const char* const cut = "the file is cut short before its first complete access unit";
    if (stsz_.size() < 12 || !source_->read_at(stsz_.payload, z, sizeof z)) {
        // A fragmented file may index all its samples in the fragments.
        if (fragments == 0 && stsz_.end == 0 && ends_inside_box_) return fail(cut);
        // An end of 0 means the box is absent, which only a file with samples in fragments may
        // afford. A box that is there but too short is an error in either case.
        if (fragments == 0 || stsz_.end != 0) return fail("no sample size table ('stsz')");
        moov_samples_ = 0;
        track_.sample_count = fragments;
        return true;
    }
    const uint64_t count = be32(z + 8);
    // Checked before the count is used for any allocation.
    if (count + fragments > kMaxSamples) return fail("the track has too many samples");
    if (stsz_.type == fourcc("stsz")) {
        constant_size_ = be32(z + 4);
        // A constant size other than 0 means that no table follows. A width of 0 then makes
        // sample_size() return the constant and table_bytes come out as 0.
        size_bits_ = constant_size_ != 0 ? 0 : 32;
    } else {
        size_bits_ = z[7];
        if (size_bits_ != 4 && size_bits_ != 8 && size_bits_ != 16) {
            return fail("bad 'stz2' field size");
        }
    }
    // Exactly the entries the count asks for, which the box must hold.
    const uint64_t table_bytes = (count * static_cast<uint64_t>(size_bits_) + 7) / 8;
    // The byte count is rounded up: three 4-bit sizes are 12 bits and need 2 bytes. The box holds
    // at least the 12 header bytes, so the subtraction does not wrap.
    if (stsz_.size() - 12 < table_bytes) return fail("sample size table cut short");
    moov_samples_ = count;
    track_.sample_count = count + fragments;
    if (count == 0) {
        // Usual in a fragmented file, whose 'moov' describes the track but lists no samples.
        if (fragments > 0) return true;
        return fail(ends_inside_box_ ? cut : "the AAC track holds no samples");
    }
    size_table_.resize(static_cast<size_t>(table_bytes));
    if (!source_->read_at(stsz_.payload + 12, size_table_.data(), size_table_.size())) {
        return fail(quoted_type("cannot read box ", stsz_.type));
    }
    // The counts and the maximum may already hold the share of the fragments, which were parsed
    // earlier, so this adds to them and does not start anew.
    for (uint64_t i = 0; i < count; ++i) {
        const uint32_t s = sample_size(i);
        if (s > kMaxSampleBytes) {
            return fail("sample " + std::to_string(i) + " is " + std::to_string(s) +
                        " bytes, too large for an AAC access unit");
        }
        if (s == 0) ++track_.empty_samples;
        track_.max_sample_size = std::max(track_.max_sample_size, s);
        track_.sample_bytes += s;
    }
    return true;
}

bool Mp4Reader::parse_chunks() {
    const uint64_t count = moov_samples_;
    // Without indexed samples there is nothing to locate, and missing chunk tables do no harm.
    if (count == 0) return true;
    uint8_t h[8];
    if (stco_.size() < 8 || !source_->read_at(stco_.payload, h, sizeof h)) {
        return fail("no chunk offset table ('stco')");
    }
    const uint64_t chunks = be32(h + 4);
    chunk_offset_bytes_ = stco_.type == fourcc("co64") ? 8 : 4;
    if ((stco_.size() - 8) / chunk_offset_bytes_ < chunks) {
        return fail("chunk offset table cut short");
    }

    // Samples per chunk, read until the entries reach beyond the last sample.
    if (stsc_.size() < 8 || !source_->read_at(stsc_.payload, h, sizeof h)) {
        return fail("no sample-to-chunk table ('stsc')");
    }
    const uint64_t entries = be32(h + 4);
    if ((stsc_.size() - 8) / 12 < entries) return fail("sample-to-chunk table cut short");
    TableReader rows(source_, stsc_.payload + 8, stsc_.end);
    runs_.clear();
    uint64_t covered = 0;  // samples in the chunks before the entry's first
    uint32_t last_first = 0, last_per_chunk = 0;
    for (uint64_t i = 0; i < entries; ++i) {
        const uint8_t* q = rows.next(12);
        if (q == nullptr) return fail("cannot read box 'stsc'");
        const uint32_t first = be32(q), per_chunk = be32(q + 4), description = be32(q + 8);
        // Chunks are numbered from 1 in the file and from 0 in last_first. The first entry must
        // start at chunk 1 and each later one beyond its predecessor, else the runs below would
        // have no length.
        if (first == 0 || (i == 0 && first != 1) || (i > 0 && first - 1 <= last_first)) {
            return fail("bad sample-to-chunk table");
        }
        if (description != 1)
            return fail("tracks with several sample descriptions are not supported");
        // Zero samples per chunk would also become a divisor of 0 below and in seek().
        if (per_chunk == 0) return fail("bad sample-to-chunk table");
        if (first - 1 >= chunks) break;  // names chunks that do not exist
        if (i > 0) {
            // Both factors are below 2^32, and covered below 2^24 here: no
            // overflow.
            covered += uint64_t{first - 1 - last_first} * last_per_chunk;
            // If the entries give 3 samples from chunk 1 and 2 samples from chunk 5, covered is 4
            // * 3 = 12 when the second is read. A track of 12 samples or fewer needs nothing
            // beyond the first.
            if (covered >= count) break;
        }
        // Neighbouring entries with the same count become one run. A run reaches to the next one's
        // first chunk, so merging them loses nothing and keeps runs_ short.
        if (runs_.empty() || runs_.back().samples_per_chunk != per_chunk) {
            runs_.push_back({first - 1, per_chunk});
        }
        last_first = first - 1;
        last_per_chunk = per_chunk;
    }
    if (runs_.empty()) return fail("bad sample-to-chunk table");

    // The chunks that hold the samples; the runs and offsets beyond are
    // never needed.
    uint64_t remaining = count;
    chunk_count_ = 0;
    for (size_t r = 0; r < runs_.size(); ++r) {
        const uint64_t run_end = r + 1 < runs_.size() ? runs_[r + 1].first_chunk : chunks;
        const uint64_t per_chunk = runs_[r].samples_per_chunk;
        const uint64_t in_run = (run_end - runs_[r].first_chunk) * per_chunk;
        // The run with the last sample. For 13 samples in runs of 3 from chunk 0 and 2 from chunk
        // 4, the first run holds 12; the 1 left needs (1 + 2 - 1) / 2 = 1 chunk, so chunk_count_
        // is 5.
        if (remaining <= in_run) {
            chunk_count_ = runs_[r].first_chunk + (remaining + per_chunk - 1) / per_chunk;
            runs_.resize(r + 1);
            break;
        }
        remaining -= in_run;
    }
    // count is at least 1 here, so the run that holds the last sample gives at least one chunk.
    // Zero means that no run reached it.
    if (chunk_count_ == 0) {
        return fail("the chunks hold fewer samples than the sample size table lists");
    }
    chunk_table_.resize(static_cast<size_t>(chunk_count_ * chunk_offset_bytes_));
    if (!source_->read_at(stco_.payload + 8, chunk_table_.data(), chunk_table_.size())) {
        return fail(quoted_type("cannot read box ", stco_.type));
    }
    return true;
}

bool Mp4Reader::parse_times() {
    const uint64_t count = moov_samples_;
    // Time to sample: only its total is used, to find the padding at the end.
    track_.stts_duration = 0;
    uint8_t h[8];
    // A missing or inconsistent table is not an error: the total stays 0, and
    // compute_presentation() goes by the number of samples.
    if (stts_.size() >= 8) {
        if (!source_->read_at(stts_.payload, h, sizeof h)) return fail("cannot read box 'stts'");
        const uint64_t n = be32(h + 4);
        uint64_t samples = 0, duration = 0;
        bool ok = (stts_.size() - 8) / 8 >= n;
        TableReader rows(source_, stts_.payload + 8, stts_.end);
        for (uint64_t i = 0; ok && i < n; ++i) {
            const uint8_t* q = rows.next(8);
            if (q == nullptr) return fail("cannot read box 'stts'");
            const uint64_t c = be32(q), d = be32(q + 4);
            samples += c;
            duration += c * d;
            // Stopping at the first excess keeps the loop short and the sums bounded. The total is
            // used only if the entries cover exactly the indexed samples: (46, 1024) and (1, 512)
            // give 47616 for 47 samples.
            if (samples > count) ok = false;
        }
        if (ok && samples == count) track_.stts_duration = duration;
    }
    if (track_.fragment_samples > 0) {
        // The fragments' durations follow the indexed samples'; without
        // theirs (or the index's) the media's length is its sample count.
        track_.stts_duration = (track_.stts_duration != 0 || count == 0) && fragment_duration_ != 0
                                   ? track_.stts_duration + fragment_duration_
                                   : 0;
    }

    // Edit list: the first non-empty edit gives the presentation.
    std::vector<uint8_t> elst;
    if (elst_.end != 0 && !read_payload(elst_, 1 << 20, &elst)) return false;
    if (elst.size() >= 8) {
        const bool v1 = elst[0] == 1;
        // An entry is a duration, a media time and a 4-byte rate. The first two take 4 bytes each
        // in version 0 and 8 in version 1, which makes 12 or 20.
        const size_t width = v1 ? 20 : 12;
        // Bounded by the entries the box can hold, so a count that is too large is cut down and
        // not refused.
        const uint64_t n = std::min<uint64_t>(be32(elst.data() + 4), (elst.size() - 8) / width);
        for (uint64_t i = 0; i < n; ++i) {
            const uint8_t* q = elst.data() + 8 + width * i;
            const uint64_t duration = v1 ? be64(q) : be32(q);
            const int64_t media_time =
                v1 ? static_cast<int64_t>(be64(q + 8)) : static_cast<int32_t>(be32(q + 4));
            const uint32_t rate = be16(q + (v1 ? 16 : 8));
            if (media_time < 0) continue;  // an empty edit: a pause, nothing to decode
            // One edit at normal speed is all that a start and an end can express. Later ones, and
            // any at another speed, are only counted.
            if (track_.has_edit_list || rate != 1) {
                ++track_.ignored_edits;
                continue;
            }
            track_.has_edit_list = true;
            track_.edit_media_time = media_time;
            track_.edit_duration = duration;
        }
    }
    return true;
}

// Works out which core samples to output, from presentation_start up to but not including
// presentation_end. Three clocks meet here: the edit's start and the sample durations are in the
// media's timescale, the edit's length is in the movie's, and the result is at the core's sampling
// rate.
bool Mp4Reader::compute_presentation() {
    Mp4Track& t = track_;
    const uint64_t core_rate = t.config.sampling_frequency;
    const uint64_t timescale = t.media_timescale;
    // A unit longer than an access unit cannot place the edits and the end
    // of the media; thousands of units a sample is a broken header, not a
    // clock any writer uses.
    if (has_mdhd_ && (timescale * kSamplesPerAccessUnit < core_rate ||
                      timescale > core_rate * kMaxTimescalePerHz)) {
        // At 44100 Hz and 1024 samples a unit, 44 is the lowest timescale accepted, as 44 * 1024 =
        // 45056 reaches the rate and 43 * 1024 = 44032 does not. A timescale of 0 in 'mdhd' fails
        // here as well. Without the box it is 0 too, and the conversions below are left out.
        return fail("bad media timescale " + std::to_string(timescale) + " in 'mdhd' for a " +
                    std::to_string(core_rate) + " Hz track");
    }
    const uint64_t decoded = t.sample_count * kSamplesPerAccessUnit;
    uint64_t media_end = decoded;
    if (timescale != 0 && t.stts_duration != 0) {
        // The table can shorten the media but not extend it past what the units decode to. 47
        // units give 48128 samples; a duration of 47616 at the core's rate drops the last 512 as
        // padding.
        media_end = std::min(media_end, rescale(t.stts_duration, core_rate, timescale));
    }
    if (media_end == 0) {
        return fail("the time-to-sample table ('stts') gives the media no duration");
    }
    t.presentation_start = 0;
    t.presentation_end = media_end;
    t.gapless_source.clear();
    // The edit's end as written, before it is snapped to the media's end.
    uint64_t edit_end = media_end;
    // A movie tick in core samples when the movie counts coarser than the
    // audio (ffmpeg writes milliseconds): an edit's end is known only to it.
    const uint64_t tick = t.movie_timescale != 0 && t.movie_timescale < core_rate
                              ? (core_rate + t.movie_timescale - 1) / t.movie_timescale
                              : 0;
    if (t.has_edit_list && timescale != 0) {
        // parse_times() keeps only edits whose media time is not negative, so the cast does not
        // change the value.
        const uint64_t start =
            rescale(static_cast<uint64_t>(t.edit_media_time), core_rate, timescale);
        // A start at or behind the end would leave nothing to output. For the message the end is
        // turned back into the media's own units.
        if (start >= media_end) {
            return fail("the edit list ('elst') starts at media time " +
                        std::to_string(t.edit_media_time) + ", beyond the media's end at " +
                        std::to_string(rescale(media_end, timescale, core_rate)));
        }
        t.presentation_start = start;
        t.gapless_source = "edit list";
        // A duration of 0 sets no end of its own, so the presentation runs to the end of the
        // media.
        if (t.edit_duration != 0 && t.movie_timescale != 0) {
            const uint64_t length = rescale(t.edit_duration, core_rate, t.movie_timescale);
            if (length == 0) {
                return fail("the edit list ('elst') gives the presentation no duration");
            }
            // An edit that reaches the media's end or beyond leaves the end where it is. For a
            // shorter one the differences below cannot wrap.
            if (length < media_end - start) {
                // With a movie timescale of 1000 and a core at 44100 Hz a tick is 45 samples,
                // rounded up. An edit that ends 45 samples or fewer before the media's end then
                // keeps them all.
                edit_end = start + length;
                // Within a tick of the media's end it means the media's end.
                t.presentation_end = media_end - edit_end <= tick ? media_end : edit_end;
            }
        }
    }
    if (t.has_itunes_gapless) {
        const uint64_t start = t.itunes_priming;
        // The length counts from the end of the priming; without one the padding is taken off the
        // decoded total. For priming 2112, padding 458 and 4047 units both ways give 4143670. If
        // priming and padding leave nothing, the end is 0 and the tag is not usable.
        uint64_t end = t.itunes_length != 0
                           ? start + t.itunes_length
                           : (decoded > t.itunes_padding + start ? decoded - t.itunes_padding : 0);
        end = std::min(end, decoded);
        const bool usable = end > start && start < decoded;
        if (!t.has_edit_list) {
            if (usable) {
                t.presentation_start = start;
                t.presentation_end = end;
                t.gapless_source = "iTunSMPB";
            }
        } else {
            // The tag is exact where a coarse edit is not; where the two
            // disagree, the edit list is what the container says.
            const uint64_t slack = std::max<uint64_t>(tick, 1);
            // The ends are compared with the edit's end as written. Snapped to the media's end, it
            // could be up to two ticks from the tag's and still pass, or a tick away and fail.
            const bool agree = usable && start == t.presentation_start &&
                               (end > edit_end ? end - edit_end : edit_end - end) <= slack;
            if (agree) {
                t.presentation_end = end;
                t.gapless_source = "edit list and iTunSMPB";
            } else {
                t.gapless_source = "edit list (iTunSMPB disagrees)";
            }
        }
    }
    return true;
}

// Sets up everything next() needs for the sample: its run and its place there, and its file
// offset. An index equal to the sample count is allowed and makes next() report the end.
bool Mp4Reader::seek(uint64_t index) {
    if (index > track_.sample_count) return fail("seek beyond the last sample");
    next_index_ = index;
    if (index >= moov_samples_) {
        // In the fragments: the run that holds it, and its offset there.
        const uint64_t k = index - moov_samples_;
        // The first run that starts after k; the one before it holds k. With runs starting at 0,
        // 10 and 25, k = 12 finds the run at 25, so the position is sample 2 of the run at 10.
        const auto after =
            std::upper_bound(fragment_runs_.begin(), fragment_runs_.end(), k,
                             [](uint64_t v, const FragmentRun& run) { return v < run.first; });
        fragment_run_ = after == fragment_runs_.begin()
                            ? 0
                            : static_cast<size_t>(after - fragment_runs_.begin() - 1);
        in_run_ = 0;
        if (fragment_run_ < fragment_runs_.size()) {
            const FragmentRun& run = fragment_runs_[fragment_run_];
            in_run_ = static_cast<uint32_t>(std::min<uint64_t>(k - run.first, run.count));
            offset_ = run.offset;
            // No offsets are stored per sample, so the sizes before it in the run are added up.
            for (uint32_t i = 0; i < in_run_; ++i) offset_ += fragment_sample_size(run, i);
        }
        return true;
    }
    if (runs_.empty()) return fail("seek beyond the last sample");
    uint64_t remaining = index;
    run_ = 0;
    for (;; ++run_) {
        const uint64_t run_end =
            run_ + 1 < runs_.size() ? runs_[run_ + 1].first_chunk : chunk_count_;
        const uint64_t in_run = (run_end - runs_[run_].first_chunk) * runs_[run_].samples_per_chunk;
        // For runs of 3 samples from chunk 0 and 2 from chunk 4, sample 13 leaves a remainder of 1
        // after the first run's 12. That is chunk 4 + 1 / 2 = 4, second sample.
        if (remaining < in_run || run_ + 1 == runs_.size()) {
            chunk_ = runs_[run_].first_chunk + remaining / runs_[run_].samples_per_chunk;
            in_chunk_ = static_cast<uint32_t>(remaining % runs_[run_].samples_per_chunk);
            break;
        }
        remaining -= in_run;
    }
    offset_ = chunk_ < chunk_count_ ? chunk_offset(chunk_) : 0;
    // The samples of a chunk lie back to back, so the sizes of those before this one in the chunk
    // give its distance from the chunk's start.
    for (uint64_t i = index - in_chunk_; i < index; ++i) offset_ += sample_size(i);
    return true;
}

uint32_t Mp4Reader::fragment_sample_size(const FragmentRun& run, uint32_t i) const {
    return run.sizes_at == kNoSizes ? run.constant_size : fragment_sizes_[run.sizes_at + i];
}

// Delivers the sample at the current position and then moves on. *data points into buffer_, which
// the next call overwrites. A call that fails does not advance next_index_, so repeating it tries
// the same sample.
Mp4Reader::Result Mp4Reader::next(const uint8_t** data, size_t* size, uint64_t* index) {
    if (next_index_ >= track_.sample_count) return Result::kEnd;
    const uint64_t i = next_index_;
    const bool in_fragment = i >= moov_samples_;
    // The step to the next run is taken here, when its first sample is asked for. One step is
    // enough, as parse_moof() stores no empty run.
    if (in_fragment && fragment_run_ < fragment_runs_.size() &&
        in_run_ >= fragment_runs_[fragment_run_].count) {
        ++fragment_run_;
        in_run_ = 0;
        if (fragment_run_ < fragment_runs_.size()) offset_ = fragment_runs_[fragment_run_].offset;
    }
    if (in_fragment && fragment_run_ >= fragment_runs_.size()) return Result::kEnd;
    const uint32_t n =
        in_fragment ? fragment_sample_size(fragment_runs_[fragment_run_], in_run_) : sample_size(i);
    const uint64_t file_size = source_->size();
    // Two comparisons instead of offset_ + n, which could overflow with an offset taken from the
    // file. Missing data sets cut_short_; a read that fails inside the file does not.
    if (offset_ > file_size || n > file_size - offset_) {
        cut_short_ = true;
        fail("sample " + std::to_string(i) + " of " + std::to_string(track_.sample_count) +
             " lies beyond the end of the file (truncated?)");
        return Result::kError;
    }
    if (!source_->read_at(offset_, buffer_.data(), n)) {
        fail("cannot read sample " + std::to_string(i));
        return Result::kError;
    }
    *data = buffer_.data();
    *size = n;
    *index = i;
    ++next_index_;
    offset_ += n;
    if (in_fragment) {
        ++in_run_;
    } else if (++in_chunk_ == runs_[run_].samples_per_chunk) {
        in_chunk_ = 0;
        ++chunk_;
        if (run_ + 1 < runs_.size() && chunk_ >= runs_[run_ + 1].first_chunk) ++run_;
        // Behind the last chunk there is no offset to look up. The 0 is never read from: either
        // the samples end here or the block below sets the first fragment's offset.
        offset_ = chunk_ < chunk_count_ ? chunk_offset(chunk_) : 0;
    }
    // Must come after the steps above, as it replaces the offset they left. In a file without
    // indexed samples this never matches, and seek() has set the position in the fragments.
    if (next_index_ == moov_samples_) {
        // From the index into the fragments.
        fragment_run_ = 0;
        in_run_ = 0;
        if (!fragment_runs_.empty()) offset_ = fragment_runs_[0].offset;
    }
    return Result::kSample;
}

}  // namespace vellaac
