// Feeds arbitrary bytes through the ADTS framer, in reads of a size taken
// from the first byte, and decodes every frame it finds the way the
// command-line program does.  The frames must follow each other inside the
// input, and they and the bytes skipped must account for all of it; every
// raw data block of a frame is delivered, in order, inside its frame; and
// the frames found must not depend on the read size: the same input read
// whole gives the same frames.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "containers/adts_framer.h"
#include "decoder/aac_decoder.h"
#include "fuzz/fuzz_decoder.h"
#include "primitives/convert.h"

using namespace vellaac;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const size_t read_size = data[0] == 0 ? SIZE_MAX : data[0];
    vellaac::MemorySource source(data + 1, size - 1, read_size);
    vellaac::AdtsFramer framer(&source);
    vellaac::AdtsFrame frame;
    AacDecoderState* state = fuzz_decoder();
    static int16_t pcm[2048];
    uint64_t end = 0, framed = 0;
    std::vector<uint64_t> offsets;
    int blocks = 0, next_block = 0;
    vellaac::AdtsFramer::Result r;
    while ((r = framer.next(&frame)) == vellaac::AdtsFramer::Result::kFrame) {
        // Each raw data block lies inside its frame; the first comes with
        // the frame, the others follow it in order.
        if (frame.block < 0 || frame.block >= frame.blocks || frame.access_unit < frame.data ||
            frame.access_unit + frame.access_unit_size > frame.data + frame.size) {
            __builtin_trap();
        }
        if (frame.block > 0) {
            if (frame.block != next_block || frame.offset + frame.size != end) __builtin_trap();
        } else {
            if (next_block != blocks) __builtin_trap();  // blocks of the frame before missing
            if (frame.offset < end || frame.offset + frame.size > size - 1) __builtin_trap();
            end = frame.offset + frame.size;
            framed += frame.size;
            offsets.push_back(frame.offset);
            blocks = frame.blocks;
        }
        next_block = frame.block + 1;
        if (!aac_decoder_select_rate(state, frame.header.sampling_frequency_index)) continue;
        if (!aac_decoder_load_access_unit(state, frame.access_unit,
                                          static_cast<int32_t>(frame.access_unit_size))) {
            continue;
        }
        aac_decoder_decode_frame(state);
        const float* channels[2] = {aac_decoder_samples(state, 0), aac_decoder_samples(state, 1)};
        ippsJoin_32f16s_D2L(channels, aac_decoder_channel_count(state), 1024, pcm);
    }
    if (r != vellaac::AdtsFramer::Result::kEnd || framed + framer.skipped_bytes() != size - 1 ||
        next_block != blocks) {
        __builtin_trap();
    }
    vellaac::MemorySource whole(data + 1, size - 1);
    vellaac::AdtsFramer again(&whole);
    size_t i = 0;
    while (again.next(&frame) == vellaac::AdtsFramer::Result::kFrame) {
        if (frame.block > 0) continue;
        if (i >= offsets.size() || offsets[i] != frame.offset) __builtin_trap();
        ++i;
    }
    if (i != offsets.size() || again.skipped_bytes() != framer.skipped_bytes()) __builtin_trap();
    return 0;
}
