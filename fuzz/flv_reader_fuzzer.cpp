// Reads arbitrary bytes as an FLV file, in reads of varying size (the first
// byte): every access unit must lie inside the reader's window and be no
// larger than an audio tag may be; then the same bytes through the
// access-unit source.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/readers/flv_reader.h"
#include "tools/readers/media_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    vellaac::MemorySource bytes(data + 1, size - 1, data[0] == 0 ? SIZE_MAX : data[0]);
    vellaac::FlvReader reader(&bytes);
    if (reader.open()) {
        const uint8_t* unit = nullptr;
        size_t n = 0;
        volatile uint8_t sink = 0;
        while (reader.next(&unit, &n) == vellaac::FlvReader::Result::kUnit) {
            if (n > vellaac::FlvReader::kMaxAudioTagBytes) __builtin_trap();
            if (n > 0) sink = sink ^ unit[0] ^ unit[n - 1];
        }
    } else if (reader.error().empty()) {
        __builtin_trap();
    }
    std::string error;
    auto media = vellaac::open_media_source_from_memory(data + 1, size - 1, {}, &error);
    if (media) {
        vellaac::AccessUnit au;
        while (media->next(&au) == vellaac::MediaSource::Result::kUnit) {
            if (au.size == 0) __builtin_trap();
        }
    } else if (error.empty()) {
        __builtin_trap();
    }
    return 0;
}
