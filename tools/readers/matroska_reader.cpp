/*
 * Walks an EBML element tree by absolute file offsets to find an AAC track, then hands out that
 * track's frames one at a time. open() checks the header, enters the Segment and lets
 * parse_tracks() fill tracks_, config_ and track_number_. It leaves at_ on the first element that
 * may hold blocks. next() moves at_ forward, with cluster_end_ and group_end_ recording how deep
 * it is, and loads each block into block_. split_block() then turns the block into offsets in
 * frames_. open() must succeed before next() is called, and a frame's pointer leads into block_,
 * which a later block overwrites.
 */
#include "tools/readers/matroska_reader.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace vellaac {

namespace {

// These ids keep the length marker bits of their first byte, as read_element() leaves them in, so
// the two compare directly.
constexpr uint32_t kEbml = 0x1A45DFA3, kDocType = 0x4282, kSegment = 0x18538067;
constexpr uint32_t kTracks = 0x1654AE6B, kTrackEntry = 0xAE, kTrackNumber = 0xD7;
constexpr uint32_t kTrackType = 0x83, kCodecId = 0x86, kCodecPrivate = 0x63A2;
constexpr uint32_t kAudio = 0xE1, kSamplingFrequency = 0xB5, kChannels = 0x9F;
constexpr uint32_t kCluster = 0x1F43B675, kSimpleBlock = 0xA3, kBlockGroup = 0xA0;
constexpr uint32_t kBlock = 0xA1;
constexpr uint64_t kAudioTrack = 2;

// Elements of the Segment's level: one of them ends a Cluster of unknown
// size.
bool is_segment_child(uint32_t id) {
    // A Segment or an EBML header is no child of a Segment, but neither can lie inside a Cluster,
    // so each ends one too.
    switch (id) {
        case kCluster:
        case 0x1C53BB6B:  // Cues
        case 0x1254C367:  // Tags
        case 0x1043A770:  // Chapters
        case 0x1941A469:  // Attachments
        case 0x114D9B74:  // SeekHead
        case 0x1549A966:  // Info
        case kTracks:
        case kSegment:
        case kEbml:
            return true;
        default:
            return false;
    }
}

// A variable-length integer of an EBML size at p (up to n bytes): its length
// (0 when invalid) and value; *unknown when all its value bits are ones.
int read_vint(const uint8_t* p, size_t n, uint64_t* value, bool* unknown) {
    // A first byte of zero has no marker bit. It has to be refused here, because the loop below
    // would otherwise never find a bit to stop at.
    if (n == 0 || p[0] == 0) return 0;
    // The position of the first set bit gives the length. For 0x40 0x02 the bit 0x80 is clear and
    // 0x40 is set, so the length is 2 and the value is 2.
    int length = 1;
    while ((p[0] & (0x80 >> (length - 1))) == 0) ++length;
    if (static_cast<size_t>(length) > n) return 0;
    uint64_t v = p[0] & (0xFFu >> length);
    // Follows whether each value bit is a one: 0xFF alone is an unknown size. With length 8 the
    // first byte holds no value bits, so this starts true and the seven bytes after it decide.
    bool all_ones = v == (0xFFu >> length);
    for (int i = 1; i < length; ++i) {
        v = v << 8 | p[i];
        all_ones = all_ones && p[i] == 0xFF;
    }
    *value = v;
    if (unknown != nullptr) *unknown = all_ones;
    return length;
}

// The AudioSpecificConfig that an old-style CodecID (A_AAC/MPEG4/LC, ...)
// and the track's rate and channels stand for.
bool config_from_codec_id(const std::string& codec, double rate, uint64_t channels,
                          AudioSpecificConfig* c) {
    // Without /LC in the CodecID the object type cannot be told from the text, and the caller then
    // reports a missing configuration.
    if (codec.find("/LC") == std::string::npos || rate <= 0 || rate > 200000 || channels == 0 ||
        channels > 8) {
        return false;
    }
    *c = AudioSpecificConfig{};
    c->audio_object_type = c->core_object_type = 2;
    c->sampling_frequency = static_cast<uint32_t>(rate);
    // 15 is the MPEG-4 escape index, which says that the rate is given as a number and not by the
    // table.
    c->sampling_frequency_index = 15;
    c->channels = static_cast<int>(channels);
    // One or two channels are their own configuration number. A higher count leaves 0 here and
    // stays known only through channels.
    c->channel_configuration = c->channels <= 2 ? c->channels : 0;
    if (codec.find("/SBR") != std::string::npos) {
        // The rate given is the output's, twice the core's.
        c->sbr = true;
        // Object type 5 is SBR over the LC core set above. A track at 44100 Hz ends up with an
        // extension rate of 44100 and a core rate of 22050.
        c->audio_object_type = 5;
        c->extension_sampling_frequency = c->sampling_frequency;
        c->sampling_frequency /= 2;
    }
    return true;
}

}  // namespace

// Returns false so that a caller can store the message and leave in one statement. parse_tracks()
// also returns false without calling this, and open() tells the two apart by error_.
bool MatroskaReader::fail(const std::string& message) {
    error_ = message;
    return false;
}

bool MatroskaReader::read_element(uint64_t at, uint64_t end, Element* e) {
    // Twelve bytes hold the longest header accepted: an id of four bytes and a size of eight.
    uint8_t h[12];
    if (at >= end) return false;
    // Near the end of the parent fewer bytes are left, and reading past them could make a sound
    // last element fail. The lengths found below are checked against n for that reason.
    const size_t n = static_cast<size_t>(std::min<uint64_t>(end - at, sizeof h));
    if (!source_->read_at(at, h, n)) return false;
    if (h[0] == 0) return false;
    int id_length = 1;
    while (id_length <= 4 && (h[0] & (0x80 >> (id_length - 1))) == 0) ++id_length;
    if (id_length > 4 || static_cast<size_t>(id_length) > n) return false;
    uint32_t id = 0;
    // The marker bits stay in the id, unlike in read_vint(), which strips them from a size.
    for (int i = 0; i < id_length; ++i) id = id << 8 | h[i];
    uint64_t size = 0;
    bool unknown = false;
    const int size_length = read_vint(h + id_length, n - id_length, &size, &unknown);
    if (size_length == 0) return false;
    e->id = id;
    e->start = at;
    e->data = at + id_length + size_length;
    e->unknown = unknown;
    e->truncated = false;
    if (unknown) {
        e->end = end;
    } else {
        // e->data cannot lie beyond end, since the whole header came from the n bytes before it,
        // so the subtraction does not wrap. Comparing this way also avoids adding a huge size to
        // an offset.
        if (size > end - e->data) {
            // Beyond its parent: a file cut short shows so at its end.
            if (end != source_->size()) return false;
            // The element is clipped to what exists, so its children can still be read. A size too
            // large for a parent that ends before the file does was refused above as damage.
            e->end = end;
            e->truncated = true;
        } else {
            e->end = e->data + size;
        }
    }
    return true;
}

bool MatroskaReader::read_uint(const Element& e, uint64_t* v) {
    const uint64_t n = e.end - e.data;
    // An empty body passes and gives 0, and eight bytes fill the result exactly.
    if (n > 8) return false;
    uint8_t b[8];
    if (!source_->read_at(e.data, b, static_cast<size_t>(n))) return false;
    *v = 0;
    for (uint64_t i = 0; i < n; ++i) *v = *v << 8 | b[i];
    return true;
}

bool MatroskaReader::read_text(const Element& e, std::string* s, size_t limit) {
    const uint64_t n = e.end - e.data;
    // The limit is tested before the string grows, so a false size in the file cannot ask for a
    // large allocation.
    if (n > limit) return false;
    s->assign(static_cast<size_t>(n), '\0');
    if (!source_->read_at(e.data, reinterpret_cast<uint8_t*>(s->data()), s->size())) return false;
    // Cuts the text at its first zero byte, so a padded CodecID or DocType compares equal to the
    // plain one.
    s->resize(std::strlen(s->c_str()));  // zero padding
    return true;
}

// Lists the audio tracks of one Tracks element and takes the first AAC one, or the one numbered
// track. It returns false with error_ set on a failure that ends open(). It returns false with
// error_ empty when nothing here fits, and *other_codec then names the first audio codec met.
bool MatroskaReader::parse_tracks(const Element& tracks, int track, std::string* other_codec) {
    bool chosen = false;
    tracks_.clear();
    for (uint64_t at = tracks.data; at < tracks.end;) {
        Element entry;
        if (!read_element(at, tracks.end, &entry)) return fail("damaged Matroska track list");
        // Set before the entry is looked at, so each continue below already moves on to the next
        // entry.
        at = entry.end;
        if (entry.id != kTrackEntry) continue;
        uint64_t number = 0, type = 0, channels = 0;
        double rate = 0;
        std::string codec;
        std::vector<uint8_t> codec_private;
        // The fields may come in any order, so they are only gathered here. Whether the track is
        // audio, AAC and decodable is decided after the loop.
        for (uint64_t in = entry.data; in < entry.end;) {
            Element f;
            if (!read_element(in, entry.end, &f)) return fail("damaged Matroska track entry");
            in = f.end;
            if (f.id == kTrackNumber) {
                if (!read_uint(f, &number)) return fail("bad Matroska TrackNumber");
            } else if (f.id == kTrackType) {
                if (!read_uint(f, &type)) return fail("bad Matroska TrackType");
            } else if (f.id == kCodecId) {
                if (!read_text(f, &codec, 64)) return fail("bad Matroska CodecID");
            } else if (f.id == kCodecPrivate) {
                const uint64_t n = f.end - f.data;
                // codec_private stays as it was, so an AAC track with only an oversized one is
                // judged by its CodecID below.
                if (n > kMaxCodecPrivateBytes) continue;  // not an AudioSpecificConfig
                codec_private.resize(static_cast<size_t>(n));
                if (!source_->read_at(f.data, codec_private.data(), codec_private.size())) {
                    return fail("cannot read the Matroska CodecPrivate");
                }
            } else if (f.id == kAudio) {
                for (uint64_t a = f.data; a < f.end;) {
                    Element g;
                    if (!read_element(a, f.end, &g)) return fail("damaged Matroska audio settings");
                    a = g.end;
                    if (g.id == kChannels) {
                        if (!read_uint(g, &channels)) return fail("bad Matroska Channels");
                    } else if (g.id == kSamplingFrequency) {
                        uint64_t bits = 0;
                        const uint64_t n = g.end - g.data;
                        // Read as an integer first, which puts the big-endian bytes in host order.
                        // The bit pattern is then copied into a float or a double according to its
                        // length.
                        if ((n != 4 && n != 8) || !read_uint(g, &bits)) {
                            return fail("bad Matroska SamplingFrequency");
                        }
                        if (n == 4) {
                            float f32;
                            const uint32_t b32 = static_cast<uint32_t>(bits);
                            std::memcpy(&f32, &b32, sizeof f32);
                            rate = f32;
                        } else {
                            std::memcpy(&rate, &bits, sizeof rate);
                        }
                    }
                }
            }
        }
        if (type != kAudioTrack) continue;
        const bool aac = codec.rfind("A_AAC", 0) == 0;
        // Numbers count audio tracks only, from 1, and so differ from the file's own TrackNumber,
        // which is kept as the id.
        const int listed = static_cast<int>(tracks_.size()) + 1;
        tracks_.push_back({listed, number, 0, codec.empty() ? "unnamed" : codec, aac, ""});
        // The tracks after the chosen one are still listed, but can no longer change config_ or
        // track_number_.
        if (chosen) continue;
        if (track != 0 && track != listed) continue;
        if (!aac) {
            // A track asked for by number must be AAC itself. With track 0 a track in another
            // codec is only passed over.
            if (track != 0) return fail(not_aac_track_message(track, tracks_.back().codec));
            if (other_codec->empty()) *other_codec = tracks_.back().codec;
            continue;
        }
        // Zero marks an unset number, and the blocks are matched to the track by this number.
        if (number == 0) return fail("Matroska AAC track without a track number");
        std::string why;
        if (!codec_private.empty()) {
            if (!parse_audio_specific_config(codec_private.data(), codec_private.size(), &config_,
                                             &why)) {
                return fail("bad AudioSpecificConfig in the Matroska track: " + why);
            }
        } else if (!config_from_codec_id(codec, rate, channels, &config_)) {
            return fail("Matroska AAC track (" + codec + ") without an AudioSpecificConfig");
        }
        // An AAC track that cannot be decoded ends the search with its reason, and a later AAC
        // track is not tried in its place.
        if (std::string problem = undecodable_config(config_); !problem.empty()) {
            return fail(problem);
        }
        track_number_ = number;
        chosen = true;
    }
    // Only a request by number can get here, since track 0 is never greater than the size.
    if (!chosen && track > static_cast<int>(tracks_.size())) {
        return fail(no_such_track_message(track, tracks_.size()));
    }
    return chosen;
}

int MatroskaReader::chosen_track() const {
    for (const AudioTrack& t : tracks_) {
        if (t.aac && t.id == track_number_) return t.number;
    }
    return 0;
}

bool MatroskaReader::open(RandomAccessSource* source, int track) {
    // Clears the place and the frames left by an earlier file, so that next() cannot go on from
    // them.
    source_ = source;
    error_.clear();
    cut_short_ = false;
    track_number_ = 0;
    tracks_.clear();
    cluster_end_ = group_end_ = 0;
    frames_.clear();
    next_frame_ = 0;
    try {
        // A laced block holds at most 256 frames, its count byte plus one. With that room kept,
        // split_block() need not allocate in next(), where only the growth of block_ is guarded.
        frames_.reserve(256);
        const uint64_t file_end = source_->size();
        Element header;
        if (!read_element(0, file_end, &header) || header.id != kEbml) {
            return fail("not a Matroska file: no EBML header");
        }
        doc_type_.clear();
        for (uint64_t at = header.data; at < header.end;) {
            Element e;
            if (!read_element(at, header.end, &e)) return fail("damaged EBML header");
            if (e.id == kDocType && !read_text(e, &doc_type_, 32)) return fail("bad EBML DocType");
            at = e.end;
        }
        if (doc_type_ != "matroska" && doc_type_ != "webm") {
            return fail("an EBML file of type '" + doc_type_ + "', not Matroska or WebM");
        }
        const std::string kind = doc_type_ == "webm" ? "WebM" : "Matroska";
        Element segment;
        uint64_t at = header.end;
        // Other elements may stand between the header and the Segment, and they are stepped over
        // by their size.
        for (;;) {
            if (!read_element(at, file_end, &segment)) {
                return fail(kind + " file without a Segment (truncated?)");
            }
            if (segment.id == kSegment) break;
            at = segment.end;
        }
        segment_end_ = segment.end;
        std::string other_codec;
        uint64_t first_cluster = 0;
        bool found = false;
        for (at = segment.data; at < segment_end_ && !found;) {
            Element e;
            if (!read_element(at, segment_end_, &e)) break;
            if (e.id == kTracks) {
                found = parse_tracks(e, track, &other_codec);
                // With error_ empty the element only lacked a fitting track, so the scan goes on
                // to a later Tracks element.
                if (!found && !error_.empty()) return false;
            } else if (e.id == kCluster) {
                // Clusters may come before the Tracks. The first one is remembered so that reading
                // can go back to it, or its audio would be lost.
                if (first_cluster == 0) first_cluster = e.start;
                if (e.unknown) break;  // its end shows only by reading it through
            }
            at = e.end;
        }
        if (!found) {
            if (!other_codec.empty()) {
                return fail(kind + " file without an AAC track (the audio is " + other_codec + ")");
            }
            return fail(kind + " file without an audio track");
        }
        // The blocks, from the first cluster (or from the tracks on, when
        // the clusters follow them).
        at_ = first_cluster != 0 ? first_cluster : at;
        return true;
    } catch (const std::bad_alloc&) {
        return fail("out of memory reading the Matroska tracks");
    }
}

// Fills frames_ with offsets into block_. True with no frames means a block of another track,
// which next() simply passes over, and false means damage.
bool MatroskaReader::split_block(size_t size) {
    frames_.clear();
    next_frame_ = 0;
    uint64_t track = 0;
    const int track_length = read_vint(block_.data(), size, &track, nullptr);
    // After the track number there must be two bytes of timecode and one of flags.
    if (track_length == 0 || size < static_cast<size_t>(track_length) + 3) return false;
    if (track != track_number_) return true;
    size_t p = static_cast<size_t>(track_length) + 2;  // and the timecode
    const uint8_t flags = block_[p++];
    // Bits 1 and 2 choose the lacing: 0x02 gives 1 for Xiph, 0x04 gives 2 for fixed size and 0x06
    // gives 3 for EBML.
    const int lacing = (flags >> 1) & 3;
    if (lacing == 0) {
        frames_.push_back({p, size - p});
        return true;
    }
    if (p >= size) return false;
    // The byte stores the count less one, so count runs from 1 to 256 and sizes has room for each
    // frame.
    const size_t count = static_cast<size_t>(block_[p++]) + 1;
    size_t sizes[256];
    size_t known = 0;   // bytes of the frames before the last
    if (lacing == 1) {  // Xiph
        for (size_t k = 0; k + 1 < count; ++k) {
            size_t n = 0;
            // A size is a sum of bytes that goes on while they are 255: 600 is 255, 255, 90, and
            // 255 itself is 255, 0.
            for (uint8_t b = 255; b == 255;) {
                if (p >= size) return false;
                b = block_[p++];
                n += b;
            }
            sizes[k] = n;
            known += n;
        }
    } else if (lacing == 3) {  // EBML: a size, then signed differences
        uint64_t v = 0;
        int n = read_vint(block_.data() + p, size - p, &v, nullptr);
        if (n == 0) return false;
        p += static_cast<size_t>(n);
        int64_t previous = static_cast<int64_t>(v);
        if (count > 1) sizes[0] = static_cast<size_t>(v), known = static_cast<size_t>(v);
        for (size_t k = 1; k + 1 < count; ++k) {
            n = read_vint(block_.data() + p, size - p, &v, nullptr);
            if (n == 0) return false;
            p += static_cast<size_t>(n);
            // The differences are stored with an offset. One byte has the bias 63, so 0xC2, whose
            // value is 66, adds 3, and a frame of 100 bytes is followed by one of 103.
            const int64_t bias = (int64_t{1} << (7 * n - 1)) - 1;
            previous += static_cast<int64_t>(v) - bias;
            // Refusing a negative or huge size here keeps the cast below exact and the sum in
            // known small.
            if (previous < 0 || static_cast<uint64_t>(previous) > kMaxBlockBytes) return false;
            sizes[k] = static_cast<size_t>(previous);
            known += sizes[k];
        }
    } else {  // fixed size
        // The frames must divide what is left evenly: 300 bytes and 3 frames give 100 each, with
        // known at 200.
        if ((size - p) % count != 0) return false;
        for (size_t k = 0; k + 1 < count; ++k) sizes[k] = (size - p) / count;
        known = (size - p) / count * (count - 1);
    }
    // The last frame's size is not stored but is what remains, so the others must fit first or the
    // subtraction would wrap.
    if (p > size || known > size - p) return false;
    sizes[count - 1] = size - p - known;
    for (size_t k = 0; k < count; ++k) {
        frames_.push_back({p, sizes[k]});
        p += sizes[k];
    }
    return true;
}

MatroskaReader::Result MatroskaReader::next(const uint8_t** data, size_t* size) {
    for (;;) {
        while (next_frame_ < frames_.size()) {
            const Frame f = frames_[next_frame_++];
            // An empty frame is no access unit and is dropped without a result.
            if (f.size == 0) continue;
            if (f.size > Mp4Reader::kMaxSampleBytes) {
                error_ = "a Matroska frame of " + std::to_string(f.size) +
                         " bytes, too large for an AAC access unit";
                return Result::kError;
            }
            *data = block_.data() + f.offset;
            *size = f.size;
            return Result::kUnit;
        }
        // The next element: of the block group, the cluster or the segment.
        const uint64_t end = group_end_ != 0     ? group_end_
                             : cluster_end_ != 0 ? cluster_end_
                                                 : segment_end_;
        // Leaves one level at a time: the group, then the cluster, then the end of the segment.
        // at_ stays put, so the next round reads on from the same byte in the level above.
        if (at_ >= end) {
            if (group_end_ != 0) {
                group_end_ = 0;
            } else if (cluster_end_ != 0) {
                cluster_end_ = 0;
            } else {
                return Result::kEnd;
            }
            continue;
        }
        Element e;
        if (!read_element(at_, end, &e)) {
            if (cut_short_) return Result::kEnd;
            // Damage inside a cluster: what follows cannot be placed.
            error_ = "damaged Matroska element at byte " + std::to_string(at_);
            return Result::kError;
        }
        // at_ is not moved, so the same element is read again at the level of the segment. A new
        // Cluster is then entered and a Cues element is stepped over.
        if (cluster_end_ != 0 && cluster_unknown_ && group_end_ == 0 && is_segment_child(e.id)) {
            cluster_end_ = 0;  // a cluster of unknown size ends here
            continue;
        }
        // Entering sets at_ to the body and not past it, so the children are read one by one in
        // the following rounds.
        if (e.id == kCluster && cluster_end_ == 0) {
            cluster_end_ = e.end;
            cluster_unknown_ = e.unknown;
            at_ = e.data;
            continue;
        }
        if (e.id == kBlockGroup && cluster_end_ != 0 && group_end_ == 0) {
            group_end_ = e.end;
            at_ = e.data;
            continue;
        }
        at_ = e.end;
        const bool block = (e.id == kSimpleBlock && cluster_end_ != 0 && group_end_ == 0) ||
                           (e.id == kBlock && group_end_ != 0);
        // An element of unknown size has its parent's end as its own, so the rest of the parent
        // has just been stepped over.
        if (!block || e.unknown) continue;
        const uint64_t n = e.end - e.data;
        if (n > kMaxBlockBytes) {
            error_ = "a Matroska block of " + std::to_string(n) + " bytes is implausibly large";
            return Result::kError;
        }
        // The end found by read_element() is only where the file stops, so the block is incomplete
        // and none of its frames are handed out.
        if (e.truncated) {
            cut_short_ = true;
            return Result::kEnd;
        }
        try {
            // The buffer only grows and is reused for each block, so n, and not its size, says how
            // much of it is valid.
            if (block_.size() < n) block_.resize(static_cast<size_t>(n));
        } catch (const std::bad_alloc&) {
            error_ = "out of memory reading a Matroska block";
            return Result::kError;
        }
        if (!source_->read_at(e.data, block_.data(), static_cast<size_t>(n))) {
            error_ = "cannot read a Matroska block";
            return Result::kError;
        }
        if (!split_block(static_cast<size_t>(n))) {
            error_ = "damaged Matroska block at byte " + std::to_string(e.start);
            return Result::kError;
        }
    }
}

}  // namespace vellaac
