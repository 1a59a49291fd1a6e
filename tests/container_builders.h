// Writes small ADTS, LOAS, ADIF and Matroska streams around given access
// units, for the tests of their readers.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "tests/code_writer.h"

namespace vellaac::test {

// The StreamMuxConfig that latm_element writes: one program and one layer of
// AAC LC at 44.1 kHz in stereo unless changed.
struct LatmMuxFields {
    int version = 0;  // audioMuxVersion
    int version_a = 0;
    int same_time_framing = 1;
    int sub_frames = 0;  // numSubFrames
    int programs = 1, layers = 1;
    // The AudioSpecificConfig as (value, width) fields.
    std::vector<std::pair<uint32_t, int>> asc = {{2, 5}, {4, 4}, {2, 4}, {0, 3}};
    // Version 1: ascLen in bits, -1 for the AudioSpecificConfig's own; fill
    // bits make up a longer one.
    int asc_len = -1;
    int frame_length_type = 0;
    uint32_t other_data_bits = 0;  // otherDataLenBits; 0: otherDataPresent 0
    bool crc = false;
};

// LatmGetValue: the fewest bytes that hold v, their count less one first.
inline void put_latm_value(BitWriter& bw, uint32_t v) {
    int bytes = 1;
    while (bytes < 4 && (v >> (8 * bytes)) != 0) ++bytes;
    bw.put(static_cast<uint32_t>(bytes - 1), 2);
    for (int i = bytes - 1; i >= 0; --i) bw.put((v >> (8 * i)) & 0xFF, 8);
}

// An AudioMuxElement: mux's StreamMuxConfig (useSameStreamMux where mux is
// null), then one payload per sub-frame with its length, then
// other_data_bits zero bits of otherData, byte aligned.
inline std::vector<uint8_t> latm_element(const LatmMuxFields* mux,
                                         const std::vector<std::vector<uint8_t>>& payloads,
                                         uint32_t other_data_bits = 0) {
    BitWriter bw;
    bw.put(mux ? 0 : 1, 1);
    if (mux) {
        const LatmMuxFields& m = *mux;
        bw.put(static_cast<uint32_t>(m.version), 1);
        if (m.version == 1) bw.put(static_cast<uint32_t>(m.version_a), 1);
        if (m.version == 1) put_latm_value(bw, 0xFF);  // taraBufferFullness
        bw.put(static_cast<uint32_t>(m.same_time_framing), 1);
        bw.put(static_cast<uint32_t>(m.sub_frames), 6);
        bw.put(static_cast<uint32_t>(m.programs - 1), 4);
        bw.put(static_cast<uint32_t>(m.layers - 1), 3);
        int asc_bits = 0;
        for (auto [value, width] : m.asc) asc_bits += width;
        if (m.version == 1)
            put_latm_value(bw, static_cast<uint32_t>(m.asc_len < 0 ? asc_bits : m.asc_len));
        for (auto [value, width] : m.asc) bw.put(value, width);
        for (int i = asc_bits; i < m.asc_len; ++i) bw.put(0, 1);  // fillBits
        bw.put(static_cast<uint32_t>(m.frame_length_type), 3);
        bw.put(0xFF, 8);  // latmBufferFullness
        bw.put(m.other_data_bits > 0 ? 1 : 0, 1);
        if (m.other_data_bits > 0 && m.version == 1) {
            put_latm_value(bw, m.other_data_bits);
        } else if (m.other_data_bits > 0) {
            int bytes = 1;
            while (bytes < 4 && (m.other_data_bits >> (8 * bytes)) != 0) ++bytes;
            for (int i = bytes - 1; i >= 0; --i) {
                bw.put(i > 0 ? 1 : 0, 1);  // otherDataLenEsc
                bw.put((m.other_data_bits >> (8 * i)) & 0xFF, 8);
            }
        }
        bw.put(m.crc ? 1 : 0, 1);
        if (m.crc) bw.put(0x5A, 8);
        other_data_bits = m.other_data_bits;
    }
    for (const std::vector<uint8_t>& payload : payloads) {
        size_t n = payload.size();
        for (; n >= 255; n -= 255) bw.put(255, 8);
        bw.put(static_cast<uint32_t>(n), 8);
        for (uint8_t b : payload) bw.put(b, 8);
    }
    for (uint32_t i = 0; i < other_data_bits; ++i) bw.put(0, 1);
    bw.align();
    return bw.bytes();
}

// An AudioSyncStream element: the sync word and length, then element.
inline std::vector<uint8_t> loas_element(const std::vector<uint8_t>& element) {
    std::vector<uint8_t> out(3 + element.size());
    out[0] = 0x56;
    out[1] = static_cast<uint8_t>(0xE0 | (element.size() >> 8));
    out[2] = static_cast<uint8_t>(element.size() & 0xFF);
    std::copy(element.begin(), element.end(), out.begin() + 3);
    return out;
}

// An ADTS stream of AAC LC units, one raw data block a frame without CRC.
inline std::vector<uint8_t> build_adts(const std::vector<std::vector<uint8_t>>& units, int sf_index,
                                       int channel_configuration) {
    std::vector<uint8_t> out;
    for (const std::vector<uint8_t>& unit : units) {
        BitWriter bw;
        bw.put(0xFFF, 12);
        bw.put(0, 1);  // ID: MPEG-4
        bw.put(0, 2);  // layer
        bw.put(1, 1);  // protection_absent
        bw.put(1, 2);  // profile: AAC LC
        bw.put(static_cast<uint32_t>(sf_index), 4);
        bw.put(0, 1);  // private_bit
        bw.put(static_cast<uint32_t>(channel_configuration), 3);
        bw.put(0, 4);  // original_copy, home, the two copyright bits
        bw.put(static_cast<uint32_t>(7 + unit.size()), 13);
        bw.put(0x7FF, 11);  // adts_buffer_fullness: variable rate
        bw.put(0, 2);       // one raw data block
        out.insert(out.end(), bw.bytes().begin(), bw.bytes().end());
        out.insert(out.end(), unit.begin(), unit.end());
    }
    return out;
}

// A LOAS stream of AAC LC units, one per AudioMuxElement, its
// StreamMuxConfig (of audioMuxVersion version) in every config_every-th
// element and useSameStreamMux in the others; junk_between bytes of 0 after
// each element.
inline std::vector<uint8_t> build_loas(const std::vector<std::vector<uint8_t>>& units, int sf_index,
                                       int channel_configuration, int version = 0,
                                       size_t config_every = 8, size_t junk_between = 0) {
    LatmMuxFields mux;
    mux.version = version;
    mux.asc = {{2, 5},
               {static_cast<uint32_t>(sf_index), 4},
               {static_cast<uint32_t>(channel_configuration), 4},
               {0, 3}};
    std::vector<uint8_t> out;
    for (size_t i = 0; i < units.size(); ++i) {
        const std::vector<uint8_t> element =
            loas_element(latm_element(i % config_every == 0 ? &mux : nullptr, {units[i]}));
        out.insert(out.end(), element.begin(), element.end());
        out.insert(out.end(), junk_between, 0);
    }
    return out;
}

// An ADIF file: the header with one program configuration of one element
// (a CPE for stereo, an SCE for mono), then the raw data blocks as they are.
inline std::vector<uint8_t> build_adif(const std::vector<std::vector<uint8_t>>& blocks,
                                       int sf_index, bool stereo, bool copyright = false) {
    BitWriter bw;
    for (char c : std::string("ADIF")) bw.put(static_cast<uint8_t>(c), 8);
    bw.put(copyright ? 1 : 0, 1);
    if (copyright) {
        for (int i = 0; i < 9; ++i) bw.put(0x43, 8);
    }
    bw.put(0, 1);       // original_copy
    bw.put(0, 1);       // home
    bw.put(1, 1);       // bitstream_type: variable rate
    bw.put(64000, 23);  // bitrate
    bw.put(0, 4);       // num_program_config_elements - 1
    bw.put(0, 4);       // element_instance_tag
    bw.put(1, 2);       // object_type: LC
    bw.put(static_cast<uint32_t>(sf_index), 4);
    bw.put(1, 4);  // front elements
    bw.put(0, 4 + 4 + 2 + 3 + 4);
    bw.put(0, 3);  // no mixdowns
    bw.put(stereo ? 1 : 0, 1);
    bw.put(0, 4);
    bw.align();
    bw.put(3, 8);  // comment
    for (char c : std::string("hi!")) bw.put(static_cast<uint8_t>(c), 8);
    bw.align();
    std::vector<uint8_t> out = bw.bytes();
    for (const auto& b : blocks) out.insert(out.end(), b.begin(), b.end());
    return out;
}

// EBML elements: an id (its bytes as written) and a body.
class EbmlWriter {
  public:
    std::vector<uint8_t> bytes;
    // An element with a known size (8-byte size field when wide, as some
    // muxers write).
    void element(uint32_t id, const std::vector<uint8_t>& body, bool wide = false) {
        put_id(id);
        const uint64_t n = body.size();
        if (wide) {
            bytes.push_back(0x01);
            for (int i = 6; i >= 0; --i) bytes.push_back(static_cast<uint8_t>(n >> (8 * i)));
        } else if (n < 0x7F) {
            bytes.push_back(static_cast<uint8_t>(0x80 | n));
        } else if (n < 0x3FFF) {
            bytes.push_back(static_cast<uint8_t>(0x40 | (n >> 8)));
            bytes.push_back(static_cast<uint8_t>(n));
        } else {
            bytes.push_back(0x10);
            for (int i = 2; i >= 0; --i) bytes.push_back(static_cast<uint8_t>(n >> (8 * i)));
        }
        bytes.insert(bytes.end(), body.begin(), body.end());
    }
    // An element of unknown size (a live stream's Segment or Cluster).
    void open_unknown(uint32_t id) {
        put_id(id);
        bytes.push_back(0x01);
        for (int i = 0; i < 7; ++i) bytes.push_back(0xFF);
    }
    void uint(uint32_t id, uint64_t v) {
        std::vector<uint8_t> b;
        int n = 1;
        while (n < 8 && (v >> (8 * n)) != 0) ++n;
        for (int i = n - 1; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
        element(id, b);
    }
    void text(uint32_t id, const std::string& s) { element(id, {s.begin(), s.end()}); }
    void float8(uint32_t id, double v) {
        uint64_t u;
        static_assert(sizeof u == sizeof v);
        std::memcpy(&u, &v, sizeof u);
        std::vector<uint8_t> b;
        for (int i = 7; i >= 0; --i) b.push_back(static_cast<uint8_t>(u >> (8 * i)));
        element(id, b);
    }
    void raw(const std::vector<uint8_t>& b) { bytes.insert(bytes.end(), b.begin(), b.end()); }

  private:
    void put_id(uint32_t id) {
        int n = 4;
        while (n > 1 && (id >> (8 * (n - 1))) == 0) --n;
        for (int i = n - 1; i >= 0; --i) bytes.push_back(static_cast<uint8_t>(id >> (8 * i)));
    }
};

struct MatroskaLayout {
    std::string doc_type = "matroska";
    std::string codec = "A_AAC";
    std::vector<uint8_t> codec_private;  // the AudioSpecificConfig
    double rate = 44100;
    int rate_bytes = 8;  // SamplingFrequency as a double, a float, or that many zeros
    int channels = 2;
    // ContentCompAlgo of a ContentEncodings element (3: header stripping of
    // compression_settings, which the units are written without); -1: none.
    int compression = -1;
    std::vector<uint8_t> compression_settings;
    bool video_track_first = false;
    std::string audio_track_first;      // the codec of an audio track before the AAC one, if any
    std::vector<uint8_t> after_tracks;  // bytes in the track list after the AAC track
    bool unknown_sizes = false;         // Segment and Clusters of unknown size
    size_t units_per_cluster = 8;
    // 0: a SimpleBlock per unit; 1 Xiph, 2 fixed-size, 3 EBML lacing of
    // lace_count units per block; 4: BlockGroups.
    int lacing = 0;
    size_t lace_count = 3;
    bool unknown_size_groups = false;  // the BlockGroups' sizes left unknown
};

inline std::vector<uint8_t> build_matroska(const std::vector<std::vector<uint8_t>>& units,
                                           const MatroskaLayout& m) {
    EbmlWriter header;
    {
        EbmlWriter h;
        h.uint(0x4286, 1);
        h.uint(0x42F7, 1);
        h.uint(0x42F2, 4);
        h.uint(0x42F3, 8);
        h.text(0x4282, m.doc_type);
        h.uint(0x4287, 4);
        h.uint(0x4285, 2);
        header.element(0x1A45DFA3, h.bytes);
    }
    EbmlWriter segment;
    {
        EbmlWriter info;
        info.uint(0x2AD7B1, 1000000);
        segment.element(0x1549A966, info.bytes);
        EbmlWriter tracks;
        const int audio_number = m.video_track_first ? 2 : 1;
        if (m.video_track_first) {
            EbmlWriter t;
            t.uint(0xD7, 1);
            t.uint(0x83, 1);
            t.text(0x86, "V_VP8");
            tracks.element(0xAE, t.bytes);
        }
        if (!m.audio_track_first.empty()) {
            EbmlWriter t;
            t.uint(0xD7, 9);  // no blocks
            t.uint(0x83, 2);
            t.text(0x86, m.audio_track_first);
            tracks.element(0xAE, t.bytes);
        }
        EbmlWriter t;
        t.uint(0xD7, static_cast<uint64_t>(audio_number));
        t.uint(0x73C5, 77);
        t.uint(0x83, 2);
        t.text(0x86, m.codec);
        if (!m.codec_private.empty()) t.element(0x63A2, m.codec_private);
        if (m.compression >= 0) {
            EbmlWriter compression;
            compression.uint(0x4254, static_cast<uint64_t>(m.compression));
            if (!m.compression_settings.empty()) {
                compression.element(0x4255, m.compression_settings);
            }
            EbmlWriter encoding;
            encoding.element(0x5034, compression.bytes);
            EbmlWriter encodings;
            encodings.element(0x6240, encoding.bytes);
            t.element(0x6D80, encodings.bytes);
        }
        EbmlWriter audio;
        if (m.rate_bytes == 8) {
            audio.float8(0xB5, m.rate);
        } else if (m.rate_bytes == 4) {
            const float f = static_cast<float>(m.rate);
            uint32_t u;
            std::memcpy(&u, &f, sizeof u);
            audio.element(0xB5, {static_cast<uint8_t>(u >> 24), static_cast<uint8_t>(u >> 16),
                                 static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u)});
        } else {
            audio.element(0xB5, std::vector<uint8_t>(static_cast<size_t>(m.rate_bytes), 0));
        }
        audio.uint(0x9F, static_cast<uint64_t>(m.channels));
        t.element(0xE1, audio.bytes);
        tracks.element(0xAE, t.bytes);
        tracks.raw(m.after_tracks);
        segment.element(0x1654AE6B, tracks.bytes);

        const uint8_t track_vint = static_cast<uint8_t>(0x80 | audio_number);
        for (size_t first = 0; first < units.size(); first += m.units_per_cluster) {
            EbmlWriter cluster;
            cluster.uint(0xE7, first * 23);
            const size_t end = std::min(units.size(), first + m.units_per_cluster);
            for (size_t i = first; i < end;) {
                std::vector<uint8_t> block = {track_vint, 0, static_cast<uint8_t>(i - first), 0x80};
                size_t count = 1;
                if (m.lacing >= 1 && m.lacing <= 3) {
                    count = std::min(m.lace_count, end - i);
                    // Fixed-size lacing needs equal sizes: only when they are.
                    if (m.lacing == 2) {
                        size_t same = 1;
                        while (same < count && units[i + same].size() == units[i].size()) ++same;
                        count = same;
                    }
                }
                if (count > 1) {
                    const uint8_t bits[] = {0, 0x02, 0x04, 0x06};
                    block[3] |= bits[m.lacing];
                    block.push_back(static_cast<uint8_t>(count - 1));
                    if (m.lacing == 1) {
                        for (size_t k = 0; k + 1 < count; ++k) {
                            size_t n = units[i + k].size();
                            for (; n >= 255; n -= 255) block.push_back(255);
                            block.push_back(static_cast<uint8_t>(n));
                        }
                    } else if (m.lacing == 3) {
                        // The first size as a 2-byte vint, then signed
                        // differences as 2-byte vints (bias 8191).
                        const size_t s0 = units[i].size();
                        block.push_back(static_cast<uint8_t>(0x40 | (s0 >> 8)));
                        block.push_back(static_cast<uint8_t>(s0));
                        for (size_t k = 1; k + 1 < count; ++k) {
                            const int64_t d = static_cast<int64_t>(units[i + k].size()) -
                                              static_cast<int64_t>(units[i + k - 1].size());
                            const uint64_t v = static_cast<uint64_t>(d + 8191);
                            block.push_back(static_cast<uint8_t>(0x40 | (v >> 8)));
                            block.push_back(static_cast<uint8_t>(v));
                        }
                    }
                }
                for (size_t k = 0; k < count; ++k) {
                    block.insert(block.end(), units[i + k].begin(), units[i + k].end());
                }
                if (m.lacing == 4) {
                    block[3] = 0;
                    EbmlWriter group;
                    group.element(0xA1, block);
                    if (m.unknown_size_groups) {
                        cluster.open_unknown(0xA0);
                        cluster.raw(group.bytes);
                    } else {
                        cluster.element(0xA0, group.bytes);
                    }
                } else {
                    cluster.element(0xA3, block);
                }
                i += count;
            }
            if (m.unknown_sizes) {
                segment.open_unknown(0x1F43B675);
                segment.raw(cluster.bytes);
            } else {
                segment.element(0x1F43B675, cluster.bytes);
            }
        }
        EbmlWriter cues;
        cues.element(0xBB, {0xB3, 0x81, 0x00});
        segment.element(0x1C53BB6B, cues.bytes);
    }
    std::vector<uint8_t> out = header.bytes;
    EbmlWriter top;
    if (m.unknown_sizes) {
        top.open_unknown(0x18538067);
        top.raw(segment.bytes);
    } else {
        top.element(0x18538067, segment.bytes, true);
    }
    out.insert(out.end(), top.bytes.begin(), top.bytes.end());
    return out;
}

}  // namespace vellaac::test
