// The record of a program_config_element (ISO/IEC 14496-3 4.4.1):
// the elements of a program by position (front, side, back, LFE), its
// mixdown data and its comment.
#pragma once

#include <cstdint>

namespace vellaac {

struct ProgramConfig {
    int32_t element_instance_tag;
    int32_t object_type;
    int32_t sampling_frequency_index;
    int32_t num_front_channel_elements;
    int32_t num_side_channel_elements;
    int32_t num_back_channel_elements;
    int32_t num_lfe_channel_elements;
    int32_t num_assoc_data_elements;
    int32_t num_valid_cc_elements;
    int32_t mono_mixdown_present;
    int32_t mono_mixdown_element_number;
    int32_t stereo_mixdown_present;
    int32_t stereo_mixdown_element_number;
    int32_t matrix_mixdown_idx_present;
    int32_t matrix_mixdown_idx;
    int32_t pseudo_surround_enable;
    int32_t front_element_is_cpe[16];
    int32_t front_element_tag_select[16];
    int32_t side_element_is_cpe[16];
    int32_t side_element_tag_select[16];
    int32_t back_element_is_cpe[16];
    int32_t back_element_tag_select[16];
    int32_t lfe_element_tag_select[16];
    int32_t assoc_data_element_tag_select[8];
    int32_t cc_element_is_ind_sw[16];
    int32_t valid_cc_element_tag_select[16];
    int32_t comment_field_bytes;
    uint8_t comment_field_data[255];
};

}  // namespace vellaac
