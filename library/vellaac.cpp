// The C interface of libvellaac over the decoder core: one AacDecoderState
// per decoder, access units loaded and decoded as the media object does.
#include "vellaac/vellaac.h"

#include <cstring>
#include <new>

#include "decoder/aac_decoder.h"
#include "decoder/channel_layout.h"
#include "decoder/frame_check.h"
#include "decoder/latm.h"
#include "decoder/mpeg4_config.h"
#include "decoder/sampling_frequencies.h"
#include "library/adts_frames.h"
#include "library/loas_elements.h"
#include "library/stream_config.h"
#include "primitives/convert.h"
#include "synthesis/downmix.h"
#include "synthesis/sbr/sbr_element.h"

// The core's calls are found through their arguments; its types and
// constants are named here.
using vellaac::AacDecoderState;
using vellaac::kFrameDecoded;
using vellaac::kInputAreaBytes;
using vellaac::kMaxChannels;

struct vellaac_decoder {
    AacDecoderState state;
    int32_t sampling_frequency_index;
    // The stream's channels as decoded (two for a mono core that parametric
    // stereo makes stereo), those of its AAC core, and the speakers its
    // configuration gives them until a frame has decoded.
    uint32_t channels;
    uint32_t core_channels;
    uint32_t configured_mask;
    uint32_t core_mask;
    // The decoder is opened for the full rate: it decodes SBR and PS where
    // the signalling or the first decoded access unit shows them.
    bool full_rate;
    // VELLAAC_DOWNMIX_*: the output's channels when mixed, 0 when not; its
    // gains, worked out for each block from the block's layout, and the
    // mixed samples.
    int32_t downmix;
    vellaac::MixMatrix mix;
    float mixed[2][VELLAAC_FRAME_SAMPLES];
    // Created from an AudioSpecificConfig: the stream's units are bare, and
    // one that begins like a syncword is not taken for an ADTS frame.
    bool bare_units_only;
    // Created from a LOAS element: the input is AudioSyncStream elements,
    // parsed against the StreamMuxConfig in force; each payload is aligned
    // into `payload` (kLatmMaxElementBytes, which only such a decoder
    // allocates) to be decoded.
    bool loas_elements;
    vellaac::LatmState latm;
    vellaac::LatmElement element;
    uint8_t* payload;
    // Gapless trimming as set, and what is left of it in this stream.
    uint32_t delay;
    uint64_t length;
    uint32_t delay_left;
    uint64_t length_left;
    // What a block that cannot be decoded gives, and the last call's result.
    int error_mode;
    int last_result;
};

namespace {

constexpr int32_t kSamples = VELLAAC_FRAME_SAMPLES;
static_assert(kSamples == vellaac::kFrameLength);
static_assert(VELLAAC_MAX_FRAME_SAMPLES == 4 * vellaac::kMaxMixOutputs * vellaac::kSbrFrameSamples);

// What a decoder is made for: AAC LC at the core's rate, or the full rate,
// where SBR and PS are signalled (1 present, -1 not: the first decoded access
// unit decides).
struct Signalling {
    bool full_rate;
    int32_t sbr;
    int32_t ps;
};

constexpr Signalling kCoreOnly{false, -1, -1};
constexpr Signalling kDetect{true, -1, -1};

// Opens d's decoder for `channels` channels (at least two, as every decoder
// was) at the stream's rate.  Parametric stereo, which gives a mono core two
// channels, needs those two.
bool open_decoder(vellaac_decoder* d, uint32_t channels, const Signalling& signalling) {
    const int32_t opened = channels > 2 ? static_cast<int32_t>(channels) : 2;
    const vellaac::DecoderLimits limits{
        opened, 0, signalling.full_rate ? vellaac::SbrMode::kFullRate : vellaac::SbrMode::kCoreRate,
        signalling.full_rate};
    if (aac_decoder_open(&d->state, limits) != vellaac::Status::kOk) {
        aac_decoder_free(&d->state);
        return false;
    }
    aac_decoder_select_rate(&d->state, d->sampling_frequency_index);
    aac_decoder_set_sbr_signalling(&d->state, signalling.sbr, signalling.ps);
    return true;
}

// The channels of the stream as decoded once the signalling or the first
// decoded unit has settled what it is: a mono core with parametric stereo
// gives two.
void settle_channels(vellaac_decoder* d) {
    const vellaac::DecoderOutput out = aac_decoder_output(&d->state);
    const bool stereo = out.known_after >= 0 && d->core_channels == 1 &&
                        (out.object_type == vellaac::kAudioObjectPs ||
                         (out.object_type == vellaac::kAudioObjectSbr && out.channels == 2));
    d->channels = stereo ? 2 : d->core_channels;
    d->configured_mask = stereo ? vellaac::default_channel_mask(2) : d->core_mask;
}

// A decoder for a stream of `channels` channels (0: not known yet), which
// the channel configuration and, with configuration 0, the program config
// place.
int create(int32_t frequency_index, uint32_t channels, int32_t channel_configuration,
           const vellaac::ProgramConfig* program, bool bare_units_only,
           const Signalling& signalling, vellaac_decoder** decoder) {
    vellaac_decoder* d = new (std::nothrow) vellaac_decoder;
    if (d == nullptr) return VELLAAC_ERROR_OUT_OF_MEMORY;
    d->sampling_frequency_index = frequency_index;
    d->full_rate = signalling.full_rate;
    if (!open_decoder(d, channels, signalling)) {
        delete d;
        return VELLAAC_ERROR_OUT_OF_MEMORY;
    }
    d->channels = channels;
    d->core_channels = channels;
    d->configured_mask = vellaac::default_channel_mask(static_cast<int32_t>(channels));
    if (channel_configuration >= 0) {
        aac_decoder_set_channel_configuration(&d->state, channel_configuration);
        if (program != nullptr) aac_decoder_set_program_config(&d->state, *program);
        vellaac::ChannelLayout layout;
        vellaac::configuration_layout(channel_configuration, program, &layout);
        if (layout.count == static_cast<int32_t>(channels)) d->configured_mask = layout.mask;
    }
    d->core_mask = d->configured_mask;
    settle_channels(d);
    d->downmix = 0;
    d->bare_units_only = bare_units_only;
    d->loas_elements = false;
    d->payload = nullptr;
    d->delay = 0;
    d->length = 0;
    d->delay_left = 0;
    d->length_left = 0;
    d->error_mode = VELLAAC_ERROR_MODE_CONCEAL;
    d->last_result = VELLAAC_OK;
    *decoder = d;
    return VELLAAC_OK;
}

// The library's code for why the core refused a frame: one with more
// channels than the decoder's is a change of the stream, anything else
// undecodable data.
int error_of(vellaac::Status status) {
    switch (status) {
        case vellaac::Status::kOk:
            return VELLAAC_OK;
        case vellaac::Status::kTooManyChannels:
            return VELLAAC_ERROR_STREAM_CHANGED;
        default:
            return VELLAAC_ERROR_INVALID_DATA;
    }
}

// The channels of what vellaac_decode writes.
uint32_t output_channels(const vellaac_decoder* d) {
    return d->downmix != 0 ? static_cast<uint32_t>(d->downmix) : d->channels;
}

// Decodes one raw data block of size bytes into the time buffers, after the
// checks of check.
int decode_block(vellaac_decoder* d, const uint8_t* block, int32_t size,
                 const vellaac::FrameCheckRequest& check) {
    if (size <= 0 || !aac_decoder_load_access_unit(&d->state, block, size)) {
        return VELLAAC_ERROR_INVALID_DATA;
    }
    const bool undecided = aac_decoder_output(&d->state).known_after < 0;
    aac_decoder_check_next_frame(&d->state, check);
    if (aac_decoder_decode_frame(&d->state) != kFrameDecoded) {
        return error_of(aac_decoder_status(&d->state));
    }
    // The first decoded unit of a stream without signalling tells whether
    // it is HE-AAC, and with parametric stereo its channels.
    if (undecided) settle_channels(d);
    // A unit without a channel element gives no samples to return.
    const int32_t decoded_channels = aac_decoder_channel_count(&d->state);
    if (decoded_channels == 0) return VELLAAC_ERROR_INVALID_DATA;
    if (static_cast<uint32_t>(decoded_channels) != d->channels) {
        return VELLAAC_ERROR_STREAM_CHANGED;
    }
    return VELLAAC_OK;
}

// Where the output of one access unit goes: 16-bit or float samples.
struct Output {
    int16_t* s16;
    float* f32;

    // The block just decoded, mixed first when d mixes.
    // A block of 2048 samples (HE-AAC) goes in two parts of 1024, the most
    // the mixed rows hold.
    void write_block(vellaac_decoder* d, size_t at) const {
        const AacDecoderState& state = d->state;
        const int32_t samples = aac_decoder_frame_length(&state);
        const uint32_t channels = output_channels(d);
        if (d->downmix != 0) {
            const vellaac::SpeakerLayout from{static_cast<int32_t>(d->channels),
                                              aac_decoder_channel_mask(&state)};
            const vellaac::SpeakerLayout to{d->downmix, vellaac::default_channel_mask(d->downmix)};
            downmix_matrix(from, to, aac_decoder_program_config(&state), &d->mix);
        }
        for (int32_t from = 0; from < samples; from += kSamples) {
            const float* sources[kMaxChannels];
            for (uint32_t c = 0; c < d->channels; ++c) {
                sources[c] = aac_decoder_samples(&state, static_cast<int32_t>(c)) + from;
            }
            if (d->downmix != 0) {
                float* mixed[2] = {d->mixed[0], d->mixed[1]};
                mix_channels(d->mix, sources, mixed, kSamples);
                sources[0] = d->mixed[0];
                sources[1] = d->mixed[1];
            }
            const size_t to = at + static_cast<size_t>(from) * channels;
            if (s16 != nullptr) {
                ippsJoin_32f16s_D2L(sources, static_cast<int>(channels), kSamples, s16 + to);
            } else {
                vellaac::primitives::join_float_pcm(sources, static_cast<int>(channels), kSamples,
                                                    f32 + to);
            }
        }
    }

    void write_zeros(const vellaac_decoder* d, size_t at) const {
        const size_t values =
            static_cast<size_t>(aac_decoder_frame_length(&d->state)) * output_channels(d);
        if (s16 != nullptr) {
            std::memset(s16 + at, 0, values * sizeof(*s16));
        } else {
            std::memset(f32 + at, 0, values * sizeof(*f32));
        }
    }

    // Drops the first `drop` of `count` samples per channel.
    void drop_front(uint32_t channels, size_t drop, size_t count) const {
        const size_t values = (count - drop) * channels;
        if (s16 != nullptr) {
            std::memmove(s16, s16 + drop * channels, values * sizeof(*s16));
        } else {
            std::memmove(f32, f32 + drop * channels, values * sizeof(*f32));
        }
    }
};

// Gapless trimming of `count` decoded samples per channel; returns those
// kept.
size_t trim(vellaac_decoder* d, const Output& out, size_t count) {
    const size_t drop = d->delay_left < count ? d->delay_left : count;
    d->delay_left -= static_cast<uint32_t>(drop);
    if (drop > 0 && drop < count) out.drop_front(output_channels(d), drop, count);
    size_t kept = count - drop;
    if (d->length > 0) {
        if (kept > d->length_left) kept = static_cast<size_t>(d->length_left);
        d->length_left -= kept;
    }
    return kept;
}

// The samples of a block that is not decoded, as the error mode makes them.
void fill_in_block(vellaac_decoder* d, const Output& out, size_t at) {
    switch (d->error_mode) {
        case VELLAAC_ERROR_MODE_CONCEAL:
            if (aac_decoder_conceal_frame(&d->state) == 0) {
                return out.write_zeros(d, at);
            }
            return out.write_block(d, at);
        case VELLAAC_ERROR_MODE_REPEAT_PREVIOUS:
            // A block that is not decoded leaves the last one's samples.
            return out.write_block(d, at);
        default:
            return out.write_zeros(d, at);
    }
}

// Parses the LOAS element of size bytes at data into d->element, the
// configuration it carries taking d's place.  An element that does not
// parse leaves the configuration in force as it was; one under a
// configuration d's tables and channels do not serve (a broadcast that
// changed its stream) is refused as a change.
int take_loas_element(vellaac_decoder* d, const uint8_t* data, size_t size) {
    if (vellaac::latm_parse_sync_element(data, size, &d->latm, &d->element) !=
        vellaac::LatmStatus::kOk) {
        return VELLAAC_ERROR_INVALID_DATA;
    }
    vellaac::StreamConfig stream{};
    if (stream_config_of(d->latm.mux.config, &stream) != vellaac::ConfigResult::kOk ||
        stream.sampling_frequency_index != d->sampling_frequency_index ||
        static_cast<uint32_t>(stream.channels) != d->core_channels) {
        return VELLAAC_ERROR_STREAM_CHANGED;
    }
    return VELLAAC_OK;
}

int decode(vellaac_decoder* d, const uint8_t* data, size_t size, const Output& out,
           size_t capacity) {
    if (d == nullptr || (data == nullptr && size > 0) ||
        (out.s16 == nullptr && out.f32 == nullptr && capacity > 0)) {
        return VELLAAC_ERROR_INVALID_ARGUMENT;
    }
    if (size == 0) return VELLAAC_ERROR_INVALID_DATA;

    // A bare unit is one block, the whole unit.
    vellaac::AdtsBlockWalker blocks;
    vellaac::AdtsHeader header{};
    const bool adts = !d->bare_units_only && vellaac::looks_like_adts(data, size);
    if (d->loas_elements) {
        const int taken = take_loas_element(d, data, size);
        if (taken != VELLAAC_OK) return taken;
    } else if (adts) {
        const int checked = vellaac::adts_frame_blocks(data, size, &header, &blocks);
        if (checked != VELLAAC_OK) return checked;
        if (header.sampling_frequency_index != d->sampling_frequency_index ||
            (header.channel_configuration != 0 &&
             static_cast<uint32_t>(vellaac::channels_for_configuration(
                 header.channel_configuration)) != d->core_channels)) {
            return VELLAAC_ERROR_STREAM_CHANGED;
        }
    } else if (size > static_cast<size_t>(kInputAreaBytes)) {
        return VELLAAC_ERROR_INVALID_DATA;
    }
    const int32_t count = d->loas_elements ? d->element.payload_count : adts ? blocks.count() : 1;
    // Samples per channel and block: 1024, 2048 in an SBR stream.  Until the
    // first decoded unit of a stream without signalling tells, 1024 are
    // checked for, then the unit's own.
    auto values_per_block = [d] {
        return static_cast<size_t>(aac_decoder_frame_length(&d->state)) * output_channels(d);
    };
    if (out.s16 == nullptr && out.f32 == nullptr) return VELLAAC_ERROR_BUFFER_TOO_SMALL;
    if (capacity / values_per_block() < static_cast<size_t>(count)) {
        return VELLAAC_ERROR_BUFFER_TOO_SMALL;
    }

    int outcome = VELLAAC_OK;
    for (int32_t b = 0; b < count; ++b) {
        const vellaac::AdtsBlock block =
            adts ? blocks.block() : vellaac::AdtsBlock{true, 0, static_cast<int32_t>(size)};
        const uint8_t* unit = data + block.offset;
        int32_t unit_size = block.size;
        if (d->loas_elements) {
            // A payload need not start on a byte of the element.
            const vellaac::LatmPayload& payload = d->element.payloads[b];
            vellaac::latm_copy_payload(data, payload, d->payload);
            unit = d->payload;
            unit_size = static_cast<int32_t>(payload.bytes);
        }
        vellaac::FrameCheckRequest check{};
        check.exact_size = true;
        if (adts) check = vellaac::adts_block_check(data, header, blocks);
        const bool undecided = aac_decoder_output(&d->state).known_after < 0;
        const int result =
            block.found ? decode_block(d, unit, unit_size, check) : VELLAAC_ERROR_INVALID_DATA;
        if (result == VELLAAC_OK && undecided &&
            capacity / values_per_block() < static_cast<size_t>(count)) {
            // The stream's first unit turned out to need more room than it
            // had (HE-AAC): the decoder goes back to the start of the
            // stream, where it was, and nothing is decoded.
            aac_decoder_restart(&d->state);
            settle_channels(d);
            return VELLAAC_ERROR_BUFFER_TOO_SMALL;
        }
        // Where the header does not place the next block, it begins where
        // the parse of this one ended.
        if (adts) {
            blocks.advance(result == VELLAAC_OK ? aac_decoder_block_bytes(&d->state) : -1);
        }
        const size_t at = static_cast<size_t>(b) * values_per_block();
        if (result == VELLAAC_OK) {
            out.write_block(d, at);
            continue;
        }
        // A damaged block among good ones keeps its place; so does one of
        // an ADTS frame whose header is the stream's, whatever channels its
        // damaged bits parse to.  A bare unit or a LOAS payload of other
        // channels is a change of the stream.
        if (result == VELLAAC_ERROR_STREAM_CHANGED && !adts) return d->last_result = result;
        fill_in_block(d, out, at);
        outcome = VELLAAC_CONCEALED;
    }
    d->last_result = outcome;
    return static_cast<int>(
        trim(d, out, static_cast<size_t>(count) * aac_decoder_frame_length(&d->state)));
}

// Where the first raw data block of the whole ADTS frame at frame (size
// bytes) lies, and the checks it is decoded after (check, where not null);
// false where the frame is not whole or the block cannot be placed.
bool first_adts_block(const uint8_t* frame, size_t size, vellaac::AdtsBlock* block,
                      vellaac::FrameCheckRequest* check = nullptr) {
    vellaac::AdtsHeader header;
    vellaac::AdtsBlockWalker blocks;
    if (vellaac::adts_frame_blocks(frame, size, &header, &blocks) != VELLAAC_OK) return false;
    *block = blocks.block();
    if (check != nullptr) *check = vellaac::adts_block_check(frame, header, blocks);
    return block->found;
}

// How the decoder of an ADTS stream is made, from its first frame (size
// bytes at frame): a decoder opened for the full rate decodes the frame's
// first raw data block, and where that shows AAC LC the stream's decoder is
// one of the core's rate, as a decoder of AAC LC always was.  Where it shows
// SBR, the stream is known to be HE-AAC from the start (and HE-AAC v2 where
// the block carries PS); a mono SBR stream without PS in its first block
// may still carry it later, which the first decoded unit settles as it
// settles a stream whose first block cannot tell (only a header given, a
// block that does not decode).
Signalling adts_signalling(int32_t frequency_index, uint32_t channels,
                           int32_t channel_configuration, const vellaac::ProgramConfig* program,
                           const uint8_t* frame, size_t size) {
    vellaac::AdtsBlock first;
    vellaac::FrameCheckRequest check{};
    if (!first_adts_block(frame, size, &first, &check)) return kDetect;
    vellaac_decoder* probe = nullptr;
    if (create(frequency_index, channels, channel_configuration, program, false, kDetect, &probe) !=
        VELLAAC_OK) {
        return kDetect;
    }
    decode_block(probe, frame + first.offset, first.size, check);
    const vellaac::DecoderOutput out = aac_decoder_output(&probe->state);
    const bool mono = aac_decoder_frame(&probe->state).channel_count == 1;
    vellaac_decoder_destroy(probe);
    if (out.known_after < 0) return kDetect;
    if (out.object_type == vellaac::kAudioObjectAacLc) return kCoreOnly;
    if (out.object_type == vellaac::kAudioObjectPs) return Signalling{true, 1, 1};
    return mono ? kDetect : Signalling{true, 1, 0};
}

// How the decoder of a stream of this configuration is made: explicit
// signalling opens it for the full rate; a configuration of AAC LC alone
// leaves it to the first decoded unit where detect asks for it (a LOAS
// stream, whose StreamMuxConfig need not say, always does), and otherwise
// decodes AAC LC.  Parametric stereo applies to a mono core only: without
// its signalling a mono stream's first unit decides whether it decodes to
// stereo.
Signalling config_signalling(const vellaac::StreamConfig& stream, bool detect) {
    if (stream.sbr_signalled == 1) {
        return Signalling{true, 1, stream.channels == 1 ? stream.ps_signalled : 0};
    }
    return detect ? kDetect : kCoreOnly;
}

int conceal(vellaac_decoder* d, const Output& out, size_t capacity) {
    if (d == nullptr || (out.s16 == nullptr && out.f32 == nullptr && capacity > 0)) {
        return VELLAAC_ERROR_INVALID_ARGUMENT;
    }
    // 1024 samples a channel, 2048 in an SBR stream.
    const int32_t samples = aac_decoder_frame_length(&d->state);
    if ((out.s16 == nullptr && out.f32 == nullptr) ||
        capacity < static_cast<size_t>(samples) * output_channels(d)) {
        return d->last_result = VELLAAC_ERROR_BUFFER_TOO_SMALL;
    }
    fill_in_block(d, out, 0);
    d->last_result = VELLAAC_CONCEALED;
    return static_cast<int>(trim(d, out, static_cast<size_t>(samples)));
}

// decode, its result kept for vellaac_decoder_last_result.
int decode_recorded(vellaac_decoder* d, const uint8_t* data, size_t size, const Output& out,
                    size_t capacity) {
    const int result = decode(d, data, size, out, capacity);
    if (d != nullptr && result < 0) d->last_result = result;
    return result;
}

}  // namespace

extern "C" {

int vellaac_decoder_create(uint32_t sample_rate, uint32_t channels, vellaac_decoder** decoder) {
    if (decoder == nullptr) return VELLAAC_ERROR_INVALID_ARGUMENT;
    *decoder = nullptr;
    if (channels < 1 || channels > vellaac::kMaxMixOutputs) return VELLAAC_ERROR_UNSUPPORTED;
    const int32_t index = vellaac::sampling_frequency_index(sample_rate);
    if (index < 0) return VELLAAC_ERROR_UNSUPPORTED;
    return create(index, channels, -1, nullptr, false, kCoreOnly, decoder);
}

int vellaac_decoder_create_config(const uint8_t* config, size_t size, vellaac_decoder** decoder) {
    return vellaac_decoder_create_config_flags(config, size, 0, decoder);
}

int vellaac_decoder_create_config_flags(const uint8_t* config, size_t size, uint32_t flags,
                                        vellaac_decoder** decoder) {
    if (decoder == nullptr) return VELLAAC_ERROR_INVALID_ARGUMENT;
    *decoder = nullptr;
    if (config == nullptr || (flags & ~static_cast<uint32_t>(VELLAAC_DETECT_SBR)) != 0) {
        return VELLAAC_ERROR_INVALID_ARGUMENT;
    }
    vellaac::StreamConfig stream{};
    switch (vellaac::read_audio_specific_config(config, size, &stream)) {
        case vellaac::ConfigResult::kOk:
            break;
        case vellaac::ConfigResult::kMalformed:
            return VELLAAC_ERROR_INVALID_CONFIG;
        case vellaac::ConfigResult::kUnsupported:
            return VELLAAC_ERROR_UNSUPPORTED;
    }
    return create(stream.sampling_frequency_index, static_cast<uint32_t>(stream.channels),
                  stream.channel_configuration,
                  stream.channel_configuration == 0 ? &stream.program : nullptr, true,
                  config_signalling(stream, (flags & VELLAAC_DETECT_SBR) != 0), decoder);
}

int vellaac_decoder_create_loas(const uint8_t* element, size_t size, vellaac_decoder** decoder) {
    if (decoder == nullptr) return VELLAAC_ERROR_INVALID_ARGUMENT;
    *decoder = nullptr;
    if (element == nullptr) return VELLAAC_ERROR_INVALID_ARGUMENT;
    vellaac::LatmState latm;
    vellaac::LatmElement parsed;
    if (vellaac::latm_parse_sync_element(element, size, &latm, &parsed) !=
            vellaac::LatmStatus::kOk ||
        !parsed.has_config) {
        return VELLAAC_ERROR_INVALID_CONFIG;
    }
    vellaac::StreamConfig stream{};
    if (stream_config_of(latm.mux.config, &stream) != vellaac::ConfigResult::kOk) {
        return VELLAAC_ERROR_UNSUPPORTED;
    }
    // The program config that would place the channels lies inside the
    // StreamMuxConfig, where nothing reads it.
    if (stream.channel_configuration == 0) return VELLAAC_ERROR_UNSUPPORTED;
    const int result = create(stream.sampling_frequency_index,
                              static_cast<uint32_t>(stream.channels), stream.channel_configuration,
                              nullptr, true, config_signalling(stream, true), decoder);
    if (result != VELLAAC_OK) return result;
    (*decoder)->payload = new (std::nothrow) uint8_t[vellaac::kLatmMaxElementBytes];
    if ((*decoder)->payload == nullptr) {
        vellaac_decoder_destroy(*decoder);
        *decoder = nullptr;
        return VELLAAC_ERROR_OUT_OF_MEMORY;
    }
    (*decoder)->loas_elements = true;
    (*decoder)->latm = latm;
    return VELLAAC_OK;
}

int vellaac_decoder_create_adts(const uint8_t* header, size_t size, vellaac_decoder** decoder) {
    if (decoder == nullptr) return VELLAAC_ERROR_INVALID_ARGUMENT;
    *decoder = nullptr;
    if (header == nullptr) return VELLAAC_ERROR_INVALID_ARGUMENT;
    vellaac::StreamConfig stream{};
    int result = vellaac::adts_stream_config(header, size, &stream);
    if (result != VELLAAC_OK) return result;
    if (stream.channel_configuration != 0) {
        const uint32_t channels = static_cast<uint32_t>(stream.channels);
        const Signalling signalling =
            adts_signalling(stream.sampling_frequency_index, channels, stream.channel_configuration,
                            nullptr, header, size);
        return create(stream.sampling_frequency_index, channels, stream.channel_configuration,
                      nullptr, false, signalling, decoder);
    }
    // Channel configuration 0: the channels are those of the first frame's
    // channel elements, which a parse of its first block finds, placed by
    // the program config element the frames carry.
    vellaac::AdtsBlock first;
    if (!first_adts_block(header, size, &first)) return VELLAAC_ERROR_INVALID_CONFIG;
    vellaac_decoder* d = nullptr;
    result = create(stream.sampling_frequency_index, 0, -1, nullptr, false, kCoreOnly, &d);
    if (result != VELLAAC_OK) return result;
    const int32_t parsed = aac_measure_raw_data_block(&d->state, header + first.offset, first.size);
    const int32_t channels = aac_decoder_channel_count(&d->state);
    vellaac::ProgramConfig program{};
    const bool has_program = aac_decoder_program_config(&d->state) != nullptr;
    if (has_program) program = *aac_decoder_program_config(&d->state);
    vellaac_decoder_destroy(d);
    if (parsed < 0) return VELLAAC_ERROR_INVALID_CONFIG;
    if (channels < 1) return VELLAAC_ERROR_UNSUPPORTED;
    const vellaac::ProgramConfig* placing = has_program ? &program : nullptr;
    const Signalling signalling = adts_signalling(
        stream.sampling_frequency_index, static_cast<uint32_t>(channels), 0, placing, header, size);
    return create(stream.sampling_frequency_index, static_cast<uint32_t>(channels), 0, placing,
                  false, signalling, decoder);
}

void vellaac_decoder_destroy(vellaac_decoder* decoder) {
    if (decoder == nullptr) return;
    aac_decoder_free(&decoder->state);
    delete[] decoder->payload;
    delete decoder;
}

int vellaac_decoder_reset(vellaac_decoder* decoder) {
    if (decoder == nullptr) return VELLAAC_ERROR_INVALID_ARGUMENT;
    aac_decoder_restart(&decoder->state);
    settle_channels(decoder);
    decoder->delay_left = decoder->delay;
    decoder->length_left = decoder->length;
    return VELLAAC_OK;
}

uint32_t vellaac_decoder_sample_rate(const vellaac_decoder* decoder) {
    if (decoder == nullptr) return 0;
    return static_cast<uint32_t>(aac_decoder_output(&decoder->state).sample_rate);
}

int vellaac_decoder_object_type(const vellaac_decoder* decoder) {
    return decoder != nullptr ? aac_decoder_output(&decoder->state).object_type : 0;
}

uint32_t vellaac_decoder_channels(const vellaac_decoder* decoder) {
    return decoder != nullptr ? output_channels(decoder) : 0;
}

uint32_t vellaac_decoder_channel_mask(const vellaac_decoder* decoder) {
    if (decoder == nullptr) return 0;
    if (decoder->downmix != 0) return vellaac::default_channel_mask(decoder->downmix);
    // The layout of the last block decoded, which a frame's program config
    // may have changed.
    if (aac_decoder_channel_count(&decoder->state) == static_cast<int32_t>(decoder->channels)) {
        return aac_decoder_channel_mask(&decoder->state);
    }
    return decoder->configured_mask;
}

int vellaac_decoder_set_downmix(vellaac_decoder* decoder, int downmix) {
    if (decoder == nullptr || (downmix != VELLAAC_DOWNMIX_NONE && downmix != VELLAAC_DOWNMIX_MONO &&
                               downmix != VELLAAC_DOWNMIX_STEREO)) {
        return VELLAAC_ERROR_INVALID_ARGUMENT;
    }
    decoder->downmix = downmix;
    return VELLAAC_OK;
}

int vellaac_decoder_set_gapless(vellaac_decoder* decoder, uint32_t delay, uint64_t length) {
    if (decoder == nullptr) return VELLAAC_ERROR_INVALID_ARGUMENT;
    decoder->delay = delay;
    decoder->length = length;
    decoder->delay_left = delay;
    decoder->length_left = length;
    return VELLAAC_OK;
}

int vellaac_decode(vellaac_decoder* decoder, const uint8_t* data, size_t size, int16_t* pcm,
                   size_t capacity) {
    return decode_recorded(decoder, data, size, Output{pcm, nullptr}, capacity);
}

int vellaac_decode_float(vellaac_decoder* decoder, const uint8_t* data, size_t size, float* pcm,
                         size_t capacity) {
    return decode_recorded(decoder, data, size, Output{nullptr, pcm}, capacity);
}

int vellaac_conceal(vellaac_decoder* decoder, int16_t* pcm, size_t capacity) {
    return conceal(decoder, Output{pcm, nullptr}, capacity);
}

int vellaac_conceal_float(vellaac_decoder* decoder, float* pcm, size_t capacity) {
    return conceal(decoder, Output{nullptr, pcm}, capacity);
}

int vellaac_decoder_set_error_mode(vellaac_decoder* decoder, int mode) {
    if (decoder == nullptr || mode < VELLAAC_ERROR_MODE_CONCEAL ||
        mode > VELLAAC_ERROR_MODE_ZEROS) {
        return VELLAAC_ERROR_INVALID_ARGUMENT;
    }
    decoder->error_mode = mode;
    return VELLAAC_OK;
}

int vellaac_decoder_last_result(const vellaac_decoder* decoder) {
    return decoder != nullptr ? decoder->last_result : VELLAAC_ERROR_INVALID_ARGUMENT;
}

int vellaac_adts_next(const uint8_t* data, size_t size, size_t* skip, size_t* frame_size) {
    if (skip == nullptr || frame_size == nullptr || (data == nullptr && size > 0)) {
        return VELLAAC_ERROR_INVALID_ARGUMENT;
    }
    return vellaac::next_adts_frame(data, size, skip, frame_size);
}

int vellaac_loas_next(const uint8_t* data, size_t size, size_t* skip, size_t* element_size) {
    if (skip == nullptr || element_size == nullptr || (data == nullptr && size > 0)) {
        return VELLAAC_ERROR_INVALID_ARGUMENT;
    }
    return vellaac::next_loas_element(data, size, skip, element_size);
}

const char* vellaac_strerror(int error) {
    switch (error) {
        case VELLAAC_OK:
            return "success";
        case VELLAAC_ERROR_INVALID_ARGUMENT:
            return "invalid argument";
        case VELLAAC_ERROR_OUT_OF_MEMORY:
            return "out of memory";
        case VELLAAC_ERROR_UNSUPPORTED:
            return "unsupported stream (only AAC-LC and HE-AAC at 8000 to 96000 Hz, in up to 48 "
                   "channels)";
        case VELLAAC_ERROR_INVALID_CONFIG:
            return "malformed stream configuration";
        case VELLAAC_ERROR_BUFFER_TOO_SMALL:
            return "output buffer too small";
        case VELLAAC_ERROR_INVALID_DATA:
            return "malformed or undecodable access unit";
        case VELLAAC_ERROR_STREAM_CHANGED:
            return "access unit does not match the decoder's rate or channel count";
        case VELLAAC_ERROR_NEED_MORE_DATA:
            return "more data needed for a whole ADTS frame";
        case VELLAAC_ERROR_IO:
            return "the input cannot be opened or read";
        case VELLAAC_ERROR_UNKNOWN_FORMAT:
            return "not an AAC file (no container or ADTS stream recognised)";
        case VELLAAC_ERROR_ENCRYPTED:
            return "the audio is encrypted";
        case VELLAAC_CONCEALED:
            return "samples returned, some standing in for a damaged or lost access unit";
        default:
            return error >= 0 ? "not an error code" : "unknown error";
    }
}

#define VELLAAC_STRING(x) #x
#define VELLAAC_VERSION_STRING(major, minor, patch) \
    VELLAAC_STRING(major) "." VELLAAC_STRING(minor) "." VELLAAC_STRING(patch)

const char* vellaac_version(void) {
    return VELLAAC_VERSION_STRING(VELLAAC_VERSION_MAJOR, VELLAAC_VERSION_MINOR,
                                  VELLAAC_VERSION_PATCH);
}

}  // extern "C"
