#include "synthesis/filterbank.h"

#include "primitives/cpu_variants.h"
#include "primitives/mdct.h"
#include "primitives/vector.h"

namespace vellaac {

namespace {

const float* long_window(const FilterbankTables& t, int32_t shape) {
    return shape ? t.kbd_long_window : t.sine_long_window;
}

const float* short_window(const FilterbankTables& t, int32_t shape) {
    return shape ? t.kbd_short_window : t.sine_short_window;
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
    using namespace vellaac::primitives;
    const int mode = kWindow == Window::kApply   ? kWindowApply
                     : kWindow == Window::kClear ? kWindowClear
                                                 : kWindowNone;
    cpu_variants().window_stretch(y, keep, w, overlap, n, mode);
}

void window_long_block(const FilterbankTables& t, int32_t sequence, int32_t shape, int32_t prev,
                       const float* x, float* y, float* prev_buffer) {
    float* keep = prev_buffer;
    // The previous block's second half overlaps this one's first; the first
    // half of keep is written only after the overlap was read from its
    // second half.
    const float* overlap = prev_buffer + 1024;
    ippsMDCTInv_32f(x, y, t.mdct_long, t.mdct_work);
    switch (sequence) {
        case LONG_START_SEQUENCE:
            stretch<Window::kApply>(y, keep, long_window(t, prev), overlap, 1024);
            stretch<Window::kNone>(y + 1024, keep + 1024, nullptr, nullptr, 448);
            stretch<Window::kApply>(y + 1472, keep + 1472, short_window(t, shape) + 128, nullptr,
                                    128);
            stretch<Window::kClear>(y + 1600, keep + 1600, nullptr, nullptr, 448);
            break;
        case LONG_STOP_SEQUENCE:
            stretch<Window::kClear>(y, keep, nullptr, overlap, 448);
            stretch<Window::kApply>(y + 448, keep + 448, short_window(t, prev), overlap + 448, 128);
            stretch<Window::kNone>(y + 576, keep + 576, nullptr, overlap + 576, 448);
            stretch<Window::kApply>(y + 1024, keep + 1024, long_window(t, shape) + 1024, nullptr,
                                    1024);
            break;
        default:  // ONLY_LONG_SEQUENCE
            stretch<Window::kApply>(y, keep, long_window(t, prev), overlap, 1024);
            stretch<Window::kApply>(y + 1024, keep + 1024, long_window(t, shape) + 1024, nullptr,
                                    1024);
            break;
    }
}

void window_short_blocks(const FilterbankTables& t, int32_t shape, int32_t prev, const float* x,
                         float* y, float* prev_buffer) {
    const float* window = short_window(t, shape);
    alignas(32) float s[256];
    ippsZero_32f(y, 448);
    ippsZero_32f(y + 1600, 448);
    ippsMDCTInv_32f(x, s, t.mdct_short, t.mdct_work);
    ippsMul_32f_I(short_window(t, prev), s, 128);
    ippsMul_32f_I(window + 128, s + 128, 128);
    ippsCopy_32f(s, y + 448, 256);
    // Each later window's first half overlaps the stretch its predecessor
    // began; its second half starts a fresh one (0 + s, as on a cleared y).
    for (int w = 1; w < 8; ++w) {
        float* out = y + 448 + 128 * w;
        ippsMDCTInv_32f(x + 128 * w, s, t.mdct_short, t.mdct_work);
        ippsMul_32f_I(window, s, 256);
        ippsAdd_32f_I(s, out, 128);
        for (int i = 128; i < 256; ++i) out[i] = 0.0f + s[i];
    }
    float* keep = prev_buffer;
    stretch<Window::kNone>(y, keep, nullptr, prev_buffer + 1024, 1024);
    ippsCopy_32f(y + 1024, keep + 1024, 1024);
}

}  // namespace

void filterbank(const FilterbankTables& tables, const ChannelStream& channel,
                int32_t* prev_window_shape, const float* spectrum, float* time_buffer,
                float* prev_buffer) {
    const int32_t shape = channel.ics.window_shape;
    if (channel.long_window) {
        window_long_block(tables, channel.ics.window_sequence, shape, *prev_window_shape, spectrum,
                          time_buffer, prev_buffer);
    } else {
        window_short_blocks(tables, shape, *prev_window_shape, spectrum, time_buffer, prev_buffer);
    }
    *prev_window_shape = shape;
}

}  // namespace vellaac
