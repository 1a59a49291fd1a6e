// Reads arbitrary bytes as a CAF file: the reader must refuse or yield
// packets no larger than an access unit may be, inside its buffer, and end;
// then the same bytes through the access-unit source, whose trims must stay
// inside the unit.
#include <cstddef>
#include <cstdint>

#include "containers/caf_reader.h"
#include "fuzz/fuzz_media_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vellaac::MemoryRandomSource source(data, size);
    vellaac::CafReader reader;
    if (reader.open(&source)) {
        const uint8_t* unit = nullptr;
        size_t n = 0;
        uint64_t index = 0;
        volatile uint8_t sink = 0;
        while (reader.next(&unit, &n, &index) == vellaac::CafReader::Result::kSample) {
            if (n > vellaac::CafReader::kMaxPacketBytes || n > size) __builtin_trap();
            if (n > 0) sink = sink ^ unit[0] ^ unit[n - 1];
        }
    } else if (reader.error().empty()) {
        __builtin_trap();
    }
    fuzz_media_source(data, size);
    return 0;
}
