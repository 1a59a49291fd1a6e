// The LATM element parser on arbitrary bytes, as the media object will feed
// it (one AudioSyncStream element per buffer, each buffer exactly the size
// its header gives) and as bare AudioMuxElements of every length, with the
// state carried from one element to the next: every payload must lie inside
// its element, and copying it must read nothing outside (each element is
// copied to a buffer of its own size, so the sanitizer sees any overread).
// Then the search for the next configuration over the whole input.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "decoder/latm.h"

namespace {

void check_payloads(const std::vector<uint8_t>& element, const vellaac::LatmElement& parsed) {
    if (parsed.payload_count < 0 || parsed.payload_count > vellaac::kLatmMaxPayloads) {
        __builtin_trap();
    }
    if (parsed.status != vellaac::LatmStatus::kOk && parsed.payload_count != 0) __builtin_trap();
    for (int i = 0; i < parsed.payload_count; ++i) {
        const vellaac::LatmPayload& p = parsed.payloads[i];
        if (uint64_t{p.bit} + 8 * uint64_t{p.bytes} > 8 * uint64_t{element.size()}) {
            __builtin_trap();
        }
        std::vector<uint8_t> unit(p.bytes);
        vellaac::latm_copy_payload(element.data(), p, unit.data());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vellaac::LatmState state;
    vellaac::LatmElement parsed;
    // As LOAS: each element cut at the length its header gives; where there
    // is no whole element, a few bytes as one, then on by a byte.
    for (size_t at = 0; at < size;) {
        const size_t left = size - at;
        size_t n = left >= vellaac::kLatmSyncHeaderBytes && vellaac::latm_sync(data + at)
                       ? vellaac::kLatmSyncHeaderBytes + vellaac::latm_mux_length(data + at)
                       : 0;
        const bool whole = n > 0 && n <= left;
        if (!whole) n = std::min<size_t>(left, 4);
        const std::vector<uint8_t> element(data + at, data + at + n);
        vellaac::latm_parse_sync_element(element.data(), element.size(), &state, &parsed);
        check_payloads(element, parsed);
        at += whole ? n : 1;
    }
    // As bare elements: a length byte, then that many bytes.
    state = vellaac::LatmState{};
    for (size_t at = 0; at < size;) {
        const size_t n = std::min<size_t>(data[at] * 7u, size - at - 1);
        const std::vector<uint8_t> element(data + at + 1, data + at + 1 + n);
        for (bool exact : {false, true}) {
            vellaac::LatmState trial = state;
            vellaac::latm_parse_element(element.data(), element.size(), exact, &trial, &parsed);
            check_payloads(element, parsed);
            if (!exact) state = trial;
        }
        at += 1 + n;
    }
    vellaac::LatmMuxConfig mux;
    vellaac::latm_find_config(data, size, &mux);
    return 0;
}
