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

Status single_channel_element(AacDecoderState* state, BitReader* reader) {
    get_bits(reader, 4);  // element_instance_tag
    return individual_channel_stream(state, reader, &state->sce, 0);
}

Status channel_pair_element(AacDecoderState* state, BitReader* reader) {
    state->cpe_tag = static_cast<int32_t>(get_bits(reader, 4));
    state->common_window = static_cast<int32_t>(get_bits(reader, 1));
    if (state->common_window) {
        const Status result = ics_info(state, &state->common_ics_info, reader, 1);
        if (result != Status::kOk) return result;
        state->cpe[0].ics = state->common_ics_info;
        state->cpe[1].ics = state->common_ics_info;
        state->ms_mask_present = static_cast<int32_t>(get_bits(reader, 2));
        if (state->ms_mask_present == 1) {
            const IcsInfo& ics = state->common_ics_info;
            for (int g = 0; g < ics.num_window_groups; ++g) {
                for (int b = 0; b < ics.max_sfb; ++b) {
                    state->ms_used[g][b] = static_cast<int32_t>(get_bits(reader, 1));
                }
            }
        }
    } else {
        state->ms_mask_present = 0;
    }
    const Status result =
        individual_channel_stream(state, reader, &state->cpe[0], state->common_window);
    if (result != Status::kOk) return result;
    return individual_channel_stream(state, reader, &state->cpe[1], state->common_window);
}

Status individual_channel_stream(AacDecoderState* state, BitReader* reader, ChannelStream* channel,
                                 int32_t common_window) {
    channel->global_gain = static_cast<int32_t>(get_bits(reader, 8));
    Status result = Status::kOk;
    if (!common_window && (result = ics_info(state, &channel->ics, reader, 0)) != Status::kOk) {
        return result;
    }
    setup_window_grouping(state, channel);

    if ((result = section_data(state, channel, reader)) != Status::kOk) return result;
    if ((result = scale_factor_data(state, channel, reader)) != Status::kOk) return result;

    channel->pulse_data_present = static_cast<int32_t>(get_bits(reader, 1));
    if (channel->pulse_data_present && (result = pulse_data(channel, reader)) != Status::kOk) {
        return result;
    }
    channel->tns_data_present = static_cast<int32_t>(get_bits(reader, 1));
    if (channel->tns_data_present && (result = tns_data(state, channel, reader)) != Status::kOk) {
        return result;
    }
    // gain_control_data_present: no gain control data is read (SSR streams
    // do not decode).
    get_bits(reader, 1);
    if ((result = end_check(reader)) != Status::kOk) return result;

    if ((result = spectral_data(state, channel, reader)) != Status::kOk) return result;
    if (channel->pulse_data_present && channel->long_window &&
        (result = apply_pulses(state, channel)) != Status::kOk) {
        return result;
    }

    // Inverse quantisation and the rest of synthesis run from the frame
    // entry once the whole block has parsed.
    ++state->channel_count;
    return Status::kOk;
}

Status ics_info(AacDecoderState* state, IcsInfo* ics, BitReader* reader, int32_t common_window) {
    ics->ics_reserved_bit = static_cast<int32_t>(get_bits(reader, 1));
    ics->window_sequence = static_cast<int32_t>(get_bits(reader, 2));
    ics->window_shape = static_cast<int32_t>(get_bits(reader, 1));
    ics->num_window_groups = 1;
    if (ics->window_sequence == EIGHT_SHORT_SEQUENCE) {
        ics->max_sfb = static_cast<int32_t>(get_bits(reader, 4));
        for (int i = 0; i < 7; ++i) {
            ics->scale_factor_grouping[i] = static_cast<int32_t>(get_bits(reader, 1));
            if (ics->scale_factor_grouping[i] == 0) ++ics->num_window_groups;
        }
        return ics->max_sfb > state->num_swb_short ? Status::kBandCount : Status::kOk;
    }

    ics->max_sfb = static_cast<int32_t>(get_bits(reader, 6));
    if (ics->max_sfb > state->num_swb_long) return Status::kBandCount;
    ics->predictor_data_present = static_cast<int32_t>(get_bits(reader, 1));
    if (!ics->predictor_data_present) return Status::kOk;
    if (state->pce.object_type == kObjectTypeLtp) {
        Status result = Status::kOk;
        ics->ltp_data_present = static_cast<int32_t>(get_bits(reader, 1));
        if (ics->ltp_data_present) result = ltp_data(ics, reader);
        if (result == Status::kOk && common_window) {
            ics->ltp_data_present = static_cast<int32_t>(get_bits(reader, 1));
            if (ics->ltp_data_present) result = ltp_data(ics, reader);
        }
        return result;
    }
    ics->predictor_reset = static_cast<int32_t>(get_bits(reader, 1));
    if (ics->predictor_reset) {
        ics->predictor_reset_group_number = static_cast<int32_t>(get_bits(reader, 5));
    }
    // pce.sampling_frequency_index is a 4-bit field and BandTable has all 16
    // rows, so this index is always in range.
    const int32_t bands = BandTable[state->pce.sampling_frequency_index & 15].num_swb_long;
    const int32_t limit = ics->max_sfb < bands ? ics->max_sfb : bands;
    for (int b = 0; b < limit; ++b) {
        ics->prediction_used[b] = static_cast<int32_t>(get_bits(reader, 1));
    }
    return Status::kOk;
}

Status ltp_data(IcsInfo* ics, BitReader* reader) {
    ics->ltp_lag = static_cast<int32_t>(get_bits(reader, 11));
    ics->ltp_coef = static_cast<int32_t>(get_bits(reader, 3));
    for (int b = 0; b < ics->max_sfb; ++b) {
        ics->ltp_long_used[b] = static_cast<int32_t>(get_bits(reader, 1));
    }
    return Status::kOk;
}

void setup_window_grouping(AacDecoderState* state, ChannelStream* channel) {
    const IcsInfo& ics = channel->ics;
    if (ics.window_sequence != EIGHT_SHORT_SEQUENCE) {
        channel->num_windows = 1;
        channel->num_window_groups = 1;
        channel->window_group_length[0] = 1;
        channel->long_window = 1;
        channel->swb_offset = state->swb_offset_long;
        return;
    }
    channel->num_windows = 8;
    channel->long_window = 0;
    channel->swb_offset = state->swb_offset_short;
    int groups = 0;
    channel->window_group_length[0] = 1;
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
