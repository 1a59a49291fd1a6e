// One decoder state per fuzzing process, kept across inputs as in a stream,
// so that the overlap and window history are exercised too.
#pragma once

#include "decoder/aac_decoder.h"

inline vellaac::AacDecoderState* fuzz_decoder() {
    static vellaac::AacDecoderState* state = [] {
        auto* s = new vellaac::AacDecoderState;
        aac_decoder_init(s);
        return s;
    }();
    return state;
}
