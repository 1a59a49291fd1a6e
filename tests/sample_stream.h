// sample.aac, the stream that the container tests build their files
// around: 23 access units of stereo at 22050 Hz (sampling index 7).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/mp4_builder.h"
#include "tests/stream_fixture.h"

namespace vellaac::test {

inline std::filesystem::path sample_stream_path() {
    return std::filesystem::path(VELLAAC_TEST_DATA) / "sample.aac";
}

// Its access units, without their ADTS headers.
inline std::vector<std::vector<uint8_t>> sample_units() {
    std::vector<std::vector<uint8_t>> units;
    for (const AccessUnit& u : load_access_units(sample_stream_path().string())) {
        units.push_back(u.bytes);
    }
    return units;
}

// An M4A of its units at 22050 Hz with the index in front.
inline Mp4Layout sample_movie() {
    Mp4Layout m;
    m.samples = sample_units();
    m.decoder_specific_info = make_asc(2, 7, 2);
    m.media_timescale = 22050;
    m.movie_timescale = 22050;
    m.moov_first = true;
    return m;
}

}  // namespace vellaac::test
