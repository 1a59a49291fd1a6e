/*
 * Reads a Matroska or WebM file from a random-access source and hands out the AAC access units of
 * one audio track. open() must succeed first: it checks the EBML header, finds the Segment, walks
 * its children until a track list yields a usable AAC track, and leaves at_ where the blocks
 * begin. next() then goes on from at_, entering clusters and block groups, loading one block at a
 * time and returning the frames split_block() finds in it. Where the walk stands is held in at_,
 * cluster_end_ and group_end_, an end of 0 meaning that no such element is open. After damage
 * resync() moves at_ to the next believable element.
 */
#include "containers/matroska_reader.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace vellaac {

namespace {

// Element ids are written with their length marker bits left in, which is how read_element()
// assembles them, so the two compare directly. 0x1F43B675 begins with 0x1F, binary 0001 1111,
// whose three leading zeros announce an id of 4 bytes.
constexpr uint32_t kEbml = 0x1A45DFA3, kDocType = 0x4282, kSegment = 0x18538067;
constexpr uint32_t kTracks = 0x1654AE6B, kTrackEntry = 0xAE, kTrackNumber = 0xD7;
constexpr uint32_t kTrackType = 0x83, kCodecId = 0x86, kCodecPrivate = 0x63A2;
constexpr uint32_t kAudio = 0xE1, kSamplingFrequency = 0xB5, kChannels = 0x9F;
constexpr uint32_t kCluster = 0x1F43B675, kSimpleBlock = 0xA3, kBlockGroup = 0xA0;
constexpr uint32_t kBlock = 0xA1, kVoid = 0xEC, kCrc32 = 0xBF;
constexpr uint32_t kContentEncodings = 0x6D80, kContentEncoding = 0x6240;
constexpr uint32_t kContentEncodingScope = 0x5032, kContentEncodingType = 0x5033;
constexpr uint32_t kContentCompression = 0x5034, kContentEncryption = 0x5035;
constexpr uint32_t kContentCompAlgo = 0x4254, kContentCompSettings = 0x4255;
constexpr uint64_t kAudioTrack = 2;
constexpr uint64_t kHeaderStripping = 3;
// SamplingFrequency when the element is empty.
constexpr double kDefaultSamplingFrequency = 8000;
// Bytes searched at a time after damage.
constexpr size_t kScanWindow = 1 << 16;

// Shared by read_child(), for track data that the end of the file cuts through, and open(), for a
// file that ends before its tracks.
const char* const kCutBeforeFirstUnit =
    "the file is cut short before its first complete access unit";

// Elements of the Segment's level: one of them ends a Cluster of unknown
// size.
bool is_segment_child(uint32_t id) {
    // kSegment and kEbml are no children of a Segment, but they start a further stream in the same
    // file, and that must end an open cluster as well.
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

// Used by block_fits() to judge what follows a candidate block. next() does not ask it: there an
// element with an id unknown here is stepped over by its size.
bool is_cluster_child(uint32_t id) {
    switch (id) {
        case 0xE7:    // Timestamp
        case 0x5854:  // SilentTracks
        case 0xA7:    // Position
        case 0xAB:    // PrevSize
        case kSimpleBlock:
        case kBlockGroup:
        case 0xAF:  // EncryptedBlock
        case kVoid:
        case kCrc32:
            return true;
        default:
            return false;
    }
}

// Children of a BlockGroup: any other element ends one of unknown size.
bool is_block_group_child(uint32_t id) {
    // An id missing from this list would close a group of unknown size too early in next(), and
    // its Block, if still to come, would not be delivered.
    switch (id) {
        case kBlock:
        case 0xA2:    // BlockVirtual
        case 0x75A1:  // BlockAdditions
        case 0x9B:    // BlockDuration
        case 0xFA:    // ReferencePriority
        case 0xFB:    // ReferenceBlock
        case 0xFD:    // ReferenceVirtual
        case 0xA4:    // CodecState
        case 0x75A2:  // DiscardPadding
        case 0x8E:    // Slices
        case 0xC8:    // ReferenceFrame
        case kVoid:
        case kCrc32:
            return true;
        default:
            return false;
    }
}

// The length of a variable-length integer from its first byte: 1 to 8, 0
// for the byte 0, which starts none.
int vint_length(uint8_t first) {
    // Without this test the loop below would not end, as no shifted mask ever meets a set bit.
    // 0x81 gives 1, 0x40 gives 2 and 0x1A gives 4.
    if (first == 0) return 0;
    int length = 1;
    while ((first & (0x80 >> (length - 1))) == 0) ++length;
    return length;
}

// A variable-length integer of an EBML size at p (up to n bytes): its length
// (0 when invalid or longer than n) and value; *unknown when all its value
// bits are ones.
int read_vint(const uint8_t* p, size_t n, uint64_t* value, bool* unknown) {
    // The marker bit is masked off, unlike in an id: 0x40 0x02 has length 2 and value 2. A single
    // 0xFF leaves 0x7F, all ones, the sign of an unknown size. Eight bytes carry 56 value bits, so
    // the result also fits an int64_t.
    if (n == 0) return 0;
    const int length = vint_length(p[0]);
    if (length == 0 || static_cast<size_t>(length) > n) return 0;
    uint64_t v = p[0] & (0xFFu >> length);
    bool all_ones = v == (0xFFu >> length);
    for (int i = 1; i < length; ++i) {
        v = v << 8 | p[i];
        all_ones = all_ones && p[i] == 0xFF;
    }
    *value = v;
    // Track numbers and lace sizes are read with a null pointer here, since an unknown size means
    // nothing for them.
    if (unknown != nullptr) *unknown = all_ones;
    return length;
}

// The AudioSpecificConfig that an old-style CodecID (A_AAC/MPEG4/LC, ...)
// and the track's rate and channels stand for: "", or why they stand for
// none.
std::string config_from_codec_id(const std::string& codec, double rate, uint64_t channels,
                                 AudioSpecificConfig* c) {
    // The start of each refusal below; the later tests add what else is lacking.
    const std::string track = "Matroska AAC track (" + codec + ") without an AudioSpecificConfig";
    if (codec.find("/LC") == std::string::npos) return track;
    // Written so that a NaN fails too.
    if (!(rate > 0 && rate <= 200000)) return track + " or a usable SamplingFrequency";
    if (channels == 0 || channels > 8) return track + " or a usable Channels";
    *c = AudioSpecificConfig{};
    // Object type 2 is AAC-LC. Index 15 is the escape value of an AudioSpecificConfig: the
    // frequency is given as a number instead of by table index.
    c->audio_object_type = c->core_object_type = 2;
    c->sampling_frequency = static_cast<uint32_t>(rate);
    c->sampling_frequency_index = 15;
    c->channels = static_cast<int>(channels);
    // For one and two channels the configuration number equals the count. Above that it stays 0
    // and the count alone is passed on in channels.
    c->channel_configuration = c->channels <= 2 ? c->channels : 0;
    if (codec.find("/SBR") != std::string::npos) {
        // The rate given is the output's, twice the core's.
        c->sbr = true;
        // The output rate has to be copied before it is halved: a track at 48000 gets an extension
        // frequency of 48000 and a core frequency of 24000.
        c->audio_object_type = 5;
        c->extension_sampling_frequency = c->sampling_frequency;
        c->sampling_frequency /= 2;
    }
    return "";
}

}  // namespace

// Returns false so that a caller can record the reason and give up in one statement. An empty
// error_ after a false result therefore means that nothing was refused, which open() relies on
// after parse_tracks().
bool MatroskaReader::fail(const std::string& message) {
    error_ = message;
    return false;
}

// Reads the header at at, inside a parent that ends at end, and fills *e when the result is kOk.
// open tells that the parent's end is merely where the file stops, which decides whether something
// that does not fit was cut off or is damage. The 12 bytes hold the longest header, an id of 4 and
// a size of 8.
MatroskaReader::Read MatroskaReader::read_element(uint64_t at, uint64_t end, bool open,
                                                  Element* e) {
    uint8_t h[12];
    if (at >= end) return Read::kDamaged;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(end - at, sizeof h));
    if (!source_->read_at(at, h, n)) return Read::kDamaged;
    // An open parent ends where the file does: a header it cannot hold was
    // cut off there.
    const Read short_header = open ? Read::kCut : Read::kDamaged;
    const int id_length = vint_length(h[0]);
    if (id_length == 0 || id_length > 4) return Read::kDamaged;
    if (static_cast<size_t>(id_length) > n) return short_header;
    uint32_t id = 0;
    for (int i = 0; i < id_length; ++i) id = id << 8 | h[i];
    // The id took the last byte there is, so h[id_length] below would be a byte that was not read.
    if (static_cast<size_t>(id_length) == n) return short_header;
    const int size_length = vint_length(h[id_length]);
    if (size_length == 0) return Read::kDamaged;
    if (static_cast<size_t>(id_length + size_length) > n) return short_header;
    uint64_t size = 0;
    bool unknown = false;
    read_vint(h + id_length, n - id_length, &size, &unknown);
    e->id = id;
    e->start = at;
    e->data = at + id_length + size_length;
    e->unknown = unknown;
    e->truncated = false;
    e->open = false;
    // The header lies within end, so end - e->data cannot wrap, and comparing size with it avoids
    // an overflow that e->data + size could suffer. With data at 100, end at 150 and a size of 80,
    // an open parent gives a truncated element ending at 150, a closed one gives kDamaged.
    if (unknown) {
        e->end = end;
        e->open = open;
    } else if (size > end - e->data) {
        // Beyond its parent: a file cut short shows so at its end; in a
        // parent whose size vouches for its end it is damage.
        if (!open) return Read::kDamaged;
        // The element is kept up to the file's end and marked open in turn, so that its children
        // are judged by the same rule.
        e->end = end;
        e->truncated = true;
        e->open = true;
    } else {
        e->end = e->data + size;
    }
    return Read::kOk;
}

// read_element() for the parts of the track list, where half an element is of no use: a cut header
// or a truncated child fails with the message for a cut file, other trouble with the caller's
// text. A child of unknown size passes and reaches to its parent's end.
bool MatroskaReader::read_child(uint64_t at, const Element& parent, Element* e,
                                const char* damaged) {
    const Read r = read_element(at, parent.end, parent.open, e);
    if (r == Read::kCut || (r == Read::kOk && e->truncated)) return fail(kCutBeforeFirstUnit);
    if (r != Read::kOk) return fail(damaged);
    return true;
}

// Big-endian, as EBML integers are: the bytes BB 80 give 48000. More than 8 bytes would overflow
// and are refused. *v is written only after the read succeeds, so a failure leaves the caller's
// default in place.
bool MatroskaReader::read_uint(const Element& e, uint64_t* v) {
    const uint64_t n = e.end - e.data;
    if (n > 8) return false;
    uint8_t b[8];
    if (!source_->read_at(e.data, b, static_cast<size_t>(n))) return false;
    *v = 0;
    for (uint64_t i = 0; i < n; ++i) *v = *v << 8 | b[i];
    return true;
}

bool MatroskaReader::read_text(const Element& e, std::string* s, size_t limit) {
    const uint64_t n = e.end - e.data;
    // The size comes from the file, so it is held to the limit before any memory is taken for it.
    if (n > limit) return false;
    s->assign(static_cast<size_t>(n), '\0');
    if (!source_->read_at(e.data, reinterpret_cast<uint8_t*>(s->data()), s->size())) return false;
    s->resize(std::strlen(s->c_str()));  // zero padding
    return true;
}

// The track's ContentEncodings: header stripping is undone (the bytes each
// frame lost, and those the CodecPrivate lost when its scope says so); any
// other compression or an encryption is refused, by name.
bool MatroskaReader::parse_encodings(const Element& encodings,
                                     std::vector<uint8_t>* codec_private) {
    int count = 0;
    for (uint64_t at = encodings.data; at < encodings.end;) {
        Element encoding;
        if (!read_child(at, encodings, &encoding, "damaged Matroska content encoding")) {
            return false;
        }
        // Moving on before the id is tested lets continue step over other elements, such as
        // padding.
        at = encoding.end;
        if (encoding.id != kContentEncoding) continue;
        if (++count > 1) {
            return fail("a Matroska track with several content encodings is not supported");
        }
        // What holds when an element is absent: the scope covers the frames, the type is
        // compression and the algorithm is 0. An encoding that names no algorithm is thus refused
        // below as zlib.
        uint64_t scope = 1, type = 0, algorithm = 0;
        std::vector<uint8_t> settings;
        // The children may come in any order, so they are only collected here and judged after the
        // loop.
        for (uint64_t in = encoding.data; in < encoding.end;) {
            Element f;
            if (!read_child(in, encoding, &f, "damaged Matroska content encoding")) return false;
            in = f.end;
            if (f.id == kContentEncodingScope) {
                if (!read_uint(f, &scope)) return fail("bad Matroska ContentEncodingScope");
            } else if (f.id == kContentEncodingType) {
                if (!read_uint(f, &type)) return fail("bad Matroska ContentEncodingType");
            } else if (f.id == kContentEncryption) {
                // The presence of encryption settings is enough, even where no ContentEncodingType
                // is given.
                type = 1;
            } else if (f.id == kContentCompression) {
                for (uint64_t c = f.data; c < f.end;) {
                    Element g;
                    if (!read_child(c, f, &g, "damaged Matroska content compression")) {
                        return false;
                    }
                    c = g.end;
                    if (g.id == kContentCompAlgo) {
                        if (!read_uint(g, &algorithm)) return fail("bad Matroska ContentCompAlgo");
                    } else if (g.id == kContentCompSettings) {
                        const uint64_t n = g.end - g.data;
                        if (n > kMaxCodecPrivateBytes) {
                            return fail("implausibly large Matroska ContentCompSettings");
                        }
                        settings.resize(static_cast<size_t>(n));
                        if (!source_->read_at(g.data, settings.data(), settings.size())) {
                            return fail("cannot read the Matroska ContentCompSettings");
                        }
                    }
                }
            }
        }
        // Tested before the algorithm: an encrypted track usually names none, and would otherwise
        // be reported as compressed with zlib.
        if (type != 0) return fail("an encrypted Matroska track is not supported");
        if (algorithm != kHeaderStripping) {
            static constexpr const char* kNames[] = {"zlib", "bzlib", "lzo1x"};
            const std::string name =
                algorithm < 3 ? kNames[algorithm] : "algorithm " + std::to_string(algorithm);
            return fail("a Matroska track compressed with " + name +
                        " is not supported: only header stripping is");
        }
        // The scope is a set of bits, 1 for the frames and 2 for the CodecPrivate, and 3 asks for
        // both. next() puts stripped_ in front of each frame it delivers.
        if (scope & 1) stripped_ = settings;
        if (scope & 2) {
            // Has to happen before parse_tracks() parses the configuration. With settings of 0x12
            // and a stored CodecPrivate of 0x10 the parser sees 12 10: AAC-LC, 44100 Hz, stereo.
            codec_private->insert(codec_private->begin(), settings.begin(), settings.end());
        }
    }
    return true;
}

// Collects the fields of one entry without judging them, as they may come in any order and the
// entry may be for video. parse_tracks() decides once all of them are known.
bool MatroskaReader::read_track_entry(const Element& entry, TrackFields* t) {
    for (uint64_t in = entry.data; in < entry.end;) {
        Element f;
        if (!read_child(in, entry, &f, "damaged Matroska track entry")) return false;
        in = f.end;
        if (f.id == kTrackNumber) {
            if (!read_uint(f, &t->number)) return fail("bad Matroska TrackNumber");
        } else if (f.id == kTrackType) {
            if (!read_uint(f, &t->type)) return fail("bad Matroska TrackType");
        } else if (f.id == kCodecId) {
            if (!read_text(f, &t->codec, 64)) return fail("bad Matroska CodecID");
        } else if (f.id == kCodecPrivate) {
            // The configuration is at its start; the parser reads no
            // further than it needs.
            const uint64_t n = std::min<uint64_t>(f.end - f.data, kMaxCodecPrivateBytes);
            t->codec_private.resize(static_cast<size_t>(n));
            if (!source_->read_at(f.data, t->codec_private.data(), t->codec_private.size())) {
                return fail("cannot read the Matroska CodecPrivate");
            }
        } else if (f.id == kContentEncodings) {
            // Only the place is kept. The encodings are parsed if this track is chosen, so an
            // encrypted track elsewhere in the file does not cause a refusal.
            t->encodings = f;
        } else if (f.id == kAudio) {
            for (uint64_t a = f.data; a < f.end;) {
                Element g;
                if (!read_child(a, f, &g, "damaged Matroska audio settings")) return false;
                a = g.end;
                if (g.id == kChannels) {
                    if (!read_uint(g, &t->channels)) return fail("bad Matroska Channels");
                } else if (g.id == kSamplingFrequency) {
                    // A float of 4 or 8 bytes; of any other size it says
                    // no rate, which only a track without an
                    // AudioSpecificConfig needs.
                    const uint64_t n = g.end - g.data;
                    // read_uint() has already put the big-endian bytes into the host's order, so
                    // copying the bits gives the float: 47 3B 80 00 becomes 48000. The copy avoids
                    // reading an integer through a pointer of another type.
                    uint64_t bits = 0;
                    if (n == 0) {
                        t->rate = kDefaultSamplingFrequency;
                    } else if ((n == 4 || n == 8) && read_uint(g, &bits)) {
                        if (n == 4) {
                            float f32;
                            const uint32_t b32 = static_cast<uint32_t>(bits);
                            std::memcpy(&f32, &b32, sizeof f32);
                            t->rate = f32;
                        } else {
                            std::memcpy(&t->rate, &bits, sizeof t->rate);
                        }
                    }
                }
            }
        }
    }
    return true;
}

// True when a track was chosen. False with error_ set is a refusal; false with error_ empty means
// that this list has no AAC track, and open() looks further. track counts the audio tracks from 1
// in file order, and 0 takes the first AAC one. In a file with video, A_AC3 and A_AAC, 0 and 2
// choose the AAC track and 1 is refused by name.
bool MatroskaReader::parse_tracks(const Element& tracks, int track, std::string* other_codec) {
    bool chosen = false;
    tracks_.clear();
    for (uint64_t at = tracks.data; at < tracks.end;) {
        Element entry;
        TrackFields t;
        if (!read_child(at, tracks, &entry, "damaged Matroska track list") ||
            (entry.id == kTrackEntry && !read_track_entry(entry, &t))) {
            if (!chosen) return false;
            // Damage after the track chosen costs only the list of those
            // after it.
            error_.clear();
            break;
        }
        at = entry.end;
        if (entry.id != kTrackEntry || t.type != kAudioTrack) continue;
        // A prefix test: it accepts plain A_AAC as well as old-style names such as A_AAC/MPEG4/LC.
        const bool aac = t.codec.rfind("A_AAC", 0) == 0;
        const int listed = static_cast<int>(tracks_.size()) + 1;
        // Listed before any check, so tracks_.back() below is this track. Later entries are still
        // listed after the choice is made.
        tracks_.push_back({listed, t.number, 0, t.codec.empty() ? "unnamed" : t.codec, aac, ""});
        if (chosen) continue;
        if (track != 0 && track != listed) continue;
        if (!aac) {
            if (track != 0) return fail(not_aac_track_message(track, tracks_.back().codec));
            // The first other codec is remembered for the message open() gives when no AAC track
            // turns up.
            if (other_codec->empty()) *other_codec = tracks_.back().codec;
            continue;
        }
        // Blocks name their track by this number, and 0 is the value track_number_ has while no
        // track is chosen.
        if (t.number == 0) return fail("Matroska AAC track without a track number");
        stripped_.clear();
        // An element that was read ends beyond its own header, so an end of 0 means the entry had
        // no ContentEncodings. Undoing them comes first because they may complete the CodecPrivate
        // parsed below.
        if (t.encodings.end != 0 && !parse_encodings(t.encodings, &t.codec_private)) return false;
        std::string why;
        config_bytes_.clear();
        if (!t.codec_private.empty()) {
            if (!parse_audio_specific_config(t.codec_private.data(), t.codec_private.size(),
                                             &config_, &why)) {
                return fail("bad AudioSpecificConfig in the Matroska track: " + why);
            }
            // Left empty when the configuration is derived from the CodecID, as there are no
            // original bytes then.
            config_bytes_.assign(t.codec_private.begin(), t.codec_private.end());
        } else if (why = config_from_codec_id(t.codec, t.rate, t.channels, &config_);
                   !why.empty()) {
            return fail(why);
        }
        if (std::string problem = undecodable_config(config_); !problem.empty()) {
            return fail(problem);
        }
        track_number_ = t.number;
        chosen = true;
    }
    // Reached without a choice when track is 0 or larger than the list. The first case is left to
    // open(), with error_ empty.
    if (!chosen && track > static_cast<int>(tracks_.size())) {
        return fail(no_such_track_message(track, tracks_.size()));
    }
    return chosen;
}

// Turns the file's own TrackNumber back into the position in the list, the number that open()
// accepts. 0 when no track is chosen.
int MatroskaReader::chosen_track() const {
    for (const AudioTrack& t : tracks_) {
        if (t.aac && t.id == track_number_) return t.number;
    }
    return 0;
}

// Resets the state of any earlier file, so one reader can be opened again. The source is kept by
// pointer and read by next(), so it must outlive the reading.
bool MatroskaReader::open(RandomAccessSource* source, int track) {
    source_ = source;
    error_.clear();
    cut_short_ = false;
    skipped_ = empty_frames_ = 0;
    track_number_ = 0;
    tracks_.clear();
    stripped_.clear();
    cluster_end_ = group_end_ = 0;
    cluster_unknown_ = cluster_open_ = group_unknown_ = group_open_ = false;
    frames_.clear();
    next_frame_ = 0;
    try {
        // A laced block holds at most 256 frames, its count byte being one less than the count.
        // With this room reserved split_block() does not allocate, which matters because next()
        // calls it outside any try block.
        frames_.reserve(256);
        const uint64_t file_end = source_->size();
        Element header;
        // The file as a whole is an open parent: what reaches past its end was cut off.
        const Read r = read_element(0, file_end, true, &header);
        if (r == Read::kCut || (r == Read::kOk && header.id == kEbml && header.truncated)) {
            return fail("the file is cut short in its EBML header");
        }
        if (r != Read::kOk || header.id != kEbml) {
            return fail("not a Matroska file: no EBML header");
        }
        doc_type_.clear();
        for (uint64_t at = header.data; at < header.end;) {
            Element e;
            if (read_element(at, header.end, header.open, &e) != Read::kOk) {
                return fail("damaged EBML header");
            }
            if (e.id == kDocType && !read_text(e, &doc_type_, 32)) return fail("bad EBML DocType");
            at = e.end;
        }
        // A header without a DocType leaves the string empty and is refused here too.
        if (doc_type_ != "matroska" && doc_type_ != "webm") {
            return fail("an EBML file of type '" + doc_type_ + "', not Matroska or WebM");
        }
        const std::string kind = doc_type_ == "webm" ? "WebM" : "Matroska";
        Element segment;
        uint64_t at = header.end;
        for (;;) {
            if (read_element(at, file_end, true, &segment) != Read::kOk) {
                return fail(kind + " file without a Segment (truncated?)");
            }
            if (segment.id == kSegment) break;
            // Steps over whatever stands between the header and the Segment, such as padding.
            at = segment.end;
        }
        segment_end_ = segment.end;
        segment_open_ = segment.open;
        // Known from the Segment's declared size alone, before any cluster is read.
        cut_short_ = segment.truncated;
        std::string other_codec;
        uint64_t first_cluster = 0;
        bool found = false;
        // Reads headers only and jumps over the contents by size, so clusters in front of the
        // tracks cost little.
        for (at = segment.data; at < segment_end_ && !found;) {
            Element e;
            const Read r = read_element(at, segment_end_, segment_open_, &e);
            if (r == Read::kCut) cut_short_ = true;
            if (r != Read::kOk) break;
            if (e.id == kTracks) {
                found = parse_tracks(e, track, &other_codec);
                // No message means only that this list had nothing to choose; the walk goes on to
                // any later one.
                if (!found && !error_.empty()) return false;
            } else if (e.id == kCluster) {
                // Tracks may come after clusters. Their blocks are wanted too, so reading will
                // return to the first one.
                if (first_cluster == 0) first_cluster = e.start;
                if (e.unknown) break;  // its end shows only by reading it through
            }
            at = e.end;
        }
        if (!found) {
            // The most telling reason comes first: the codec that was found, then a cut file, then
            // no audio at all.
            if (!other_codec.empty()) {
                return fail(kind + " file without an AAC track (the audio is " + other_codec + ")");
            }
            // A segment open to the file's end that ends before its tracks
            // was cut short.
            if (cut_short_ || (segment_open_ && at >= file_end)) return fail(kCutBeforeFirstUnit);
            return fail(kind + " file without an audio track");
        }
        // Sized once for the largest unit. next() refuses a frame that would exceed
        // kMaxSampleBytes together with its prefix, so its copies stay inside this buffer.
        if (!stripped_.empty()) frame_.resize(stripped_.size() + Mp4Reader::kMaxSampleBytes);
        // The blocks, from the first cluster (or from the tracks on, when
        // the clusters follow them).
        at_ = first_cluster != 0 ? first_cluster : at;
        return true;
    } catch (const std::bad_alloc&) {
        return fail("out of memory reading the Matroska tracks");
    }
}

// Finds the frames of the block in the first size bytes of block_: a track number, a 2-byte
// timecode, a flags byte, then the lacing. False means malformed, with frames_ empty because
// frames are added only after the checks. A block of another track is true with no frames.
bool MatroskaReader::split_block(size_t size) {
    frames_.clear();
    next_frame_ = 0;
    uint64_t track = 0;
    const int track_length = read_vint(block_.data(), size, &track, nullptr);
    if (track_length == 0 || size < static_cast<size_t>(track_length) + 3) return false;
    if (track != track_number_) return true;
    size_t p = static_cast<size_t>(track_length) + 2;  // and the timecode
    const uint8_t flags = block_[p++];
    // 0 is no lacing, 1 Xiph, 2 fixed size and 3 EBML. The laced forms give the sizes of all
    // frames but the last, which takes what remains.
    const int lacing = (flags >> 1) & 3;
    if (lacing == 0) {
        frames_.push_back({p, size - p});
        return true;
    }
    if (p >= size) return false;
    // Stored as one less than the count, so 0 means one frame and 255 means 256, the length of
    // sizes.
    const size_t count = static_cast<size_t>(block_[p++]) + 1;
    size_t sizes[256];
    size_t known = 0;   // bytes of the frames before the last
    if (lacing == 1) {  // Xiph
        for (size_t k = 0; k + 1 < count; ++k) {
            size_t n = 0;
            // Bytes are added up until one is below 255: 255 255 10 is 520, and an exact 255 is
            // written 255 0. Starting b at 255 gets the loop going.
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
        // Checked before the casts below. For a single frame the size is read past but not used.
        if (v > kMaxBlockBytes) return false;
        if (count > 1) sizes[0] = static_cast<size_t>(v), known = static_cast<size_t>(v);
        for (size_t k = 1; k + 1 < count; ++k) {
            n = read_vint(block_.data() + p, size - p, &v, nullptr);
            if (n == 0) return false;
            p += static_cast<size_t>(n);
            // The midpoint of the value range stands for 0. One byte has a bias of 63, so 0xBD,
            // value 61, means -2, and a frame after one of 200 bytes has 198. The bound on each
            // result keeps the running sum far from overflow.
            const int64_t bias = (int64_t{1} << (7 * n - 1)) - 1;
            previous += static_cast<int64_t>(v) - bias;
            if (previous < 0 || static_cast<uint64_t>(previous) > kMaxBlockBytes) return false;
            sizes[k] = static_cast<size_t>(previous);
            known += sizes[k];
        }
    } else {  // fixed size
        // 300 bytes in 3 frames give 100 each: known is 200 and the last frame gets the other 100.
        // A remainder means that the block is damaged.
        if ((size - p) % count != 0) return false;
        for (size_t k = 0; k + 1 < count; ++k) sizes[k] = (size - p) / count;
        known = (size - p) / count * (count - 1);
    }
    // Subtracting only after p is known to be within size avoids a wrap. With 300 bytes left and
    // known sizes of 100 and 120, the last frame has 80.
    if (p > size || known > size - p) return false;
    sizes[count - 1] = size - p - known;
    for (size_t k = 0; k < count; ++k) {
        frames_.push_back({p, sizes[k]});
        p += sizes[k];
    }
    return true;
}

// Whether a block really starts at at, asked by resync() because the id bytes 0xA3 and 0xA0 also
// turn up in audio data. The header must parse, the contents must begin plausibly, and the end
// must be the cluster's or lead to a known element.
bool MatroskaReader::block_fits(uint64_t at) {
    Element b;
    if (read_element(at, cluster_end_, cluster_open_, &b) != Read::kOk || b.unknown ||
        b.truncated) {
        return false;
    }
    if (b.id == kSimpleBlock) {
        // A track number, a timecode and the flags at least.
        uint8_t first = 0;
        // Four bytes are the least: one of track number, two of timecode and one of flags.
        if (b.end - b.data < 4 || !source_->read_at(b.data, &first, 1) || vint_length(first) == 0) {
            return false;
        }
    } else if (b.id == kBlockGroup) {
        Element child;
        if (read_element(b.data, b.end, false, &child) != Read::kOk ||
            !is_block_group_child(child.id)) {
            return false;
        }
    } else {
        return false;
    }
    if (b.end == cluster_end_) return true;
    Element after;
    const Read r = read_element(b.end, cluster_end_, cluster_open_, &after);
    // A header cut off by the end of the file counts as a fit, so the last whole block before a
    // cut is still found.
    return r == Read::kCut ||
           (r == Read::kOk && (is_cluster_child(after.id) || is_segment_child(after.id)));
}

// Damage inside a cluster of known size costs at most the rest of that
// cluster; elsewhere the search runs to the next cluster.  Candidates are
// taken in file order: a cluster's id, or a block that fits.
bool MatroskaReader::resync(uint64_t from) {
    // The bounds of a group cannot be relied on after damage, so the search works at the cluster's
    // level, or the Segment's when no cluster is open.
    group_end_ = 0;
    const bool in_cluster = cluster_end_ != 0;
    const uint64_t limit = in_cluster ? cluster_end_ : segment_end_;
    try {
        // Allocated at the first damage and kept. The 3 extra bytes are the overlap between
        // windows: 65539 are read and the search moves on by 65536.
        if (scan_.empty()) scan_.resize(kScanWindow + 3);
    } catch (const std::bad_alloc&) {
        error_ = "out of memory reading a damaged Matroska file";
        return false;
    }
    // limit doubles as the sign that nothing was found. at_ then lands on the end of the cluster
    // or Segment, and next() closes that level.
    uint64_t found = limit;
    // Starting one byte after the damage guarantees progress: next() would otherwise meet the same
    // bytes again.
    for (uint64_t p = from + 1; p < limit && found == limit;) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(limit - p, scan_.size()));
        if (!source_->read_at(p, scan_.data(), n)) {
            error_ = "cannot read the Matroska file";
            return false;
        }
        for (size_t i = 0; i < n; ++i) {
            const uint8_t* q = scan_.data() + i;
            // The four bytes of kCluster. The cluster being read is closed so that next() takes
            // the new one as a child of the Segment.
            if (i + 4 <= n && q[0] == 0x1F && q[1] == 0x43 && q[2] == 0xB6 && q[3] == 0x75) {
                found = p + i;
                cluster_end_ = 0;
                break;
            }
            // The cheap test of the id byte comes first, since block_fits() reads from the source.
            if (in_cluster && (q[0] == kSimpleBlock || q[0] == kBlockGroup) && block_fits(p + i)) {
                found = p + i;
                break;
            }
        }
        // The last three bytes again, in case a cluster's id begins there.
        p += n > 3 && p + n < limit ? n - 3 : n;
    }
    skipped_ += found - from;
    at_ = found;
    return true;
}

// Delivers the frames left from the last block, then walks on to the next block. *data points into
// block_ or frame_, which later calls overwrite, so the unit has to be used before calling again.
MatroskaReader::Result MatroskaReader::next(const uint8_t** data, size_t* size) {
    for (;;) {
        while (next_frame_ < frames_.size()) {
            const Frame f = frames_[next_frame_++];
            // With header stripping an empty frame still stands for the stripped bytes, so it is
            // delivered, not counted as empty.
            if (f.size == 0 && stripped_.empty()) {
                ++empty_frames_;
                continue;
            }
            if (f.size + stripped_.size() > Mp4Reader::kMaxSampleBytes) {
                skipped_ += f.size;  // too large for an AAC access unit
                continue;
            }
            if (stripped_.empty()) {
                *data = block_.data() + f.offset;
                *size = f.size;
            } else {
                std::memcpy(frame_.data(), stripped_.data(), stripped_.size());
                if (f.size > 0) {
                    std::memcpy(frame_.data() + stripped_.size(), block_.data() + f.offset, f.size);
                }
                *data = frame_.data();
                *size = stripped_.size() + f.size;
            }
            return Result::kUnit;
        }
        // The next element: of the block group, the cluster or the segment.
        const bool in_group = group_end_ != 0, in_cluster = cluster_end_ != 0;
        // The innermost open element sets the bounds for the next header.
        const uint64_t end = in_group ? group_end_ : in_cluster ? cluster_end_ : segment_end_;
        const bool open = in_group ? group_open_ : in_cluster ? cluster_open_ : segment_open_;
        // at_ may stand at the end of a group and its cluster at once. Each turn closes one level,
        // leaves at_ alone and looks again.
        if (at_ >= end) {
            if (in_group) {
                group_end_ = 0;
            } else if (in_cluster) {
                cluster_end_ = 0;
            } else {
                return Result::kEnd;
            }
            continue;
        }
        Element e;
        const Read r = read_element(at_, end, open, &e);
        if (r == Read::kCut) {
            cut_short_ = true;
            return Result::kEnd;
        }
        if (r == Read::kDamaged) {
            if (!resync(at_)) return Result::kError;
            continue;
        }
        // Not yet the end: a truncated cluster still holds whole blocks, which are delivered
        // first.
        if (e.truncated) cut_short_ = true;
        // Elements of unknown size end where one that cannot be their child
        // begins.
        if (in_group && group_unknown_ && !is_block_group_child(e.id)) {
            // at_ has not moved, so the same header is read again as a child of the cluster, and
            // from there, if need be, of the Segment.
            group_end_ = 0;
            continue;
        }
        if (in_cluster && !in_group && cluster_unknown_ && is_segment_child(e.id)) {
            cluster_end_ = 0;
            continue;
        }
        // Another stream follows: its tracks are not ours.
        if (!in_cluster && (e.id == kEbml || e.id == kSegment)) return Result::kEnd;
        // Clusters do not nest: one found between elements of another begins
        // anew.
        if (e.id == kCluster) {
            group_end_ = 0;
            cluster_end_ = e.end;
            cluster_unknown_ = e.unknown;
            cluster_open_ = e.open;
            // Going on at the data instead of the end is what enters the cluster; block groups are
            // entered the same way below.
            at_ = e.data;
            continue;
        }
        if (e.id == kBlockGroup && in_cluster && !in_group) {
            group_end_ = e.end;
            group_unknown_ = e.unknown;
            group_open_ = e.open;
            at_ = e.data;
            continue;
        }
        // Only segments, clusters and block groups may leave their size
        // open; any other element that does is damage.
        if (e.unknown) {
            if (!resync(e.start)) return Result::kError;
            continue;
        }
        // Moved past the element before it is examined, so every continue below carries on with
        // the element after it.
        at_ = e.end;
        const bool block =
            (e.id == kSimpleBlock && in_cluster && !in_group) || (e.id == kBlock && in_group);
        if (!block) continue;
        if (e.truncated) return Result::kEnd;  // its end was cut off
        const uint64_t n = e.end - e.data;
        // Checked before allocating, as the size is whatever the file claims.
        if (n > kMaxBlockBytes) {
            skipped_ += e.end - e.start;  // no block of audio is this large
            continue;
        }
        try {
            // The buffer only grows and may hold the tail of an earlier, longer block, so
            // split_block() is given n and not the buffer's size.
            if (block_.size() < n) block_.resize(static_cast<size_t>(n));
        } catch (const std::bad_alloc&) {
            error_ = "out of memory reading a Matroska block";
            return Result::kError;
        }
        if (!source_->read_at(e.data, block_.data(), static_cast<size_t>(n))) {
            error_ = "cannot read a Matroska block";
            return Result::kError;
        }
        // A malformed block counts as skipped with its header. One of another track is not
        // counted, since split_block() returns true for it.
        if (!split_block(static_cast<size_t>(n))) skipped_ += e.end - e.start;
    }
}

}  // namespace vellaac
