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
// changes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "decoder/sampling_frequencies.h"
#include "vellaac/vellaac.h"

using namespace vellaac;

namespace {

constexpr uint32_t kChannels[] = {1, 2, 6, 8};

struct Decoders {
    int32_t index = -1;
    vellaac_decoder* by_channels[4] = {nullptr, nullptr, nullptr, nullptr};

    void select(int32_t wanted) {
        if (wanted == index) return;
        for (vellaac_decoder*& d : by_channels) {
            vellaac_decoder_destroy(d);
            d = nullptr;
        }
        index = wanted;
        for (int c = 0; c < 4; ++c) {
            vellaac_decoder_create(kSamplingFrequencies[wanted], kChannels[c], &by_channels[c]);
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
                std::vector<int16_t> pcm(units * VELLAAC_FRAME_SAMPLES *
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
    }
    return 0;
}
