// Demuxes the AAC audio of an MPEG transport stream (ISO/IEC 13818-1 2.4):
// HLS segments, DVB and ATSC recordings, Blu-ray's M2TS.
//
// The reader takes packets of 188 bytes (192 with M2TS's time code in front,
// 204 with Reed-Solomon parity after), resynchronising on the sync byte
// where bytes are lost.  From the program association and program map
// tables (their sections gathered across packets and checked by their
// CRC_32) it lists every audio stream of every program and chooses one: the
// first AAC stream, or the one asked for.  Packets that come before the
// tables are held (up to kMaxHeldPackets) and replayed once the stream is
// chosen.  The chosen stream's PES packets are taken apart and their
// payload bytes delivered in order, as runs: a continuity_counter that skips
// (a packet lost), a packet marked in error, a PES packet shorter or longer
// than its header says or a PES header that cannot be read ends a run, so
// that the framing above drops what the damage touched and goes on with the
// next run.
// A file that ends inside a packet, or inside a PES packet of the chosen
// stream (short of its PES_packet_length), is cut short (cut_short()).
// Time stamps are not looked at: the access units play in the order they
// arrive, across PCR and PTS wraps and discontinuities, gaps not filled.
// Scrambled packets and SAMPLE-AES stream types are refused as encrypted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "containers/adts_framer.h"
#include "containers/audio_track.h"
#include "containers/read_window.h"

namespace vellaac {

// Bytes that arrive in runs: read() returns 0 at the end of each run, and
// next_run() then says whether another follows (and reading goes on) or the
// input has ended.
class ByteRuns : public ByteSource {
  public:
    virtual bool next_run() = 0;
};

class TsReader : public ByteRuns {
  public:
    // How the chosen stream carries its access units.
    enum class Payload { kAdts, kLoas };

    static constexpr size_t kPacketBytes = 188;
    // Packets held while the program tables are looked for (3 MiB).
    static constexpr size_t kMaxHeldPackets = 1 << 14;

    // packet_bytes: 188, 192 or 204 (sniff_format's ts_packet_bytes).
    TsReader(ByteSource* source, size_t packet_bytes);  // borrowed
    TsReader(const TsReader&) = delete;
    TsReader& operator=(const TsReader&) = delete;

    // Reads the program tables and chooses a stream: with track 0 the first
    // AAC stream that is not encrypted, with track N the N-th audio stream
    // (tracks() numbers them).  False, with error(), when the tables cannot
    // be found or the stream cannot be read: no AAC stream, the one asked
    // for is another codec or does not exist, or it is encrypted.
    bool open(int track);

    const std::vector<AudioTrack>& tracks() const { return tracks_; }
    // Valid after open(): the chosen stream.
    const AudioTrack& track() const { return tracks_[chosen_]; }
    Payload payload() const { return payload_; }
    // "PID 0x101": how messages name the chosen stream.
    std::string stream_name() const;
    bool m2ts() const { return packet_bytes_ == 192; }

    // The chosen stream's PES payload, run by run (ByteRuns).  -1 with errno
    // when reading fails, and with errno EIO and error() set when the stream
    // turns out to be scrambled.
    long read(uint8_t* dst, size_t size) override;
    bool next_run() override;

    const std::string& error() const { return error_; }
    // Payload bytes of the chosen stream delivered so far.
    uint64_t payload_bytes() const { return payload_bytes_; }
    // Packets of the chosen stream lost (counted by the continuity counter)
    // or marked in error.
    uint64_t lost_packets() const { return lost_packets_; }
    // PES packets of the chosen stream whose bytes disagree with their
    // length or whose header is damaged: packets lost that the continuity
    // counter cannot tell (16 in a row).
    uint64_t damaged_pes() const { return damaged_pes_; }
    // Bytes outside packets: lost sync, bytes after the last packet.
    uint64_t skipped_bytes() const { return skipped_bytes_; }
    // Once the input has ended: it ended inside a packet, or inside a PES
    // packet of the chosen stream.
    bool cut_short() const { return ends_inside_packet_ || pes_cut_; }

  private:
    struct Packet {
        const uint8_t* bytes;  // the 188 bytes, sync byte first
        int pid;
        bool start;  // payload_unit_start_indicator
        bool error;  // transport_error_indicator
        int scrambling;
        bool has_payload;
        int continuity;
        bool discontinuity;  // the adaptation field's discontinuity_indicator
        const uint8_t* payload;
        size_t payload_size;
    };
    // A PSI section being gathered on one PID.
    struct Section {
        int pid = -1;
        bool open = false;
        std::vector<uint8_t> data;
    };
    struct Stream {
        int type;
        int pid;
        std::vector<uint8_t> descriptors;
    };
    struct Program {
        int number;
        int pmt_pid;
        bool mapped = false;
        std::vector<Stream> streams;
    };

    // The next packet from the input; false at its end or on a read error.
    bool next_packet(Packet* packet);
    bool parse_packet(const uint8_t* p, Packet* packet);
    void section_bytes(Section* s, const uint8_t* p, size_t n, bool start);
    void gather(Section* s, const uint8_t* p, size_t n);
    void complete_section(const Section& s);
    void parse_pat(const uint8_t* p, size_t size);
    void parse_pmt(const uint8_t* p, size_t size);
    bool tables_ready() const;
    void build_tracks();
    bool choose(int track);
    // Takes a packet of the chosen stream; false when reading must stop.
    bool take(const Packet& packet);
    // Reads packets until one gives payload bytes, a run ends or the input
    // does.
    void fetch();
    void deliver(const uint8_t* p, size_t n);
    // Ends the run, the bytes after a PES packet's length beginning the next.
    void next_part();
    std::string scrambled_message() const;
    bool fail(const std::string& message);

    size_t packet_bytes_;
    size_t lead_;  // bytes in front of the sync byte: M2TS's time code
    ReadWindow in_;
    bool synced_ = false;
    int read_error_ = 0;
    bool ends_inside_packet_ = false;

    Section pat_section_;
    std::vector<Section> pmt_sections_;
    bool have_pat_ = false;
    std::vector<Program> programs_;
    std::vector<AudioTrack> tracks_;
    std::vector<const Stream*> track_streams_;
    size_t chosen_ = 0;
    int pid_ = -1;
    Payload payload_ = Payload::kAdts;

    std::vector<uint8_t> held_;  // whole packets of 188 bytes, in order
    size_t replayed_ = 0;        // of held_, bytes taken again after open()

    // The chosen stream's state.
    uint8_t packet_[kPacketBytes] = {};
    int last_continuity_ = -1;
    bool in_pes_ = false;     // inside a PES packet whose header was read
    bool in_header_ = false;  // gathering a PES header
    bool dropping_ = false;   // until the next PES packet: not audio, or damaged
    uint8_t pes_header_[9 + 255] = {};
    size_t pes_header_have_ = 0;
    bool pes_bounded_ = false;  // PES_packet_length gives the payload's size
    uint64_t pes_left_ = 0;     // payload bytes that PES packet still holds
    const uint8_t* es_data_ = nullptr;
    size_t es_left_ = 0;
    const uint8_t* split_data_ = nullptr;  // delivered after es_data_, in a run of their own
    size_t split_left_ = 0;
    bool run_ended_ = false;
    bool ended_ = false;
    bool pes_cut_ = false;
    std::string error_;
    uint64_t payload_bytes_ = 0;
    uint64_t lost_packets_ = 0;
    uint64_t damaged_pes_ = 0;
    uint64_t skipped_bytes_ = 0;
};

// Delivers, from runs of LOAS bytes (ISO/IEC 14496-3 1.7.2 AudioSyncStream),
// only whole elements: each one followed by the next one's sync word or by
// the end of its run.  An element that a run ends inside is dropped, as is
// anything between elements; the LATM reader above then sees an unbroken
// stream.
class LoasElementFilter : public ByteSource {
  public:
    explicit LoasElementFilter(ByteRuns* runs);  // borrowed
    long read(uint8_t* dst, size_t size) override;
    uint64_t skipped_bytes() const { return skipped_; }

  private:
    ByteRuns* runs_;
    ReadWindow in_;
    size_t out_ = 0;  // bytes of a whole element at the front not yet delivered
    uint64_t skipped_ = 0;
};

}  // namespace vellaac
