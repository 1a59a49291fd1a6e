#include "synthesis/stereo.h"

#include <cmath>

#include "primitives/cpu_variants.h"

namespace {

// 0.5^(p/4) in double precision, exact to the last bit: p = 4q + r gives
// 2^-q * 2^(-r/4), and the scaling by 2^-q is exact.
double intensity_gain(int32_t p) {
    static constexpr double kQuarterPowers[4] = {
        1.0,
        0.84089641525371454303,  // 2^-0.25
        0.70710678118654752440,  // 2^-0.5
        0.59460355750136053336,  // 2^-0.75
    };
    return std::ldexp(kQuarterPowers[p & 3], -(p >> 2));
}

}  // namespace

namespace vellaac::synthesis {

void ms_stereo(const ChannelStream& left, const ChannelStream& right, const StereoMask& mask,
               float* l, float* r) {
    // Mask 3 is reserved: no per-band flags were read for it, so it is taken
    // as no mid/side coding.
    if (mask.ms_mask_present < 1 || mask.ms_mask_present > 2) return;
    const auto butterfly = vellaac::primitives::cpu_variants().ms_butterfly;
    const int32_t* swb = left.swb_offset;
    int w = 0;
    for (int g = 0; g < left.num_window_groups; ++g) {
        // The group's converted bands as runs of neighbouring bands, each
        // run one butterfly per window.
        int32_t run_start[kMaxBands];
        int32_t run_end[kMaxBands];
        int runs = 0;
        bool open = false;
        for (int b = 0; b < left.ics.max_sfb; ++b) {
            const int32_t rcb = right.sfb_cb[g][b];
            // Noise bands are never converted (ISO/IEC 14496-3 4.6.13):
            // under ms_used their flag asks for correlated noise instead.
            const bool converted = (mask.ms_mask_present == 2 || mask.ms_used[g][b]) &&
                                   rcb != INTENSITY_HCB && rcb != INTENSITY_HCB2 &&
                                   left.sfb_cb[g][b] != NOISE_HCB && rcb != NOISE_HCB;
            if (!converted) {
                open = false;
                continue;
            }
            if (!open) run_start[runs++] = swb[b];
            run_end[runs - 1] = swb[b + 1];
            open = true;
        }
        for (int j = 0; j < left.window_group_length[g]; ++j, ++w) {
            for (int i = 0; i < runs; ++i) {
                const int32_t n = run_end[i] - run_start[i];
                if (n > 0) butterfly(l + 128 * w + run_start[i], r + 128 * w + run_start[i], n);
            }
        }
    }
}

void intensity_stereo(const ChannelStream& right, const StereoMask& mask, const float* l,
                      float* r) {
    int w = 0;
    for (int g = 0; g < right.num_window_groups; ++g) {
        for (int j = 0; j < right.window_group_length[g]; ++j, ++w) {
            for (int b = 0; b < right.ics.max_sfb; ++b) {
                const int32_t cb = right.sfb_cb[g][b];
                if (cb != INTENSITY_HCB && cb != INTENSITY_HCB2) continue;
                double sign = cb == INTENSITY_HCB ? 1.0 : -1.0;
                if (mask.ms_mask_present == 1 && mask.ms_used[g][b]) sign = -sign;
                const float factor = static_cast<float>(sign * intensity_gain(right.sf[g][b]));
                for (int k = right.swb_offset[b]; k < right.swb_offset[b + 1]; ++k) {
                    r[128 * w + k] = factor * l[128 * w + k];
                }
            }
        }
    }
}

}  // namespace vellaac::synthesis
