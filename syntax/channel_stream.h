// The records the decoder's parsers fill and its synthesis stages read: one
// channel's side info and quantised spectrum, its window, a pair's mid/side
// mask, and the tables of the sampling rate.  Nothing here knows the
// decoder's state record.
#pragma once

#include <cstdint>

namespace vellaac {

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

// Samples per channel of one frame, and spectral lines of one frame's
// channel (ISO/IEC 14496-3 frameLengthFlag 0: 1024).
inline constexpr int32_t kFrameLength = 1024;

inline constexpr int kMaxWindows = 8;
inline constexpr int kMaxBands = 64;
inline constexpr int kSectionSlots = 400;  // 8 groups x 50, one run for long windows
inline constexpr int kSectionsPerGroup = 50;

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
    int16_t quant[kFrameLength];

    int32_t num_windows;
    int32_t num_window_groups;
    int32_t window_group_length[kMaxWindows];
    const int32_t* swb_offset;
    int32_t long_window;
};

// The band and TNS tables of the selected sampling rate, as the stages read
// them.
struct RateTables {
    const int32_t* swb_offset_long;   // num_swb_long + 1 entries, last 1024
    const int32_t* swb_offset_short;  // num_swb_short + 1 entries, last 128
    int32_t num_swb_long;
    int32_t num_swb_short;
    int32_t tns_max_bands_long;
    int32_t tns_max_bands_short;
};

// The mid/side side info of a channel pair (ms_mask_present 0 for a pair
// without a common window): ms_used per window group and band.
struct StereoMask {
    int32_t ms_mask_present;
    int32_t ms_used[kMaxWindows][kMaxBands];
};

}  // namespace vellaac
