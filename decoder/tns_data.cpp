/*
 * Reads the TNS side data window by window and filter by filter, with field widths chosen once
 * from the window length, storing each value as raw unsigned bits.
 */
#include "decoder/tns_data.h"

namespace vellaac {

Status tns_data(BitReader* reader, ChannelStream* channel) {
    const bool long_window = channel->long_window != 0;
    const int filt_bits = long_window ? 2 : 1;
    const int length_bits = long_window ? 6 : 4;
    const int order_bits = long_window ? 5 : 3;

    for (int w = 0; w < channel->num_windows; ++w) {
        channel->n_filt[w] = static_cast<int32_t>(get_bits(reader, filt_bits));
        // The window's other fields keep their old values, so n_filt decides whether they count.
        if (channel->n_filt[w] == 0) continue;
        channel->coef_res[w] = static_cast<int32_t>(get_bits(reader, 1));
        for (int f = 0; f < channel->n_filt[w]; ++f) {
            channel->length[w][f] = static_cast<int32_t>(get_bits(reader, length_bits));
            const int32_t order = static_cast<int32_t>(get_bits(reader, order_bits));
            channel->order[w][f] = order;
            if (order == 0) continue;
            channel->direction[w][f] = static_cast<int32_t>(get_bits(reader, 1));
            channel->coef_compress[w][f] = static_cast<int32_t>(get_bits(reader, 1));
            // Between 2 and 4 bits: coef_res 1 without compression gives 4, coef_res 0 with it
            // gives 2.
            const int coef_bits = 3 + channel->coef_res[w] - channel->coef_compress[w][f];
            for (int i = 0; i < order; ++i) {
                channel->coef[w][f][i] = static_cast<int32_t>(get_bits(reader, coef_bits));
            }
        }
    }
    // Checked once, after channel has been overwritten.
    return end_check(reader);
}

}  // namespace vellaac
