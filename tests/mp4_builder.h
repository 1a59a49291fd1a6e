// Writes small MP4 files around given access units, for tests of the MP4
// reader: every layout choice the reader must follow (chunking, 32- or 64-bit
// offsets, compact sizes, the index before or after the samples, edit lists,
// sample descriptions) is a field of Mp4Layout.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/code_writer.h"

namespace vellaac::test {

// Writes v big-endian into bytes[at..at+3].
inline void put32_at(std::vector<uint8_t>& bytes, size_t at, uint32_t v) {
    // The bytes must already exist, because this overwrites in place and never grows the vector.
    // The first step shifts by 24 and the last by 0, so 0x01020304 is stored as 01 02 03 04.
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// The defaults give one sample per chunk, 32-bit chunk offsets, a full size table and the index
// behind the samples. Nothing checks the fields against each other, so a test must choose values
// that fit together.
struct Mp4Layout {
    std::vector<std::vector<uint8_t>> samples;
    std::string brand = "M4A ";
    std::string sample_entry = "mp4a";
    int entry_version = 0;  // of the sound description (QuickTime: 1, 2)
    int wave_depth = 0;     // 'wave' boxes around the ES descriptor (QuickTime: 1)
    uint8_t object_type_indication = 0x40;
    std::vector<uint8_t> decoder_specific_info;  // the AudioSpecificConfig
    bool has_esds = true;
    std::string handler = "soun";
    uint32_t movie_timescale = 1000;
    uint32_t media_timescale = 44100;
    uint32_t sample_delta = 1024;
    uint32_t last_delta = 0;  // of the last sample; 0: sample_delta
    bool has_stts = true;
    // (media_time, segment_duration in the movie timescale, media_rate);
    // no edit list when empty.
    struct Edit {
        // Counted in the media timescale. Signed, since -1 marks an empty edit; a version 0 list
        // stores that as 0xFFFFFFFF.
        int64_t media_time;
        uint64_t duration;
        int16_t rate = 1;
    };
    std::vector<Edit> edits;
    bool elst_version1 = false;
    // Needs at least one entry above zero, since the chunk loop indexes modulo the size and
    // advances by the entries. With {2, 3}, seven samples fall into chunks of 2, 3 and 2.
    std::vector<uint32_t> chunk_pattern = {1};  // samples per chunk, repeated
    uint32_t sample_description_index = 1;
    bool co64 = false;
    // Takes precedence over constant_size, which is only looked at when 'stsz' is written. Each
    // sample size must fit in stz2_bits: at most 15 for 4 bits, 255 for 8.
    bool stz2 = false;  // compact sizes of stz2_bits (4, 8 or 16) each
    int stz2_bits = 16;
    bool constant_size = false;  // stsz with one size for all (all samples the same size)
    bool moov_first = false;
    bool large_mdat = false;  // mdat with a 64-bit size
    bool mvex = false;
    bool movie_fragment = false;  // a 'moof' and its 'mdat' after the rest, as recorders write
    bool fragment_first = false;  // a 'moof' in front of the 'moov'
    // Real movie fragments: the samples from samples_in_moov on go into
    // fragments of fragment_size samples each (a 'moof' with 'tfhd', 'tfdt'
    // and 'trun', then its 'mdat'), with 'trex' defaults in 'mvex'.
    size_t samples_in_moov = SIZE_MAX;
    // Must not be zero, or the fragment loop would not advance. The last fragment takes what is
    // left: ten samples with four in the index give fragments of 4 and 2.
    size_t fragment_size = 4;
    bool trun_sizes = true;  // per-sample sizes in 'trun'; else tfhd's default (all equal)
    // The iTunes gapless tag's value; none when empty.
    std::string itunes_smpb;
    bool data_handler = false;  // QuickTime's second 'hdlr', in 'minf'
    // Tracks put in front of the audio track.
    std::vector<std::string> leading_handlers;
};

// Appends big-endian fields to one growing buffer. A box is opened with begin or begin_full and
// closed with end, which fills in its size; boxes nest by opening one before the outer one is
// closed.
class BoxWriter {
  public:
    std::vector<uint8_t> bytes;
    // Keeps the low eight bits only, which u16 relies on when it passes its value unmasked.
    void u8(uint32_t v) { bytes.push_back(static_cast<uint8_t>(v)); }
    void u16(uint32_t v) {
        u8(v >> 8);
        u8(v);
    }
    void u32(uint32_t v) {
        u16(v >> 16);
        u16(v & 0xFFFF);
    }
    void u64(uint64_t v) {
        u32(static_cast<uint32_t>(v >> 32));
        u32(static_cast<uint32_t>(v));
    }
    void text(const std::string& s) { bytes.insert(bytes.end(), s.begin(), s.end()); }
    void zeros(size_t n) { bytes.insert(bytes.end(), n, 0); }
    void raw(const std::vector<uint8_t>& b) { bytes.insert(bytes.end(), b.begin(), b.end()); }
    // Returns the box's offset, to be handed to end once the content is written. It is an offset
    // and not a pointer because the buffer may move as it grows. The type must be four characters,
    // as no length is checked.
    size_t begin(const std::string& type) {
        const size_t at = bytes.size();
        u32(0);
        text(type);
        return at;
    }
    // The version fills the top byte and the 24 flag bits stay zero. Boxes that need flags use
    // begin and write this word themselves, as 'tfhd' and 'trun' do.
    size_t begin_full(const std::string& type, int version = 0) {
        const size_t at = begin(type);
        u32(static_cast<uint32_t>(version) << 24);
        return at;
    }
    // The size runs from the box's first byte to the current end of the buffer, header included,
    // so a box with one u32 inside gets 12. Call it before anything that belongs behind the box is
    // written.
    void end(size_t at) { put32_at(bytes, at, static_cast<uint32_t>(bytes.size() - at)); }
};

// An MPEG-4 descriptor with a four-byte size, as muxers often write it.
inline void put_descriptor(BoxWriter& w, int tag, const std::vector<uint8_t>& body) {
    w.u8(static_cast<uint32_t>(tag));
    // The size is split into groups of seven bits, highest first, and the top bit says that
    // another byte follows. A body of 200 bytes gives 80 80 81 48, as 200 is 1 * 128 + 72. Four
    // groups hold sizes below 2^28.
    const uint32_t n = static_cast<uint32_t>(body.size());
    w.u8(0x80 | ((n >> 21) & 0x7F));
    w.u8(0x80 | ((n >> 14) & 0x7F));
    w.u8(0x80 | ((n >> 7) & 0x7F));
    w.u8(n & 0x7F);
    w.raw(body);
}

// An AudioSpecificConfig: object type (with the escape above 30), rate index
// (15: explicit rate), channel configuration, then the GASpecificConfig's
// three flags as zero; extra bits follow.
inline std::vector<uint8_t> make_asc(int object_type, int sf_index, int channel_configuration,
                                     uint32_t explicit_rate = 0) {
    BitWriter bw;
    // The escape value 31 fills the five bits and the type follows as an offset from 32, so type
    // 42 is written as 31 and then 10.
    if (object_type >= 31) {
        bw.put(31, 5);
        bw.put(static_cast<uint32_t>(object_type - 32), 6);
    } else {
        bw.put(static_cast<uint32_t>(object_type), 5);
    }
    bw.put(static_cast<uint32_t>(sf_index), 4);
    if (sf_index == 15) bw.put(explicit_rate, 24);
    bw.put(static_cast<uint32_t>(channel_configuration), 4);
    bw.put(0, 3);
    // The plain form is 5 + 4 + 4 + 3 = 16 bits, but the escape adds six and leaves 22, which does
    // not end on a byte.
    bw.align();
    return bw.bytes();
}

// Builds the file from one index over all samples. The samples are grouped into chunks and joined
// into a payload, the track and moov lambdas write the index for a given payload position, and the
// boxes are then put in the order the layout asks for.
inline std::vector<uint8_t> build_mp4_indexed(const Mp4Layout& s) {
    const size_t n = s.samples.size();
    // Chunks from the pattern.
    std::vector<uint32_t> chunk_sizes;
    for (size_t done = 0, k = 0; done < n; ++k) {
        uint32_t c = s.chunk_pattern[k % s.chunk_pattern.size()];
        // The last chunk is cut to the samples that remain, so the chunk sizes always add up to n.
        if (c > n - done) c = static_cast<uint32_t>(n - done);
        chunk_sizes.push_back(c);
        done += c;
    }
    std::vector<uint8_t> payload;
    std::vector<uint64_t> chunk_rel;  // chunk offsets within the payload
    for (size_t chunk = 0, i = 0; chunk < chunk_sizes.size(); ++chunk) {
        // Taken before the chunk's samples are appended, so it is the offset of its first byte.
        // Samples of 10, 20 and 30 bytes in chunks of 2 and 1 give 0 and 30.
        chunk_rel.push_back(payload.size());
        for (uint32_t j = 0; j < chunk_sizes[chunk]; ++j, ++i) {
            payload.insert(payload.end(), s.samples[i].begin(), s.samples[i].end());
        }
    }

    // Writes one 'trak'. base is the file offset of the payload's first byte. Leading tracks get
    // the same sample tables as the audio track but no edit list and no ES descriptor, so the
    // handler is what tells them apart.
    auto track = [&](BoxWriter& w, const std::string& handler, uint64_t base, bool audio) {
        const size_t trak = w.begin("trak");
        size_t b = w.begin_full("tkhd");
        w.zeros(8);
        // The audio track has ID 1, which 'trex' and the 'tfhd' of each fragment refer to; the two
        // must change together.
        w.u32(audio ? 1 : 2);
        // After the version word a version 0 'tkhd' has 80 bytes, of which the times and the track
        // ID have used 12.
        w.zeros(80 - 12);
        w.end(b);
        if (audio && !s.edits.empty()) {
            const size_t edts = w.begin("edts");
            b = w.begin_full("elst", s.elst_version1 ? 1 : 0);
            w.u32(static_cast<uint32_t>(s.edits.size()));
            for (const Mp4Layout::Edit& e : s.edits) {
                // Version 1 holds 64-bit times; version 0 keeps only the low 32 bits of both
                // fields.
                if (s.elst_version1) {
                    w.u64(e.duration);
                    w.u64(static_cast<uint64_t>(e.media_time));
                } else {
                    w.u32(static_cast<uint32_t>(e.duration));
                    w.u32(static_cast<uint32_t>(e.media_time));
                }
                // The rate is 16.16 fixed point: the whole part here, then a zero fraction.
                w.u16(static_cast<uint16_t>(e.rate));
                w.u16(0);
            }
            w.end(b);
            w.end(edts);
        }
        const size_t mdia = w.begin("mdia");
        b = w.begin_full("mdhd");
        w.zeros(8);
        w.u32(s.media_timescale);
        // Counts each sample at sample_delta; last_delta shows up only in 'stts'.
        w.u32(static_cast<uint32_t>(n * s.sample_delta));
        w.u32(0);
        w.end(b);
        b = w.begin_full("hdlr");
        w.u32(0);
        w.text(handler);
        w.zeros(12);
        w.u8(0);
        w.end(b);
        const size_t minf = w.begin("minf");
        if (s.data_handler) {
            b = w.begin_full("hdlr");
            w.text("dhlr");
            w.text("alis");
            w.zeros(12);
            w.u8(0);
            w.end(b);
        }
        const size_t stbl = w.begin("stbl");
        b = w.begin_full("stsd");
        w.u32(1);
        const size_t entry = w.begin(audio ? s.sample_entry : "text");
        w.zeros(6);
        w.u16(1);
        w.u16(static_cast<uint32_t>(s.entry_version));
        w.zeros(6);
        w.u16(2);
        w.u16(16);
        w.u32(0);
        // The sample rate is 16.16 fixed point, so 44100 becomes 0xAC440000. Only the low 16 bits
        // of the timescale survive the shift.
        w.u32(s.media_timescale << 16);
        // The longer QuickTime descriptions put extra fields before the child boxes. They are zero
        // here, but their length must be right for a reader to find what follows.
        if (s.entry_version == 1) w.zeros(16);
        if (s.entry_version == 2) w.zeros(36);
        if (audio && s.has_esds) {
            std::vector<size_t> waves;
            // Each 'wave' stays open inside the one before it, and 'frma' and 'esds' go into the
            // innermost. A depth of 2 gives wave { wave { frma, esds } }.
            for (int i = 0; i < s.wave_depth; ++i) waves.push_back(w.begin("wave"));
            if (s.wave_depth > 0) {
                const size_t frma = w.begin("frma");
                w.text("mp4a");
                w.end(frma);
            }
            const size_t esds = w.begin_full("esds");
            // The descriptors are built from the inside out, because put_descriptor needs the
            // finished body to write its size: the decoder config (0x04) holds the
            // AudioSpecificConfig (0x05), and the ES descriptor (0x03) holds the decoder config.
            BoxWriter dc;
            dc.u8(s.object_type_indication);
            dc.u8(0x15);
            dc.zeros(3 + 4 + 4);
            // An empty config leaves the descriptor out altogether instead of writing one of
            // length zero.
            if (!s.decoder_specific_info.empty()) put_descriptor(dc, 0x05, s.decoder_specific_info);
            BoxWriter es;
            es.u16(1);
            es.u8(0);
            put_descriptor(es, 0x04, dc.bytes);
            put_descriptor(es, 0x06, {0x02});
            put_descriptor(w, 0x03, es.bytes);
            w.end(esds);
            for (auto at = waves.rbegin(); at != waves.rend(); ++at) w.end(*at);
        }
        w.end(entry);
        w.end(b);
        if (s.has_stts) {
            b = w.begin_full("stts");
            // A different last delta needs a second run: ten samples with last_delta 500 give (9,
            // 1024) and (1, 500). The test for n > 0 keeps n - 1 from wrapping.
            const bool split = s.last_delta != 0 && n > 0;
            w.u32(split ? 2 : 1);
            w.u32(static_cast<uint32_t>(split ? n - 1 : n));
            w.u32(s.sample_delta);
            if (split) {
                w.u32(1);
                w.u32(s.last_delta);
            }
            w.end(b);
        }
        b = w.begin_full("stsc");
        // The entry count is known only after equal neighbours are merged, so a zero holds its
        // place and is overwritten below.
        size_t entries_at = w.bytes.size();
        w.u32(0);
        uint32_t entries = 0;
        for (size_t c = 0; c < chunk_sizes.size(); ++c) {
            // An entry holds until the next one, so a chunk of the same size as its predecessor
            // adds nothing. Chunks of 2, 2 and 3 samples give entries for chunks 1 and 3, counted
            // from one.
            if (c > 0 && chunk_sizes[c] == chunk_sizes[c - 1]) continue;
            w.u32(static_cast<uint32_t>(c + 1));
            w.u32(chunk_sizes[c]);
            w.u32(s.sample_description_index);
            ++entries;
        }
        put32_at(w.bytes, entries_at, entries);
        w.end(b);
        if (s.stz2) {
            b = w.begin_full("stz2");
            w.u32(static_cast<uint32_t>(s.stz2_bits));
            w.u32(static_cast<uint32_t>(n));
            BitWriter sizes;
            for (const auto& sample : s.samples) {
                sizes.put(static_cast<uint32_t>(sample.size()), s.stz2_bits);
            }
            w.raw(sizes.bytes());
        } else {
            b = w.begin_full("stsz");
            // A nonzero size here applies to all samples and no table follows; zero announces the
            // table of sizes.
            w.u32(s.constant_size && n > 0 ? static_cast<uint32_t>(s.samples[0].size()) : 0);
            w.u32(static_cast<uint32_t>(n));
            if (!s.constant_size) {
                for (const auto& sample : s.samples) w.u32(static_cast<uint32_t>(sample.size()));
            }
        }
        w.end(b);
        b = w.begin_full(s.co64 ? "co64" : "stco");
        w.u32(static_cast<uint32_t>(chunk_rel.size()));
        for (uint64_t rel : chunk_rel) {
            if (s.co64) {
                // Chunk offsets count from the start of the file, hence the base.
                w.u64(base + rel);
            } else {
                w.u32(static_cast<uint32_t>(base + rel));
            }
        }
        w.end(b);
        w.end(stbl);
        w.end(minf);
        w.end(mdia);
        w.end(trak);
    };

    // The length of the result does not depend on base, since offsets take four or eight bytes
    // whatever their value. The two passes for moov_first rest on this.
    auto moov = [&](uint64_t base) {
        BoxWriter w;
        const size_t m = w.begin("moov");
        size_t b = w.begin_full("mvhd");
        w.zeros(8);
        w.u32(s.movie_timescale);
        w.u32(0);
        w.zeros(80);
        w.end(b);
        for (const std::string& h : s.leading_handlers) track(w, h, base, false);
        track(w, s.handler, base, true);
        if (s.mvex) {
            b = w.begin("mvex");
            if (s.samples_in_moov != SIZE_MAX) {
                const size_t trex = w.begin_full("trex");
                w.u32(1);  // track_ID
                w.u32(1);  // sample description
                // The default sample duration. The 'trun' boxes carry no durations, so fragment
                // samples get theirs from here.
                w.u32(s.sample_delta);
                w.u32(0);
                w.u32(0);
                w.end(trex);
            }
            w.end(b);
        }
        if (!s.itunes_smpb.empty()) {
            const size_t udta = w.begin("udta");
            const size_t meta = w.begin_full("meta");
            size_t h = w.begin_full("hdlr");
            w.u32(0);
            w.text("mdir");
            w.text("appl");
            w.zeros(9);
            w.end(h);
            const size_t ilst = w.begin("ilst");
            // A free-form iTunes item is named by its 'mean' and 'name' children together, with
            // the value in 'data'.
            const size_t item = w.begin("----");
            h = w.begin_full("mean");
            w.text("com.apple.iTunes");
            w.end(h);
            h = w.begin_full("name");
            w.text("iTunSMPB");
            w.end(h);
            h = w.begin("data");
            w.u32(1);  // UTF-8 text
            w.u32(0);
            w.text(s.itunes_smpb);
            w.end(h);
            w.end(item);
            w.end(ilst);
            w.end(meta);
            w.end(udta);
        }
        w.end(m);
        return w.bytes;
    };

    BoxWriter head;
    const size_t ftyp = head.begin("ftyp");
    head.text(s.brand);
    head.u32(0);
    head.text("isom");
    head.end(ftyp);

    // Must match the header written below, as the chunk offsets are computed from it.
    const size_t mdat_header = s.large_mdat ? 16 : 8;
    BoxWriter mdat;
    if (s.large_mdat) {
        // A size of 1 says that the real size follows the type as 64 bits; it includes the 16
        // header bytes.
        mdat.u32(1);
        mdat.text("mdat");
        mdat.u64(16 + payload.size());
    } else {
        mdat.u32(static_cast<uint32_t>(8 + payload.size()));
        mdat.text("mdat");
    }
    mdat.raw(payload);

    std::vector<uint8_t> out = head.bytes;
    // Goes into out before any offset is computed, so that out.size() already counts it.
    if (s.fragment_first) {
        BoxWriter w;
        const size_t moof = w.begin("moof");
        const size_t b = w.begin_full("mfhd");
        w.u32(1);
        w.end(b);
        w.end(moof);
        out.insert(out.end(), w.bytes.begin(), w.bytes.end());
    }
    if (s.moov_first) {
        // The index has to hold offsets that depend on its own length. A first pass with base 0
        // only measures it, and the second writes the true offsets.
        const size_t moov_size = moov(0).size();
        const std::vector<uint8_t> m = moov(out.size() + moov_size + mdat_header);
        out.insert(out.end(), m.begin(), m.end());
        out.insert(out.end(), mdat.bytes.begin(), mdat.bytes.end());
    } else {
        const uint64_t base = out.size() + mdat_header;
        out.insert(out.end(), mdat.bytes.begin(), mdat.bytes.end());
        const std::vector<uint8_t> m = moov(base);
        out.insert(out.end(), m.begin(), m.end());
    }
    if (s.movie_fragment) {
        // A fragment of one more sample for track 1: the movie header's
        // counter and a track fragment header with the track's id.
        BoxWriter w;
        const size_t moof = w.begin("moof");
        size_t b = w.begin_full("mfhd");
        w.u32(1);
        w.end(b);
        const size_t traf = w.begin("traf");
        b = w.begin_full("tfhd");
        w.u32(1);
        w.end(b);
        w.end(traf);
        w.end(moof);
        b = w.begin("mdat");
        // Repeats the last sample as the fragment's data. Since it all goes behind the rest, no
        // chunk offset in the index changes.
        if (!s.samples.empty()) w.raw(s.samples.back());
        w.end(b);
        out.insert(out.end(), w.bytes.begin(), w.bytes.end());
    }
    return out;
}

// The layout with real movie fragments when samples_in_moov is set: the
// index holds the samples before it (the first k), fragments the rest.
inline std::vector<uint8_t> build_mp4(const Mp4Layout& s) {
    if (s.samples_in_moov == SIZE_MAX) return build_mp4_indexed(s);
    Mp4Layout indexed = s;
    // Clamped, so asking for more samples than there are puts them all in the index and writes no
    // fragment.
    const size_t k = std::min(s.samples_in_moov, s.samples.size());
    indexed.samples.resize(k);
    // samples_in_moov stays set in the copy, which is what makes the indexed builder put a 'trex'
    // into 'mvex'.
    indexed.mvex = true;
    indexed.moov_first = true;
    std::vector<uint8_t> out = build_mp4_indexed(indexed);
    // The decode time of the next fragment's first sample in the media timescale; with k = 3 and a
    // delta of 1024 it starts at 3072.
    uint64_t time = static_cast<uint64_t>(k) * s.sample_delta;
    for (size_t first = k, sequence = 1; first < s.samples.size(); ++sequence) {
        const size_t count = std::min(s.fragment_size, s.samples.size() - first);
        BoxWriter w;
        const size_t moof = w.begin("moof");
        size_t b = w.begin_full("mfhd");
        w.u32(static_cast<uint32_t>(sequence));
        w.end(b);
        const size_t traf = w.begin("traf");
        // default-base-is-moof, and the default size when trun has none.
        const uint32_t tfhd_flags = 0x020000 | (s.trun_sizes ? 0 : 0x10);
        b = w.begin("tfhd");
        w.u32(tfhd_flags);
        w.u32(1);
        // The fragment's first sample stands for all of its samples, so they must be equally long.
        if (!s.trun_sizes) w.u32(static_cast<uint32_t>(s.samples[first].size()));
        w.end(b);
        b = w.begin_full("tfdt", 1);
        w.u64(time);
        w.end(b);
        b = w.begin("trun");
        // Flag 0x1 announces the data offset and 0x200 a size for each sample; the fields written
        // below must agree with them.
        w.u32(0x000001 | (s.trun_sizes ? 0x000200 : 0));
        w.u32(static_cast<uint32_t>(count));
        const size_t data_offset_at = w.bytes.size();
        w.u32(0);
        if (s.trun_sizes) {
            for (size_t i = 0; i < count; ++i) {
                w.u32(static_cast<uint32_t>(s.samples[first + i].size()));
            }
        }
        w.end(b);
        w.end(traf);
        w.end(moof);
        // The offset counts from the start of the 'moof', which is also where w starts. It can be
        // filled in only now that the 'moof' is complete, and the 8 skips the 'mdat' header: a
        // 'moof' of 100 bytes gives 108.
        put32_at(w.bytes, data_offset_at, static_cast<uint32_t>(w.bytes.size() + 8));
        b = w.begin("mdat");
        for (size_t i = 0; i < count; ++i) w.raw(s.samples[first + i]);
        w.end(b);
        out.insert(out.end(), w.bytes.begin(), w.bytes.end());
        first += count;
        time += static_cast<uint64_t>(count) * s.sample_delta;
    }
    return out;
}

}  // namespace vellaac::test
