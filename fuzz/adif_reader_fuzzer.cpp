// Reads arbitrary bytes as an ADIF file, in reads of varying size: the
// header must be refused or read, and every block measured must lie inside
// what was read.
#include <cstddef>
#include <cstdint>

#include "containers/adif_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    vellaac::MemorySource bytes(data + 1, size - 1, data[0] == 0 ? SIZE_MAX : data[0]);
    vellaac::AdifReader reader(&bytes);
    if (!reader.open()) return 0;
    const uint8_t* block = nullptr;
    size_t n = 0;
    size_t total = 0;
    volatile uint8_t sink = 0;
    while (reader.next(&block, &n) == vellaac::AdifReader::Result::kUnit) {
        total += n;
        if (n == 0 || total > size) __builtin_trap();
        sink = sink ^ block[0] ^ block[n - 1];
    }
    return 0;
}
