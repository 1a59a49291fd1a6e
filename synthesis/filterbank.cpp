#include "synthesis/filterbank.h"

#include "primitives/mdct.h"
#include "primitives/vector.h"

namespace {

const float* long_window(const AacDecoderState* state, int32_t shape) {
    return shape ? state->kbd_long_window : state->sine_long_window;
}

const float* short_window(const AacDecoderState* state, int32_t shape) {
    return shape ? state->kbd_short_window : state->sine_short_window;
}

void window_long_block(AacDecoderState* state, int c, float* y) {
    const int32_t shape = state->ch_window_shape[c];
    const int32_t prev = state->ch_prev_window_shape[c];
    ippsMDCTInv_32f(state->spectrum[c], y, state->mdct_long, state->mdct_work);
    switch (state->ch_window_sequence[c]) {
        case LONG_START_SEQUENCE:
            ippsMul_32f_I(long_window(state, prev), y, 1024);
            ippsMul_32f_I(short_window(state, shape) + 128, y + 1472, 128);
            ippsMulC_32f_I(0.0f, y + 1600, 448);
            break;
        case LONG_STOP_SEQUENCE:
            ippsMulC_32f_I(0.0f, y, 448);
            ippsMul_32f_I(short_window(state, prev), y + 448, 128);
            ippsMul_32f_I(long_window(state, shape) + 1024, y + 1024, 1024);
            break;
        default:  // ONLY_LONG_SEQUENCE
            ippsMul_32f_I(long_window(state, prev), y, 1024);
            ippsMul_32f_I(long_window(state, shape) + 1024, y + 1024, 1024);
            break;
    }
}

void window_short_blocks(AacDecoderState* state, int c, float* y) {
    const float* window = short_window(state, state->ch_window_shape[c]);
    const float* x = state->spectrum[c];
    alignas(32) float t[256];
    ippsZero_32f(y, 2048);
    ippsMDCTInv_32f(x, t, state->mdct_short, state->mdct_work);
    ippsMul_32f_I(short_window(state, state->ch_prev_window_shape[c]), t, 128);
    ippsMul_32f_I(window + 128, t + 128, 128);
    ippsCopy_32f(t, y + 448, 256);
    for (int w = 1; w < 8; ++w) {
        ippsMDCTInv_32f(x + 128 * w, t, state->mdct_short, state->mdct_work);
        ippsMul_32f_I(window, t, 256);
        ippsAdd_32f_I(t, y + 448 + 128 * w, 256);
    }
}

}  // namespace

void filterbank(AacDecoderState* state) {
    for (int c = 0; c < state->channel_count; ++c) {
        float* y = state->time_buffer[c];
        if (state->ch_long_window[c]) {
            window_long_block(state, c, y);
        } else {
            window_short_blocks(state, c, y);
        }
        state->ch_prev_window_shape[c] = state->ch_window_shape[c];
        ippsAdd_32f_I(state->prev_buffer[c] + 1024, y, 1024);
        ippsCopy_32f(y, state->prev_buffer[c], 2048);
    }
}
