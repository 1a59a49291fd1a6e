#include "synthesis/filterbank.h"

#include "primitives/mdct.h"
#include "primitives/vector.h"

namespace vellaac::synthesis {

namespace {

const float* long_window(const FilterbankTables& t, int32_t shape) {
    return shape ? t.kbd_long_window : t.sine_long_window;
}

const float* short_window(const FilterbankTables& t, int32_t shape) {
    return shape ? t.kbd_short_window : t.sine_short_window;
}

void window_long_block(const FilterbankTables& t, int32_t sequence, int32_t shape, int32_t prev,
                       const float* x, float* y) {
    ippsMDCTInv_32f(x, y, t.mdct_long, t.mdct_work);
    switch (sequence) {
        case LONG_START_SEQUENCE:
            ippsMul_32f_I(long_window(t, prev), y, 1024);
            ippsMul_32f_I(short_window(t, shape) + 128, y + 1472, 128);
            ippsMulC_32f_I(0.0f, y + 1600, 448);
            break;
        case LONG_STOP_SEQUENCE:
            ippsMulC_32f_I(0.0f, y, 448);
            ippsMul_32f_I(short_window(t, prev), y + 448, 128);
            ippsMul_32f_I(long_window(t, shape) + 1024, y + 1024, 1024);
            break;
        default:  // ONLY_LONG_SEQUENCE
            ippsMul_32f_I(long_window(t, prev), y, 1024);
            ippsMul_32f_I(long_window(t, shape) + 1024, y + 1024, 1024);
            break;
    }
}

void window_short_blocks(const FilterbankTables& t, int32_t shape, int32_t prev, const float* x,
                         float* y) {
    const float* window = short_window(t, shape);
    alignas(32) float s[256];
    ippsZero_32f(y, 2048);
    ippsMDCTInv_32f(x, s, t.mdct_short, t.mdct_work);
    ippsMul_32f_I(short_window(t, prev), s, 128);
    ippsMul_32f_I(window + 128, s + 128, 128);
    ippsCopy_32f(s, y + 448, 256);
    for (int w = 1; w < 8; ++w) {
        ippsMDCTInv_32f(x + 128 * w, s, t.mdct_short, t.mdct_work);
        ippsMul_32f_I(window, s, 256);
        ippsAdd_32f_I(s, y + 448 + 128 * w, 256);
    }
}

}  // namespace

void filterbank(const FilterbankTables& tables, const ChannelStream& channel,
                int32_t* prev_window_shape, const float* spectrum, float* time_buffer,
                float* prev_buffer) {
    const int32_t shape = channel.ics.window_shape;
    if (channel.long_window) {
        window_long_block(tables, channel.ics.window_sequence, shape, *prev_window_shape, spectrum,
                          time_buffer);
    } else {
        window_short_blocks(tables, shape, *prev_window_shape, spectrum, time_buffer);
    }
    *prev_window_shape = shape;
    ippsAdd_32f_I(prev_buffer + 1024, time_buffer, 1024);
    ippsCopy_32f(time_buffer, prev_buffer, 2048);
}

}  // namespace vellaac::synthesis
