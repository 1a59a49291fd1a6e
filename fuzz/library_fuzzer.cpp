// Feeds arbitrary input to libvellaac through its C interface.  The first
// byte is laid out so that the frame decoder's seeds (a sampling frequency
// index, then an access unit) apply as they are:
//   bits 0-3  sampling frequency index (mod 12)
//   bit 4     gapless trimming from the next two bytes of the unit
//   bit 5     also create a decoder from the unit's first bytes, taken as an
//             AudioSpecificConfig and as an ADTS header, and decode the unit
//             with it, then mixed into stereo and into mono; and one from the
//             unit taken as a LOAS element, which decodes it as one, then
//             the elements vellaac_loas_next finds in it (a decoder made
//             from the first that carries a configuration)
//   bit 6     an output buffer of one block exactly, not of the most a call
//             writes
//   bit 7     float output
// The rest is decoded as one unit, and then as the ADTS frames
// vellaac_adts_next finds in it, with the error mode the input's size
// gives (mod 3), and after each decode of a unit of odd size a unit is
// concealed as lost.  The decoders, of one, two, six and eight channels,
// persist across inputs as in a stream, and are made anew when the rate
// changes.  Beside them, decoders of bare units made from
// AudioSpecificConfigs of the rate, mono and stereo, decode each unit at
// the full rate of HE-AAC: one of AAC LC that detects SBR and PS in its
// first unit, and one that signals SBR (for the rates SBR doubles).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "decoder/sampling_frequencies.h"
#include "vellaac/vellaac.h"

using namespace vellaac;

namespace {

constexpr uint32_t kChannels[] = {1, 2, 6, 8};

// An AudioSpecificConfig of AAC LC (object type 2) at a rate index and
// channel configuration, or of HE-AAC in its hierarchical form (object type
// 5, the output rate's index, then the core's type).
std::vector<uint8_t> config(int32_t index, uint32_t channels, bool sbr) {
    const uint32_t type = sbr ? 5 : 2;
    uint32_t bits = (type << 11) | (static_cast<uint32_t>(index) << 7) | (channels << 3);
    if (!sbr) return {static_cast<uint8_t>(bits >> 8), static_cast<uint8_t>(bits)};
    // 5 + 4 + 4 bits, the extension's index (4), the core's type (5) and
    // the GASpecificConfig's three flags: 25 bits.
    const uint32_t extension = static_cast<uint32_t>(index - 3);
    const uint32_t all = ((bits >> 3) << 12) | (extension << 8) | (2u << 3);
    return {static_cast<uint8_t>(all >> 17), static_cast<uint8_t>(all >> 9),
            static_cast<uint8_t>(all >> 1), static_cast<uint8_t>(all << 7)};
}

struct Decoders {
    int32_t index = -1;
    vellaac_decoder* by_channels[4] = {nullptr, nullptr, nullptr, nullptr};
    // Mono and stereo: detecting SBR from an AAC LC configuration, then
    // signalled SBR.
    vellaac_decoder* full_rate[4] = {nullptr, nullptr, nullptr, nullptr};

    void select(int32_t wanted) {
        if (wanted == index) return;
        for (vellaac_decoder*& d : by_channels) {
            vellaac_decoder_destroy(d);
            d = nullptr;
        }
        for (vellaac_decoder*& d : full_rate) {
            vellaac_decoder_destroy(d);
            d = nullptr;
        }
        index = wanted;
        for (int c = 0; c < 4; ++c) {
            vellaac_decoder_create(kSamplingFrequencies[wanted], kChannels[c], &by_channels[c]);
        }
        for (uint32_t c = 1; c <= 2; ++c) {
            const std::vector<uint8_t> lc = config(wanted, c, false);
            vellaac_decoder_create_config_flags(lc.data(), lc.size(), VELLAAC_DETECT_SBR,
                                                &full_rate[c - 1]);
            if (wanted < 3) continue;
            const std::vector<uint8_t> he = config(wanted, c, true);
            vellaac_decoder_create_config(he.data(), he.size(), &full_rate[c + 1]);
        }
    }
};

// Decodes with the mono decoder, and with the next when the unit does not
// have its channels, into a buffer of exactly the size given.
void decode(Decoders* decoders, const uint8_t* unit, size_t size, uint8_t control) {
    for (vellaac_decoder* d : decoders->by_channels) {
        if (d == nullptr) continue;
        const size_t capacity = (control & 0x40) != 0
                                    ? VELLAAC_FRAME_SAMPLES * vellaac_decoder_channels(d)
                                    : VELLAAC_MAX_FRAME_SAMPLES;
        int result;
        if ((control & 0x80) != 0) {
            std::vector<float> pcm(capacity);
            result = vellaac_decode_float(d, unit, size, pcm.data(), pcm.size());
            if ((size & 1) != 0) vellaac_conceal_float(d, pcm.data(), pcm.size());
        } else {
            std::vector<int16_t> pcm(capacity);
            result = vellaac_decode(d, unit, size, pcm.data(), pcm.size());
            if ((size & 1) != 0) vellaac_conceal(d, pcm.data(), pcm.size());
        }
        if (result != VELLAAC_ERROR_STREAM_CHANGED) break;
    }
    for (vellaac_decoder* d : decoders->full_rate) {
        if (d == nullptr) continue;
        // Exactly one block's room where asked, of the rate the decoder has
        // settled on; a first unit that needs more is refused whole.
        const size_t capacity =
            (control & 0x40) != 0
                ? static_cast<size_t>(VELLAAC_HE_FRAME_SAMPLES) * vellaac_decoder_channels(d)
                : VELLAAC_MAX_FRAME_SAMPLES;
        std::vector<int16_t> pcm(capacity);
        vellaac_decode(d, unit, size, pcm.data(), pcm.size());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static Decoders decoders;
    const uint8_t control = data[0];
    const uint8_t* unit = data + 1;
    const size_t unit_size = size - 1;
    decoders.select((control & 15) % kDecodableSamplingFrequencies);
    for (vellaac_decoder* d : decoders.by_channels) {
        vellaac_decoder_set_error_mode(d, static_cast<int>(size % 3));
    }

    if ((control & 0x10) != 0 && unit_size >= 2) {
        for (vellaac_decoder* d : decoders.by_channels) {
            vellaac_decoder_set_gapless(d, static_cast<uint32_t>(unit[0]) * 37, unit[1] * 101u);
        }
    }
    if ((control & 0x20) != 0) {
        vellaac_decoder* made = nullptr;
        // Whatever channels the configuration gives (up to 48 for a program
        // config): a buffer of exactly that many samples.
        // A LOAS element holds up to 64 payloads, an ADTS frame 4 blocks.
        auto decode_made = [&](size_t units) {
            for (const int downmix :
                 {VELLAAC_DOWNMIX_NONE, VELLAAC_DOWNMIX_STEREO, VELLAAC_DOWNMIX_MONO}) {
                vellaac_decoder_set_downmix(made, downmix);
                std::vector<int16_t> pcm(units * VELLAAC_HE_FRAME_SAMPLES *
                                         vellaac_decoder_channels(made));
                vellaac_decode(made, unit, unit_size, pcm.data(), pcm.size());
            }
        };
        if (vellaac_decoder_create_config(unit, unit_size < 64 ? unit_size : 64, &made) ==
            VELLAAC_OK) {
            decode_made(4);
        }
        vellaac_decoder_destroy(made);
        made = nullptr;
        if (vellaac_decoder_create_adts(unit, unit_size, &made) == VELLAAC_OK) decode_made(4);
        vellaac_decoder_destroy(made);
        made = nullptr;
        if (vellaac_decoder_create_loas(unit, unit_size, &made) == VELLAAC_OK) decode_made(64);
        vellaac_decoder_destroy(made);
        made = nullptr;
        size_t at = 0;
        size_t skip = 0;
        size_t length = 0;
        while (vellaac_loas_next(unit + at, unit_size - at, &skip, &length) == VELLAAC_OK) {
            const uint8_t* element = unit + at + skip;
            at += skip + length;
            if (made == nullptr &&
                vellaac_decoder_create_loas(element, length, &made) != VELLAAC_OK) {
                continue;
            }
            std::vector<float> pcm(64 * VELLAAC_FRAME_SAMPLES * vellaac_decoder_channels(made));
            vellaac_decode_float(made, element, length, pcm.data(), pcm.size());
        }
        vellaac_decoder_destroy(made);
        made = nullptr;
        if (vellaac_decoder_create_config_flags(unit, unit_size < 64 ? unit_size : 64,
                                                VELLAAC_DETECT_SBR, &made) == VELLAAC_OK) {
            decode_made(4);
        }
        vellaac_decoder_destroy(made);
    }

    decode(&decoders, unit, unit_size, control);
    size_t pos = 0;
    size_t skip = 0;
    size_t length = 0;
    while (vellaac_adts_next(unit + pos, unit_size - pos, &skip, &length) == VELLAAC_OK) {
        decode(&decoders, unit + pos + skip, length, control);
        pos += skip + length;
    }
    if ((control & 0x10) != 0) {
        for (vellaac_decoder* d : decoders.by_channels) vellaac_decoder_reset(d);
        for (vellaac_decoder* d : decoders.full_rate) vellaac_decoder_reset(d);
    }
    return 0;
}
