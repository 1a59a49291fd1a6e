/*
 * Reads one frame's parametric stereo data from the bitstream into PsData: up to four coded
 * envelopes of per-band IID, ICC, IPD and OPD values, plus the slot borders between them. ps_data
 * drives the parse, parameter_envelope accumulates Huffman-coded deltas for one envelope, and
 * previous supplies the reference for deltas over time. PsData carries over between frames: header
 * settings stay in force until a new header, and the last envelope is the next frame's time
 * reference, so frames must be parsed in stream order. A refused frame falls back to one envelope
 * of the earlier parameters.
 */
#include "decoder/ps_payload.h"

#include <algorithm>
#include <cstring>

#include "decoder/sbr_huffman_tables.h"

namespace vellaac {

namespace {

// Indexed by iid_mode or icc_mode. Modes 3 to 5 repeat the band counts of 0 to 2; for IID they
// also select the finer value range.
constexpr int32_t kParameterBands[6] = {10, 20, 34, 10, 20, 34};
constexpr int32_t kIpdOpdBands[6] = {5, 11, 17, 5, 11, 17};
// Envelope count by frame_class, then a 2-bit code. Only class 0 can code zero envelopes, which
// means the earlier parameters continue.
constexpr int32_t kEnvelopes[2][4] = {{0, 1, 2, 4}, {1, 2, 3, 4}};

inline int32_t bits(BitReader* reader, int n) {
    return static_cast<int32_t>(get_bits(reader, n));
}

// The previous envelope's value for band b of n bands, the previous
// parameters having prev_n bands.
inline int32_t previous(const int32_t* prev, int32_t prev_n, int32_t b, int32_t n) {
    if (prev_n == n) return prev[b];
    if (prev_n == 0) return 0;
    // The band count may change between frames, so b is scaled to the old grid: with prev_n 10 and
    // n 20, band 7 refers to old band 3; with prev_n 20 and n 10, band 3 refers to old band 6.
    return prev[std::min(prev_n - 1, b * prev_n / n)];
}

// One envelope's parameters: n deltas over frequency or time from the book
// pair, accumulated; limit > 0 bounds |value| (IID, ICC: 0..limit), limit 0
// takes values modulo 8 (IPD, OPD).
bool parameter_envelope(BitReader* reader, int32_t book_freq, bool dt, int32_t n,
                        const int32_t* prev, int32_t prev_n, int32_t low, int32_t high, bool modulo,
                        int32_t* out) {
    // The book for time deltas directly follows its frequency counterpart, so callers pass only
    // the latter.
    const HuffmanTree& tree = kPsHuffmanBooks[dt ? book_freq + 1 : book_freq];
    for (int32_t b = 0; b < n; ++b) {
        const int32_t delta = sbr_huffman_decode(reader, tree);
        const int32_t base = dt ? previous(prev, prev_n, b, n) : b > 0 ? out[b - 1] : 0;
        int32_t value = base + delta;
        if (modulo) {
            // Masking wraps negative sums too: 1 - 2 gives 7. This branch cannot fail, which is
            // why the IPD and OPD calls ignore the result.
            value &= 7;
        } else if (value < low || value > high) {
            // Bands already written stay in out; the caller's hold replaces them.
            return false;
        }
        out[b] = value;
    }
    return true;
}

}  // namespace

// Walks the tree one bit at a time from node 0. A non-negative entry is the next node, a negative
// one a leaf: with offset 7, entry -10 yields 9 - 7 = 2.
int32_t sbr_huffman_decode(BitReader* reader, const HuffmanTree& tree) {
    int32_t node = 0;
    // Every tree is complete and at most 20 levels deep, so this ends at a
    // leaf whatever the bits (zeros past the buffer's end included).
    for (;;) {
        const int32_t next = tree.nodes[node][get_bits(reader, 1)];
        if (next < 0) return -(next + 1) - tree.offset;
        node = next;
    }
}

// Makes the last envelope the frame's only one, reaching over all slots. A border is the last slot
// of its envelope, hence -1 before the first. A num_env of 0 counts as 1, so row 0 is kept.
void ps_hold(PsData* ps) {
    const int32_t last = std::max(ps->num_env, 1) - 1;
    if (last > 0) {
        std::memcpy(ps->iid_par[0], ps->iid_par[last], sizeof(ps->iid_par[0]));
        std::memcpy(ps->icc_par[0], ps->icc_par[last], sizeof(ps->icc_par[0]));
        std::memcpy(ps->ipd_par[0], ps->ipd_par[last], sizeof(ps->ipd_par[0]));
        std::memcpy(ps->opd_par[0], ps->opd_par[last], sizeof(ps->opd_par[0]));
    }
    ps->num_env = 1;
    ps->border_position[0] = -1;
    ps->border_position[1] = kSbrSlots - 1;
}

Status ps_data(BitReader* reader, int32_t bits_available, PsData* ps, int32_t* bits_read) {
    // Kept so that bits_read and the final length check cover the whole payload, header included.
    const int64_t start = bit_position(reader);
    // The previous frame's last envelope, the reference of time deltas.
    int32_t prev_iid[kPsMaxParameterBands];
    int32_t prev_icc[kPsMaxParameterBands];
    int32_t prev_ipd[kPsMaxParameterBands];
    int32_t prev_opd[kPsMaxParameterBands];
    const int32_t last = std::max(ps->num_env, 1) - 1;
    // Copied out because the new envelopes are decoded into the same rows, and both later time
    // deltas and hold still need the old values.
    std::memcpy(prev_iid, ps->iid_par[last], sizeof(prev_iid));
    std::memcpy(prev_icc, ps->icc_par[last], sizeof(prev_icc));
    std::memcpy(prev_ipd, ps->ipd_par[last], sizeof(prev_ipd));
    std::memcpy(prev_opd, ps->opd_par[last], sizeof(prev_opd));
    const int32_t prev_iid_n = ps->nr_iid_par;
    const int32_t prev_icc_n = ps->nr_icc_par;
    const int32_t prev_ipd_n = ps->nr_ipdopd_par;
    // On any error the frame holds the previous parameters.
    const auto hold = [&](Status result) {
        ps->num_env = 1;
        ps->border_position[0] = -1;
        ps->border_position[1] = kSbrSlots - 1;
        std::memcpy(ps->iid_par[0], prev_iid, sizeof(prev_iid));
        std::memcpy(ps->icc_par[0], prev_icc, sizeof(prev_icc));
        std::memcpy(ps->ipd_par[0], prev_ipd, sizeof(prev_ipd));
        std::memcpy(ps->opd_par[0], prev_opd, sizeof(prev_opd));
        *bits_read = static_cast<int32_t>(bit_position(reader) - start);
        return result;
    };

    // Without a header the earlier enable flags and modes stay in force. A mode is also kept when
    // its enable bit is 0.
    if (bits(reader, 1)) {  // enable_ps_header
        ps->header_seen = 1;
        ps->enable_iid = bits(reader, 1);
        if (ps->enable_iid) ps->iid_mode = bits(reader, 3);
        ps->enable_icc = bits(reader, 1);
        if (ps->enable_icc) ps->icc_mode = bits(reader, 3);
        ps->enable_ext = bits(reader, 1);
    }
    ps->frame_class = bits(reader, 1);
    const int32_t num_env = kEnvelopes[ps->frame_class][bits(reader, 2)];
    int32_t borders[kPsMaxEnvelopes + 1] = {-1};
    for (int32_t e = 1; e <= num_env; ++e) {
        // Class 1 codes its borders; class 0 spaces them evenly, so two envelopes end at kSbrSlots
        // / 2 - 1 and kSbrSlots - 1. With zero envelopes the loop, and its division, is not
        // reached.
        borders[e] = ps->frame_class ? bits(reader, 5) : kSbrSlots * e / num_env - 1;
    }
    // Must precede the table lookups below: a 3-bit mode can be 6 or 7, but the tables have six
    // entries.
    if (!ps->header_seen || ps->iid_mode > 5 || ps->icc_mode > 5) {
        return hold(Status::kBadSbrData);
    }
    const int32_t iid_n = kParameterBands[ps->iid_mode];
    const int32_t icc_n = kParameterBands[ps->icc_mode];
    const int32_t ipd_n = kIpdOpdBands[ps->iid_mode];
    const bool fine = ps->iid_mode >= 3;
    for (int32_t e = 0; e < num_env && ps->enable_iid; ++e) {
        const bool dt = bits(reader, 1);
        // The first envelope refers to the previous frame, whose band count may differ; later ones
        // refer to their neighbour in this frame.
        const int32_t* prev = e > 0 ? ps->iid_par[e - 1] : prev_iid;
        const int32_t prev_n = e > 0 ? iid_n : prev_iid_n;
        const int32_t limit = fine ? 15 : 7;
        if (!parameter_envelope(reader, fine ? kPsIidFineFreq : kPsIidNormalFreq, dt, iid_n, prev,
                                prev_n, -limit, limit, false, ps->iid_par[e])) {
            return hold(Status::kBadSbrData);
        }
    }
    for (int32_t e = 0; e < num_env && ps->enable_icc; ++e) {
        const bool dt = bits(reader, 1);
        const int32_t* prev = e > 0 ? ps->icc_par[e - 1] : prev_icc;
        const int32_t prev_n = e > 0 ? icc_n : prev_icc_n;
        if (!parameter_envelope(reader, kPsIccFreq, dt, icc_n, prev, prev_n, 0, 7, false,
                                ps->icc_par[e])) {
            return hold(Status::kBadSbrData);
        }
    }
    // Unlike the header flags, this does not persist: phase parameters need an extension in this
    // very frame.
    ps->enable_ipdopd = 0;
    if (ps->enable_ext) {
        int32_t count = bits(reader, 4);
        // The size is in bytes, 15 being an escape: 15 followed by 10 means 25 bytes, or 200 bits.
        if (count == 15) count += bits(reader, 8);
        int32_t left = 8 * count;
        while (left > 7) {
            const int32_t id = bits(reader, 2);
            left -= 2;
            const int64_t from = bit_position(reader);
            if (id == 0) {
                ps->enable_ipdopd = bits(reader, 1);
                for (int32_t e = 0; e < num_env && ps->enable_ipdopd; ++e) {
                    const bool ipd_dt = bits(reader, 1);
                    parameter_envelope(reader, kPsIpdFreq, ipd_dt, ipd_n,
                                       e > 0 ? ps->ipd_par[e - 1] : prev_ipd,
                                       e > 0 ? ipd_n : prev_ipd_n, 0, 7, true, ps->ipd_par[e]);
                    const bool opd_dt = bits(reader, 1);
                    parameter_envelope(reader, kPsOpdFreq, opd_dt, ipd_n,
                                       e > 0 ? ps->opd_par[e - 1] : prev_opd,
                                       e > 0 ? ipd_n : prev_ipd_n, 0, 7, true, ps->opd_par[e]);
                }
                bits(reader, 1);  // reserved_ps
            }
            // Charges what the extension actually consumed. A negative remainder means it ran
            // beyond its declared size, and the frame is refused below; an unknown id ends the
            // loop and its remaining bits are skipped.
            left -= static_cast<int32_t>(bit_position(reader) - from);
            if (id != 0 || left < 0) break;
        }
        if (left > 0) skip_bits(reader, left);
        if (left < 0) return hold(Status::kBadSbrData);
    }
    // Checked once after the parse rather than at each read, and before the new band counts are
    // stored.
    if (bit_position(reader) - start > bits_available) return hold(Status::kPastEnd);

    // Parameters absent from the stream are zero: no intensity difference,
    // full coherence, no phase.
    for (int32_t e = 0; e < num_env; ++e) {
        if (!ps->enable_iid) std::fill_n(ps->iid_par[e], kPsMaxParameterBands, 0);
        if (!ps->enable_icc) std::fill_n(ps->icc_par[e], kPsMaxParameterBands, 0);
        if (!ps->enable_ipdopd) {
            std::fill_n(ps->ipd_par[e], kPsMaxParameterBands, 0);
            std::fill_n(ps->opd_par[e], kPsMaxParameterBands, 0);
        }
    }
    // A count of 0 makes previous return 0, so time deltas in the next frame start from zero for a
    // parameter absent here.
    ps->nr_iid_par = ps->enable_iid ? iid_n : 0;
    ps->nr_icc_par = ps->enable_icc ? icc_n : 0;
    ps->nr_ipdopd_par = ps->enable_ipdopd ? ipd_n : 0;
    if (num_env == 0) return hold(Status::kOk);

    // Borders must rise; the last envelope is extended (a copy of the last
    // parameters) to the frame's end when it stops short of it.
    int32_t n = num_env;
    for (int32_t e = 1; e <= n; ++e) {
        // Since borders[0] is -1, a first border of 0 is valid and gives a one-slot envelope.
        if (borders[e] <= borders[e - 1] || borders[e] > kSbrSlots - 1) {
            return hold(Status::kBadSbrData);
        }
    }
    if (borders[n] < kSbrSlots - 1) {
        // The extension needs a free row; without one the frame is refused.
        if (n == kPsMaxEnvelopes) return hold(Status::kBadSbrData);
        std::memcpy(ps->iid_par[n], ps->iid_par[n - 1], sizeof(ps->iid_par[n]));
        std::memcpy(ps->icc_par[n], ps->icc_par[n - 1], sizeof(ps->icc_par[n]));
        std::memcpy(ps->ipd_par[n], ps->ipd_par[n - 1], sizeof(ps->ipd_par[n]));
        std::memcpy(ps->opd_par[n], ps->opd_par[n - 1], sizeof(ps->opd_par[n]));
        ++n;
        borders[n] = kSbrSlots - 1;
    }
    ps->num_env = n;
    // n envelopes have n + 1 borders, the leading -1 included.
    std::copy(borders, borders + n + 1, ps->border_position);
    *bits_read = static_cast<int32_t>(bit_position(reader) - start);
    return Status::kOk;
}

}  // namespace vellaac
