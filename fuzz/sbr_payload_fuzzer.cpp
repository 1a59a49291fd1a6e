// Feeds arbitrary access units to the frame decoder with an SBR decoder
// attached, so that the SBR and PS payload parsers and every SBR stage run
// on what they parse.  The first byte picks the sampling frequency index,
// the rest is the access unit; both states persist across inputs as in a
// stream (the HE-AAC frames of tests/data seed it).
#include <cstddef>
#include <cstdint>

#include "decoder/aac_decoder.h"
#include "decoder/sbr_decoder.h"
#include "fuzz/fuzz_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    AacDecoderState* state = fuzz_decoder();
    static SbrDecoder* sbr = new SbrDecoder;
    static int32_t rate = -1;
    const int32_t index = data[0] % 12;
    if (!aac_decoder_select_rate(state, index)) return 0;
    if (index != rate) {
        rate = index;
        sbr_decoder_init(sbr, index);
    }
    state->sbr = sbr;
    if (!aac_decoder_load_access_unit(state, data + 1, static_cast<int32_t>(size - 1))) return 0;
    const int32_t result = aac_decoder_decode_frame(state);
    sbr_decoder_frame(sbr, state, result == kFrameDecoded);
    return 0;
}
