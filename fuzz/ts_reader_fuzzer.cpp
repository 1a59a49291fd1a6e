// Reads arbitrary bytes as an MPEG transport stream, in reads of varying
// size: the first byte chooses the packet size (188, 192 or 204), the read
// size and the track asked for.  The runs of payload must stay inside the
// buffers they are read into, and end; then the same bytes go through the
// access-unit source, whose units must not be empty.
#include <cstddef>
#include <cstdint>

#include "containers/ts_reader.h"
#include "fuzz/fuzz_media_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static constexpr size_t kPacketSizes[] = {188, 192, 204, 188};
    const size_t packet_bytes = kPacketSizes[data[0] & 3];
    const size_t read_size = (data[0] >> 2 & 15) == 0 ? SIZE_MAX : (data[0] >> 2 & 15) * 37;
    const int track = data[0] >> 6;
    vellaac::MemorySource bytes(data + 1, size - 1, read_size);
    vellaac::TsReader reader(&bytes, packet_bytes);
    if (!reader.open(track)) {
        if (reader.error().empty()) __builtin_trap();
    } else {
        if (reader.track().number < 1 ||
            static_cast<size_t>(reader.track().number) > reader.tracks().size()) {
            __builtin_trap();
        }
        uint8_t buffer[1000];
        volatile uint8_t sink = 0;
        uint64_t total = 0;
        for (;;) {
            const long n = reader.read(buffer, 1 + (total % sizeof buffer));
            if (n < 0) break;
            if (n == 0) {
                if (!reader.next_run()) break;
                continue;
            }
            total += static_cast<uint64_t>(n);
            sink = sink ^ buffer[n - 1];
        }
        if (total != reader.payload_bytes()) __builtin_trap();
    }
    fuzz_media_source(data + 1, size - 1, track);
    return 0;
}
