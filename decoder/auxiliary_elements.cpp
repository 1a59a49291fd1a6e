/*
 * Parses the elements of an access unit that carry no audio, taking each field in stream order
 * from a shared BitReader whose position is the only state passed between the calls. No field is
 * checked as it is read: reads beyond the buffer's capacity give zeros and the position keeps
 * moving, so one end_check at the end of each element catches an overrun anywhere in it. A record
 * is therefore already filled when kPastEnd comes back, and its contents count only with kOk.
 */
#include "decoder/auxiliary_elements.h"

namespace vellaac {

namespace {

inline int32_t bits(BitReader* reader, int n) {
    return static_cast<int32_t>(get_bits(reader, n));
}

}  // namespace

Status program_config_element(BitReader* reader, ProgramConfig* config) {
    ProgramConfig& pce = *config;
    pce.element_instance_tag = bits(reader, 4);
    pce.object_type = bits(reader, 2);
    pce.sampling_frequency_index = bits(reader, 4);
    pce.num_front_channel_elements = bits(reader, 4);
    pce.num_side_channel_elements = bits(reader, 4);
    pce.num_back_channel_elements = bits(reader, 4);
    pce.num_lfe_channel_elements = bits(reader, 2);
    pce.num_assoc_data_elements = bits(reader, 3);
    pce.num_valid_cc_elements = bits(reader, 4);
    pce.mono_mixdown_present = bits(reader, 1);
    // The number is in the stream only when its flag is set; reading it regardless would shift
    // every field after it.
    if (pce.mono_mixdown_present) pce.mono_mixdown_element_number = bits(reader, 4);
    pce.stereo_mixdown_present = bits(reader, 1);
    if (pce.stereo_mixdown_present) pce.stereo_mixdown_element_number = bits(reader, 4);
    pce.matrix_mixdown_idx_present = bits(reader, 1);
    if (pce.matrix_mixdown_idx_present) {
        pce.matrix_mixdown_idx = bits(reader, 2);
        pce.pseudo_surround_enable = bits(reader, 1);
    }
    // Counts are 4-bit (3-bit for associated data) fields, so no loop leaves
    // its 16- or 8-entry array.
    for (int i = 0; i < pce.num_front_channel_elements; ++i) {
        pce.front_element_is_cpe[i] = bits(reader, 1);
        pce.front_element_tag_select[i] = bits(reader, 4);
    }
    for (int i = 0; i < pce.num_side_channel_elements; ++i) {
        pce.side_element_is_cpe[i] = bits(reader, 1);
        pce.side_element_tag_select[i] = bits(reader, 4);
    }
    for (int i = 0; i < pce.num_back_channel_elements; ++i) {
        pce.back_element_is_cpe[i] = bits(reader, 1);
        pce.back_element_tag_select[i] = bits(reader, 4);
    }
    for (int i = 0; i < pce.num_lfe_channel_elements; ++i) {
        pce.lfe_element_tag_select[i] = bits(reader, 4);
    }
    for (int i = 0; i < pce.num_assoc_data_elements; ++i) {
        pce.assoc_data_element_tag_select[i] = bits(reader, 4);
    }
    for (int i = 0; i < pce.num_valid_cc_elements; ++i) {
        pce.cc_element_is_ind_sw[i] = bits(reader, 1);
        pce.valid_cc_element_tag_select[i] = bits(reader, 4);
    }
    // Alignment counts from the reader's start, not from this element, which may begin at any bit.
    byte_align(reader);
    pce.comment_field_bytes = bits(reader, 8);
    for (int i = 0; i < pce.comment_field_bytes; ++i) {
        pce.comment_field_data[i] = static_cast<uint8_t>(get_bits(reader, 8));
    }
    return end_check(reader);
}

Status data_stream_element(BitReader* reader, FrameElement* element) {
    element->element_instance_tag = bits(reader, 4);
    const uint32_t align = get_bits(reader, 1);
    int32_t count = bits(reader, 8);
    // A first byte of 255 announces a second one, even if that is 0: 255 then 10 gives 265 bytes,
    // and the largest count is 510.
    if (count == 255) count += bits(reader, 8);
    if (align) byte_align(reader);
    element->data_bytes = count;
    // Taken after the alignment and before the skip. It is in bits, since without alignment the
    // data may begin inside a byte.
    element->data_position = static_cast<int32_t>(bit_position(reader));
    skip_bits(reader, 8 * static_cast<int64_t>(count));
    return end_check(reader);
}

Status fill_element(BitReader* reader, FrameElement* element) {
    int32_t count = bits(reader, 4);
    // The escape adds one less than its byte: 15 then 0 gives 14, 15 then 255 gives 269.
    if (count == 15) count += bits(reader, 8) - 1;
    element->element_instance_tag = -1;
    element->data_bytes = count;
    element->data_position = static_cast<int32_t>(bit_position(reader));
    // Only peeked, because extension_payload reads the same 4 bits again as part of its count. An
    // empty element has no type; the bits there belong to whatever follows.
    element->extension_type = count > 0 ? static_cast<int32_t>(peek_bits(reader) >> 60) : -1;
    while (count > 0) count -= extension_payload(reader, count);
    return end_check(reader);
}

// Both branches move the reader by exactly 8 * cnt bits, type included: for cnt 3, fill data takes
// 4 + 4 + 16 and other payloads 4 + 20.
int32_t extension_payload(BitReader* reader, int32_t cnt) {
    const uint32_t type = get_bits(reader, 4);
    if (type == static_cast<uint32_t>(EXT_FILL_DATA)) {
        get_bits(reader, 4);  // fill_nibble
        skip_bits(reader, 8 * static_cast<int64_t>(cnt - 1));
    } else {
        // Dynamic range, SBR and every other payload are skipped whole: this
        // decoder applies none of them.
        skip_bits(reader, 8 * static_cast<int64_t>(cnt) - 4);
    }
    // The whole count is consumed at once, so the loop in fill_element ends after one pass.
    return cnt;
}

}  // namespace vellaac
