// Writes small MPEG transport streams (ISO/IEC 13818-1) around given
// elementary stream bytes, for the tests of the TS reader: programs with
// their PAT and PMT, PES packets cut into 188-byte packets (192 for M2TS, 204
// with parity), and the damage and oddities real streams bring (a lost
// packet, a duplicate, PTS wrapping, tables after the first audio, scrambled
// packets).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "containers/adts_framer.h"

namespace vellaac::test {

// The whole ADTS frames of a stream, in order.
inline std::vector<std::vector<uint8_t>> adts_frames(const std::vector<uint8_t>& stream) {
    std::vector<std::vector<uint8_t>> frames;
    MemorySource source(stream.data(), stream.size());
    AdtsFramer framer(&source);
    AdtsFrame f;
    while (framer.next(&f) == AdtsFramer::Result::kFrame) {
        if (f.block == 0) frames.emplace_back(f.data, f.data + f.size);
    }
    return frames;
}

inline std::vector<uint8_t> concatenated(const std::vector<std::vector<uint8_t>>& parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

struct TsStream {
    int pid = 0x101;
    int type = 0x0F;  // stream_type: 0x0F ADTS, 0x11 LATM, 0x81 AC-3, 0xCF SAMPLE-AES AAC...
    std::vector<uint8_t> descriptors;
    int stream_id = 0xC0;
    // The PES packets' payloads, one PES packet each.
    std::vector<std::vector<uint8_t>> pes;
    // The PID the PMT gives, when not pid: a stream it lists but the file
    // does not carry.
    int listed_pid = -1;
};

struct TsProgram {
    int number = 1;
    int pmt_pid = 0x1000;
    std::vector<TsStream> streams;
};

struct TsLayout {
    std::vector<TsProgram> programs;
    size_t packet_bytes = 188;   // 192: M2TS; 204: with 16 parity bytes after each
    size_t tables_after = 0;     // PES packets of the streams before the PAT and PMT
    bool pes_length = true;      // PES_packet_length set (else 0, unbounded)
    uint64_t first_pts = 90000;  // 33 bits: near 2^33 the PTS wraps
    uint64_t pts_step = 1920;    // 90 kHz ticks between PES packets
    int scrambling = 0;          // transport_scrambling_control of the streams' packets
    // Indices among the first stream's packets (from 0): packets left out
    // (lost), sent twice (a duplicate), marked with the discontinuity
    // indicator (whose continuity counter then jumps by 5).
    std::vector<size_t> lost;
    std::vector<size_t> duplicated;
    std::vector<size_t> discontinuous;
    size_t junk_between = 0;  // bytes of 0xAA after every 7th packet: lost sync
};

namespace ts_detail {

inline uint32_t crc32(const uint8_t* p, size_t n) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        crc ^= uint32_t{p[i]} << 24;
        for (int k = 0; k < 8; ++k) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

// A PSI section: table_id, the 16-bit id, then body; its length and CRC.
inline std::vector<uint8_t> section(int table_id, int id, const std::vector<uint8_t>& body) {
    const size_t length = 5 + body.size() + 4;
    std::vector<uint8_t> s = {static_cast<uint8_t>(table_id),
                              static_cast<uint8_t>(0xB0 | (length >> 8)),
                              static_cast<uint8_t>(length),
                              static_cast<uint8_t>(id >> 8),
                              static_cast<uint8_t>(id),
                              0xC1,
                              0,
                              0};
    // Room made first: GCC 12 takes the insert into the initialised vector
    // for a write past its end (-Warray-bounds) where it inlines it.
    s.reserve(length + 3);
    s.insert(s.end(), body.begin(), body.end());
    const uint32_t crc = crc32(s.data(), s.size());
    for (int i = 3; i >= 0; --i) s.push_back(static_cast<uint8_t>(crc >> (8 * i)));
    return s;
}

struct Writer {
    const TsLayout& layout;
    std::vector<uint8_t> out;
    std::vector<int> continuity = std::vector<int>(8192, 0);
    size_t packets = 0;

    // The payload bytes a packet takes of n: 184, less an adaptation field
    // that stuffs a short one or carries the discontinuity indicator.
    static size_t room(size_t n, bool discontinuity) {
        return std::min<size_t>(n, discontinuity ? 182 : 184);
    }
    // One packet of the first room(n) bytes at p.
    size_t packet(int pid, bool start, const uint8_t* p, size_t n, int scrambling = 0,
                  bool discontinuity = false) {
        if (layout.packet_bytes == 192) out.insert(out.end(), 4, 0);
        const size_t at = out.size();
        out.resize(at + 188, 0xFF);
        uint8_t* t = out.data() + at;
        t[0] = 0x47;
        t[1] = static_cast<uint8_t>((start ? 0x40 : 0) | (pid >> 8));
        t[2] = static_cast<uint8_t>(pid);
        int& cc = continuity[pid];
        if (discontinuity) cc = (cc + 5) & 15;
        const size_t take = room(n, discontinuity);
        const bool adaptation = take < 184;
        t[3] = static_cast<uint8_t>((scrambling << 6) | (adaptation ? 0x30 : 0x10) | cc);
        size_t q = 4;
        if (adaptation) {
            const size_t length = 183 - take;  // after its length byte
            t[4] = static_cast<uint8_t>(length);
            if (length > 0) t[5] = discontinuity ? 0x80 : 0x00;
            q = 5 + length;
        }
        std::memcpy(t + q, p, take);
        cc = (cc + 1) & 15;
        if (layout.packet_bytes == 204) out.insert(out.end(), 16, 0);
        if (layout.junk_between > 0 && ++packets % 7 == 0) {
            out.insert(out.end(), layout.junk_between, 0xAA);
        }
        return take;
    }
    void table(int pid, const std::vector<uint8_t>& s) {
        std::vector<uint8_t> payload = {0};  // pointer_field
        payload.insert(payload.end(), s.begin(), s.end());
        packet(pid, true, payload.data(), payload.size());
    }
    void tables() {
        std::vector<uint8_t> pat;
        for (const TsProgram& g : layout.programs) {
            pat.push_back(static_cast<uint8_t>(g.number >> 8));
            pat.push_back(static_cast<uint8_t>(g.number));
            pat.push_back(static_cast<uint8_t>(0xE0 | (g.pmt_pid >> 8)));
            pat.push_back(static_cast<uint8_t>(g.pmt_pid));
        }
        table(0, section(0x00, 1, pat));
        for (const TsProgram& g : layout.programs) {
            const int pcr = g.streams.empty() ? 0x1FFF : g.streams[0].pid;
            std::vector<uint8_t> pmt = {static_cast<uint8_t>(0xE0 | (pcr >> 8)),
                                        static_cast<uint8_t>(pcr), 0xF0, 0};
            for (const TsStream& s : g.streams) {
                const int pid = s.listed_pid >= 0 ? s.listed_pid : s.pid;
                pmt.push_back(static_cast<uint8_t>(s.type));
                pmt.push_back(static_cast<uint8_t>(0xE0 | (pid >> 8)));
                pmt.push_back(static_cast<uint8_t>(pid));
                pmt.push_back(static_cast<uint8_t>(0xF0 | (s.descriptors.size() >> 8)));
                pmt.push_back(static_cast<uint8_t>(s.descriptors.size()));
                pmt.insert(pmt.end(), s.descriptors.begin(), s.descriptors.end());
            }
            table(g.pmt_pid, section(0x02, g.number, pmt));
        }
    }
};

// The PES packet of payload, its PTS 33 bits.
inline std::vector<uint8_t> pes_packet(int stream_id, const std::vector<uint8_t>& payload,
                                       uint64_t pts, bool with_length) {
    pts &= (uint64_t{1} << 33) - 1;
    const size_t length = with_length ? 3 + 5 + payload.size() : 0;
    std::vector<uint8_t> p = {0,
                              0,
                              1,
                              static_cast<uint8_t>(stream_id),
                              static_cast<uint8_t>(length >> 8),
                              static_cast<uint8_t>(length),
                              0x80,
                              0x80,
                              5,
                              static_cast<uint8_t>(0x21 | ((pts >> 29) & 0x0E)),
                              static_cast<uint8_t>(pts >> 22),
                              static_cast<uint8_t>(0x01 | ((pts >> 14) & 0xFE)),
                              static_cast<uint8_t>(pts >> 7),
                              static_cast<uint8_t>(0x01 | ((pts << 1) & 0xFE))};
    p.insert(p.end(), payload.begin(), payload.end());
    return p;
}

}  // namespace ts_detail

inline std::vector<uint8_t> build_ts(const TsLayout& layout) {
    ts_detail::Writer w{layout, {}};
    // Each stream's packets, then interleaved one PES packet at a time.
    struct Pending {
        const TsStream* stream;
        size_t next = 0;
        size_t packet = 0;  // of this stream, for the damage lists
    };
    std::vector<Pending> streams;
    for (const TsProgram& g : layout.programs) {
        for (const TsStream& s : g.streams) streams.push_back({&s});
    }
    auto listed = [](const std::vector<size_t>& v, size_t i) {
        return std::find(v.begin(), v.end(), i) != v.end();
    };
    bool first_stream = true;
    size_t pes_written = 0;
    if (layout.tables_after == 0) w.tables();
    for (bool more = true; more;) {
        more = false;
        first_stream = true;
        for (Pending& p : streams) {
            if (p.next < p.stream->pes.size()) {
                const std::vector<uint8_t> pes = ts_detail::pes_packet(
                    p.stream->stream_id, p.stream->pes[p.next],
                    layout.first_pts + p.next * layout.pts_step, layout.pes_length);
                for (size_t at = 0; at < pes.size();) {
                    const size_t index = p.packet++;
                    const bool damage = first_stream;
                    const bool discontinuity = damage && listed(layout.discontinuous, index);
                    const size_t n = pes.size() - at;
                    if (damage && listed(layout.lost, index)) {
                        // Lost on the way: its continuity counter passes.
                        w.continuity[p.stream->pid] = (w.continuity[p.stream->pid] + 1) & 15;
                        at += ts_detail::Writer::room(n, false);
                        continue;
                    }
                    const size_t taken = w.packet(p.stream->pid, at == 0, pes.data() + at, n,
                                                  layout.scrambling, discontinuity);
                    if (damage && listed(layout.duplicated, index)) {
                        w.continuity[p.stream->pid] = (w.continuity[p.stream->pid] + 15) & 15;
                        w.packet(p.stream->pid, at == 0, pes.data() + at, n, layout.scrambling);
                    }
                    at += taken;
                }
                ++p.next;
                more = true;
            }
            first_stream = false;
        }
        if (++pes_written == layout.tables_after) w.tables();
    }
    return w.out;
}

// One program with one AAC stream of the given frames, one PES packet of
// frames_per_pes frames each.
inline TsLayout ts_of(const std::vector<std::vector<uint8_t>>& frames, size_t frames_per_pes = 1,
                      int stream_type = 0x0F) {
    TsLayout layout;
    TsProgram program;
    TsStream audio;
    audio.type = stream_type;
    for (size_t i = 0; i < frames.size(); i += frames_per_pes) {
        const size_t end = std::min(frames.size(), i + frames_per_pes);
        audio.pes.push_back(concatenated({frames.begin() + static_cast<std::ptrdiff_t>(i),
                                          frames.begin() + static_cast<std::ptrdiff_t>(end)}));
    }
    program.streams.push_back(audio);
    layout.programs.push_back(program);
    return layout;
}

}  // namespace vellaac::test
