#include "synthesis/tns_filter.h"

#include <algorithm>
#include <array>

namespace vellaac {

namespace {

constexpr int kMaxOrderLong = 12;
constexpr int kMaxOrderShort = 7;

// sin(x) for |x| < 2 by its Taylor series, evaluated at compile time so the
// coefficient table is the same on every platform and library.
constexpr double constexpr_sin(double x) {
    double term = x;
    double sum = x;
    for (int n = 1; n < 30; ++n) {
        term *= -x * x / ((2 * n) * (2 * n + 1));
        sum += term;
    }
    return sum;
}

// The inverse-quantised reflection coefficients (ISO/IEC 14496-3 4.6.9.3):
// sin(c / iqfac) for c >= 0 and sin(c / iqfac_m) for c < 0, with iqfac =
// (2^(res-1) - 0.5) * 2/pi and iqfac_m = (2^(res-1) + 0.5) * 2/pi in single
// precision; indexed by resolution (3 or 4 bits) and c + 8.
struct ReflectionTable {
    std::array<std::array<float, 16>, 2> values{};
};

constexpr ReflectionTable make_reflection_table() {
    ReflectionTable t;
    constexpr float kTwoOverPi = 0.63661975f;
    for (int res = 3; res <= 4; ++res) {
        const float half = static_cast<float>(1 << (res - 1));
        const float iqfac = (half - 0.5f) * kTwoOverPi;
        const float iqfac_m = (half + 0.5f) * kTwoOverPi;
        for (int c = -8; c < 8; ++c) {
            const float x =
                c >= 0 ? static_cast<float>(c) / iqfac : static_cast<float>(c) / iqfac_m;
            t.values[res - 3][c + 8] = static_cast<float>(constexpr_sin(x));
        }
    }
    return t;
}

constexpr ReflectionTable kReflection = make_reflection_table();

void filter_channel(const RateTables& rate, const ChannelStream& channel, float* spectrum) {
    const bool long_window = channel.long_window != 0;
    const int32_t num_swb = long_window ? rate.num_swb_long : rate.num_swb_short;
    const int max_order = long_window ? kMaxOrderLong : kMaxOrderShort;
    const int32_t max_bands = long_window ? rate.tns_max_bands_long : rate.tns_max_bands_short;
    const int32_t lim = std::min(max_bands, channel.ics.max_sfb);
    const int32_t* swb = channel.swb_offset;

    for (int w = 0; w < channel.num_windows; ++w) {
        int32_t bottom = num_swb;
        for (int f = 0; f < channel.n_filt[w]; ++f) {
            const int32_t top = bottom;
            bottom = std::max(top - channel.length[w][f], 0);
            const int order = std::min<int>(channel.order[w][f], max_order);
            if (order == 0) continue;
            float a[kMaxOrderLong + 1];
            tns_decode_coefficients(channel.coef_res[w], channel.coef_compress[w][f],
                                    channel.coef[w][f], order, a);
            const int32_t start = swb[std::min(bottom, lim)];
            const int32_t end = swb[std::min(top, lim)];
            const int32_t size = end - start;
            if (size <= 0) continue;
            float* window = spectrum + 128 * w;
            if (channel.direction[w][f]) {
                tns_all_pole_filter(window + start, size, -1, a, order);
            } else {
                tns_all_pole_filter(window + start, size, 1, a, order);
            }
        }
    }
}

}  // namespace

void tns_decode_coefficients(int32_t coef_res, int32_t coef_compress, const int32_t* codes,
                             int order, float* a) {
    const int res = 3 + (coef_res & 1);
    const int bits = res - (coef_compress & 1);
    float t[kMaxOrderLong];
    for (int i = 0; i < order; ++i) {
        int32_t c = codes[i] & ((1 << bits) - 1);
        if (c & (1 << (bits - 1))) c -= 1 << bits;
        t[i] = kReflection.values[res - 3][c + 8];
    }
    // Reflection to direct-form coefficients (the step-up recursion).
    a[0] = 1.0f;
    for (int m = 1; m <= order; ++m) {
        float b[kMaxOrderLong + 1];
        for (int i = 1; i < m; ++i) b[i] = a[i] + t[m - 1] * a[m - i];
        for (int i = 1; i < m; ++i) a[i] = b[i];
        a[m] = t[m - 1];
    }
}

namespace {

// The filter of one order, its state kept as the doubles of its last
// outputs so that it stays in registers: the same products and the same
// subtractions in the same order as the general form, a zero state standing
// for the outputs before the first.
template <int kOrder>
void all_pole(float* x, int size, int step, const float* a) {
    double c[kOrder];
    double state[kOrder];
    for (int j = 0; j < kOrder; ++j) {
        c[j] = a[j + 1];
        state[j] = 0.0;
    }
    int k = step > 0 ? 0 : size - 1;
    for (int n = 0; n < size; ++n, k += step) {
        // Products of two floats are exact in double; the sum is formed in
        // double and rounded once.
        double y = x[k];
        for (int j = 0; j < kOrder; ++j) y -= c[j] * state[j];
        for (int j = kOrder - 1; j > 0; --j) state[j] = state[j - 1];
        const float out = static_cast<float>(y);
        state[0] = out;
        x[k] = out;
    }
}

}  // namespace

void tns_all_pole_filter(float* x, int size, int step, const float* a, int order) {
    switch (order) {
        case 1:
            return all_pole<1>(x, size, step, a);
        case 2:
            return all_pole<2>(x, size, step, a);
        case 3:
            return all_pole<3>(x, size, step, a);
        case 4:
            return all_pole<4>(x, size, step, a);
        case 5:
            return all_pole<5>(x, size, step, a);
        case 6:
            return all_pole<6>(x, size, step, a);
        case 7:
            return all_pole<7>(x, size, step, a);
        case 8:
            return all_pole<8>(x, size, step, a);
        case 9:
            return all_pole<9>(x, size, step, a);
        case 10:
            return all_pole<10>(x, size, step, a);
        case 11:
            return all_pole<11>(x, size, step, a);
        case 12:
            return all_pole<12>(x, size, step, a);
        default:
            return;  // order 0 leaves x as it is
    }
}

void tns_filter(const ChannelStream& channel, const RateTables& rate, float* spectrum) {
    if (channel.tns_data_present) filter_channel(rate, channel, spectrum);
}

}  // namespace vellaac
