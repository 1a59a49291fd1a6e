// The project's own HE-AAC streams (tests/data/he) and the forms their
// configuration can take, for the tests that take them through every front
// end: each stream's access units with ffmpeg's decode of it, and the
// AudioSpecificConfig of each kind of signalling.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "decoder/sampling_frequencies.h"
#include "tests/code_writer.h"
#include "tests/stream_fixture.h"

namespace vellaac::test {

// An HE-AAC stream of tests/data/he and what ffmpeg decodes it to.
struct HeStreamCase {
    const char* name;
    int object_type;      // 5 SBR, 29 SBR and parametric stereo
    int output_channels;  // ffmpeg's: 2 for the mono core with PS too
};

inline const HeStreamCase kHeStreamCases[] = {
    {"he_bear_stereo", 5, 2},
    {"he_h265_stereo", 5, 2},
    {"he_bunny_coupled", 5, 2},
    {"ps_shaka_mono", 29, 2},
};

struct HeStreamData {
    std::vector<uint8_t> adts;       // the stream as it is
    std::vector<AccessUnit> units;   // its access units
    std::vector<int16_t> reference;  // ffmpeg's decode, interleaved
    int core_index = 0;              // of the core's rate
    int channel_configuration = 0;   // of the core
    uint32_t core_rate = 0;
    uint32_t output_rate = 0;  // twice the core's
};

inline HeStreamData load_he_stream(const HeStreamCase& c) {
    HeStreamData d;
    const std::string base = std::string(VELLAAC_TEST_DATA) + "/he/" + c.name;
    d.adts = read_file(base + ".aac");
    d.units = load_access_units(base + ".aac");
    d.reference = to_samples(read_file(base + ".ref.s16"));
    if (!d.units.empty()) {
        d.core_index = d.units[0].sampling_frequency_index;
        d.channel_configuration = d.units[0].channel_configuration;
        d.core_rate = kSamplingFrequencies[d.core_index];
        d.output_rate = 2 * d.core_rate;
    }
    return d;
}

// How a configuration says that a stream is HE-AAC (ISO/IEC 14496-3
// 1.6.2.1, 1.6.5.2).
enum class HeSignalling {
    kImplicit,       // AAC LC alone: the access units show SBR
    kHierarchical,   // object type 5 or 29, the extension rate, then the core's type
    kSyncExtension,  // AAC LC, then the backward-compatible 0x2b7 (and 0x548 for PS)
};

inline const char* signalling_name(HeSignalling s) {
    switch (s) {
        case HeSignalling::kImplicit:
            return "implicit";
        case HeSignalling::kHierarchical:
            return "hierarchical";
        case HeSignalling::kSyncExtension:
            return "sync extension";
    }
    return "?";
}

// The AudioSpecificConfig of a stream of d's core in form s, for object type
// 5 or 29.
inline std::vector<uint8_t> he_config(const HeStreamData& d, int object_type, HeSignalling s) {
    // The output rate's index: the core's less three (a rate twice as high).
    const uint32_t extension_index = static_cast<uint32_t>(d.core_index - 3);
    BitWriter bw;
    if (s == HeSignalling::kHierarchical) {
        bw.put(static_cast<uint32_t>(object_type), 5);
        bw.put(static_cast<uint32_t>(d.core_index), 4);
        bw.put(static_cast<uint32_t>(d.channel_configuration), 4);
        bw.put(extension_index, 4);
        bw.put(2, 5);  // the core: AAC LC
    } else {
        bw.put(2, 5);
        bw.put(static_cast<uint32_t>(d.core_index), 4);
        bw.put(static_cast<uint32_t>(d.channel_configuration), 4);
    }
    bw.put(0, 3);  // GASpecificConfig: 1024 samples, no core coder, no extension
    if (s == HeSignalling::kSyncExtension) {
        bw.put(0x2b7, 11);
        bw.put(5, 5);  // SBR
        bw.put(1, 1);  // sbrPresentFlag
        bw.put(extension_index, 4);
        if (object_type == 29) {
            bw.put(0x548, 11);
            bw.put(1, 1);  // psPresentFlag
        }
    }
    bw.align();
    return bw.bytes();
}

}  // namespace vellaac::test
