// Reads arbitrary bytes as a LOAS stream, in reads of varying size: every
// access unit must lie inside the reader's buffers and no longer than an
// element holds; then the same bytes through the access-unit source.
#include <cstddef>
#include <cstdint>

#include "containers/latm_reader.h"
#include "fuzz/fuzz_media_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    vellaac::MemorySource bytes(data + 1, size - 1, data[0] == 0 ? SIZE_MAX : data[0]);
    vellaac::LatmReader reader(&bytes);
    const uint8_t* unit = nullptr;
    size_t n = 0;
    volatile uint8_t sink = 0;
    while (reader.next(&unit, &n) == vellaac::LatmReader::Result::kUnit) {
        if (n == 0 || n > vellaac::LatmReader::kMaxElementBytes || !reader.has_config()) {
            __builtin_trap();
        }
        sink = sink ^ unit[0] ^ unit[n - 1];
    }
    fuzz_media_source(data + 1, size - 1);
    return 0;
}
