#include "decoder/section_data.h"

#include "decoder/huffman_codebooks.h"
#include "primitives/huffman_cache.h"

namespace vellaac {

static_assert(kMaxBands >= 51 + 3, "a band row holds the last group of four a section writes");

Status section_data(BitReader* reader, const SyntaxTables& tables, ChannelStream* channel) {
    const bool long_window = channel->long_window != 0;
    const int bits = long_window ? 5 : 3;
    const uint32_t escape = long_window ? 31 : 7;
    const int32_t num_swb = long_window ? tables.rate.num_swb_long : tables.rate.num_swb_short;
    const int32_t max_sfb = channel->ics.max_sfb;

    for (int g = 0; g < channel->num_window_groups; ++g) {
        int32_t* sect_cb = channel->sect_cb + g * kSectionsPerGroup;
        int32_t* sect_end = channel->sect_end + g * kSectionsPerGroup;
        int32_t k = 0;
        int i = 0;
        // Sections are non-empty and end by max_sfb <= num_swb, so a group
        // holds at most num_swb + 1 of them: 52 in a long window, 16 in a
        // short window group, both inside the arrays.
        while (k < max_sfb) {
            // A section takes at most 19 bits (a codebook and three length
            // increments, the last two after an escape would pass max_sfb),
            // so one look at the stream serves it.
            uint64_t peek = peek_bits(reader);
            const int32_t cb = static_cast<int32_t>(peek >> 60);
            peek <<= 4;
            int used = 4;
            int32_t length = 0;
            for (;;) {
                const uint32_t increment = static_cast<uint32_t>(peek >> (64 - bits));
                peek <<= bits;
                used += bits;
                length += static_cast<int32_t>(increment);
                if (k + length > max_sfb) return Status::kBadSection;
                if (increment != escape) break;
            }
            skip_bits(reader, used);
            if (length == 0) return Status::kBadSection;
            sect_cb[i] = cb;
            sect_end[i] = k + length;
            // Whole groups of four: the row has room past max_sfb, and what
            // lands beyond this section is overwritten by the next one or by
            // the bands past max_sfb below.
            int32_t* row = channel->sfb_cb[g];
            for (int32_t b = k; b < k + length; b += 4) {
                row[b] = cb;
                row[b + 1] = cb;
                row[b + 2] = cb;
                row[b + 3] = cb;
            }
            k += length;
            ++i;
        }
        if (max_sfb != num_swb) {
            for (int32_t b = k; b < num_swb; ++b) channel->sfb_cb[g][b] = ZERO_HCB;
            sect_cb[i] = ZERO_HCB;
            sect_end[i] = num_swb;
            ++i;
        }
        channel->num_sec[g] = i;
        if (bit_reader_overrun(reader)) return Status::kPastEnd;
    }
    return Status::kOk;
}

Status scale_factor_data(BitReader* reader, const SyntaxTables& tables, ChannelStream* channel) {
    // Three running values (ISO/IEC 14496-3 4.6.2.3.2): scale factors start at
    // global_gain, intensity positions at 0, and the noise energy at
    // global_gain - 90, its first band coded as a 9-bit offset.
    int32_t scale_factor = channel->global_gain;
    int32_t intensity_position = 0;
    int32_t noise_energy = channel->global_gain - 90;
    bool first_noise_band = true;

    // One codeword a band, decoded in one pass with the bit cache in
    // registers; a refill before each band leaves more than its codeword's
    // 19 bits (or the 9-bit offset).  The position goes back to the reader
    // after each group, which is checked against the unit's end.
    const vellaac::primitives::Stages stages(tables.huffman[0]);
    vellaac::primitives::BitCache bits(reader->word, reader->bits_left);
    for (int g = 0; g < channel->num_window_groups; ++g) {
        const int32_t* row = channel->sfb_cb[g];
        int16_t* sf = channel->sf[g];
        for (int b = 0; b < channel->ics.max_sfb; ++b) {
            const int32_t cb = row[b];
            if (cb == ZERO_HCB) {
                sf[b] = 0;
                continue;
            }
            bits.refill();
            if (cb == NOISE_HCB && first_noise_band) {
                noise_energy += static_cast<int32_t>(bits.take(9)) - 256;
                first_noise_band = false;
                sf[b] = static_cast<int16_t>(noise_energy);
                continue;
            }
            const Ipp32s* e = stages.find(bits.cache);
            if (e[1] == 0) return Status::kInvalidCodeword;
            bits.skip(e[1] & vellaac::primitives::hdt::kLengthMask);
            int32_t& running = cb == INTENSITY_HCB || cb == INTENSITY_HCB2 ? intensity_position
                               : cb == NOISE_HCB                           ? noise_energy
                                                                           : scale_factor;
            running += e[0] - 60;
            sf[b] = static_cast<int16_t>(running);
        }
        bits.store(&reader->word, &reader->bits_left);
        if (bit_reader_overrun(reader)) return Status::kPastEnd;
    }
    return Status::kOk;
}

}  // namespace vellaac
