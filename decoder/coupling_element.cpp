/*
 * Parses a coupling channel element: its list of target elements, an embedded channel stream, then
 * the gain lists that belong to the targets. The targets decide how many lists there are. The
 * lists come after the channel stream and depend on it, since its groups, max_sfb and band
 * codebooks tell which gains are present.
 */
#include "decoder/coupling_element.h"

#include "decoder/channel_elements.h"
#include "decoder/huffman_codebooks.h"

namespace vellaac {

namespace {

// Gain elements are coded with the scale factor codebook, around 60.
constexpr int32_t kGainOffset = 60;

}  // namespace

Status coupling_channel_element(BitReader* reader, const SyntaxTables& tables,
                                CouplingChannelElement* cce) {
    cce->element_instance_tag = static_cast<int32_t>(get_bits(reader, 4));
    cce->ind_sw_cce_flag = static_cast<int32_t>(get_bits(reader, 1));
    cce->num_coupled_elements = static_cast<int32_t>(get_bits(reader, 3));
    int32_t lists = 0;
    // The field holds the number of targets minus one, so 3 bits describe 1 to 8 targets.
    for (int c = 0; c <= cce->num_coupled_elements; ++c) {
        ++lists;
        cce->cc_target_is_cpe[c] = static_cast<int32_t>(get_bits(reader, 1));
        cce->cc_target_tag_select[c] = static_cast<int32_t>(get_bits(reader, 4));
        cce->cc_l[c] = 0;
        cce->cc_r[c] = 0;
        if (cce->cc_target_is_cpe[c]) {
            cce->cc_l[c] = static_cast<int32_t>(get_bits(reader, 1));
            cce->cc_r[c] = static_cast<int32_t>(get_bits(reader, 1));
            // A pair coupled on both channels has a list for each. A single channel, a pair with
            // both flags and a pair with one flag make 1 + 2 + 1 = 4 lists.
            if (cce->cc_l[c] && cce->cc_r[c]) ++lists;
        }
    }
    cce->num_gain_element_lists = lists;
    cce->cc_domain = static_cast<int32_t>(get_bits(reader, 1));
    cce->gain_element_sign = static_cast<int32_t>(get_bits(reader, 1));
    cce->gain_element_scale = static_cast<int32_t>(get_bits(reader, 2));
    Status result = individual_channel_stream(reader, tables, 0, &cce->channel);
    if (result != Status::kOk) return result;

    const ChannelStream& ch = cce->channel;
    // Slot 0 holds the scale factor codebook; spectral codebook 0 carries no data and needs no
    // table.
    const int32_t* table = tables.huffman[0];
    // List 0 has no bits in the stream, so its gain entries are not written here.
    for (int c = 1; c < lists; ++c) {
        int32_t cge = 1;
        // When ind_sw_cce_flag is set no flag is sent, and the list is a single common gain.
        if (!cce->ind_sw_cce_flag) {
            cge = static_cast<int32_t>(get_bits(reader, 1));
        }
        cce->common_gain_element_present[c] = cge;
        int32_t value = 0;
        if (cge) {
            if (!decode_codeword(table, reader, &value)) return Status::kInvalidCodeword;
            cce->common_gain_element[c] = static_cast<int16_t>(value - kGainOffset);
        } else {
            // Gains are coded as differences, and the sum restarts for each list but runs on
            // across groups. Decoded values 62, 59, 60 give gains 2, 1, 1.
            int32_t running = 0;
            for (int g = 0; g < ch.num_window_groups; ++g) {
                for (int b = 0; b < ch.ics.max_sfb; ++b) {
                    // Bands without spectral data have no codeword; reading one would shift all
                    // later gains.
                    if (ch.sfb_cb[g][b] == ZERO_HCB) continue;
                    if (!decode_codeword(table, reader, &value)) return Status::kInvalidCodeword;
                    running += value - kGainOffset;
                    cce->gain_element[c][g][b] = static_cast<int16_t>(running);
                }
            }
        }
        // A list reads at most 8 x 64 codewords: the padding covers it.
        if ((result = end_check(reader)) != Status::kOk) return result;
    }
    return Status::kOk;
}

}  // namespace vellaac
