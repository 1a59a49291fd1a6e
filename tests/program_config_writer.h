// Writes program config elements and the AudioSpecificConfigs that carry
// them, for the tests of layouts a program config places: the element from
// its record (ISO/IEC 14496-3 4.4.1.1), which the decoder's parser reads
// back as it was.
#pragma once

#include <cstdint>
#include <vector>

#include "syntax/program_config.h"
#include "tests/code_writer.h"

namespace vellaac::test {

// A record of the elements of each position, as (is_cpe, tag) pairs.
struct ProgramElements {
    std::vector<std::pair<int32_t, int32_t>> front, side, back;
    std::vector<int32_t> lfe;
    // matrix_mixdown_idx, or -1 for none.
    int32_t matrix_mixdown_idx = -1;
    bool pseudo_surround = false;
};

inline ProgramConfig program_config(const ProgramElements& p, int32_t sampling_frequency_index) {
    ProgramConfig pce{};
    pce.object_type = 1;  // AAC LC
    pce.sampling_frequency_index = sampling_frequency_index;
    auto fill = [](const std::vector<std::pair<int32_t, int32_t>>& list, int32_t* count,
                   int32_t* is_cpe, int32_t* tags) {
        *count = static_cast<int32_t>(list.size());
        for (size_t i = 0; i < list.size(); ++i) {
            is_cpe[i] = list[i].first;
            tags[i] = list[i].second;
        }
    };
    fill(p.front, &pce.num_front_channel_elements, pce.front_element_is_cpe,
         pce.front_element_tag_select);
    fill(p.side, &pce.num_side_channel_elements, pce.side_element_is_cpe,
         pce.side_element_tag_select);
    fill(p.back, &pce.num_back_channel_elements, pce.back_element_is_cpe,
         pce.back_element_tag_select);
    pce.num_lfe_channel_elements = static_cast<int32_t>(p.lfe.size());
    for (size_t i = 0; i < p.lfe.size(); ++i) pce.lfe_element_tag_select[i] = p.lfe[i];
    pce.matrix_mixdown_idx_present = p.matrix_mixdown_idx >= 0;
    pce.matrix_mixdown_idx = p.matrix_mixdown_idx >= 0 ? p.matrix_mixdown_idx : 0;
    pce.pseudo_surround_enable = p.pseudo_surround;
    return pce;
}

// The element's fields after its id; `aligned_from` is the bit count of w
// that its byte alignment counts from (the raw data block's or the
// configuration's start).
inline void put_program_config(BitWriter& w, const ProgramConfig& pce, int64_t aligned_from = 0) {
    w.put(pce.element_instance_tag, 4);
    w.put(pce.object_type, 2);
    w.put(pce.sampling_frequency_index, 4);
    w.put(pce.num_front_channel_elements, 4);
    w.put(pce.num_side_channel_elements, 4);
    w.put(pce.num_back_channel_elements, 4);
    w.put(pce.num_lfe_channel_elements, 2);
    w.put(pce.num_assoc_data_elements, 3);
    w.put(pce.num_valid_cc_elements, 4);
    w.put(0, 1);  // mono_mixdown_present
    w.put(0, 1);  // stereo_mixdown_present
    w.put(pce.matrix_mixdown_idx_present, 1);
    if (pce.matrix_mixdown_idx_present) {
        w.put(pce.matrix_mixdown_idx, 2);
        w.put(pce.pseudo_surround_enable, 1);
    }
    auto put_list = [&](int32_t n, const int32_t* is_cpe, const int32_t* tags) {
        for (int32_t i = 0; i < n; ++i) {
            w.put(is_cpe[i], 1);
            w.put(tags[i], 4);
        }
    };
    put_list(pce.num_front_channel_elements, pce.front_element_is_cpe,
             pce.front_element_tag_select);
    put_list(pce.num_side_channel_elements, pce.side_element_is_cpe, pce.side_element_tag_select);
    put_list(pce.num_back_channel_elements, pce.back_element_is_cpe, pce.back_element_tag_select);
    for (int32_t i = 0; i < pce.num_lfe_channel_elements; ++i) {
        w.put(pce.lfe_element_tag_select[i], 4);
    }
    for (int32_t i = 0; i < pce.num_assoc_data_elements; ++i) {
        w.put(pce.assoc_data_element_tag_select[i], 4);
    }
    for (int32_t i = 0; i < pce.num_valid_cc_elements; ++i) {
        w.put(pce.cc_element_is_ind_sw[i], 1);
        w.put(pce.valid_cc_element_tag_select[i], 4);
    }
    while ((w.bit_count() - aligned_from) % 8 != 0) w.put_bit(0);
    w.put(0, 8);  // comment_field_bytes
}

// An AudioSpecificConfig of AAC LC at a rate of the table, channel
// configuration 0 and this program config.
inline std::vector<uint8_t> config_with_program(int32_t sampling_frequency_index,
                                                const ProgramConfig& pce) {
    BitWriter w;
    w.put(2, 5);  // AAC LC
    w.put(static_cast<uint32_t>(sampling_frequency_index), 4);
    w.put(0, 4);  // channelConfiguration
    w.put(0, 3);  // frameLengthFlag, dependsOnCoreCoder, extensionFlag
    put_program_config(w, pce);
    w.align();
    return w.bytes();
}

// The same with a channel configuration.
inline std::vector<uint8_t> config_of(int32_t sampling_frequency_index,
                                      int32_t channel_configuration) {
    BitWriter w;
    w.put(2, 5);
    w.put(static_cast<uint32_t>(sampling_frequency_index), 4);
    w.put(static_cast<uint32_t>(channel_configuration), 4);
    w.put(0, 3);
    w.align();
    return w.bytes();
}

// A raw data block of a program config element alone: the layout of the
// frames after it, and no audio.
inline std::vector<uint8_t> program_config_block(const ProgramConfig& pce) {
    BitWriter w;
    w.put(5, 3);  // ID_PCE
    put_program_config(w, pce);
    w.put(7, 3);  // ID_END
    return w.bytes();
}

// Ten channels: five front pairs.
inline ProgramConfig ten_channel_program(int32_t sampling_frequency_index) {
    ProgramElements ten;
    ten.front = {{1, 0}, {1, 1}, {1, 2}, {1, 3}, {1, 4}};
    return program_config(ten, sampling_frequency_index);
}

// A raw data block with a program config element in front of its elements:
// the element, then the block's bits unchanged (their byte alignment moves
// with them only where the element is a whole number of bytes; the
// elements ffmpeg writes have no alignment but the last).
inline std::vector<uint8_t> with_program_config(const std::vector<uint8_t>& block,
                                                const ProgramConfig& pce) {
    BitWriter w;
    w.put(5, 3);  // ID_PCE
    put_program_config(w, pce);
    for (uint8_t byte : block) w.put(byte, 8);
    return w.bytes();
}

}  // namespace vellaac::test
