// The records of spectral band replication (ISO/IEC 14496-3 4.6.18) and
// parametric stereo (8.6.4): what the payload parsers fill from one
// sbr_extension_data, the header in force that they keep, and what the SBR
// and PS stages read.  Nothing here knows the decoder's state record.
#pragma once

#include <cstdint>

#include "syntax/status.h"

namespace vellaac {

inline constexpr int32_t kSbrMaxEnvelopes = 5;
inline constexpr int32_t kSbrMaxNoiseEnvelopes = 2;
inline constexpr int32_t kSbrMaxBands = 64;  // QMF bands of the synthesis bank
inline constexpr int32_t kSbrMaxNoiseBands = 5;
inline constexpr int32_t kSbrMaxPatches = 5;
inline constexpr int32_t kSbrMaxLimiterBands = 32;
inline constexpr int32_t kSbrTimeSlots = 16;  // 1024-sample frames
inline constexpr int32_t kSbrSlots = 32;      // QMF slots of a frame (two per time slot)

enum SbrFrameClass : int32_t {
    kFixFix = 0,
    kFixVar = 1,
    kVarFix = 2,
    kVarVar = 3,
};

// sbr_header(), with the defaults of absent extra parts filled in.
struct SbrHeader {
    int32_t bs_amp_res;
    int32_t bs_start_freq;
    int32_t bs_stop_freq;
    int32_t bs_xover_band;
    int32_t bs_freq_scale;
    int32_t bs_alter_scale;
    int32_t bs_noise_bands;
    int32_t bs_limiter_bands;
    int32_t bs_limiter_gains;
    int32_t bs_interpol_freq;
    int32_t bs_smoothing_mode;
};

// The band tables a header defines at a sampling rate (4.6.18.3.2) and the
// patches of the HF generator (4.6.18.6.3).  Every count is within its
// array once sbr_frequency_tables has accepted the header.
struct SbrFrequencyTables {
    int32_t k0;
    int32_t k2;
    int32_t kx;  // first SBR band
    int32_t m;   // SBR bands: kx + m <= 64
    int32_t n_master;
    int32_t f_master[kSbrMaxBands + 1];
    int32_t n_high;
    int32_t n_low;
    int32_t f_high[kSbrMaxBands + 1];
    int32_t f_low[kSbrMaxBands + 1];
    int32_t n_q;
    int32_t f_noise[kSbrMaxNoiseBands + 1];
    int32_t n_limiter;
    int32_t f_limiter[kSbrMaxLimiterBands + 1];
    int32_t num_patches;
    int32_t patch_num_subbands[kSbrMaxPatches + 1];
    int32_t patch_start_subband[kSbrMaxPatches + 1];
};

// One channel's sbr_grid, sbr_dtdf, sbr_invf, envelope, noise and
// sinusoidal data: the delta-coded values as read.
struct SbrChannelData {
    int32_t frame_class;
    int32_t amp_res;  // 0 for a kFixFix frame of one envelope, else the header's
    int32_t num_env;
    int32_t num_noise;
    int32_t pointer;
    int32_t t_env[kSbrMaxEnvelopes + 1];  // time slots, 0..kSbrTimeSlots + 3
    int32_t t_noise[kSbrMaxNoiseEnvelopes + 1];
    int32_t transient_env;  // l_A, -1 for none
    int32_t freq_res[kSbrMaxEnvelopes];
    int32_t df_env[kSbrMaxEnvelopes];
    int32_t df_noise[kSbrMaxNoiseEnvelopes];
    int32_t invf_mode[kSbrMaxNoiseBands];
    int32_t env[kSbrMaxEnvelopes][kSbrMaxBands];
    int32_t noise[kSbrMaxNoiseEnvelopes][kSbrMaxNoiseBands];
    int32_t add_harmonic_flag;
    int32_t add_harmonic[kSbrMaxBands];
};

inline constexpr int32_t kPsMaxEnvelopes = 5;
inline constexpr int32_t kPsMaxParameterBands = 34;

// ps_data() of one frame: the parameter indices as delta-decoded, per
// envelope, at the resolution the frame sent them in (nr_*_par bands).  A
// frame without new parameters holds one envelope of the previous ones.
struct PsData {
    int32_t header_seen;  // a PS header was read since the stream began
    int32_t nr_iid_par;
    int32_t nr_icc_par;
    int32_t nr_ipdopd_par;
    int32_t enable_iid;
    int32_t iid_mode;
    int32_t enable_icc;
    int32_t icc_mode;
    int32_t enable_ext;
    int32_t frame_class;
    int32_t num_env;
    int32_t border_position[kPsMaxEnvelopes + 1];  // QMF slot ending each envelope
    int32_t iid_dt[kPsMaxEnvelopes];
    int32_t icc_dt[kPsMaxEnvelopes];
    int32_t enable_ipdopd;
    int32_t ipd_dt[kPsMaxEnvelopes];
    int32_t opd_dt[kPsMaxEnvelopes];
    int32_t iid_par[kPsMaxEnvelopes][kPsMaxParameterBands];
    int32_t icc_par[kPsMaxEnvelopes][kPsMaxParameterBands];
    int32_t ipd_par[kPsMaxEnvelopes][kPsMaxParameterBands];
    int32_t opd_par[kPsMaxEnvelopes][kPsMaxParameterBands];
};

// One channel's last envelope and noise floor indices, the reference of the
// next frame's time deltas.
struct SbrEnvelopeHistory {
    int32_t env[kSbrMaxBands];
    int32_t freq_res;
    int32_t noise[kSbrMaxNoiseBands];
    // A payload after these values could not be used: the next payload's
    // time deltas were coded against values this decoder does not have.
    int32_t lost;
};

// What the parse of one channel element's SBR keeps from payload to payload:
// the header in force and the tables it gives, and the last indices of its
// channels, against which the next payload's time deltas are decoded.
struct SbrHeaderState {
    int32_t valid;   // a header was read and gives usable tables
    int32_t fs_sbr;  // the SBR output rate, twice the core's
    SbrHeader header;
    SbrFrequencyTables tables;
    int32_t reset;  // a header changed the band tables; cleared by the frame that uses it
    SbrEnvelopeHistory history[2];
};

// One channel element's sbr_extension_data in a frame: its header when it
// carried one, and the channel data of the element it follows.
struct SbrElement {
    // kOk with present set: the payload parsed and its values are in
    // range.  Otherwise present is 0 and status says why: kOk when the
    // frame held no payload for the element, kBadSbrData, kInvalidCodeword
    // or kPastEnd when it held one that cannot be used.
    int32_t present;
    Status status;
    int32_t header_present;
    SbrHeader header;
    int32_t channels;  // 1 (SCE) or 2 (CPE)
    int32_t coupling;
    SbrChannelData channel[2];
    int32_t ps_present;  // the payload carried ps_data that parsed
};

}  // namespace vellaac
