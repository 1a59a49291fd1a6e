/*
 * Derives the band borders of SBR, all as QMF band numbers, in a chain where each step reads what
 * the previous ones left in the tables. The range k0 to k2 is cut into the master table, the high
 * table is its part above the crossover, and the low table thins the high one. Noise borders are
 * picked from the low table, then the patches are laid out, and the limiter table merges low and
 * patch borders. A failed check returns at once and leaves the tables partly filled.
 */
#include "synthesis/sbr/sbr_frequency_tables.h"

#include <algorithm>
#include <cmath>

#include "synthesis/sbr/sbr_tables.h"

namespace vellaac {
namespace {

// NINT of the standard: rounds half up.
int32_t nint(double x) {
    return static_cast<int32_t>(std::floor(x + 0.5));
}

// A rate between the listed ones takes the row of the next higher limit, so 44100 and 48000 both
// use row 4.
int32_t start_offset_row(int32_t fs_sbr) {
    if (fs_sbr <= 16000) return 0;
    if (fs_sbr <= 22050) return 1;
    if (fs_sbr <= 24000) return 2;
    if (fs_sbr <= 32000) return 3;
    if (fs_sbr <= 64000) return 4;
    return 5;
}

// Minimum start and stop frequencies in Hz for the rate.
int32_t start_min_hz(int32_t fs_sbr) {
    return fs_sbr < 32000 ? 3000 : fs_sbr < 64000 ? 4000 : 5000;
}

// Band widths between NINT(k_lo * (k_hi / k_lo)^(i / n)) for i = 0..n.
void geometric_widths(int32_t k_lo, int32_t k_hi, int32_t n, int32_t* widths) {
    // Widths are differences of rounded borders, so they add up to k_hi - k_lo exactly. From 10 to
    // 20 in 4 bands the borders are 12, 14, 17, 20 and the widths 2, 2, 3, 3. Rounding can give
    // unordered or zero widths; callers sort them, and master_table rejects zeros.
    const double ratio = static_cast<double>(k_hi) / k_lo;
    int32_t previous = k_lo;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t next = nint(k_lo * std::pow(ratio, static_cast<double>(i + 1) / n));
        widths[i] = next - previous;
        previous = next;
    }
}

bool master_table(const SbrHeader& h, int32_t k0, int32_t k2, SbrFrequencyTables* t) {
    int32_t widths[kSbrMaxBands];
    if (h.bs_freq_scale == 0) {
        const int32_t dk = h.bs_alter_scale ? 2 : 1;
        // The count is kept even, which leaves a remainder. A range of 11 gives 10 bands of 1 with
        // one left over, so the last band becomes 2; with bs_alter_scale it gives 6 bands of 2,
        // one too many, so the first becomes 1.
        const int32_t bands = h.bs_alter_scale ? 2 * ((k2 - k0 + 2) / 4) : 2 * ((k2 - k0) / 2);
        if (bands < 1 || bands > kSbrMaxBands) return false;
        for (int32_t k = 0; k < bands; ++k) widths[k] = dk;
        int32_t diff = k2 - (k0 + bands * dk);
        // The rounding remainder is taken from the first bands or given to
        // the last ones.
        int32_t k = diff < 0 ? 0 : bands - 1;
        const int32_t incr = diff < 0 ? 1 : -1;
        while (diff != 0 && k >= 0 && k < bands) {
            widths[k] -= incr;
            k += incr;
            diff += incr;
        }
        t->n_master = bands;
    } else {
        static constexpr int32_t kBandsPerOctave[4] = {0, 12, 10, 8};
        const int32_t per_octave = kBandsPerOctave[h.bs_freq_scale & 3];
        const double warp = h.bs_alter_scale ? 1.3 : 1.0;
        // A wide range is split one octave above k0, and only the upper part is warped. For k0 16,
        // k2 40 and bs_freq_scale 2 the split is at 32, with 10 bands below and 4 above, or 2
        // above when warped.
        const bool two_regions = static_cast<double>(k2) / k0 > 2.2449;
        const int32_t k1 = two_regions ? 2 * k0 : k2;
        const int32_t bands0 =
            2 * nint(per_octave * std::log(static_cast<double>(k1) / k0) / (2 * std::log(2.0)));
        if (bands0 < 1 || bands0 > kSbrMaxBands) return false;
        geometric_widths(k0, k1, bands0, widths);
        std::sort(widths, widths + bands0);
        int32_t total = bands0;
        if (two_regions) {
            const int32_t bands1 = 2 * nint(per_octave * std::log(static_cast<double>(k2) / k1) /
                                            (2 * std::log(2.0) * warp));
            if (bands1 < 1 || bands0 + bands1 > kSbrMaxBands) return false;
            int32_t* widths1 = widths + bands0;
            geometric_widths(k1, k2, bands1, widths1);
            std::sort(widths1, widths1 + bands1);
            // Widths must not shrink across the split. The narrowest upper band is raised to the
            // widest lower one at the expense of the widest upper band, which keeps the end at k2:
            // with max0 3, widths 2, 4, 4, 6 become 3, 4, 4, 5.
            const int32_t max0 = widths[bands0 - 1];
            if (widths1[0] < max0) {
                const int32_t change = max0 - widths1[0];
                widths1[0] += change;
                widths1[bands1 - 1] -= change;
                std::sort(widths1, widths1 + bands1);
            }
            total += bands1;
        }
        t->n_master = total;
    }
    t->f_master[0] = k0;
    for (int32_t k = 0; k < t->n_master; ++k) {
        // Rejects empty bands, including one the exchange above used up, so master borders
        // strictly increase.
        if (widths[k] < 1) return false;
        t->f_master[k + 1] = t->f_master[k] + widths[k];
    }
    return t->f_master[t->n_master] <= kSbrMaxBands;
}

bool patches(int32_t fs_sbr, SbrFrequencyTables* t) {
    // A band is fs_sbr / 128 Hz wide, so this is the band at 16 kHz: 43 at 48000.
    const int32_t goal_sb = nint(2.048e6 / fs_sbr);
    const int32_t k0 = t->k0;
    const int32_t kx = t->kx;
    int32_t msb = k0;
    int32_t usb = kx;
    int32_t k = t->n_master;
    if (goal_sb < kx + t->m) {
        k = 0;
        // Ends at the first border not below goal_sb; the last border, kx + m, is above it, so the
        // scan stays inside the table.
        for (int32_t i = 0; t->f_master[i] < goal_sb; ++i) k = i + 1;
    }
    t->num_patches = 0;
    int32_t sb = 0;
    // Each pass either ends the loop or adds a patch (or resets msb once
    // after one), so the bound only guards malformed tables.
    for (int32_t guard = 0; guard < 2 * (kSbrMaxPatches + 2); ++guard) {
        int32_t j = k + 1;
        int32_t odd = 0;
        // Steps down to the highest border the source bands can reach. For k0 10 and kx 12,
        // borders 20 and 19 are too high, while 18 gives width 6 from band 4: bands 4 to 9 go to
        // 12 to 17. The odd term keeps the shift between source and target even, here 8.
        do {
            --j;
            sb = t->f_master[j];
            odd = (sb - 2 + k0) % 2;
        } while (sb > k0 - 1 + msb - odd && j > 0);
        const int32_t width = std::max(sb - usb, 0);
        if (width > 0) {
            if (t->num_patches >= kSbrMaxPatches) return false;
            t->patch_num_subbands[t->num_patches] = width;
            t->patch_start_subband[t->num_patches] = k0 - odd - width;
            ++t->num_patches;
            usb = sb;
            msb = sb;
        } else {
            // A crossover far above k0 can make the first pass add nothing: for k0 10 and kx 20
            // the limit is 19, and with msb at 20 the next pass reaches up to 29.
            msb = kx;
        }
        // Once within two bands of the current goal, the rest of the patches aim for the top of
        // the range.
        if (t->f_master[k] - sb < 3) k = t->n_master;
        if (sb == kx + t->m) break;
    }
    if (sb != kx + t->m) return false;
    // Dropping a last patch of one or two bands leaves those top bands without a source.
    if (t->num_patches > 1 && t->patch_num_subbands[t->num_patches - 1] < 3) --t->num_patches;
    for (int32_t p = 0; p < t->num_patches; ++p) {
        if (t->patch_start_subband[p] < 1) return false;
    }
    return t->num_patches > 0;
}

void limiter_table(const SbrHeader& h, SbrFrequencyTables* t) {
    if (h.bs_limiter_bands == 0) {
        t->f_limiter[0] = t->f_low[0];
        t->f_limiter[1] = t->f_low[t->n_low];
        t->n_limiter = 1;
        return;
    }
    static constexpr double kBandsPerOctave[4] = {0, 1.2, 2.0, 3.0};
    const double per_octave = kBandsPerOctave[h.bs_limiter_bands & 3];
    int32_t borders[kSbrMaxPatches + 1];
    borders[0] = t->kx;
    for (int32_t p = 0; p < t->num_patches; ++p) {
        borders[p + 1] = borders[p] + t->patch_num_subbands[p];
    }
    int32_t lim[kSbrMaxBands + kSbrMaxPatches + 1];
    int32_t n = 0;
    for (int32_t k = 0; k <= t->n_low; ++k) lim[n++] = t->f_low[k];
    for (int32_t p = 1; p < t->num_patches; ++p) lim[n++] = borders[p];
    std::sort(lim, lim + n);
    const auto is_border = [&](int32_t band) {
        return std::find(borders, borders + t->num_patches + 1, band) !=
               borders + t->num_patches + 1;
    };
    const auto remove = [&](int32_t at) {
        std::copy(lim + at + 1, lim + n, lim + at);
        --n;
    };
    // Borders closer than 0.49 of a limiter band are merged, but two patch borders both stay. At 2
    // bands per octave, 20 and 24 are 0.53 apart and stay, 20 and 23 are 0.40 apart and merge. The
    // first entry is kx, itself a patch border, so it is never removed.
    int32_t k = 1;
    while (k < n) {
        const double octaves = std::log2(static_cast<double>(lim[k]) / lim[k - 1]);
        if (octaves * per_octave >= 0.49) {
            ++k;
        } else if (lim[k] == lim[k - 1] || !is_border(lim[k])) {
            remove(k);
        } else if (is_border(lim[k - 1])) {
            ++k;
        } else {
            remove(k - 1);
        }
    }
    // Merging only removes borders, and n_low + patches stays within the array.
    n = std::min(n, kSbrMaxLimiterBands + 1);
    std::copy(lim, lim + n, t->f_limiter);
    t->n_limiter = n - 1;
}

}  // namespace

bool sbr_frequency_tables(const SbrHeader& h, int32_t fs_sbr, SbrFrequencyTables* t) {
    if (fs_sbr < 16000 || fs_sbr > 96000) return false;
    const int32_t start_min = nint(start_min_hz(fs_sbr) * 128.0 / fs_sbr);
    const int32_t stop_min = nint(2 * start_min_hz(fs_sbr) * 128.0 / fs_sbr);
    const int32_t k0 = start_min + kSbrStartOffset[start_offset_row(fs_sbr)][h.bs_start_freq & 15];
    int32_t k2 = 0;
    if (h.bs_stop_freq == 14) {
        k2 = 2 * k0;
    } else if (h.bs_stop_freq == 15) {
        k2 = 3 * k0;
    } else {
        // Stop values 0 to 13 add that many of the sorted widths to stop_min, so 0 stops at
        // stop_min and 13 at band 64.
        int32_t widths[13];
        geometric_widths(stop_min, 64, 13, widths);
        std::sort(widths, widths + 13);
        k2 = stop_min;
        for (int32_t i = 0; i < (h.bs_stop_freq & 15); ++i) k2 += widths[i];
    }
    k2 = std::min(k2, 64);
    if (k0 < 1 || k2 <= k0) return false;
    t->k0 = k0;
    t->k2 = k2;
    if (!master_table(h, k0, k2, t)) return false;
    if (h.bs_xover_band >= t->n_master) return false;
    t->n_high = t->n_master - h.bs_xover_band;
    for (int32_t k = 0; k <= t->n_high; ++k) t->f_high[k] = t->f_master[k + h.bs_xover_band];
    t->n_low = (t->n_high + 1) / 2;
    t->f_low[0] = t->f_high[0];
    // For an odd count the first low band is a single high band: 5 high bands give borders 0, 1,
    // 3, 5, and 6 give 0, 2, 4, 6.
    for (int32_t k = 1; k <= t->n_low; ++k) t->f_low[k] = t->f_high[2 * k - (t->n_high & 1)];
    t->kx = t->f_high[0];
    t->m = t->f_high[t->n_high] - t->kx;
    if (t->kx > 32 || t->m < 1 || t->kx + t->m > 64 || t->n_high > 48) return false;
    int32_t n_q = 1;
    if (h.bs_noise_bands > 0) {
        // Noise bands are counted per octave from kx to k2: 2 per octave from 16 to 48 gives 3.17,
        // so 3.
        n_q = std::max(1, nint(h.bs_noise_bands * std::log2(static_cast<double>(k2) / t->kx)));
    }
    if (n_q > kSbrMaxNoiseBands) return false;
    t->n_q = n_q;
    int32_t i = 0;
    t->f_noise[0] = t->f_low[0];
    for (int32_t k = 1; k <= n_q; ++k) {
        // Shares out the low bands still left, so the last border is the top one: 8 low bands in 3
        // noise bands give indices 2, 5, 8.
        i += (t->n_low - i) / (n_q + 1 - k);
        t->f_noise[k] = t->f_low[i];
    }
    // The limiter table needs the patch widths, so it comes last.
    if (!patches(fs_sbr, t)) return false;
    limiter_table(h, t);
    return true;
}

}  // namespace vellaac
