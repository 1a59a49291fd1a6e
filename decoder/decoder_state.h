// The records of the AAC-LC decoder: one state per stream, holding the bit
// reader, the parsed channel streams and every buffer synthesis needs, so
// that decoding a frame allocates nothing.
#pragma once

#include <cstdint>

#include "decoder/bit_reader.h"
#include "decoder/types/channel_stream.h"

struct IppsMDCTInvSpec_32f;
struct SbrDecoder;

// Size of the decoder's input area: the largest access unit it takes.
inline constexpr int32_t kInputAreaBytes = 8096000;
// Readable padding behind the input area.  A channel stream is checked
// against the access unit's end between its parts, so no parse reads further
// past the end than one spectral section or one group of scale factors.
inline constexpr int32_t kInputPaddingBytes = 16384;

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

struct AacDecoderState {
    BitReader reader;
    // Bytes at the start of the input area that hold data or zeros; the rest
    // of the area has never been written.  It always covers the loaded access
    // unit and the padding behind it.
    int32_t input_initialised;
    ProgramConfig pce;
    int32_t num_swb_short;
    int32_t num_swb_long;
    int32_t cpe_tag;
    int32_t common_window;
    IcsInfo common_ics_info;
    int32_t ms_mask_present;
    int32_t ms_used[kMaxWindows][kMaxBands];
    ChannelStream cpe[2];
    int32_t cpe_present;
    ChannelStream sce;
    int32_t sce_present;
    int32_t* huffman_tables[16];
    const int32_t* codebook_kind;
    const int32_t* swb_end_long;
    const int32_t* swb_end_short;
    const int32_t* swb_offset_long;
    const int32_t* swb_offset_short;
    const float* kbd_long_window;
    const float* kbd_short_window;
    const float* sine_long_window;
    const float* sine_short_window;
    IppsMDCTInvSpec_32f* mdct_long;
    IppsMDCTInvSpec_32f* mdct_short;
    uint8_t* mdct_work;
    int32_t channel_count;
    // The window shape each channel index used in the previous frame; the
    // current frame's windows are its channel streams' ics_info.
    int32_t ch_prev_window_shape[2];
    alignas(32) float spectrum[2][1024];
    alignas(32) float time_buffer[2][2048];
    alignas(32) float prev_buffer[2][2048];
    int32_t tns_max_bands_short;
    int32_t tns_max_bands_long;
    // State of the noise generator of perceptual noise substitution; seeded
    // at set-up, carried from frame to frame.
    uint32_t noise_generator;
    // When set (by its owner), SBR payloads of fill elements are parsed into
    // it (decoder/sbr_decoder.h); else they are skipped.
    SbrDecoder* sbr;
};
