/*
 * Parses the channel part of an AAC frame: headers of single and paired elements, then each
 * channel's side information and quantised spectrum. Both element parsers end in
 * individual_channel_stream, which calls the section, scale factor, pulse, TNS and spectrum
 * parsers in the order their bits arrive. Fields filled by one step steer the next: ics_info
 * yields band and group counts, and setup_window_grouping turns them into the window layout that
 * spectral_data walks. A failing step returns its status at once, leaving the records partly
 * filled.
 */
#include "decoder/channel_elements.h"

#include "decoder/band_tables.h"
#include "decoder/coefficient_data.h"
#include "decoder/section_data.h"
#include "decoder/tns_data.h"

namespace vellaac {

namespace {

// Program config element object types (ISO/IEC 13818-7 profile values).
constexpr int32_t kObjectTypeLtp = 3;

}  // namespace

// Has to run before the elements it should affect are parsed, because ics_info chooses between LTP
// and predictor syntax by object_type and caps the prediction flags at prediction_bands.
// tables->rate is not touched here.
void take_program_config(const ProgramConfig& pce, SyntaxTables* tables) {
    tables->object_type = pce.object_type;
    // sampling_frequency_index is a 4-bit field and BandTable has all 16
    // rows, so this index is always in range.
    tables->prediction_bands = BandTable[pce.sampling_frequency_index & 15].num_swb_long;
}

Status single_channel_element(BitReader* reader, const SyntaxTables& tables,
                              int32_t* element_instance_tag, ChannelStream* channel) {
    *element_instance_tag = static_cast<int32_t>(get_bits(reader, 4));
    // With common_window 0 the stream reads its own ics_info.
    return individual_channel_stream(reader, tables, 0, channel);
}

Status channel_pair_element(BitReader* reader, const SyntaxTables& tables, ChannelPairElement* pair,
                            ChannelStream* first, ChannelStream* second) {
    pair->element_instance_tag = static_cast<int32_t>(get_bits(reader, 4));
    pair->common_window = static_cast<int32_t>(get_bits(reader, 1));
    StereoMask& mask = pair->mask;
    if (pair->common_window) {
        const Status result = ics_info(reader, tables, 1, &first->ics);
        if (result != Status::kOk) return result;
        // The second channel's stream skips ics_info when the window is shared, so it needs this
        // copy before it is parsed.
        second->ics = first->ics;
        mask.ms_mask_present = static_cast<int32_t>(get_bits(reader, 2));
        // Only the value 1 is followed by flags, one per group and band: 2 groups of 10 bands take
        // 20 bits. For other values ms_used keeps its old contents, so ms_mask_present must be
        // looked at first.
        if (mask.ms_mask_present == 1) {
            const IcsInfo& ics = first->ics;
            for (int g = 0; g < ics.num_window_groups; ++g) {
                for (int b = 0; b < ics.max_sfb; ++b) {
                    mask.ms_used[g][b] = static_cast<int32_t>(get_bits(reader, 1));
                }
            }
        }
    } else {
        // Nothing is read for the mask here, so a value left from an earlier use of the record has
        // to be cleared.
        mask.ms_mask_present = 0;
    }
    const Status result = individual_channel_stream(reader, tables, pair->common_window, first);
    if (result != Status::kOk) return result;
    // Bit position where the second channel's stream begins, known only once the first has been
    // parsed in full.
    pair->second_channel_bit = static_cast<int32_t>(bit_position(reader));
    return individual_channel_stream(reader, tables, pair->common_window, second);
}

Status individual_channel_stream(BitReader* reader, const SyntaxTables& tables,
                                 int32_t common_window, ChannelStream* channel) {
    channel->global_gain = static_cast<int32_t>(get_bits(reader, 8));
    Status result = Status::kOk;
    if (!common_window && (result = ics_info(reader, tables, 0, &channel->ics)) != Status::kOk) {
        return result;
    }
    // Runs for shared windows too, since the derived layout lives in each ChannelStream and not in
    // the copied ics.
    setup_window_grouping(tables.rate, channel);

    if ((result = section_data(reader, tables, channel)) != Status::kOk) return result;
    if ((result = scale_factor_data(reader, tables, channel)) != Status::kOk) return result;

    channel->pulse_data_present = static_cast<int32_t>(get_bits(reader, 1));
    if (channel->pulse_data_present && (result = pulse_data(reader, channel)) != Status::kOk) {
        return result;
    }
    channel->tns_data_present = static_cast<int32_t>(get_bits(reader, 1));
    if (channel->tns_data_present && (result = tns_data(reader, channel)) != Status::kOk) {
        return result;
    }
    // gain_control_data_present: no gain control data is read (SSR streams
    // do not decode).
    get_bits(reader, 1);
    // The reads above are not checked one by one; an overrun in them is caught here, before the
    // spectrum is decoded.
    if ((result = end_check(reader)) != Status::kOk) return result;

    if ((result = spectral_data(reader, tables, channel)) != Status::kOk) return result;
    // Pulses wait until now because spectral_data clears quant before filling it. With short
    // windows they are read but not added.
    if (channel->pulse_data_present && channel->long_window) {
        return apply_pulses(tables.rate, channel);
    }
    return Status::kOk;
}

Status ics_info(BitReader* reader, const SyntaxTables& tables, int32_t common_window,
                IcsInfo* ics) {
    ics->ics_reserved_bit = static_cast<int32_t>(get_bits(reader, 1));
    ics->window_sequence = static_cast<int32_t>(get_bits(reader, 2));
    ics->window_shape = static_cast<int32_t>(get_bits(reader, 1));
    ics->num_window_groups = 1;
    if (ics->window_sequence == EIGHT_SHORT_SEQUENCE) {
        ics->max_sfb = static_cast<int32_t>(get_bits(reader, 4));
        for (int i = 0; i < 7; ++i) {
            ics->scale_factor_grouping[i] = static_cast<int32_t>(get_bits(reader, 1));
            // A 0 bit starts a new group and a 1 bit extends the current one, so the count is one
            // plus the number of zeros.
            if (ics->scale_factor_grouping[i] == 0) ++ics->num_window_groups;
        }
        return ics->max_sfb > tables.rate.num_swb_short ? Status::kBandCount : Status::kOk;
    }

    ics->max_sfb = static_cast<int32_t>(get_bits(reader, 6));
    // Six bits can say up to 63, so the limit is enforced before max_sfb bounds the loops below.
    if (ics->max_sfb > tables.rate.num_swb_long) return Status::kBandCount;
    ics->predictor_data_present = static_cast<int32_t>(get_bits(reader, 1));
    if (!ics->predictor_data_present) return Status::kOk;
    if (tables.object_type == kObjectTypeLtp) {
        Status result = Status::kOk;
        ics->ltp_data_present = static_cast<int32_t>(get_bits(reader, 1));
        if (ics->ltp_data_present) result = ltp_data(reader, ics);
        // A shared ics_info carries a second flag and LTP block, which must be consumed to keep
        // the following bits aligned.
        if (result == Status::kOk && common_window) {
            ics->ltp_data_present = static_cast<int32_t>(get_bits(reader, 1));
            if (ics->ltp_data_present) result = ltp_data(reader, ics);
        }
        return result;
    }
    ics->predictor_reset = static_cast<int32_t>(get_bits(reader, 1));
    if (ics->predictor_reset) {
        ics->predictor_reset_group_number = static_cast<int32_t>(get_bits(reader, 5));
    }
    // Flags are present only for the smaller of the two counts: max_sfb 30 with prediction_bands
    // 40 reads 30 bits.
    const int32_t limit =
        ics->max_sfb < tables.prediction_bands ? ics->max_sfb : tables.prediction_bands;
    for (int b = 0; b < limit; ++b) {
        ics->prediction_used[b] = static_cast<int32_t>(get_bits(reader, 1));
    }
    return Status::kOk;
}

// Needs max_sfb already read and checked by ics_info. It reports no overrun itself; that is left
// to a later end_check.
Status ltp_data(BitReader* reader, IcsInfo* ics) {
    ics->ltp_lag = static_cast<int32_t>(get_bits(reader, 11));
    ics->ltp_coef = static_cast<int32_t>(get_bits(reader, 3));
    for (int b = 0; b < ics->max_sfb; ++b) {
        ics->ltp_long_used[b] = static_cast<int32_t>(get_bits(reader, 1));
    }
    return Status::kOk;
}

void setup_window_grouping(const RateTables& rate, ChannelStream* channel) {
    const IcsInfo& ics = channel->ics;
    // Every sequence other than eight short ones, start and stop windows included, counts as one
    // long window in one group.
    if (ics.window_sequence != EIGHT_SHORT_SEQUENCE) {
        channel->num_windows = 1;
        channel->num_window_groups = 1;
        channel->window_group_length[0] = 1;
        channel->long_window = 1;
        channel->swb_offset = rate.swb_offset_long;
        return;
    }
    channel->num_windows = 8;
    channel->long_window = 0;
    channel->swb_offset = rate.swb_offset_short;
    int groups = 0;
    channel->window_group_length[0] = 1;
    // Follows the same rule as the group count in ics_info. Bits 1,1,0,1,0,0,1 give lengths 3, 2,
    // 1, 2, which add up to the 8 windows.
    for (int i = 0; i < 7; ++i) {
        if (ics.scale_factor_grouping[i]) {
            ++channel->window_group_length[groups];
        } else {
            ++groups;
            channel->window_group_length[groups] = 1;
        }
    }
    channel->num_window_groups = groups + 1;
}

}  // namespace vellaac
