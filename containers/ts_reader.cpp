/*
 * Extracts one AAC elementary stream from an MPEG transport stream. open() reads packets until the
 * PAT and the PMTs it names are gathered, holding the other packets meanwhile, then lists the
 * audio streams and chooses one. After that, read() copies out the stream's bytes: fetch() replays
 * the held packets before it reads new ones, take() checks continuity and strips PES headers, and
 * deliver() sets the span to copy. Where bytes were lost, read() stops until next_run() is called,
 * so the two sides of a gap are not joined. LoasElementFilter reads such runs and passes on only
 * whole LOAS elements.
 */
#include "containers/ts_reader.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "decoder/latm.h"

namespace vellaac {

namespace {

constexpr uint8_t kSyncByte = 0x47;
constexpr int kPatPid = 0;
constexpr int kNullPid = 0x1FFF;
constexpr int kPatTableId = 0x00;
constexpr int kPmtTableId = 0x02;
// section_length of a PAT or PMT section: at most 1021 (2.4.4.3, 2.4.4.8).
constexpr size_t kMaxSectionLength = 1021;
// The PES header before PES_header_data_length's bytes (2.4.3.6).
constexpr size_t kPesFixedHeader = 9;

// CRC_32 of PSI sections (ISO/IEC 13818-1 Annex A): polynomial 0x04C11DB7,
// most significant bit first, from all ones; a whole section with its
// CRC_32 gives 0.
constexpr std::array<uint32_t, 256> make_crc_table() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i << 24;
        // Eight steps of the bitwise division for one byte value. For i = 1 the bit reaches the
        // top after seven shifts and the eighth brings in the polynomial, so table[1] is
        // 0x04C11DB7.
        for (int k = 0; k < 8; ++k) c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
        table[i] = c;
    }
    return table;
}
constexpr std::array<uint32_t, 256> kCrcTable = make_crc_table();

uint32_t section_crc(const uint8_t* p, size_t n) {
    uint32_t crc = 0xFFFFFFFFu;
    // The top byte of the remainder, combined with the next input byte, picks the table entry that
    // stands for eight single-bit steps.
    for (size_t i = 0; i < n; ++i) crc = (crc << 8) ^ kCrcTable[((crc >> 24) ^ p[i]) & 0xFF];
    return crc;
}

// Whether PES packets of this stream_id have the optional header (and so
// may carry audio): all but the program stream map, padding,
// private_stream_2, ECM, EMM, DSM-CC, H.222.1 type E and the directory
// (Table 2-21).
bool pes_carries_audio(int stream_id) {
    switch (stream_id) {
        case 0xBC:
        case 0xBE:
        case 0xBF:
        case 0xF0:
        case 0xF1:
        case 0xF2:
        case 0xF8:
        case 0xFF:
            return false;
        default:
            return stream_id >= 0xBD;
    }
}

std::string hex(int value) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string s = "0x";
    bool started = false;
    // Four digits are enough for a 13-bit PID. Leading zeros are left out but the last digit is
    // kept, so 256 gives 0x100 and 0 gives 0x0.
    for (int shift = 12; shift >= 0; shift -= 4) {
        const int d = (value >> shift) & 15;
        if (d != 0 || started || shift == 0) {
            s += kDigits[d];
            started = true;
        }
    }
    return s;
}

// What a PMT entry carries, for the track list.
struct StreamKind {
    bool audio = false;
    bool aac = false;
    bool encrypted = false;
    bool payload_known = true;  // AAC: whether the stream type tells ADTS from LOAS
    TsReader::Payload payload = TsReader::Payload::kAdts;
    std::string codec;
    std::string language;
};

// Works in two passes: the descriptors are reduced to flags, a registration code and the language,
// then the stream type decides. Only type 0x06 looks at the flags and the code; the language is
// kept for whatever type it is.
StreamKind classify(int type, const std::vector<uint8_t>& descriptors, bool m2ts) {
    StreamKind k;
    uint32_t registration = 0;
    bool dvb_aac = false, mpeg_aac = false, ac3 = false, eac3 = false, dts = false;
    for (size_t at = 0; at + 2 <= descriptors.size();) {
        const int tag = descriptors[at];
        const size_t n = descriptors[at + 1];
        // A descriptor that claims more bytes than are left ends the walk; what the earlier ones
        // said still counts.
        if (at + 2 + n > descriptors.size()) break;
        const uint8_t* d = descriptors.data() + at + 2;
        if (tag == 0x0A && n >= 3) {  // ISO_639_language_descriptor
            for (int i = 0; i < 3; ++i) {
                if (d[i] >= 0x20 && d[i] < 0x7F) k.language += static_cast<char>(d[i]);
            }
            // Unprintable characters were left out above, so a code holding one comes up short of
            // three and is dropped whole.
            if (k.language.size() != 3) k.language.clear();
        } else if (tag == 0x05 && n >= 4) {  // registration_descriptor
            registration =
                (uint32_t{d[0]} << 24) | (uint32_t{d[1]} << 16) | (uint32_t{d[2]} << 8) | d[3];
        } else if (tag == 0x7C) {  // DVB AAC_descriptor
            dvb_aac = true;
        } else if (tag == 0x1C || tag == 0x2B) {  // MPEG-4 audio, MPEG-2 AAC audio
            mpeg_aac = true;
        } else if (tag == 0x6A) {
            ac3 = true;
        } else if (tag == 0x7A) {
            eac3 = true;
        } else if (tag == 0x7B) {
            dts = true;
        }
        at += 2 + n;
    }
    // Packs four characters in the order used for registration above, so the two compare as
    // integers: "AC-3" is 0x41432D33.
    auto fourcc = [](const char* s) {
        return (uint32_t{static_cast<uint8_t>(s[0])} << 24) |
               (uint32_t{static_cast<uint8_t>(s[1])} << 16) |
               (uint32_t{static_cast<uint8_t>(s[2])} << 8) | static_cast<uint8_t>(s[3]);
    };
    auto audio = [&](const char* codec) {
        k.audio = true;
        k.codec = codec;
    };
    switch (type) {
        case 0x0F:
            audio("AAC (ADTS)");
            k.aac = true;
            break;
        case 0x11:
            audio("AAC (LATM)");
            k.aac = true;
            k.payload = TsReader::Payload::kLoas;
            break;
        case 0x1C:
            audio("AAC without a transport syntax (stream type 0x1C)");
            break;
        case 0x03:
        case 0x04:
            audio("MPEG audio (MP2/MP3)");
            break;
        case 0x81:
            audio("AC-3");
            break;
        case 0x87:
            audio("E-AC-3");
            break;
        // The stream types of HLS SAMPLE-AES.
        case 0xCF:
            audio("AAC, SAMPLE-AES encrypted");
            k.encrypted = true;
            break;
        case 0xC1:
            audio("AC-3, SAMPLE-AES encrypted");
            k.encrypted = true;
            break;
        case 0xC2:
            audio("E-AC-3, SAMPLE-AES encrypted");
            k.encrypted = true;
            break;
        case 0x06:  // private data: the descriptors tell
            if (dvb_aac || mpeg_aac) {
                audio("AAC");
                k.aac = true;
                // The stream type does not say how the AAC is framed, so choose() looks at the
                // stream's first bytes to decide.
                k.payload_known = false;
            } else if (ac3 || registration == fourcc("AC-3")) {
                audio("AC-3");
            } else if (eac3 || registration == fourcc("EAC3")) {
                audio("E-AC-3");
            } else if (dts || registration == fourcc("DTS1") || registration == fourcc("DTS2") ||
                       registration == fourcc("DTS3")) {
                audio("DTS");
            } else if (registration == fourcc("Opus")) {
                audio("Opus");
            } else if (registration == fourcc("BSSD")) {
                audio("PCM (SMPTE 302M)");
            }
            break;
        default:
            // Blu-ray's audio stream types, in M2TS files.
            if (m2ts) {
                // These numbers lie in the range the standard leaves to private use, so they are
                // given a meaning only when the file is known to be M2TS.
                if (type == 0x80) audio("LPCM");
                if (type == 0x82 || type == 0x85 || type == 0x86 || type == 0xA2) audio("DTS");
                if (type == 0x83) audio("Dolby TrueHD");
                if (type == 0x84 || type == 0xA1) audio("E-AC-3");
            }
            break;
    }
    return k;
}

}  // namespace

// A size other than 192 or 204 is taken as kPacketBytes. In 192-byte packets four bytes come
// before the sync byte, and lead_ steps over them; the extra bytes of 204-byte packets come after
// the packet and are consumed unread. The window holds 64 packets of the largest size, 13056
// bytes, well above what one fill asks for.
TsReader::TsReader(ByteSource* source, size_t packet_bytes)
    : packet_bytes_(packet_bytes == 192 || packet_bytes == 204 ? packet_bytes : kPacketBytes),
      lead_(packet_bytes == 192 ? 4 : 0),
      in_(source, 64 * 204) {}

std::string TsReader::stream_name() const {
    return "PID " + hex(pid_);
}

std::string TsReader::scrambled_message() const {
    return "the audio (" + stream_name() + ") is scrambled: it cannot be decoded without its key";
}

bool TsReader::fail(const std::string& message) {
    error_ = message;
    return false;
}

// Finds the next packet that is not a null packet. False means the input ended or a read failed,
// and read_error_ tells the two apart. The packet points into the window, so it is good only until
// the next call.
bool TsReader::next_packet(Packet* packet) {
    for (;;) {
        // A packet, and the next one's sync byte to confirm a resync.
        const size_t want = synced_ ? packet_bytes_ : packet_bytes_ + lead_ + 1;
        in_.fill(want);
        if (in_.read_error() != 0) {
            read_error_ = in_.read_error();
            return false;
        }
        const size_t left = in_.available();
        const uint8_t* p = in_.data();
        if (left < packet_bytes_) {
            // A last packet cut short, or bytes after the packets that begin
            // none.
            if (synced_ && left > lead_ && p[lead_] == kSyncByte) {
                ends_inside_packet_ = true;
            } else {
                skipped_bytes_ += left;
            }
            in_.consume(left);
            return false;
        }
        // Out of sync, a single 0x47 may be payload, so the next packet must begin with one too:
        // with 192-byte packets that is p[196]. When the input ends before that byte there is
        // nothing to check against, and the packet is taken on its own sync byte.
        const bool confirmed = synced_ || left < want || p[packet_bytes_ + lead_] == kSyncByte;
        if (p[lead_] != kSyncByte || !confirmed) {
            synced_ = false;
            // Moving on by one byte tries each possible alignment; a whole packet's step could
            // pass over the next real start.
            in_.consume(1);
            ++skipped_bytes_;
            continue;
        }
        synced_ = true;
        // Consuming only moves the window's read position. The bytes at p stay in place until the
        // next fill, so they can still be parsed here.
        in_.consume(packet_bytes_);
        if (parse_packet(p + lead_, packet)) return true;
    }
}

// Splits the four header bytes and finds the payload. For example 0x47 0x41 0x00 0x37 is a payload
// start on PID 0x100 with an adaptation field, a payload and counter 7; if the field's length byte
// is 7, the payload begins at 5 + 7 = 12. The result is false for a null packet, which
// next_packet() then skips.
bool TsReader::parse_packet(const uint8_t* p, Packet* packet) {
    packet->bytes = p;
    packet->error = (p[1] & 0x80) != 0;
    packet->start = (p[1] & 0x40) != 0;
    packet->pid = ((p[1] & 0x1F) << 8) | p[2];
    packet->scrambling = p[3] >> 6;
    const int adaptation = (p[3] >> 4) & 3;
    packet->continuity = p[3] & 15;
    packet->discontinuity = false;
    packet->has_payload = (adaptation & 1) != 0;
    size_t at = 4;
    if (adaptation & 2) {
        const size_t length = p[4];
        at = 5 + length;
        if (at > kPacketBytes) {
            // An adaptation field longer than the packet: its payload, if
            // any, cannot be found.
            packet->error = true;
            at = kPacketBytes;
        }
        if (length > 0) packet->discontinuity = (p[5] & 0x80) != 0;
    }
    packet->payload = p + at;
    packet->payload_size = packet->has_payload ? kPacketBytes - at : 0;
    return packet->pid != kNullPid;
}

// Gathers section bytes of one PID; sections may span packets, and several
// may follow each other in one (pointer_field says where the first begins).
void TsReader::section_bytes(Section* s, const uint8_t* p, size_t n, bool start) {
    if (start) {
        if (n == 0) return;
        const size_t pointer = p[0];
        ++p, --n;
        // The new section would begin outside this packet, so nothing is gathered until another
        // packet with the start flag.
        if (pointer > n) {
            s->open = false;
            return;
        }
        if (s->open) gather(s, p, pointer);  // the end of the section before
        p += pointer, n -= pointer;
        s->open = true;
        // Whatever the earlier section still lacked after its last bytes is not coming, so its
        // remains are dropped before the new one begins.
        s->data.clear();
    }
    if (s->open) gather(s, p, n);
}

void TsReader::gather(Section* s, const uint8_t* p, size_t n) {
    while (n > 0 && s->open) {
        if (s->data.empty() && p[0] == 0xFF) {  // stuffing: no more sections here
            s->open = false;
            break;
        }
        // Three bytes are needed first, because they hold section_length; then the total is known.
        // A length of 13, a PAT with one program, makes a section of 16 bytes.
        size_t need = 3;
        if (s->data.size() >= 3) need = 3 + (((s->data[1] & 0x0F) << 8) | s->data[2]);
        const size_t take = std::min(need - s->data.size(), n);
        s->data.insert(s->data.end(), p, p + take);
        p += take, n -= take;
        if (s->data.size() == 3) {
            const size_t length = ((s->data[1] & 0x0F) << 8) | s->data[2];
            // Nine is the least a section can have here: five header bytes after the length, and
            // the CRC_32. It guarantees sections of at least 12 bytes, so the fixed offsets read
            // by complete_section(), parse_pat() and parse_pmt(), up to p[11], stay inside, and
            // size - 4 cannot wrap.
            if (length > kMaxSectionLength || length < 9) {
                s->open = false;
                s->data.clear();
            }
        } else if (s->data.size() == need) {
            complete_section(*s);
            s->data.clear();  // another section may follow in the same packet
        }
    }
}

// Sections that fail a check are dropped without an error, since the tables are repeated in the
// stream and a later copy can serve.
void TsReader::complete_section(const Section& s) {
    const uint8_t* p = s.data.data();
    const size_t n = s.data.size();
    // A section with the syntax indicator, current, and whole by its CRC_32.
    if ((p[1] & 0x80) == 0 || (p[5] & 0x01) == 0 || section_crc(p, n) != 0) return;
    if (s.pid == kPatPid && p[0] == kPatTableId) {
        parse_pat(p, n);
    } else if (s.pid != kPatPid && p[0] == kPmtTableId) {
        parse_pmt(p, n);
    }
}

void TsReader::parse_pat(const uint8_t* p, size_t size) {
    if (have_pat_) return;  // the first one serves
    const int section = p[6], last = p[7];
    // Entries of four bytes, a program number and the PID of its PMT, run from the 8-byte header
    // up to the CRC_32.
    for (size_t at = 8; at + 4 <= size - 4; at += 4) {
        const int number = (p[at] << 8) | p[at + 1];
        const int pid = ((p[at + 2] & 0x1F) << 8) | p[at + 3];
        if (number == 0) continue;  // the network information table
        const bool known = std::any_of(programs_.begin(), programs_.end(),
                                       [&](const Program& g) { return g.number == number; });
        if (known || pid == kPatPid || pid == kNullPid) continue;
        programs_.push_back({number, pid, false, {}});
        // Several programs may have their PMTs on one PID. They share one Section, since two would
        // gather the same bytes twice.
        if (std::none_of(pmt_sections_.begin(), pmt_sections_.end(),
                         [&](const Section& s) { return s.pid == pid; })) {
            Section s;
            s.pid = pid;
            // Only pat_section_ leads here, as PID 0 is refused above, so growing this vector
            // cannot move a Section that is being gathered.
            pmt_sections_.push_back(std::move(s));
        }
    }
    // Earlier sections add their programs without ending the wait for the table.
    if (section == last) have_pat_ = true;
}

void TsReader::parse_pmt(const uint8_t* p, size_t size) {
    const int number = (p[3] << 8) | p[4];
    Program* program = nullptr;
    for (Program& g : programs_) {
        // The section's own program number decides, not its PID, because programs can share the
        // PID.
        if (g.number == number) program = &g;
    }
    if (program == nullptr || program->mapped) return;
    const size_t end = size - 4;  // before the CRC_32
    const size_t info = ((p[10] & 0x0F) << 8) | p[11];
    // The program's own descriptors are stepped over; the stream entries come after them.
    size_t at = 12 + info;
    while (at + 5 <= end) {
        const int type = p[at];
        const int pid = ((p[at + 1] & 0x1F) << 8) | p[at + 2];
        const size_t n = ((p[at + 3] & 0x0F) << 8) | p[at + 4];
        // An entry that reaches into the CRC_32 ends the list, and the streams read before it are
        // kept.
        if (at + 5 + n > end) break;
        program->streams.push_back({type, pid, {p + at + 5, p + at + 5 + n}});
        at += 5 + n;
    }
    program->mapped = true;
}

// A PAT that names no programs is ready at once, as all_of holds for an empty list; open() then
// refuses the file because no program is mapped.
bool TsReader::tables_ready() const {
    return have_pat_ && std::all_of(programs_.begin(), programs_.end(),
                                    [](const Program& g) { return g.mapped; });
}

// Numbers the audio streams from 1 across the programs, in table order. tracks_ and track_streams_
// are filled together, so that one index serves both.
void TsReader::build_tracks() {
    tracks_.clear();
    track_streams_.clear();
    for (const Program& g : programs_) {
        for (const Stream& s : g.streams) {
            const StreamKind k = classify(s.type, s.descriptors, m2ts());
            if (!k.audio) continue;
            AudioTrack t;
            t.number = static_cast<int>(tracks_.size()) + 1;
            t.id = static_cast<uint64_t>(s.pid);
            t.program = g.number;
            t.codec = k.codec;
            t.aac = k.aac;
            t.language = k.language;
            tracks_.push_back(t);
            // Points into programs_, so the programs and their stream lists must not change from
            // here on. That holds because sections are gathered only in open(), before this runs.
            track_streams_.push_back(&s);
        }
    }
}

bool TsReader::choose(int track) {
    auto kind = [&](size_t i) {
        return classify(track_streams_[i]->type, track_streams_[i]->descriptors, m2ts());
    };
    auto refuse_encrypted = [&](size_t i) {
        return fail("the audio (PID " + hex(track_streams_[i]->pid) + ", stream type " +
                    hex(track_streams_[i]->type) +
                    ") is encrypted (HLS SAMPLE-AES): it cannot be decoded without its key");
    };
    // An index equal to the track count means that no track has been found yet.
    size_t at = tracks_.size();
    if (track > 0) {
        if (static_cast<size_t>(track) > tracks_.size()) {
            return fail(no_such_track_message(track, tracks_.size()));
        }
        at = static_cast<size_t>(track) - 1;
        // Checked before the codec, because encrypted AAC is not marked as aac and would otherwise
        // be refused as another codec.
        if (kind(at).encrypted) return refuse_encrypted(at);
        if (!tracks_[at].aac) return fail(not_aac_track_message(track, tracks_[at].codec));
    } else {
        for (size_t i = 0; i < tracks_.size() && at == tracks_.size(); ++i) {
            if (tracks_[i].aac) at = i;
        }
        if (at == tracks_.size()) {
            for (size_t i = 0; i < tracks_.size(); ++i) {
                // With no AAC stream to take, an encrypted one is reported first, as that explains
                // more than the name of some other codec.
                if (kind(i).encrypted) return refuse_encrypted(i);
            }
            if (!tracks_.empty()) {
                return fail("MPEG-TS file without an AAC stream (the audio is " + tracks_[0].codec +
                            ")");
            }
            return fail("MPEG-TS file without an audio stream");
        }
    }
    chosen_ = at;
    pid_ = track_streams_[at]->pid;
    const StreamKind k = kind(at);
    payload_ = k.payload;
    if (!k.payload_known) {
        // Private data with an AAC descriptor: the first bytes tell.
        fetch();
        // fetch() needs pid_, set above. It only sets up the span and read() begins at the same
        // bytes, so looking at them here loses nothing. With fewer than two bytes the payload
        // stays as classify() gave it.
        if (es_left_ >= 2 && latm_sync(es_data_)) payload_ = Payload::kLoas;
    }
    return true;
}

bool TsReader::open(int track) {
    Packet packet{};
    pat_section_.pid = kPatPid;
    while (!tables_ready()) {
        if (!next_packet(&packet)) break;
        if (packet.pid == kPatPid) {
            if (packet.error) continue;
            // Lost packets are not looked for while tables are gathered; a section with a hole in
            // it is left to its CRC_32.
            section_bytes(&pat_section_, packet.payload, packet.payload_size, packet.start);
            continue;
        }
        bool table = false;
        for (Section& s : pmt_sections_) {
            if (s.pid == packet.pid) {
                if (!packet.error) {
                    section_bytes(&s, packet.payload, packet.payload_size, packet.start);
                }
                table = true;
            }
        }
        if (table) continue;
        // Reaching the limit is no failure in itself. The programs mapped so far are used, as they
        // are when the input ends before the last PMT.
        if (held_.size() / kPacketBytes >= kMaxHeldPackets) break;
        // Until the tables are read it is not known which PID is wanted, so these packets may hold
        // the start of the chosen stream. Only the packet proper is stored, without lead or
        // trailing bytes, so fetch() can step by kPacketBytes.
        held_.insert(held_.end(), packet.bytes, packet.bytes + kPacketBytes);
    }
    if (read_error_ != 0) return fail(std::strerror(read_error_));
    const bool mapped =
        std::any_of(programs_.begin(), programs_.end(), [](const Program& g) { return g.mapped; });
    if (ends_inside_packet_ && (!have_pat_ || !mapped)) {
        return fail("MPEG-TS file cut short before its program tables (PAT and PMT)");
    }
    if (!have_pat_) return fail("MPEG-TS file without a program association table (PAT)");
    if (!mapped) return fail("MPEG-TS file without the program map table (PMT) of its program");
    build_tracks();
    return choose(track);
}

void TsReader::deliver(const uint8_t* p, size_t n) {
    payload_bytes_ += n;
    es_data_ = p;
    es_left_ = n;
    // Without a known length the whole payload belongs to the PES packet; with one, pes_left_
    // counts down to its end.
    if (!pes_bounded_ || n <= pes_left_) {
        pes_left_ -= pes_bounded_ ? n : 0;
        return;
    }
    // More than the PES packet's length: packets were lost unseen (a
    // multiple of 16, which the continuity counter cannot tell) or the
    // length is wrong.  The bytes after the length begin a run of their own.
    ++damaged_pes_;
    pes_bounded_ = false;
    // With 100 bytes left of the PES packet and 184 in hand, the first 100 finish the present run
    // and the other 84 wait in split_data_. If nothing was left, the second part is put in place
    // at once.
    es_left_ = static_cast<size_t>(pes_left_);
    split_data_ = p + es_left_;
    split_left_ = n - es_left_;
    if (es_left_ == 0) next_part();
}

void TsReader::next_part() {
    // Set with the second part already in place: read() stops in front of these bytes, and they
    // are the first ones given after next_run().
    run_ended_ = true;
    es_data_ = split_data_;
    es_left_ = split_left_;
    split_left_ = 0;
}

// Takes one packet of the chosen PID through loss checks, PES header and payload. False is kept
// for scrambled audio, which ends the stream; damage is counted and reading goes on.
bool TsReader::take(const Packet& packet) {
    if (packet.scrambling != 0) return fail(scrambled_message());
    if (packet.error) {
        ++lost_packets_;
        run_ended_ = true;
        in_pes_ = false;
        in_header_ = false;
        pes_bounded_ = false;
        return true;
    }
    // The continuity counter does not advance on packets without a payload, so they must not reach
    // the check below.
    if (!packet.has_payload) return true;
    if (last_continuity_ >= 0 && !packet.discontinuity) {
        const int expected = (last_continuity_ + 1) & 15;
        // A duplicate repeats the packet before; the same counter with other
        // bytes is the sixteenth packet after it, fifteen being lost.
        if (packet.continuity == last_continuity_ &&
            std::memcmp(packet.bytes, packet_, kPacketBytes) == 0) {
            return true;
        }
        if (packet.continuity != expected) {
            // The difference is taken modulo 16: after counter 14 a packet with 1 was due to be
            // 15, so (1 - 15) & 15 = 2 packets are missing, 15 and 0.
            lost_packets_ += static_cast<uint64_t>((packet.continuity - expected) & 15);
            run_ended_ = true;
            // The PES packet's length no longer tells where it ends, and a
            // header it was in the middle of is lost.
            pes_bounded_ = false;
            if (in_header_) {
                in_header_ = false;
                dropping_ = true;
            }
        }
    }
    last_continuity_ = packet.continuity;
    // The copy serves twice: to recognise a duplicate of this packet, and to hold the bytes
    // es_data_ will point to once the window moves on. fetch() takes a new packet only when
    // es_left_ is 0, so bytes not yet read are not overwritten.
    std::memcpy(packet_, packet.bytes, kPacketBytes);
    const uint8_t* p = packet_ + (packet.payload - packet.bytes);
    size_t n = packet.payload_size;
    if (packet.start) {
        // A PES packet whose length was not reached lost bytes at its end.
        if (in_pes_ && pes_bounded_ && pes_left_ > 0) {
            run_ended_ = true;
            ++damaged_pes_;
        }
        in_pes_ = false;
        dropping_ = false;
        pes_bounded_ = false;
        in_header_ = true;  // it may reach into the next packets
        pes_header_have_ = 0;
    }
    // The header: its fixed part, then as many bytes as
    // PES_header_data_length says.
    auto gather_header = [&](size_t header) {
        const size_t take = std::min(n, header - pes_header_have_);
        std::memcpy(pes_header_ + pes_header_have_, p, take);
        pes_header_have_ += take;
        p += take, n -= take;
        return pes_header_have_ == header;
    };
    if (in_header_ && pes_header_have_ < kPesFixedHeader) {
        if (!gather_header(kPesFixedHeader)) return true;
        const uint8_t* h = pes_header_;
        if (h[0] != 0 || h[1] != 0 || h[2] != 1) {
            // Not the start of a PES packet: what the packet holds is lost.
            in_header_ = false;
            dropping_ = true;
            run_ended_ = true;
            ++damaged_pes_;
        } else if (!pes_carries_audio(h[3]) || (h[6] & 0xC0) != 0x80) {
            in_header_ = false;
            dropping_ = true;
        } else if ((h[6] & 0x30) != 0) {
            return fail(scrambled_message());
        }
    }
    if (in_header_) {
        if (!gather_header(kPesFixedHeader + pes_header_[8])) return true;
        in_header_ = false;
        in_pes_ = true;
        const size_t length = (static_cast<size_t>(pes_header_[4]) << 8) | pes_header_[5];
        // The PES length counts from the byte after its own field, six bytes in. With 14 header
        // bytes, 8 of them are inside it, so a length of 200 leaves 192 bytes of audio. A length
        // of 0 means that none is given.
        const size_t after_length = pes_header_have_ - 6;
        pes_bounded_ = length != 0;
        if (pes_bounded_ && length < after_length) {
            // A length shorter than the header: the packet is damaged.
            ++damaged_pes_;
            run_ended_ = true;
            dropping_ = true;
            in_pes_ = false;
        }
        pes_left_ = pes_bounded_ && !dropping_ ? length - after_length : 0;
    }
    if (dropping_) return true;  // not audio, or counted as damaged
    if (n > 0) deliver(p, n);
    return true;
}

// Reads packets until the chosen stream has bytes to give, a run ends or the input does. It must
// not be called with bytes left over, and then does nothing.
void TsReader::fetch() {
    Packet packet{};
    while (es_left_ == 0 && !ended_) {
        if (replayed_ < held_.size()) {
            parse_packet(held_.data() + replayed_, &packet);
            replayed_ += kPacketBytes;
            if (replayed_ == held_.size()) held_ = {};
        } else if (!next_packet(&packet)) {
            ended_ = true;
            if (read_error_ != 0) error_ = std::strerror(read_error_);
            // The input ends inside a PES packet of the stream: inside its
            // header, or short of its length.
            if (in_header_ || (in_pes_ && pes_bounded_ && pes_left_ > 0)) pes_cut_ = true;
            break;
        }
        if (packet.pid != pid_) continue;
        if (!take(packet)) {
            ended_ = true;
            break;
        }
        // Stops even when the packet brought no bytes, so that the gap is reported before more
        // input is read.
        if (run_ended_) break;
    }
}

// Fills dst across packet borders, but not across a gap. A result of 0 means that a run or the
// input has ended, and next_run() tells which.
long TsReader::read(uint8_t* dst, size_t size) {
    size_t done = 0;
    while (done < size) {
        if (es_left_ > 0 && !run_ended_) {
            const size_t n = std::min(es_left_, size - done);
            std::memcpy(dst + done, es_data_, n);
            es_data_ += n;
            es_left_ -= n;
            done += n;
            if (es_left_ == 0 && split_left_ > 0) next_part();
            continue;
        }
        if (run_ended_ || ended_) break;
        fetch();
    }
    // Bytes already copied are returned first and the failure is left to the next call. A refusal
    // without a system error, such as scrambled audio, is given as EIO, so that errno is not 0.
    if (done == 0 && ended_ && (read_error_ != 0 || !error_.empty()) && es_left_ == 0) {
        errno = read_error_ != 0 ? read_error_ : EIO;
        return -1;
    }
    return static_cast<long>(done);
}

bool TsReader::next_run() {
    if (!run_ended_) return false;  // the input has ended
    run_ended_ = false;
    return true;
}

// The window must hold the largest element and the two bytes after it, or the fill in read() could
// stop short of the next sync word.
LoasElementFilter::LoasElementFilter(ByteRuns* runs)
    : runs_(runs), in_(runs, 2 * (kLatmSyncHeaderBytes + kLatmMaxElementBytes + 2)) {}

// out_ is what remains of an element already checked. One larger than size is therefore given over
// several calls, and the search for the next starts only when it is used up.
long LoasElementFilter::read(uint8_t* dst, size_t size) {
    while (out_ == 0) {
        if (in_.read_error() != 0) break;
        if (!in_.fill(kLatmSyncHeaderBytes)) {
            if (in_.read_error() != 0) break;
            // The run ends: what is left of it is no whole element.
            skipped_ += in_.available();
            in_.consume(in_.available());
            if (!runs_->next_run()) return 0;
            // The window remembers that its source returned 0 and would not read again without
            // this.
            in_.resume();
            continue;
        }
        const uint8_t* p = in_.data();
        if (!latm_sync(p)) {
            in_.consume(1);
            ++skipped_;
            continue;
        }
        const size_t element = kLatmSyncHeaderBytes + latm_mux_length(p);
        // The element, then the next one's sync word unless the run ends.
        in_.fill(element + 2);
        if (in_.read_error() != 0) break;
        // The fill may have moved the bytes to the front of the buffer, so the earlier pointer no
        // longer serves.
        p = in_.data();
        const size_t have = in_.available();
        // An element of 100 bytes is accepted when a sync word stands at byte 100. At the end of a
        // run it is enough that nothing follows, or a single byte that could begin a sync word.
        const bool whole = have >= element + 2
                               ? latm_sync(p + element)
                               : have == element || (have == element + 1 && p[element] == 0x56);
        if (whole) {
            out_ = element;
        } else {
            // Only one byte is given up, because a false sync word may stand just before a real
            // one.
            in_.consume(1);
            ++skipped_;
        }
    }
    // The loop is left with nothing to give only after a read error; the end of the input returned
    // 0 above.
    if (out_ == 0) {
        errno = in_.read_error();
        return -1;
    }
    const size_t n = std::min(out_, size);
    std::memcpy(dst, in_.data(), n);
    in_.consume(n);
    out_ -= n;
    return static_cast<long>(n);
}

}  // namespace vellaac
