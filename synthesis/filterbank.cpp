#include "synthesis/filterbank.h"

#include "primitives/cpu_variants.h"
#include "primitives/mdct.h"
#include "primitives/vector.h"

namespace {

const float* long_window(const AacDecoderState* state, int32_t shape) {
    return shape ? state->kbd_long_window : state->sine_long_window;
}

const float* short_window(const AacDecoderState* state, int32_t shape) {
    return shape ? state->kbd_short_window : state->sine_short_window;
}

// One stretch of a channel's samples, windowed, overlapped and kept in a
// single pass: v = y * w (y itself without a window, 0 where the sequence
// clears it), plus the previous block's tail where there is one; v goes back
// into y and into keep, the copy for the next block.  The same float
// operations in the same order as windowing, overlap-add and copy done one
// after another.
enum class Window { kNone, kApply, kClear };

template <Window kWindow>
void stretch(float* y, float* keep, const float* w, const float* overlap, int n) {
    using namespace vellaac_primitives;
    const int mode = kWindow == Window::kApply   ? kWindowApply
                     : kWindow == Window::kClear ? kWindowClear
                                                 : kWindowNone;
    Cpu().window_stretch(y, keep, w, overlap, n, mode);
}

void window_long_block(AacDecoderState* state, int c, float* y) {
    const int32_t shape = state->ch_window_shape[c];
    const int32_t prev = state->ch_prev_window_shape[c];
    float* keep = state->prev_buffer[c];
    // The previous block's second half overlaps this one's first; the first
    // half of keep is written only after the overlap was read from its
    // second half.
    const float* overlap = state->prev_buffer[c] + 1024;
    ippsMDCTInv_32f(state->spectrum[c], y, state->mdct_long, state->mdct_work);
    switch (state->ch_window_sequence[c]) {
        case LONG_START_SEQUENCE:
            stretch<Window::kApply>(y, keep, long_window(state, prev), overlap, 1024);
            stretch<Window::kNone>(y + 1024, keep + 1024, nullptr, nullptr, 448);
            stretch<Window::kApply>(y + 1472, keep + 1472, short_window(state, shape) + 128,
                                    nullptr, 128);
            stretch<Window::kClear>(y + 1600, keep + 1600, nullptr, nullptr, 448);
            break;
        case LONG_STOP_SEQUENCE:
            stretch<Window::kClear>(y, keep, nullptr, overlap, 448);
            stretch<Window::kApply>(y + 448, keep + 448, short_window(state, prev), overlap + 448,
                                    128);
            stretch<Window::kNone>(y + 576, keep + 576, nullptr, overlap + 576, 448);
            stretch<Window::kApply>(y + 1024, keep + 1024, long_window(state, shape) + 1024,
                                    nullptr, 1024);
            break;
        default:  // ONLY_LONG_SEQUENCE
            stretch<Window::kApply>(y, keep, long_window(state, prev), overlap, 1024);
            stretch<Window::kApply>(y + 1024, keep + 1024, long_window(state, shape) + 1024,
                                    nullptr, 1024);
            break;
    }
}

void window_short_blocks(AacDecoderState* state, int c, float* y) {
    const float* window = short_window(state, state->ch_window_shape[c]);
    const float* x = state->spectrum[c];
    alignas(32) float t[256];
    ippsZero_32f(y, 448);
    ippsZero_32f(y + 1600, 448);
    ippsMDCTInv_32f(x, t, state->mdct_short, state->mdct_work);
    ippsMul_32f_I(short_window(state, state->ch_prev_window_shape[c]), t, 128);
    ippsMul_32f_I(window + 128, t + 128, 128);
    ippsCopy_32f(t, y + 448, 256);
    // Each later window's first half overlaps the stretch its predecessor
    // began; its second half starts a fresh one (0 + t, as on a cleared y).
    for (int w = 1; w < 8; ++w) {
        float* out = y + 448 + 128 * w;
        ippsMDCTInv_32f(x + 128 * w, t, state->mdct_short, state->mdct_work);
        ippsMul_32f_I(window, t, 256);
        ippsAdd_32f_I(t, out, 128);
        for (int i = 128; i < 256; ++i) out[i] = 0.0f + t[i];
    }
    float* keep = state->prev_buffer[c];
    stretch<Window::kNone>(y, keep, nullptr, state->prev_buffer[c] + 1024, 1024);
    ippsCopy_32f(y + 1024, keep + 1024, 1024);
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
    }
}
