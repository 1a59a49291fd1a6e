#include "synthesis/filterbank.h"

#include <array>
#include <cstring>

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

// One stretch of a channel's block, windowed, overlapped and kept in a
// single pass: v = y * w (y itself without a window, 0 where the sequence
// clears it), plus the previous block's tail where there is one; v goes back
// into y and into keep (the frame's samples or the overlap for the next
// frame).  The same float operations in the same order as windowing,
// overlap-add and copy done one after another.
enum class Window { kNone, kApply, kClear };

template <Window kWindow>
void stretch(float* y, float* keep, const float* w, const float* overlap, int n) {
    using namespace vellaac::primitives;
    const int mode = kWindow == Window::kApply   ? kWindowApply
                     : kWindow == Window::kClear ? kWindowClear
                                                 : kWindowNone;
    cpu_variants().window_stretch(y, keep, w, overlap, n, mode);
}

// True when every line holds +0 (all bits clear; a -0 is not, since its
// transform may keep signs).  Music has a nonzero line early, so the scan
// stops at the first stretch of 32 holding one.
bool all_positive_zero(const float* x, int n) {
    for (int i = 0; i < n; i += 32) {
        uint64_t bits = 0;
        for (int j = 0; j < 32; j += 2) {
            uint64_t v;
            std::memcpy(&v, x + i + j, sizeof v);
            bits |= v;
        }
        if (bits != 0) return false;
    }
    return true;
}

// Four zeros by their sign bits (bit j the sign of zero j), as float bits.
constexpr std::array<std::array<uint32_t, 4>, 16> kSignedZeros = [] {
    std::array<std::array<uint32_t, 4>, 16> t{};
    for (uint32_t n = 0; n < 16; ++n) {
        for (uint32_t j = 0; j < 4; ++j) t[n][j] = ((n >> j) & 1u) << 31;
    }
    return t;
}();

// The inverse transform of n / 2 lines into n outputs; lines that are all
// +0 take the zeros of the transform of zeros, with the signs recorded at
// set-up, so that windows, overlap and the next overlap get the same bits as
// through the transform.
void inverse_transform(const float* x, float* y, const IppsMDCTInvSpec_32f* spec,
                       const uint32_t* silent_signs, uint8_t* work, int n) {
    if (!all_positive_zero(x, n / 2)) {
        ippsMDCTInv_32f(x, y, spec, work);
        return;
    }
    // Four zeros at a time from a nibble of signs.
    for (int w = 0; w < n / 32; ++w) {
        uint32_t signs = silent_signs[w];
        for (int k = 0; k < 8; ++k, signs >>= 4) {
            std::memcpy(y + 32 * w + 4 * k, kSignedZeros[signs & 15].data(), 4 * sizeof(float));
        }
    }
}

// The sign bits of n zeros.
void record_signs(const float* y, int n, uint32_t* signs) {
    for (int i = 0; i < n / 32; ++i) signs[i] = 0;
    for (int i = 0; i < n; ++i) {
        uint32_t bits;
        std::memcpy(&bits, y + i, sizeof bits);
        signs[i / 32] |= (bits >> 31) << (i % 32);
    }
}

// The block's first half goes to out (the frame's samples, after the
// previous block's overlap is added), its second half to overlap (kept for
// the next frame); the first half reads the old overlap before the second
// half replaces it.
void window_long_block(const FilterbankTables& t, int32_t sequence, int32_t shape, int32_t prev,
                       const float* x, float* out, float* overlap) {
    float* y = t.block;
    inverse_transform(x, y, t.mdct_long, t.silent_long_signs, t.mdct_work, 2 * kFrameLength);
    switch (sequence) {
        case LONG_START_SEQUENCE:
            stretch<Window::kApply>(y, out, long_window(t, prev), overlap, kFrameLength);
            stretch<Window::kNone>(y + kFrameLength, overlap, nullptr, nullptr, 448);
            stretch<Window::kApply>(y + 1472, overlap + 448, short_window(t, shape) + 128, nullptr,
                                    128);
            stretch<Window::kClear>(y + 1600, overlap + 576, nullptr, nullptr, 448);
            break;
        case LONG_STOP_SEQUENCE:
            stretch<Window::kClear>(y, out, nullptr, overlap, 448);
            stretch<Window::kApply>(y + 448, out + 448, short_window(t, prev), overlap + 448, 128);
            stretch<Window::kNone>(y + 576, out + 576, nullptr, overlap + 576, 448);
            stretch<Window::kApply>(y + kFrameLength, overlap, long_window(t, shape) + kFrameLength,
                                    nullptr, kFrameLength);
            break;
        default:  // ONLY_LONG_SEQUENCE
            stretch<Window::kApply>(y, out, long_window(t, prev), overlap, kFrameLength);
            stretch<Window::kApply>(y + kFrameLength, overlap, long_window(t, shape) + kFrameLength,
                                    nullptr, kFrameLength);
            break;
    }
}

void window_short_blocks(const FilterbankTables& t, int32_t shape, int32_t prev, const float* x,
                         float* out, float* overlap) {
    const float* window = short_window(t, shape);
    float* y = t.block;
    alignas(32) float s[256];
    ippsZero_32f(y, 448);
    ippsZero_32f(y + 1600, 448);
    inverse_transform(x, s, t.mdct_short, t.silent_short_signs, t.mdct_work, 256);
    ippsMul_32f_I(short_window(t, prev), s, 128);
    ippsMul_32f_I(window + 128, s + 128, 128);
    ippsCopy_32f(s, y + 448, 256);
    // Each later window's first half overlaps the stretch its predecessor
    // began; its second half starts a fresh one (0 + s, as on a cleared y).
    for (int w = 1; w < 8; ++w) {
        float* block = y + 448 + 128 * w;
        inverse_transform(x + 128 * w, s, t.mdct_short, t.silent_short_signs, t.mdct_work, 256);
        ippsMul_32f_I(window, s, 256);
        ippsAdd_32f_I(s, block, 128);
        for (int i = 128; i < 256; ++i) block[i] = 0.0f + s[i];
    }
    stretch<Window::kNone>(y, out, nullptr, overlap, kFrameLength);
    ippsCopy_32f(y + kFrameLength, overlap, kFrameLength);
}

}  // namespace

void prepare_silent_blocks(FilterbankTables* tables, const float* zeros) {
    ippsMDCTInv_32f(zeros, tables->block, tables->mdct_long, tables->mdct_work);
    record_signs(tables->block, 2 * kFrameLength, tables->silent_long_signs);
    ippsMDCTInv_32f(zeros, tables->block, tables->mdct_short, tables->mdct_work);
    record_signs(tables->block, 256, tables->silent_short_signs);
}

void filterbank(const FilterbankTables& tables, const ChannelStream& channel,
                int32_t* prev_window_shape, const float* spectrum, float* output, float* overlap) {
    const int32_t shape = channel.ics.window_shape;
    if (channel.long_window) {
        window_long_block(tables, channel.ics.window_sequence, shape, *prev_window_shape, spectrum,
                          output, overlap);
    } else {
        window_short_blocks(tables, shape, *prev_window_shape, spectrum, output, overlap);
    }
    *prev_window_shape = shape;
}

}  // namespace vellaac
