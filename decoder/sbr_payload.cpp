/*
 * Reads one SBR payload in bitstream order: an optional header, then for the element's channels
 * the time grid, delta directions, inverse filtering modes, envelope and noise values and
 * harmonics, and last the extended data that may hold parametric stereo. The grid must be read
 * first, since its counts and resolutions, with the band counts of the frequency tables, determine
 * how many values follow. Header and tables persist in the caller's state, so a payload without a
 * header uses the last good one. Envelope and noise values are stored as coded; the caller
 * resolves the deltas.
 */
#include "decoder/sbr_payload.h"

#include <cstring>

#include "decoder/ps_payload.h"
#include "decoder/sbr_huffman_tables.h"
#include "synthesis/sbr/sbr_frequency_tables.h"

namespace vellaac {

namespace {

constexpr int32_t kExtensionIdPs = 2;

inline int32_t bits(BitReader* reader, int n) {
    return static_cast<int32_t>(get_bits(reader, n));
}

void sbr_header(BitReader* reader, SbrHeader* h) {
    h->bs_amp_res = bits(reader, 1);
    h->bs_start_freq = bits(reader, 4);
    h->bs_stop_freq = bits(reader, 4);
    h->bs_xover_band = bits(reader, 3);
    bits(reader, 2);  // bs_reserved
    // Both flags precede the optional fields, so they are read before either group.
    const int32_t extra_1 = bits(reader, 1);
    const int32_t extra_2 = bits(reader, 1);
    // A missing group takes fixed defaults, not the values of the previous header. A header that
    // omits them can therefore change the band tables.
    h->bs_freq_scale = extra_1 ? bits(reader, 2) : 2;
    h->bs_alter_scale = extra_1 ? bits(reader, 1) : 1;
    h->bs_noise_bands = extra_1 ? bits(reader, 2) : 2;
    h->bs_limiter_bands = extra_2 ? bits(reader, 2) : 2;
    h->bs_limiter_gains = extra_2 ? bits(reader, 2) : 2;
    h->bs_interpol_freq = extra_2 ? bits(reader, 1) : 1;
    h->bs_smoothing_mode = extra_2 ? bits(reader, 1) : 1;
}

// ceil(log2(num_env + 1)): the width of bs_pointer.
int32_t pointer_bits(int32_t num_env) {
    // One envelope needs 1 bit (values 0 and 1), two or three need 2, and four or five need 3.
    int32_t n = 0;
    while ((1 << n) < num_env + 1) ++n;
    return n;
}

// sbr_grid(): frame class, borders, frequency resolutions and pointer, and
// from them the envelope and noise floor borders and the transient envelope.
bool sbr_grid(BitReader* reader, int32_t amp_res, SbrChannelData* ch) {
    ch->frame_class = bits(reader, 2);
    ch->amp_res = amp_res;
    int32_t abs_lead = 0;
    int32_t abs_trail = kSbrTimeSlots;
    int32_t rel_lead[4] = {};
    int32_t rel_trail[4] = {};
    int32_t n_lead = 0;
    int32_t n_trail = 0;
    ch->pointer = 0;
    switch (ch->frame_class) {
        case kFixFix: {
            ch->num_env = 1 << bits(reader, 2);
            // A single envelope in this class overrides the header's resolution; sbr_envelope then
            // picks its books and start width from ch->amp_res.
            if (ch->num_env == 1) ch->amp_res = 0;
            const int32_t res = bits(reader, 1);
            // The two bits can code 8 envelopes, which is refused before freq_res is filled.
            if (ch->num_env > 4) return false;
            for (int32_t e = 0; e < ch->num_env; ++e) ch->freq_res[e] = res;
            n_lead = ch->num_env - 1;
            // Equal steps from the leading border: if kSbrTimeSlots is 16, four envelopes give
            // borders 0, 4, 8, 12 and 16.
            for (int32_t e = 0; e < n_lead; ++e) rel_lead[e] = kSbrTimeSlots / ch->num_env;
            break;
        }
        case kFixVar: {
            // The trailing border may lie up to 3 slots beyond the frame's nominal end.
            abs_trail = bits(reader, 2) + kSbrTimeSlots;
            n_trail = bits(reader, 2);
            ch->num_env = n_trail + 1;
            // Two bits code a length of 2, 4, 6 or 8 slots.
            for (int32_t i = 0; i < n_trail; ++i) rel_trail[i] = 2 * bits(reader, 2) + 2;
            ch->pointer = bits(reader, pointer_bits(ch->num_env));
            for (int32_t e = 0; e < ch->num_env; ++e) {
                // This class sends the resolutions from the last envelope back to the first, so
                // they are stored in reverse.
                ch->freq_res[ch->num_env - 1 - e] = bits(reader, 1);
            }
            break;
        }
        case kVarFix: {
            abs_lead = bits(reader, 2);
            n_lead = bits(reader, 2);
            ch->num_env = n_lead + 1;
            for (int32_t i = 0; i < n_lead; ++i) rel_lead[i] = 2 * bits(reader, 2) + 2;
            ch->pointer = bits(reader, pointer_bits(ch->num_env));
            for (int32_t e = 0; e < ch->num_env; ++e) ch->freq_res[e] = bits(reader, 1);
            break;
        }
        default: {  // kVarVar
            abs_lead = bits(reader, 2);
            abs_trail = bits(reader, 2) + kSbrTimeSlots;
            n_lead = bits(reader, 2);
            n_trail = bits(reader, 2);
            ch->num_env = n_lead + n_trail + 1;
            // The two counts can add up to 3 + 3 + 1 = 7 envelopes, so the limit is tested before
            // the arrays are filled.
            if (ch->num_env > kSbrMaxEnvelopes) return false;
            for (int32_t i = 0; i < n_lead; ++i) rel_lead[i] = 2 * bits(reader, 2) + 2;
            for (int32_t i = 0; i < n_trail; ++i) rel_trail[i] = 2 * bits(reader, 2) + 2;
            ch->pointer = bits(reader, pointer_bits(ch->num_env));
            for (int32_t e = 0; e < ch->num_env; ++e) ch->freq_res[e] = bits(reader, 1);
            break;
        }
    }
    const int32_t l_e = ch->num_env;
    // The pointer's width admits values that mean nothing: two envelopes take 2 bits, and a 3 is
    // refused here.
    if (ch->pointer > l_e) return false;
    ch->t_env[0] = abs_lead;
    ch->t_env[l_e] = abs_trail;
    // Leading borders are built forwards from the start and trailing ones backwards from the end.
    // As n_lead + n_trail is l_e - 1, they fill the inner borders exactly. For example, a start of
    // 1, an end of 17, one leading length of 4 and one trailing length of 6 give 1, 5, 11, 17.
    for (int32_t l = 1; l <= n_lead; ++l) ch->t_env[l] = ch->t_env[l - 1] + rel_lead[l - 1];
    for (int32_t i = 0; i < n_trail; ++i)
        ch->t_env[l_e - 1 - i] = ch->t_env[l_e - i] - rel_trail[i];
    // Relative lengths can add up to more than the frame holds, making borders meet or cross;
    // envelopes must have a positive length.
    for (int32_t l = 0; l < l_e; ++l) {
        if (ch->t_env[l] >= ch->t_env[l + 1] || ch->t_env[l] < 0) return false;
    }

    // One envelope has one noise floor; more envelopes share two, which meet at an envelope border
    // chosen below.
    ch->num_noise = l_e > 1 ? 2 : 1;
    ch->t_noise[0] = ch->t_env[0];
    ch->t_noise[ch->num_noise] = ch->t_env[l_e];
    if (l_e > 1) {
        int32_t middle = 0;
        if (ch->frame_class == kFixFix) {
            middle = l_e / 2;
        } else if (ch->frame_class == kVarFix) {
            // A pointer above 1 puts the noise border at the start of the transient envelope: with
            // four envelopes and pointer 3, both are 2.
            middle = ch->pointer == 0 ? 1 : ch->pointer == 1 ? l_e - 1 : ch->pointer - 1;
        } else {
            // Here the pointer counts back from the end: with four envelopes, pointer 4 gives 1,
            // pointer 2 gives 3, and 0 or 1 fall back to the last inner border, 3.
            middle = ch->pointer > 1 ? l_e + 1 - ch->pointer : l_e - 1;
        }
        if (middle < 1 || middle >= l_e) return false;
        ch->t_noise[1] = ch->t_env[middle];
    }
    // l_A: in a kVarFix frame a pointer of 1 marks no transient (the
    // leading border itself is where one would be), as 0 does elsewhere.
    if (ch->frame_class == kFixFix || ch->pointer == 0) {
        ch->transient_env = -1;
    } else if (ch->frame_class == kVarFix) {
        ch->transient_env = ch->pointer > 1 ? ch->pointer - 1 : -1;
    } else {
        // Pointer 1 yields l_e itself, one past the last envelope: it names the trailing border,
        // not an envelope of this frame.
        ch->transient_env = l_e + 1 - ch->pointer;
    }
    return true;
}

// Gives the second channel of a coupled pair the first one's grid, including an amp_res that
// sbr_grid may have lowered. Delta directions and values are not copied, since that channel sends
// its own.
void copy_grid(const SbrChannelData& from, SbrChannelData* to) {
    to->frame_class = from.frame_class;
    to->amp_res = from.amp_res;
    to->num_env = from.num_env;
    to->num_noise = from.num_noise;
    to->pointer = from.pointer;
    to->transient_env = from.transient_env;
    std::memcpy(to->t_env, from.t_env, sizeof(to->t_env));
    std::memcpy(to->t_noise, from.t_noise, sizeof(to->t_noise));
    std::memcpy(to->freq_res, from.freq_res, sizeof(to->freq_res));
}

// A 1 means that the values are deltas in time, a 0 deltas in frequency. The grid must already
// have set num_env and num_noise.
void sbr_dtdf(BitReader* reader, SbrChannelData* ch) {
    for (int32_t e = 0; e < ch->num_env; ++e) ch->df_env[e] = bits(reader, 1);
    for (int32_t n = 0; n < ch->num_noise; ++n) ch->df_noise[n] = bits(reader, 1);
}

void sbr_invf(BitReader* reader, int32_t n_q, SbrChannelData* ch) {
    for (int32_t n = 0; n < n_q; ++n) ch->invf_mode[n] = bits(reader, 2);
}

// sbr_envelope(): each envelope's values, the first of a frequency-coded
// one as a plain number; balance says it is the second channel of a
// coupled pair.
void sbr_envelope(BitReader* reader, const SbrFrequencyTables& t, bool balance,
                  SbrChannelData* ch) {
    const bool fine = ch->amp_res == 0;
    const int32_t time_book = balance ? (fine ? kSbrEnvBalanceTime15 : kSbrEnvBalanceTime30)
                                      : (fine ? kSbrEnvTime15 : kSbrEnvTime30);
    const HuffmanTree& time = kSbrHuffmanBooks[time_book];
    // Relies on SbrBook listing each envelope frequency book straight after its time book;
    // reordering the enum would pair the wrong books.
    const HuffmanTree& freq = kSbrHuffmanBooks[time_book + 1];
    // The width of the plain first value: 7 bits fine, 6 coarse, and one less for a balance
    // channel.
    const int32_t start_bits = (fine ? 7 : 6) - (balance ? 1 : 0);
    for (int32_t e = 0; e < ch->num_env; ++e) {
        const int32_t bands = ch->freq_res[e] ? t.n_high : t.n_low;
        int32_t b = 0;
        // Only a frequency-coded envelope has a plain first value; a time-coded one is Huffman
        // coded from band 0.
        if (!ch->df_env[e]) ch->env[e][b++] = bits(reader, start_bits);
        const HuffmanTree& book = ch->df_env[e] ? time : freq;
        for (; b < bands; ++b) ch->env[e][b] = sbr_huffman_decode(reader, book);
    }
}

void sbr_noise(BitReader* reader, const SbrFrequencyTables& t, bool balance, SbrChannelData* ch) {
    const HuffmanTree& time = kSbrHuffmanBooks[balance ? kSbrNoiseBalanceTime30 : kSbrNoiseTime30];
    // Frequency-coded noise uses the coarse envelope books, whatever the channel's amp_res is.
    const HuffmanTree& freq = kSbrHuffmanBooks[balance ? kSbrEnvBalanceFreq30 : kSbrEnvFreq30];
    for (int32_t n = 0; n < ch->num_noise; ++n) {
        int32_t b = 0;
        if (!ch->df_noise[n]) ch->noise[n][b++] = bits(reader, 5);
        const HuffmanTree& book = ch->df_noise[n] ? time : freq;
        for (; b < t.n_q; ++b) ch->noise[n][b] = sbr_huffman_decode(reader, book);
    }
}

void sbr_sinusoidal(BitReader* reader, const SbrFrequencyTables& t, SbrChannelData* ch) {
    ch->add_harmonic_flag = bits(reader, 1);
    // Cleared before the flag is tested, so harmonics of an earlier frame do not linger when none
    // are sent.
    std::memset(ch->add_harmonic, 0, sizeof(ch->add_harmonic));
    if (!ch->add_harmonic_flag) return;
    for (int32_t b = 0; b < t.n_high; ++b) ch->add_harmonic[b] = bits(reader, 1);
}

// The extended data of a channel element: the PS extension is parsed when
// the element is mono, everything else skipped.
Status extended_data(BitReader* reader, int32_t channels, SbrElement* payload, PsData* ps) {
    payload->ps_present = 0;
    if (!bits(reader, 1)) return Status::kOk;  // bs_extended_data
    int32_t count = bits(reader, 4);
    // A count of 15 is an escape: a further byte of 10 gives 25 bytes, or 200 bits.
    if (count == 15) count += bits(reader, 8);
    int32_t left = 8 * count;
    Status result = Status::kOk;
    // Fewer than 8 bits left are padding and hold no further extension.
    while (left > 7) {
        const int32_t id = bits(reader, 2);
        left -= 2;
        if (id == kExtensionIdPs && channels == 1 && ps != nullptr && !payload->ps_present) {
            int32_t used = 0;
            result = ps_data(reader, left, ps, &used);
            left -= used;
            // A negative remainder means that ps_data read past the field; the test after the loop
            // turns that into an error.
            if (result != Status::kOk || left < 0) break;
            payload->ps_present = 1;
        } else {
            // An extension's length is not coded: what follows it is
            // unknown, so the rest is dropped.
            skip_bits(reader, left);
            left = 0;
        }
    }
    // Covers both the padding and what is left after a stereo error, so the reader reaches the end
    // of the field.
    if (left > 0) skip_bits(reader, left);
    if (left < 0 && result == Status::kOk) result = Status::kBadSbrData;
    return result;
}

Status sbr_data(BitReader* reader, const SbrFrequencyTables& t, int32_t amp_res,
                SbrElement* payload, PsData* ps) {
    const int32_t channels = payload->channels;
    payload->coupling = 0;
    SbrChannelData* ch = payload->channel;
    // The reserved bits are read only to step over them: 4 for one channel, 8 for a pair.
    if (bits(reader, 1)) bits(reader, channels == 1 ? 4 : 8);  // bs_data_extra, bs_reserved
    if (channels == 1) {
        if (!sbr_grid(reader, amp_res, &ch[0])) return Status::kBadSbrData;
        sbr_dtdf(reader, &ch[0]);
        sbr_invf(reader, t.n_q, &ch[0]);
        sbr_envelope(reader, t, false, &ch[0]);
        sbr_noise(reader, t, false, &ch[0]);
        sbr_sinusoidal(reader, t, &ch[0]);
    } else {
        payload->coupling = bits(reader, 1);
        if (payload->coupling) {
            if (!sbr_grid(reader, amp_res, &ch[0])) return Status::kBadSbrData;
            // Needed before the second sbr_dtdf, which takes its counts from the copied grid.
            copy_grid(ch[0], &ch[1]);
            sbr_dtdf(reader, &ch[0]);
            sbr_dtdf(reader, &ch[1]);
            sbr_invf(reader, t.n_q, &ch[0]);
            std::memcpy(ch[1].invf_mode, ch[0].invf_mode, sizeof(ch[1].invf_mode));
            sbr_envelope(reader, t, false, &ch[0]);
            sbr_noise(reader, t, false, &ch[0]);
            // A coupled pair sends envelope and noise of the first channel, then those of the
            // second as balance values. An uncoupled pair sends both envelopes before both noise
            // floors.
            sbr_envelope(reader, t, true, &ch[1]);
            sbr_noise(reader, t, true, &ch[1]);
        } else {
            if (!sbr_grid(reader, amp_res, &ch[0]) || !sbr_grid(reader, amp_res, &ch[1])) {
                return Status::kBadSbrData;
            }
            sbr_dtdf(reader, &ch[0]);
            sbr_dtdf(reader, &ch[1]);
            sbr_invf(reader, t.n_q, &ch[0]);
            sbr_invf(reader, t.n_q, &ch[1]);
            sbr_envelope(reader, t, false, &ch[0]);
            sbr_envelope(reader, t, false, &ch[1]);
            sbr_noise(reader, t, false, &ch[0]);
            sbr_noise(reader, t, false, &ch[1]);
        }
        // Harmonics are sent separately for both channels, even when the pair is coupled.
        sbr_sinusoidal(reader, t, &ch[0]);
        sbr_sinusoidal(reader, t, &ch[1]);
    }
    return extended_data(reader, channels, payload, ps);
}

}  // namespace

Status sbr_extension_data(BitReader* reader, int32_t payload_bits, bool crc, SbrHeaderState* state,
                          SbrElement* payload, PsData* ps) {
    const int32_t fs_sbr = state->fs_sbr;
    payload->ps_present = 0;
    const int64_t start = bit_position(reader);
    // The exits below go through this, so that the reader is moved to the end of the payload
    // whatever was parsed. An error already found is kept; the length tests apply only to a parse
    // that succeeded. Up to 7 unread bits pass as alignment, 8 do not.
    const auto finish = [&](Status result) {
        const int64_t used = bit_position(reader) - start;
        if (used > payload_bits && result == Status::kOk) result = Status::kPastEnd;
        // The fill bits only align the payload to its byte count: a whole
        // byte left unread means it was not read as it was written.
        if (payload_bits - used >= 8 && result == Status::kOk) result = Status::kBadSbrData;
        skip_bits(reader, payload_bits - used);
        return result;
    };
    if (crc) bits(reader, 10);  // bs_sbr_crc_bits
    payload->header_present = bits(reader, 1);
    if (payload->header_present) {
        sbr_header(reader, &payload->header);
        // A repeat of the current header skips the table building and causes no reset.
        if (!state->valid ||
            std::memcmp(&payload->header, &state->header, sizeof(SbrHeader)) != 0) {
            SbrFrequencyTables tables;
            // Built in a local, so a refused header does not overwrite the stored tables. It does
            // clear valid, so payloads without a header then fail with kSbrHeaderMissing until a
            // usable header arrives.
            if (!sbr_frequency_tables(payload->header, fs_sbr, &tables)) {
                state->valid = 0;
                return finish(Status::kBadSbrData);
            }
            // Only a change of the band tables starts SBR over; the limiter,
            // interpolation, smoothing and amplitude resolution take effect
            // without a reset.
            const SbrHeader& h = payload->header;
            // Refers to the stored header, so the comparison has to come before the assignment
            // below.
            const SbrHeader& old = state->header;
            // Added to the existing flag, so a reset still pending from an earlier payload is not
            // lost when this header changes no band table.
            state->reset |=
                !state->valid || h.bs_start_freq != old.bs_start_freq ||
                h.bs_stop_freq != old.bs_stop_freq || h.bs_freq_scale != old.bs_freq_scale ||
                h.bs_alter_scale != old.bs_alter_scale || h.bs_xover_band != old.bs_xover_band ||
                h.bs_noise_bands != old.bs_noise_bands;
            state->header = payload->header;
            state->tables = tables;
            state->valid = 1;
        }
    }
    if (!state->valid) return finish(Status::kSbrHeaderMissing);
    return finish(sbr_data(reader, state->tables, state->header.bs_amp_res, payload, ps));
}

}  // namespace vellaac
