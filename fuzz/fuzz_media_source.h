// The fuzzed bytes through the access-unit source, as the program opens a
// file: refused with a message, or units that are not empty and whose trims
// stay inside what a unit decodes to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "containers/media_source.h"

inline void fuzz_media_source(const uint8_t* data, size_t size, int track = 0) {
    std::string error;
    vellaac::MediaSourceOptions options;
    options.track = track;
    auto media = vellaac::open_media_source_from_memory(data, size, options, &error);
    if (!media) {
        if (error.empty()) __builtin_trap();
        return;
    }
    vellaac::AccessUnit au;
    while (media->next(&au) == vellaac::MediaSource::Result::kUnit) {
        if (au.size == 0 || au.trim_start < 0 || au.keep < 0 ||
            au.trim_start + au.keep > vellaac::kSamplesPerAccessUnit) {
            __builtin_trap();
        }
    }
}
