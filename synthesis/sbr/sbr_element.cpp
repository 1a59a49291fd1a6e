/*
 * Turns one or two channels of core samples into output samples through the QMF domain, rebuilding
 * the high bands when a usable record exists. For each channel, channel_rows fills the shared work
 * rows, parametric stereo may split them into left and right, and synthesis consumes them before
 * the next channel overwrites them. Between frames, SbrChannelState keeps the subband history and
 * the band split of envelopes that ran past the frame end.
 */
#include "synthesis/sbr/sbr_element.h"

#include <cstring>

namespace vellaac {

namespace {

constexpr int32_t kRows = kSbrBufferSlots;
constexpr int32_t kHistory = kSbrHistorySlots;
// Output row l is buffer row l + kAdjust, while new analysis rows start at kHistory, so the output
// lags the analysis.
constexpr int32_t kAdjust = kSbrAdjustOffset;

// One channel up to its QMF rows (x_re, x_im): analysis, and with d HF
// generation and adjustment by d's envelopes; the bands above the SBR range,
// and above the core's without d, are zero.
void channel_rows(const SbrQmfTables& qmf, const SbrHeaderState& header, const SbrChannelData* d,
                  const float* core, SbrChannelState* ch, float (*x_re)[kQmfBands],
                  float (*x_im)[kQmfBands]) {
    SbrSubbands* s = &ch->bands;
    sbr_qmf_analysis(qmf, core, kSbrSlots, &ch->analysis, s->low_re + kHistory,
                     s->low_im + kHistory);
    const SbrFrequencyTables& t = header.tables;
    int32_t kx = 32;
    int32_t m = 0;
    // Without d this equals the end of the carried rows, so all of them keep the old split.
    int32_t first_row = kAdjust + ch->carried_rows;
    int32_t end_rows = 0;
    if (d != nullptr) {
        if (header.reset) ch->adjust.history_valid = 0;
        kx = t.kx;
        m = t.m;
        first_row = kAdjust + 2 * d->t_env[0];
        // Envelope borders count in steps of two rows. A last border of kSbrSlots / 2 + 1 gives 2,
        // so the next frame's first two rows still belong to this envelope.
        end_rows = 2 * d->t_env[d->num_env] - kSbrSlots;
        sbr_hf_generation(t, *d, &ch->chirp, s);
        sbr_hf_adjustment(t, header.header, *d, ch->energies, &ch->adjust, s);
    }
    // Rows before first_row still carry the previous frame's envelopes.
    for (int32_t l = 0; l < kSbrSlots; ++l) {
        const int32_t row = l + kAdjust;
        // A new first envelope cuts the carried rows short: with carried_rows 4 and t_env[0] 1,
        // rows 0 and 1 use the old split and row 2 the new one.
        const bool carried = row < kAdjust + ch->carried_rows && row < first_row;
        const int32_t band_kx = carried ? ch->carried_kx : kx;
        const int32_t band_end = carried ? ch->carried_kx + ch->carried_m : kx + m;
        const size_t low = sizeof(float) * band_kx;
        const size_t high = sizeof(float) * (band_end - band_kx);
        // The three sizes add up to one full row, which needs band_kx <= band_end <= kQmfBands; a
        // negative difference would become a huge size_t.
        const size_t rest = sizeof(float) * (kQmfBands - band_end);
        std::memcpy(x_re[l], s->low_re[row], low);
        std::memcpy(x_im[l], s->low_im[row], low);
        std::memcpy(x_re[l] + band_kx, s->high_re[row] + band_kx, high);
        std::memcpy(x_im[l] + band_kx, s->high_im[row] + band_kx, high);
        std::memset(x_re[l] + band_end, 0, rest);
        std::memset(x_im[l] + band_end, 0, rest);
    }
    ch->carried_rows = end_rows > 0 ? end_rows : 0;
    ch->carried_kx = kx;
    ch->carried_m = m;
}

// The last rows of the frame become the next frame's first.
void shift_rows(SbrSubbands* s) {
    const size_t tail = sizeof(s->low_re[0]) * kHistory;
    std::memmove(s->low_re, s->low_re + kSbrSlots, tail);
    std::memmove(s->low_im, s->low_im + kSbrSlots, tail);
    std::memmove(s->high_re, s->high_re + kSbrSlots, tail);
    std::memmove(s->high_im, s->high_im + kSbrSlots, tail);
    // Low rows need no clearing here, since the next analysis writes kSbrSlots rows from kHistory
    // on.
    std::memset(s->high_re + kHistory, 0, sizeof(s->high_re[0]) * (kRows - kHistory));
    std::memset(s->high_im + kHistory, 0, sizeof(s->high_im[0]) * (kRows - kHistory));
}

}  // namespace

void sbr_element(const SbrQmfTables& qmf, const SbrHeaderState& header, const SbrElement* record,
                 int32_t channels, const float* const* core, SbrChannelState* const* state,
                 float* const* out, const SbrStereo* stereo, SbrWork* work) {
    // If any condition fails, d stays null and only the 32 low bands are output, apart from
    // carried rows.
    const bool use_record =
        record != nullptr && record->present && record->channels == channels && header.valid;
    if (use_record) {
        if (channels == 2 && record->coupling) {
            // Coupled channels are dequantized together, so both energies must be ready before the
            // channel loop.
            sbr_dequantize_coupled(header.tables, record->channel[0], record->channel[1],
                                   &state[0]->energies, &state[1]->energies);
        } else {
            for (int32_t c = 0; c < channels; ++c) {
                sbr_dequantize(header.tables, record->channel[c], &state[c]->energies);
            }
        }
    }
    for (int32_t c = 0; c < channels; ++c) {
        SbrChannelState* ch = state[c];
        const SbrChannelData* d = use_record ? &record->channel[c] : nullptr;
        channel_rows(qmf, header, d, core[c], ch, work->x_re, work->x_im);
        if (stereo != nullptr && channels == 1) {
            // The hybrid filters look ahead by the rows after the frame's
            // last: the low bands' buffer holds them.
            const SbrSubbands& s = ch->bands;
            // Must run before shift_rows, which moves the rows it looks ahead to. It leaves the
            // left signal in work->x_re and x_im for the synthesis below.
            ps_stereo(*stereo->tables, *stereo->data, &stereo->state->ps,
                      s.low_re + kSbrSlots + kAdjust, s.low_im + kSbrSlots + kAdjust, work->x_re,
                      work->x_im, work->right_re, work->right_im);
            sbr_qmf_synthesis(qmf, work->right_re, work->right_im, kSbrSlots,
                              &stereo->state->synthesis, stereo->right);
        }
        shift_rows(&ch->bands);
        sbr_qmf_synthesis(qmf, work->x_re, work->x_im, kSbrSlots, &ch->synthesis, out[c]);
    }
}

}  // namespace vellaac
