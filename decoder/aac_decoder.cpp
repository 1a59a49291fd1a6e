#include "decoder/aac_decoder.h"

#include <cstddef>
#include <cstring>

#include "decoder/adts.h"
#include "decoder/band_tables.h"
#include "decoder/channel_elements.h"
#include "decoder/huffman_codebooks.h"
#include "decoder/raw_data_block.h"
#include "decoder/sampling_frequencies.h"
#include "decoder/sbr_decoder.h"
#include "primitives/mdct.h"
#include "primitives/memory.h"
#include "synthesis/kbd_windows.h"
#include "synthesis/noise_substitution.h"
#include "synthesis/sine_windows.h"

namespace vellaac {

namespace {

// Blocks of the channel storage start on this boundary, as the vector code
// wants its rows.
constexpr size_t kBlockAlignment = 32;

size_t aligned(size_t bytes) {
    return (bytes + kBlockAlignment - 1) & ~(kBlockAlignment - 1);
}

// Carves the channel records and buffers out of one block: channel streams
// (at least two, so that a measuring parse has a pair's worth), pair and
// coupling records, three rows of kFrameLength floats for each channel and
// each coupling channel, and the filterbank's block; then what concealment
// keeps of each channel, a stream and a row.
bool allocate_channels(AacDecoderState* state) {
    const int32_t channels = state->limits.channels;
    const int32_t couplings = state->limits.coupling_channels;
    const int32_t streams = channels > 2 ? channels : 2;
    const int32_t pairs = (streams + 1) / 2;
    const size_t stream_bytes = aligned(sizeof(ChannelStream) * static_cast<size_t>(streams));
    const size_t pair_bytes = aligned(sizeof(ChannelPairElement) * static_cast<size_t>(pairs));
    const size_t coupling_bytes =
        aligned(sizeof(CouplingChannelElement) * static_cast<size_t>(couplings));
    const size_t rows = static_cast<size_t>(channels + couplings) * kFrameLength;
    const size_t block = 2 * kFrameLength;
    const size_t kept_stream_bytes = aligned(sizeof(KeptChannel) * static_cast<size_t>(channels));
    const size_t kept_rows = static_cast<size_t>(channels) * kFrameLength;
    const size_t floats_bytes = aligned(sizeof(float) * (3 * rows + block));
    const size_t total = stream_bytes + pair_bytes + coupling_bytes + floats_bytes +
                         kept_stream_bytes + sizeof(float) * kept_rows;
    uint8_t* memory = ippsMalloc_8u(static_cast<int>(total));
    if (memory == nullptr) return false;
    std::memset(memory, 0, total);
    state->memory = memory;
    FrameStorage& storage = state->storage;
    storage.channels = reinterpret_cast<ChannelStream*>(memory);
    storage.channel_capacity = streams;
    storage.pairs = reinterpret_cast<ChannelPairElement*>(memory + stream_bytes);
    storage.pair_capacity = pairs;
    storage.couplings =
        reinterpret_cast<CouplingChannelElement*>(memory + stream_bytes + pair_bytes);
    storage.coupling_capacity = couplings;
    float* floats = reinterpret_cast<float*>(memory + stream_bytes + pair_bytes + coupling_bytes);
    state->buffers.spectrum = floats;
    state->buffers.output = floats + rows;
    state->buffers.overlap = floats + 2 * rows;
    state->buffers.prev_window_shape = state->prev_window_shape;
    state->buffers.coupling_row = channels;
    state->filterbank.block = floats + 3 * rows;
    uint8_t* kept = memory + stream_bytes + pair_bytes + coupling_bytes + floats_bytes;
    ConcealmentState& concealment = state->concealment;
    concealment.channels = reinterpret_cast<KeptChannel*>(kept);
    concealment.spectrum = reinterpret_cast<float*>(kept + kept_stream_bytes);
    concealment.capacity = channels;
    state->buffers.kept = concealment.spectrum;
    return true;
}

}  // namespace

Status aac_decoder_open(AacDecoderState* state, const DecoderLimits& limits) {
    std::memset(static_cast<void*>(state), 0, sizeof(*state));
    state->status = Status::kNotReady;
    state->channel_configuration = -1;
    state->layout_element_count = -1;
    state->sbr_signalled = -1;
    state->ps_signalled = -1;
    if (limits.channels < 1 || limits.channels > kMaxChannels || limits.coupling_channels < 0 ||
        limits.coupling_channels > kMaxCouplingElements) {
        return Status::kNotReady;
    }
    state->limits = limits;
    if (limits.sbr_mode == SbrMode::kFullRate) {
        state->known_after = -1;
        // Parametric stereo needs a second output channel.
        state->limits.parametric_stereo = limits.parametric_stereo && limits.channels >= 2;
        void* block = ippsMalloc_8u(static_cast<int>(sizeof(SbrDecoder)));
        if (block != nullptr) {
            state->sbr_decoder = static_cast<SbrDecoder*>(block);
            sbr_decoder_open(state->sbr_decoder, limits.channels, state->limits.parametric_stereo);
        }
    } else {
        state->limits.parametric_stereo = false;
    }

    // The input area holds the largest access unit the stream can carry:
    // 6144 bits for each channel, and never less than the largest ADTS
    // frame, whatever its channels.  It is written only as access units need
    // it: each load makes sure that the unit and the padding behind it hold
    // data or zeros, and the reader sees no further.  The parse is checked
    // against the unit's end often enough never to read beyond the padding.
    const int32_t per_channel =
        kAccessUnitBytesPerChannel * (limits.channels + limits.coupling_channels);
    state->input_capacity = per_channel > kAdtsMaxFrameBytes ? per_channel : kAdtsMaxFrameBytes;
    uint8_t* input = ippsMalloc_8u(state->input_capacity + kInputPaddingBytes);
    if (input != nullptr) {
        std::memset(input, 0, kInputPaddingBytes);
        state->input_initialised = kInputPaddingBytes;
    }
    bit_reader_init(&state->reader, input, 0, state->input_initialised);

    state->noise_generator = kNoiseSeed;
    state->concealment.gain = 1.0f;
    state->habits = initial_stream_habits();
    for (int n = 0; n < kHuffmanBooks; ++n) state->syntax.huffman[n] = kHuffmanTables[n];
    take_program_config(state->pce, &state->syntax);
    allocate_channels(state);

    FilterbankTables& fb = state->filterbank;
    ippsMDCTInvInitAlloc_32f(&fb.mdct_long, 2048);
    ippsMDCTInvInitAlloc_32f(&fb.mdct_short, 256);
    int work_long = 0;
    int work_short = 0;
    if (fb.mdct_long != nullptr) ippsMDCTInvGetBufSize_32f(fb.mdct_long, &work_long);
    if (fb.mdct_short != nullptr) ippsMDCTInvGetBufSize_32f(fb.mdct_short, &work_short);
    int work = work_long > work_short ? work_long : work_short;
    fb.mdct_work = ippsMalloc_8u(work > 0 ? work : 1);
    fb.kbd_long_window = kKbdLongWindow;
    fb.kbd_short_window = kKbdShortWindow;
    fb.sine_long_window = kSineLongWindow;
    fb.sine_short_window = kSineShortWindow;

    // Until the caller selects a rate the tables of 8000 Hz are in place, so
    // no table pointer is ever null.
    aac_decoder_select_rate(state, 11);
    if (!aac_decoder_ready(state)) return Status::kNotReady;
    state->status = Status::kOk;
    return Status::kOk;
}

int32_t aac_decoder_init(AacDecoderState* state) {
    aac_decoder_open(state, DecoderLimits{2, 0});
    return 1;
}

bool aac_decoder_ready(const AacDecoderState* state) {
    const FilterbankTables& fb = state->filterbank;
    if (state->reader.start == nullptr || state->memory == nullptr || fb.mdct_long == nullptr ||
        fb.mdct_short == nullptr || fb.mdct_work == nullptr) {
        return false;
    }
    if (state->limits.sbr_mode == SbrMode::kFullRate &&
        (state->sbr_decoder == nullptr || state->sbr_decoder->memory == nullptr)) {
        return false;
    }
    return true;
}

void aac_decoder_restart(AacDecoderState* state) {
    if (state->memory != nullptr) {
        const size_t row_bytes =
            sizeof(float) * kFrameLength *
            static_cast<size_t>(state->limits.channels + state->limits.coupling_channels);
        std::memset(state->buffers.spectrum, 0, row_bytes);
        std::memset(state->buffers.output, 0, row_bytes);
        std::memset(state->buffers.overlap, 0, row_bytes);
    }
    for (int32_t& shape : state->prev_window_shape) shape = 0;
    state->channel_count = 0;
    state->layout.count = 0;
    state->layout_element_count = -1;
    state->noise_generator = kNoiseSeed;
    state->concealment.channel_count = 0;
    state->concealment.run = 0;
    state->concealment.gain = 1.0f;
    state->check = FrameCheckRequest{};
    state->habits = initial_stream_habits();
    if (state->sbr_decoder != nullptr) sbr_decoder_restart(state->sbr_decoder);
    state->frames_decoded = 0;
    state->ps_frame = 0;
    state->sbr_status = Status::kOk;
    // What the stream is was decided by its signalling or first frame: the
    // next first frame decides again where the signalling left it open.
    aac_decoder_set_sbr_signalling(state, state->sbr_signalled, state->ps_signalled);
}

int32_t aac_decoder_free(AacDecoderState* state) {
    if (state->sbr_decoder != nullptr) {
        sbr_decoder_free(state->sbr_decoder);
        ippsFree(state->sbr_decoder);
        state->sbr_decoder = nullptr;
    }
    ippsFree(const_cast<uint8_t*>(state->reader.start));
    state->reader.start = nullptr;
    state->reader.word = nullptr;
    state->reader.length = 0;
    state->reader.capacity = 0;
    state->input_initialised = 0;
    state->input_capacity = 0;
    FilterbankTables& fb = state->filterbank;
    ippsMDCTInvFree_32f(fb.mdct_long);
    ippsMDCTInvFree_32f(fb.mdct_short);
    fb.mdct_long = nullptr;
    fb.mdct_short = nullptr;
    ippsFree(fb.mdct_work);
    fb.mdct_work = nullptr;
    ippsFree(state->memory);
    state->memory = nullptr;
    state->storage = FrameStorage{};
    state->buffers = ChannelBuffers{};
    fb.block = nullptr;
    return 1;
}

bool aac_decoder_load_access_unit(AacDecoderState* state, const uint8_t* data, int32_t size) {
    if (state->reader.start == nullptr || size < 0 || size > state->input_capacity) return false;
    uint8_t* input = const_cast<uint8_t*>(state->reader.start);
    if (size > 0) std::memcpy(input, data, size);
    const int32_t needed = size + kInputPaddingBytes;
    if (needed > state->input_initialised) {
        const int32_t from = size > state->input_initialised ? size : state->input_initialised;
        std::memset(input + from, 0, needed - from);
        state->input_initialised = needed;
    }
    bit_reader_init(&state->reader, input, size, state->input_initialised);
    return true;
}

bool aac_decoder_select_rate(AacDecoderState* state, int32_t sampling_frequency_index) {
    if (sampling_frequency_index < 0 || sampling_frequency_index >= kDecodableSamplingFrequencies) {
        return false;
    }
    const BandTableRow& row = BandTable[sampling_frequency_index];
    RateTables& rate = state->syntax.rate;
    rate.swb_offset_long = row.swb_offset_long;
    rate.swb_offset_short = row.swb_offset_short;
    rate.num_swb_long = row.num_swb_long;
    rate.num_swb_short = row.num_swb_short;
    rate.tns_max_bands_long = TnsMaxBands[sampling_frequency_index][0];
    rate.tns_max_bands_short = TnsMaxBands[sampling_frequency_index][1];
    state->concealment.sampling_rate = row.sample_rate;
    state->sampling_frequency_index = sampling_frequency_index;
    if (state->sbr_decoder != nullptr) {
        sbr_decoder_select_rate(state->sbr_decoder, sampling_frequency_index);
    }
    return true;
}

namespace {

// Parses the loaded access unit into the frame's records; measuring puts
// every element's records into the first ones.
Status parse_frame(AacDecoderState* state, BitReader* reader, bool measure) {
    state->frame.element_count = 0;
    state->frame.channel_count = 0;
    if (!aac_decoder_ready(state)) return Status::kNotReady;
    FrameStorage storage = state->storage;
    storage.reuse = measure;
    if (!measure) storage.channel_capacity = state->limits.channels;
    Status result = raw_data_block(reader, state->syntax, storage, &state->pce, &state->frame);
    // What the front end asked of this frame applies to it alone.
    const FrameCheckRequest check = state->check;
    state->check = FrameCheckRequest{};
    if (result == Status::kOk && !measure) {
        result = check_frame(check, reader->start, reader->length,
                             static_cast<int32_t>((bit_position(reader) + 7) / 8), state->frame,
                             storage.channels, &state->habits);
    }
    // A program config element in the block steers the frames after it.
    if (state->frame.program_configs > 0) {
        state->pce_present = 1;
        ++state->program_changes;
        take_program_config(state->pce, &state->syntax);
    }
    if (result == Status::kOk) state->channel_count = state->frame.channel_count;
    return result;
}

// The output channels of the frame just decoded, worked out again when its
// channel elements, the channel configuration or the program config differ
// from the last frame's.
void update_layout(AacDecoderState* state) {
    const Frame& frame = state->frame;
    bool same = state->layout_configuration == state->channel_configuration &&
                state->layout_program == state->program_changes &&
                state->layout.count == frame.channel_count;
    int32_t n = 0;
    for (int i = 0; i < frame.element_count; ++i) {
        const FrameElement& e = frame.elements[i];
        if (e.channel < 0) continue;
        const int32_t kind = e.id << 4 | e.element_instance_tag;
        same = same && n < state->layout_element_count && state->layout_elements[n] == kind;
        state->layout_elements[n++] = kind;
    }
    if (same && n == state->layout_element_count) return;
    state->layout_element_count = n;
    state->layout_configuration = state->channel_configuration;
    state->layout_program = state->program_changes;
    channel_layout(frame, state->channel_configuration, state->pce_present ? &state->pce : nullptr,
                   &state->layout);
}

// The SBR part of a decoded frame in a decoder opened for the full rate: the
// first frame settles what the stream is, then SBR streams run the SBR stage.
void decode_sbr(AacDecoderState* state, const BitReader& unit) {
    SbrDecoder* sbr = state->sbr_decoder;
    const Frame& frame = state->frame;
    const bool first = state->known_after < 0;
    if (first) {
        const bool found = frame_has_sbr_payload(frame);
        state->sbr_stream =
            sbr->fs_sbr > 0 && (state->sbr_signalled == 1 || (state->sbr_signalled < 0 && found));
    }
    state->ps_frame = 0;
    state->sbr_status = Status::kOk;
    if (!state->sbr_stream) {
        if (first) state->known_after = state->frames_decoded + 1;
        return;
    }
    // Parametric stereo applies to a stream whose frames are one single
    // channel element.
    const bool mono = frame.channel_count == 1;
    const bool take_ps = state->limits.parametric_stereo && (first || state->ps_stream);
    state->sbr_status = sbr_decoder_parse(sbr, frame, unit, take_ps);
    if (first) {
        // A mono SBR stream may carry parametric stereo in any frame unless
        // its configuration says it does not: it is decoded to stereo from
        // the start (as ffmpeg does), its two channels alike until ps_data
        // comes.  It counts as a PS stream where the configuration or the
        // first frame shows PS.
        state->ps_stream = state->limits.parametric_stereo && mono && state->ps_signalled != 0;
        state->ps_seen = state->ps_signalled == 1 || sbr->records[0].ps_present;
        state->known_after = state->frames_decoded + 1;
    }
    state->ps_frame = state->ps_stream && mono;
    sbr_decoder_synthesise(sbr, frame, state->buffers.output, state->ps_frame != 0);
    Frame& kept = sbr->kept_frame;
    kept.element_count = frame.element_count;
    kept.channel_count = frame.channel_count;
    std::memcpy(kept.elements, frame.elements,
                sizeof(FrameElement) * static_cast<size_t>(frame.element_count));
}

// The SBR stage of a concealed frame in an SBR stream.  The unit's SBR data
// is lost with it, so its elements are their concealed core upsampled
// through the QMF banks, as elements without SBR data are: the output keeps
// its rate, delay and the banks' history, and parametric stereo holds its
// last parameters.  The next decoded frame's parse fills the records anew.
void conceal_sbr(AacDecoderState* state) {
    SbrDecoder* sbr = state->sbr_decoder;
    for (int32_t i = 0; i < sbr->element_capacity; ++i) {
        sbr->records[i].present = 0;
        sbr->records[i].ps_present = 0;
    }
    sbr_decoder_synthesise(sbr, sbr->kept_frame, state->buffers.output, state->ps_frame != 0);
}

}  // namespace

int32_t aac_decode_frame(AacDecoderState* state, BitReader* reader) {
    state->status = parse_frame(state, reader, false);
    if (state->status != Status::kOk) return kFrameNotDecoded;
    synthesise_frame(state->frame, state->storage, state->syntax.rate, state->filterbank,
                     state->buffers, &state->noise_generator);
    concealment_after_good_frame(&state->concealment, state->storage.channels,
                                 state->frame.channel_count, state->buffers);
    update_layout(state);
    if (state->sbr_decoder != nullptr) decode_sbr(state, *reader);
    ++state->frames_decoded;
    return kFrameDecoded;
}

int32_t aac_decoder_conceal_frame(AacDecoderState* state) {
    if (!aac_decoder_ready(state)) return 0;
    const int32_t channels =
        conceal_frame(&state->concealment, state->syntax.rate, state->filterbank, state->buffers,
                      &state->noise_generator);
    if (channels > 0) state->channel_count = channels;
    if (channels > 0 && state->sbr_stream && state->sbr_decoder != nullptr) conceal_sbr(state);
    return channels;
}

void aac_decoder_check_next_frame(AacDecoderState* state, const FrameCheckRequest& request) {
    state->check = request;
}

int32_t aac_decoder_decode_frame(AacDecoderState* state) {
    return aac_decode_frame(state, &state->reader);
}

Status aac_decoder_status(const AacDecoderState* state) {
    return state->status;
}

int32_t aac_decoder_channel_count(const AacDecoderState* state) {
    return state->ps_frame ? 2 : state->channel_count;
}

const float* aac_decoder_samples(const AacDecoderState* state, int32_t channel) {
    // Output channels in layout order; beyond the frame's, its rows as they
    // are (a mono frame's second row keeps what it held), and beyond the
    // decoder's, the first.  Parametric stereo's two channels are rows 0
    // and 1 of the SBR output.
    int32_t row = channel >= 0 && channel < state->limits.channels ? channel : 0;
    if (channel >= 0 && channel < state->layout.count) row = state->layout.source[channel];
    if (state->ps_frame) row = channel == 1 ? 1 : 0;
    if (state->sbr_stream && state->sbr_decoder != nullptr) {
        return state->sbr_decoder->output + static_cast<ptrdiff_t>(row) * kSbrFrameSamples;
    }
    return state->buffers.output + static_cast<ptrdiff_t>(row) * kFrameLength;
}

uint32_t aac_decoder_channel_mask(const AacDecoderState* state) {
    return state->ps_frame ? kSpeakerFrontLeft | kSpeakerFrontRight : state->layout.mask;
}

int32_t aac_decoder_frame_length(const AacDecoderState* state) {
    return state->sbr_stream ? kSbrFrameSamples : kFrameLength;
}

DecoderOutput aac_decoder_output(const AacDecoderState* state) {
    DecoderOutput out{};
    const int32_t index = state->sampling_frequency_index;
    const int32_t core_rate = static_cast<int32_t>(kSamplingFrequencies[index]);
    const bool ps = state->ps_stream && state->ps_seen;
    out.object_type =
        state->sbr_stream ? (ps ? kAudioObjectPs : kAudioObjectSbr) : kAudioObjectAacLc;
    out.sample_rate = state->sbr_stream ? 2 * core_rate : core_rate;
    out.frame_length = aac_decoder_frame_length(state);
    out.channels = aac_decoder_channel_count(state);
    out.known_after = state->known_after;
    return out;
}

void aac_decoder_set_sbr_signalling(AacDecoderState* state, int32_t sbr, int32_t ps) {
    state->sbr_signalled = sbr < 0 ? -1 : sbr > 0 ? 1 : 0;
    state->ps_signalled = ps < 0 ? -1 : ps > 0 ? 1 : 0;
    if (state->limits.sbr_mode != SbrMode::kFullRate || state->frames_decoded > 0) return;
    // Signalled SBR settles the stream before its first frame; signalled
    // absence of PS with it too.  Signalled absence of SBR does as well.
    const bool sbr_possible = state->sbr_decoder != nullptr && state->sbr_decoder->fs_sbr > 0;
    if (state->sbr_signalled == 1 && sbr_possible && state->ps_signalled != -1) {
        state->sbr_stream = 1;
        state->ps_stream = state->ps_signalled == 1 && state->limits.parametric_stereo;
        state->ps_seen = state->ps_stream;
        state->known_after = 0;
    } else if (state->sbr_signalled == 0) {
        state->sbr_stream = 0;
        state->ps_stream = 0;
        state->known_after = 0;
    } else {
        state->known_after = -1;
    }
}

Status aac_decoder_sbr_status(const AacDecoderState* state) {
    return state->sbr_status;
}

void aac_decoder_set_channel_configuration(AacDecoderState* state, int32_t channel_configuration) {
    state->channel_configuration = channel_configuration;
}

void aac_decoder_set_program_config(AacDecoderState* state, const ProgramConfig& pce) {
    state->pce = pce;
    state->pce_present = 1;
    ++state->program_changes;
    take_program_config(state->pce, &state->syntax);
}

const ProgramConfig* aac_decoder_program_config(const AacDecoderState* state) {
    return state->pce_present ? &state->pce : nullptr;
}

const Frame& aac_decoder_frame(const AacDecoderState* state) {
    return state->frame;
}

int32_t aac_decoder_input_capacity(const AacDecoderState* state) {
    return state->input_capacity;
}

int32_t aac_decoder_block_bytes(const AacDecoderState* state) {
    const int64_t bits = bit_position(&state->reader);
    if (bits < 0 || bits > 8 * static_cast<int64_t>(state->reader.length)) return -1;
    return static_cast<int32_t>((bits + 7) / 8);
}

int32_t aac_measure_raw_data_block(AacDecoderState* state, const uint8_t* data, int32_t size) {
    // No block the decoder takes is longer than its input area: what
    // follows it is not read.
    if (size > state->input_capacity) size = state->input_capacity;
    if (size <= 0 || !aac_decoder_load_access_unit(state, data, size)) return -1;
    state->status = parse_frame(state, &state->reader, true);
    if (state->status != Status::kOk) return -1;
    return aac_decoder_block_bytes(state);
}

}  // namespace vellaac
