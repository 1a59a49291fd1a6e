// Feeds arbitrary access units to the frame decoder.  The first byte picks
// the sampling frequency index (so every rate's tables are explored), the
// rest is the access unit; the state persists across inputs as in a stream.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "decoder/aac_decoder.h"
#include "fuzz/fuzz_decoder.h"
#include "primitives/convert.h"

using namespace vellaac;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    AacDecoderState* state = fuzz_decoder();
    if (!aac_decoder_select_rate(state, data[0] % 12)) return 0;
    if (!aac_decoder_load_access_unit(state, data + 1, static_cast<int32_t>(size - 1))) return 0;
    aac_decoder_decode_frame(state);
    static int16_t pcm[2048];
    const float* channels[2] = {aac_decoder_samples(state, 0), aac_decoder_samples(state, 1)};
    ippsJoin_32f16s_D2L(channels, aac_decoder_channel_count(state), 1024, pcm);
    return 0;
}
