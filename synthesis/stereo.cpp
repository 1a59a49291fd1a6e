#include "synthesis/stereo.h"

#include "primitives/cpu_variants.h"
#include "synthesis/gain_steps.h"

namespace vellaac {

namespace {

// 0.5^(p/4) in double precision, exact to the last bit.
double intensity_gain(int32_t p) {
    return negative_eighth_power_of_two(2 * p);
}

// The runs of converted bands below bands, their starts and ends at swb
// offsets; returns their count.  kPlain: no band is a noise or intensity band.
// Built without a branch per band: a band that starts no run writes its start
// to the next free slot, one that ends none its end to the spare slot
// kMaxBands.
template <bool kPlain>
int converted_runs(int32_t bands, int32_t ms_mask_present, const int32_t* used, const int32_t* lcb,
                   const int32_t* rcb, const int32_t* swb, int32_t* run_start, int32_t* run_end) {
    int runs = 0;
    bool open = false;
    for (int b = 0; b < bands; ++b) {
        bool converted = (ms_mask_present == 2) | (used[b] != 0);
        if (!kPlain) {
            // Bitwise, so that the compiler leaves no branch.
            converted = converted & (rcb[b] != INTENSITY_HCB) & (rcb[b] != INTENSITY_HCB2) &
                        (lcb[b] != NOISE_HCB) & (rcb[b] != NOISE_HCB);
        }
        run_start[runs] = swb[b];
        runs += converted & !open;
        // The slot by a mask, which the compiler leaves without a branch.
        const int slot = kMaxBands + ((runs - 1 - kMaxBands) & -static_cast<int>(converted));
        run_end[slot] = swb[b + 1];
        open = converted;
    }
    return runs;
}

}  // namespace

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
        const int32_t bands = left.ics.max_sfb;
        const int32_t* lcb = left.sfb_cb[g];
        const int32_t* rcb = right.sfb_cb[g];
        const int32_t* used = mask.ms_used[g];
        // Noise bands are never converted (ISO/IEC 14496-3 4.6.13): under
        // ms_used their flag asks for correlated noise instead; nor are
        // intensity bands.  Codebooks 13 to 15 are those three.
        int special = 0;
        for (int b = 0; b < bands; ++b) special += (rcb[b] >= NOISE_HCB) + (lcb[b] == NOISE_HCB);
        int32_t run_start[kMaxBands + 1];
        int32_t run_end[kMaxBands + 1];
        int runs = 0;
        if (special == 0 && mask.ms_mask_present == 2) {
            run_start[0] = swb[0];
            run_end[0] = swb[bands > 0 ? bands : 0];
            runs = bands > 0 ? 1 : 0;
        } else if (special == 0) {
            runs = converted_runs<true>(bands, mask.ms_mask_present, used, lcb, rcb, swb, run_start,
                                        run_end);
        } else {
            runs = converted_runs<false>(bands, mask.ms_mask_present, used, lcb, rcb, swb,
                                         run_start, run_end);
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
        // Most groups hold no intensity band: one vector scan finds that.
        int intensity = 0;
        for (int b = 0; b < right.ics.max_sfb; ++b) {
            intensity +=
                right.sfb_cb[g][b] == INTENSITY_HCB || right.sfb_cb[g][b] == INTENSITY_HCB2;
        }
        if (intensity == 0) {
            w += right.window_group_length[g];
            continue;
        }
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

}  // namespace vellaac
