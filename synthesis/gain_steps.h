// Gains of intensity stereo and coupling channels, which step in fractions
// of a power of two: 2^(-e/8) in double precision, exact to the last bit.
// e = 8q + r gives 2^-q * 2^(-r/8), and the scaling by 2^-q is exact.
#pragma once

#include <cmath>
#include <cstdint>

namespace vellaac {

inline double negative_eighth_power_of_two(int32_t e) {
    static constexpr double kEighthPowers[8] = {
        1.0,
        0.917004043204671231744,  // 2^-0.125
        0.840896415253714543031,  // 2^-0.25
        0.771105412703970411806,  // 2^-0.375
        0.707106781186547524401,  // 2^-0.5
        0.648419777325504832967,  // 2^-0.625
        0.594603557501360533359,  // 2^-0.75
        0.545253866332628829604,  // 2^-0.875
    };
    return std::ldexp(kEighthPowers[e & 7], -(e >> 3));
}

}  // namespace vellaac
