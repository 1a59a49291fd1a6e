// Loads an ADTS stream into memory as a list of access units, for tests and
// benchmarks that drive the decoder frame by frame, and the small helpers
// that compare PCM and name test cases.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "containers/adts_framer.h"

namespace vellaac::test {

struct AccessUnit {
    int sampling_frequency_index;
    int channel_configuration;
    std::vector<uint8_t> bytes;
};

// The access units of every frame of the ADTS file at path; empty when the
// file cannot be read.
inline std::vector<AccessUnit> load_access_units(const std::string& path) {
    std::vector<AccessUnit> units;
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return units;
    FdSource source(fd);
    AdtsFramer framer(&source);
    AdtsFrame frame;
    while (framer.next(&frame) == AdtsFramer::Result::kFrame) {
        units.push_back(
            {frame.header.sampling_frequency_index, frame.header.channel_configuration,
             std::vector<uint8_t>(frame.access_unit, frame.access_unit + frame.access_unit_size)});
    }
    ::close(fd);
    return units;
}

// Reads a whole file; empty when it cannot be read.
inline std::vector<uint8_t> read_file(const std::string& path) {
    std::vector<uint8_t> bytes;
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return bytes;
    uint8_t chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof(chunk));
        if (n <= 0) break;
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    ::close(fd);
    return bytes;
}

// 16-bit little-endian PCM as samples; an odd last byte is dropped.
inline std::vector<int16_t> to_samples(const std::vector<uint8_t>& bytes) {
    std::vector<int16_t> s(bytes.size() / 2);
    for (size_t i = 0; i < s.size(); ++i) {
        s[i] = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    }
    return s;
}

// Where got first differs from want by more than 1, over their common length;
// SIZE_MAX when nowhere.
inline size_t first_difference(const std::vector<int16_t>& got, const std::vector<int16_t>& want) {
    const size_t n = std::min(got.size(), want.size());
    for (size_t i = 0; i < n; ++i) {
        if (std::abs(got[i] - want[i]) > 1) return i;
    }
    return SIZE_MAX;
}

// A test name from free text: letters and digits, '_' for the rest.
inline std::string test_name_of(std::string text) {
    for (char& c : text) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return text;
}

}  // namespace vellaac::test
