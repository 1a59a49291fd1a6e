// Loads an ADTS stream into memory as a list of access units, for tests and
// benchmarks that drive the decoder frame by frame.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tools/adts_framer.h"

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

}  // namespace vellaac::test
