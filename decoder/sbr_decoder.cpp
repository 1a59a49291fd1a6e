#include "decoder/sbr_decoder.h"

#include <cstring>

#include "decoder/aac_decoder.h"
#include "decoder/ps_payload.h"
#include "decoder/sampling_frequencies.h"

namespace stage = vellaac::synthesis;

namespace {

constexpr int32_t kRows = stage::kSbrBufferSlots;
constexpr int32_t kHistory = stage::kSbrHistorySlots;
constexpr int32_t kAdjust = stage::kSbrAdjustOffset;

// Runs SBR on one channel's core output; returns false when its payload
// could not be used (the frame is then the core upsampled).
bool decode_channel(SbrDecoder* sbr, int32_t c, const float* core, bool use_payload,
                    float (*x_re)[stage::kQmfBands], float (*x_im)[stage::kQmfBands]) {
    SbrChannelState* ch = &sbr->channel[c];
    stage::SbrSubbands* s = &ch->bands;
    stage::sbr_qmf_analysis(sbr->qmf, core, kSbrSlots, &ch->analysis, s->low_re + kHistory,
                            s->low_im + kHistory);
    const SbrFrequencyTables& t = sbr->header.tables;
    SbrChannelData& d = sbr->payload.channel[c];
    int32_t kx = 32;
    int32_t m = 0;
    int32_t first_row = kAdjust + ch->carried_rows;
    int32_t end_rows = 0;
    if (use_payload) {
        if (sbr->header.reset) {
            ch->adjust.history_valid = 0;
        }
        kx = t.kx;
        m = t.m;
        first_row = kAdjust + 2 * d.t_env[0];
        end_rows = 2 * d.t_env[d.num_env] - kSbrSlots;
        stage::sbr_hf_generation(t, d, &ch->chirp, s);
        stage::sbr_hf_adjustment(t, sbr->header.header, d, ch->energies, &ch->adjust, s);
    }
    // Rows before first_row still carry the previous frame's envelopes.
    for (int32_t l = 0; l < kSbrSlots; ++l) {
        const int32_t row = l + kAdjust;
        const bool carried = row < kAdjust + ch->carried_rows && row < first_row;
        const int32_t band_kx = carried ? ch->carried_kx : kx;
        const int32_t band_end = carried ? ch->carried_kx + ch->carried_m : kx + m;
        for (int32_t k = 0; k < band_kx; ++k) {
            x_re[l][k] = s->low_re[row][k];
            x_im[l][k] = s->low_im[row][k];
        }
        for (int32_t k = band_kx; k < band_end; ++k) {
            x_re[l][k] = s->high_re[row][k];
            x_im[l][k] = s->high_im[row][k];
        }
        for (int32_t k = band_end; k < stage::kQmfBands; ++k) {
            x_re[l][k] = 0;
            x_im[l][k] = 0;
        }
    }
    // The last rows become the next frame's first.
    const size_t tail = sizeof(s->low_re[0]) * kHistory;
    std::memmove(s->low_re, s->low_re + kSbrSlots, tail);
    std::memmove(s->low_im, s->low_im + kSbrSlots, tail);
    std::memmove(s->high_re, s->high_re + kSbrSlots, tail);
    std::memmove(s->high_im, s->high_im + kSbrSlots, tail);
    std::memset(s->high_re + kHistory, 0, sizeof(s->high_re[0]) * (kRows - kHistory));
    std::memset(s->high_im + kHistory, 0, sizeof(s->high_im[0]) * (kRows - kHistory));
    ch->carried_rows = end_rows > 0 ? end_rows : 0;
    ch->carried_kx = kx;
    ch->carried_m = m;
    return use_payload;
}

// Delta decoding and dequantisation of the frame's channels; false when the
// values leave their range.
bool decode_energies(SbrDecoder* sbr) {
    SbrPayload& p = sbr->payload;
    const SbrFrequencyTables& t = sbr->header.tables;
    bool ok = true;
    for (int32_t c = 0; c < p.channels; ++c) {
        if (sbr->header.reset)
            std::memset(&sbr->channel[c].history, 0, sizeof(stage::SbrEnvelopeHistory));
        ok = stage::sbr_decode_deltas(t, c == 1 && p.coupling, &p.channel[c],
                                      &sbr->channel[c].history) &&
             ok;
    }
    if (!ok) return false;
    if (p.channels == 2 && p.coupling) {
        stage::sbr_dequantize_coupled(t, p.channel[0], p.channel[1], &sbr->channel[0].energies,
                                      &sbr->channel[1].energies);
    } else {
        for (int32_t c = 0; c < p.channels; ++c) {
            stage::sbr_dequantize(t, p.channel[c], &sbr->channel[c].energies);
        }
    }
    return true;
}

}  // namespace

bool sbr_decoder_init(SbrDecoder* sbr, int32_t sampling_frequency_index) {
    std::memset(static_cast<void*>(sbr), 0, sizeof(*sbr));
    stage::sbr_qmf_tables_init(&sbr->qmf);
    stage::ps_tables_init(&sbr->ps_tables);
    if (sampling_frequency_index < 3 || sampling_frequency_index >= kDecodableSamplingFrequencies) {
        return false;
    }
    sbr->fs_sbr = 2 * kSamplingFrequencies[sampling_frequency_index];
    return true;
}

void sbr_decoder_payload(SbrDecoder* sbr, BitReader* reader, int32_t payload_bits, int32_t channels,
                         bool crc) {
    if (sbr->payload_seen) {
        // One payload per frame: a second is skipped.
        skip_bits(reader, payload_bits);
        return;
    }
    sbr->payload_seen = 1;
    sbr->payload_result = sbr_extension_data(reader, payload_bits, channels, crc, sbr->fs_sbr,
                                             &sbr->header, &sbr->payload, &sbr->ps);
}

void sbr_decoder_frame(SbrDecoder* sbr, const AacDecoderState* core, bool core_decoded) {
    const int32_t channels = aac_decoder_channel_count(core);
    bool use_payload = core_decoded && sbr->payload_seen &&
                       sbr->payload_result == ParseResult::kOk && sbr->payload.channels == channels;
    if (use_payload) use_payload = decode_energies(sbr);
    const int32_t count = channels == 2 ? 2 : 1;
    const bool ps_data_present = use_payload && count == 1 && sbr->payload.ps_present;
    if (ps_data_present) sbr->ps_active = 1;
    // Once a mono stream has carried parametric stereo it stays stereo; a
    // frame without new parameters holds the last ones.
    const bool ps = sbr->ps_active && count == 1;
    for (int32_t c = 0; c < count; ++c) {
        decode_channel(sbr, c, aac_decoder_samples(core, c), use_payload, sbr->x_re, sbr->x_im);
        if (ps) {
            if (!ps_data_present) ps_hold(&sbr->ps);
            // The rows after the frame's last, for the hybrid filters: the
            // low bands' buffer holds them, now at its start.
            const stage::SbrSubbands& s = sbr->channel[0].bands;
            stage::ps_stereo(sbr->ps_tables, sbr->ps, &sbr->ps_state, s.low_re + kAdjust,
                             s.low_im + kAdjust, sbr->x_re, sbr->x_im, sbr->right_re,
                             sbr->right_im);
            stage::sbr_qmf_synthesis(sbr->qmf, sbr->right_re, sbr->right_im, kSbrSlots,
                                     &sbr->ps_synthesis, sbr->output[1]);
        }
        stage::sbr_qmf_synthesis(sbr->qmf, sbr->x_re, sbr->x_im, kSbrSlots,
                                 &sbr->channel[c].synthesis, sbr->output[c]);
    }
    sbr->output_channels = ps ? 2 : count;
    if (use_payload) ++sbr->frames_with_sbr;
    if (ps_data_present) ++sbr->frames_with_ps;
    sbr->payload_seen = 0;
    if (use_payload) sbr->header.reset = 0;
}
