#include "synthesis/noise_substitution.h"

#include <cmath>

#include "primitives/cpu_variants.h"
#include "primitives/vector.h"

namespace vellaac {

namespace {

using vellaac::primitives::CpuVariants;

// Scales the integer vector r[0..n) to the energy 2^(nrg / 2) into x, gain
// being 2^(nrg / 4).  The energy of r is an exact integer and the square root
// is correctly rounded, so the result is the same on every platform.
void scale_to_energy(const CpuVariants& cpu, const int16_t* r, int n, float gain, float* x) {
    const int64_t energy = cpu.sum_of_squares(r, n);
    if (energy == 0) {
        ippsZero_32f(x, n);
        return;
    }
    const double scale = gain / std::sqrt(static_cast<double>(energy));
    cpu.scale_to_float(r, n, scale, x);
}

// Whether any of a group's first bands is a noise band.
bool any_noise(const int32_t* codebooks, int bands) {
    // A count rather than a flag: the compiler turns the count into vector
    // compares.
    int count = 0;
    for (int b = 0; b < bands; ++b) count += codebooks[b] == NOISE_HCB;
    return count != 0;
}

// ms_used of group g, band b as the pair's mask gives it.
bool ms_used(const StereoMask& mask, int g, int b) {
    return mask.ms_mask_present == 2 || (mask.ms_mask_present == 1 && mask.ms_used[g][b]);
}

// Fills the noise bands of channel ch into its spectrum row x, window by
// window, and keeps each band's integer vector in raw at the band's place.
// With first (the pair's first channel, its raw vectors and the pair's mask)
// given, a band that is noise there too and has ms_used set reuses
// first_raw.
void fill_channel(const StereoMask* mask, uint32_t* generator, const ChannelStream& ch, float* x,
                  int16_t* raw, const ChannelStream* first, const int16_t* first_raw) {
    const CpuVariants& cpu = vellaac::primitives::cpu_variants();
    const int32_t* swb = ch.swb_offset;
    int w = 0;
    for (int g = 0; g < ch.num_window_groups; ++g) {
        if (!any_noise(ch.sfb_cb[g], ch.ics.max_sfb)) {
            w += ch.window_group_length[g];
            continue;
        }
        // 2^(nrg / 4) of each band, noise or not, the group's windows alike.
        float gain[kMaxBands];
        ippsCalcSF_16s32f(ch.sf[g], 0, gain, ch.ics.max_sfb);
        for (int j = 0; j < ch.window_group_length[g]; ++j, ++w) {
            for (int b = 0; b < ch.ics.max_sfb; ++b) {
                if (ch.sfb_cb[g][b] != NOISE_HCB) continue;
                const int start = 128 * w + swb[b];
                const int n = swb[b + 1] - swb[b];
                int16_t* r = raw + start;
                if (first != nullptr && first->sfb_cb[g][b] == NOISE_HCB && ms_used(*mask, g, b)) {
                    for (int i = 0; i < n; ++i) r[i] = first_raw[start + i];
                } else {
                    cpu.noise_fill(generator, r, n);
                }
                scale_to_energy(cpu, r, n, gain[b], x + start);
            }
        }
    }
}

}  // namespace

void noise_substitution(const ChannelStream& channel, float* spectrum, uint32_t* generator) {
    int16_t raw[kFrameLength];
    fill_channel(nullptr, generator, channel, spectrum, raw, nullptr, nullptr);
}

void noise_substitution(const ChannelStream& first, const ChannelStream& second,
                        const StereoMask& mask, float* first_spectrum, float* second_spectrum,
                        uint32_t* generator) {
    int16_t raw[2][kFrameLength];
    fill_channel(&mask, generator, first, first_spectrum, raw[0], nullptr, nullptr);
    fill_channel(&mask, generator, second, second_spectrum, raw[1], &first, raw[0]);
}

}  // namespace vellaac
