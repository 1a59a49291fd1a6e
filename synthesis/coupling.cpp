#include "synthesis/coupling.h"

#include "synthesis/gain_steps.h"

namespace vellaac {

float coupling_gain(const CouplingChannelElement& cce, int32_t list, int g, int b) {
    if (list == 0) return 1.0f;
    const bool common = cce.common_gain_element_present[list] != 0;
    int32_t value = common ? cce.common_gain_element[list] : cce.gain_element[list][g][b];
    double sign = 1.0;
    // The sign bit is the dpcm gain elements' only: a common gain element is
    // a magnitude (as ffmpeg, the one peer that applies coupling, reads it).
    if (cce.gain_element_sign && !common) {
        if (value & 1) sign = -1.0;
        value >>= 1;
    }
    // A step of 2^(2^(scale - 3)): the gain element in eighths of a power
    // of two.
    return static_cast<float>(sign * negative_eighth_power_of_two(value << cce.gain_element_scale));
}

void couple_spectrum(const CouplingChannelElement& cce, int32_t list, const float* spectrum,
                     float* target) {
    const ChannelStream& ch = cce.channel;
    int w = 0;
    for (int g = 0; g < ch.num_window_groups; ++g) {
        for (int j = 0; j < ch.window_group_length[g]; ++j, ++w) {
            for (int b = 0; b < ch.ics.max_sfb; ++b) {
                if (ch.sfb_cb[g][b] == ZERO_HCB) continue;
                const float gain = coupling_gain(cce, list, g, b);
                for (int k = 128 * w + ch.swb_offset[b]; k < 128 * w + ch.swb_offset[b + 1]; ++k) {
                    target[k] += gain * spectrum[k];
                }
            }
        }
    }
}

void couple_samples(const CouplingChannelElement& cce, int32_t list, const float* samples,
                    float* target) {
    const float gain = coupling_gain(cce, list, 0, 0);
    for (int32_t n = 0; n < kFrameLength; ++n) target[n] += gain * samples[n];
}

}  // namespace vellaac
