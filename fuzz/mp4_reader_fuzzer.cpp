// Reads arbitrary bytes as an MP4 file: the reader must refuse or yield
// samples that lie inside the input for a presentation that is not empty, and
// the access-unit source built on it must keep every trim inside its access
// unit and deliver no empty one.
#include <cstddef>
#include <cstdint>
#include <string>

#include "containers/media_source.h"
#include "containers/mp4_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vellaac::MemoryRandomSource source(data, size);
    vellaac::Mp4Reader reader;
    if (reader.open(&source)) {
        const vellaac::Mp4Track& track = reader.track();
        if (track.presentation_start >= track.presentation_end) __builtin_trap();
        const uint8_t* p = nullptr;
        size_t n = 0;
        uint64_t index = 0;
        volatile uint8_t sink = 0;
        while (reader.next(&p, &n, &index) == vellaac::Mp4Reader::Result::kSample) {
            if (n > track.max_sample_size || n > size) __builtin_trap();
            if (n > 0) sink = sink ^ p[0] ^ p[n - 1];
        }
        if (reader.seek(track.sample_count / 2) &&
            reader.next(&p, &n, &index) == vellaac::Mp4Reader::Result::kSample &&
            index != track.sample_count / 2) {
            __builtin_trap();
        }
    }

    std::string error;
    auto media = vellaac::open_media_source_from_memory(data, size, {}, &error);
    if (media) {
        vellaac::AccessUnit unit;
        while (media->next(&unit) == vellaac::MediaSource::Result::kUnit) {
            if (unit.size == 0 || unit.trim_start < 0 || unit.keep < 0 ||
                unit.trim_start + unit.keep > vellaac::kSamplesPerAccessUnit) {
                __builtin_trap();
            }
        }
    } else if (error.empty()) {
        __builtin_trap();
    }
    return 0;
}
