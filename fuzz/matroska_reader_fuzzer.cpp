// Reads arbitrary bytes as a Matroska file: the reader must refuse or yield
// frames that lie inside its block buffer and no larger than an access unit
// may be, and end.
#include <cstddef>
#include <cstdint>
#include <string>

#include "containers/matroska_reader.h"
#include "containers/mp4_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vellaac::MemoryRandomSource source(data, size);
    vellaac::MatroskaReader reader;
    if (!reader.open(&source)) {
        if (reader.error().empty()) __builtin_trap();
        return 0;
    }
    const uint8_t* unit = nullptr;
    size_t n = 0;
    volatile uint8_t sink = 0;
    while (reader.next(&unit, &n) == vellaac::MatroskaReader::Result::kUnit) {
        if (n == 0 || n > vellaac::Mp4Reader::kMaxSampleBytes || n > size) __builtin_trap();
        sink = sink ^ unit[0] ^ unit[n - 1];
    }
    return 0;
}
