// The records of the AAC-LC decoder: one state per stream, holding the bit
// reader, the parsed channel streams and every buffer synthesis needs, so
// that decoding a frame allocates nothing.
#pragma once

#include <cstdint>

#include "decoder/bit_reader.h"

struct IppsMDCTInvSpec_32f;

enum WindowSequence : int32_t {
    ONLY_LONG_SEQUENCE = 0,
    LONG_START_SEQUENCE = 1,
    EIGHT_SHORT_SEQUENCE = 2,
    LONG_STOP_SEQUENCE = 3,
};

enum Codebook : int32_t {
    ZERO_HCB = 0,
    ESC_HCB = 11,
    NOISE_HCB = 13,
    INTENSITY_HCB2 = 14,
    INTENSITY_HCB = 15,
};

inline constexpr int kMaxWindows = 8;
inline constexpr int kMaxBands = 64;
inline constexpr int kSectionSlots = 400;  // 8 groups x 50, one run for long windows
inline constexpr int kSectionsPerGroup = 50;

// Size of the decoder's input area: the largest access unit it takes.
inline constexpr int32_t kInputAreaBytes = 8096000;
// Readable padding behind the input area.  A channel stream is checked
// against the access unit's end between its parts, so no parse reads further
// past the end than one spectral section or one group of scale factors.
inline constexpr int32_t kInputPaddingBytes = 16384;

struct IcsInfo {
    int32_t ics_reserved_bit;
    int32_t window_sequence;
    int32_t window_shape;
    int32_t num_window_groups;
    int32_t max_sfb;
    int32_t predictor_data_present;
    int32_t scale_factor_grouping[7];
    int32_t ltp_data_present;
    int32_t ltp_lag;
    int32_t ltp_coef;
    int32_t ltp_short_used[8];  // room for short-window LTP data; never filled
    int32_t ltp_short_lag_present[8];
    int32_t ltp_short_lag[8];
    int32_t ltp_long_used[kMaxBands];
    int32_t predictor_reset;
    int32_t predictor_reset_group_number;
    int32_t prediction_used[kMaxBands];
};

struct ChannelStream {
    int32_t global_gain;
    IcsInfo ics;
    // Section i of group g sits at g * 50 + i of one run of 400 entries, so a
    // long window's sections may run on into the rows short windows use.
    int32_t sect_cb[kSectionSlots];
    int32_t sect_end[kSectionSlots];
    int32_t sfb_cb[kMaxWindows][kMaxBands];
    int32_t num_sec[kMaxWindows];
    // Scale factor, intensity position or noise energy of each band.
    int16_t sf[kMaxWindows][kMaxBands];

    int32_t pulse_data_present;
    int32_t number_pulse;  // pulse count less one
    int32_t pulse_start_sfb;
    int32_t pulse_offset[4];
    int32_t pulse_amp[4];

    int32_t tns_data_present;
    int32_t n_filt[kMaxWindows];
    int32_t coef_res[kMaxWindows];
    int32_t length[kMaxWindows][4];
    int32_t order[kMaxWindows][4];
    int32_t direction[kMaxWindows][4];
    int32_t coef_compress[kMaxWindows][4];
    int32_t coef[kMaxWindows][4][32];

    // Quantised values in bitstream order (grouped and band-interleaved for
    // short windows).
    int16_t quant[1024];

    int32_t num_windows;
    int32_t num_window_groups;
    int32_t window_group_length[kMaxWindows];
    const int32_t* swb_offset;
    int32_t long_window;
};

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
    alignas(32) float sine_long_window[2048];
    alignas(32) float sine_short_window[256];
    IppsMDCTInvSpec_32f* mdct_long;
    IppsMDCTInvSpec_32f* mdct_short;
    uint8_t* mdct_work;
    int32_t channel_count;
    int32_t ch_long_window[2];
    int32_t ch_window_sequence[2];
    int32_t ch_window_shape[2];
    int32_t ch_prev_window_shape[2];
    alignas(32) float spectrum[2][1024];
    alignas(32) float time_buffer[2][2048];
    alignas(32) float prev_buffer[2][2048];
    int32_t tns_max_bands_short;
    int32_t tns_max_bands_long;
    // State of the noise generator of perceptual noise substitution; seeded
    // at set-up, carried from frame to frame.
    uint32_t noise_generator;
};
