// One decoder state per fuzzing process, kept across inputs as in a stream,
// so that the overlap and window history are exercised too.
#pragma once

#include "decoder/aac_decoder.h"

inline AacDecoderState* fuzz_decoder() {
    static AacDecoderState* state = [] {
        auto* s = new AacDecoderState;
        aac_decoder_init(s);
        return s;
    }();
    return state;
}
