#include "decoder/aac_decoder.h"

#include <cstring>
#include <new>

#include "decoder/auxiliary_elements.h"
#include "decoder/band_tables.h"
#include "decoder/channel_elements.h"
#include "decoder/coefficient_data.h"
#include "decoder/huffman_codebooks.h"
#include "decoder/sampling_frequencies.h"
#include "decoder/synthesis_entries.h"
#include "primitives/huffman.h"
#include "primitives/mdct.h"
#include "primitives/memory.h"
#include "synthesis/filterbank.h"
#include "synthesis/inverse_quantization.h"
#include "synthesis/kbd_windows.h"
#include "synthesis/noise_substitution.h"
#include "synthesis/sine_windows.h"
#include "synthesis/stereo.h"
#include "synthesis/tns_filter.h"

namespace vellaac {

namespace {

enum ElementId : uint32_t {
    ID_SCE = 0,
    ID_CPE = 1,
    ID_CCE = 2,
    ID_LFE = 3,
    ID_DSE = 4,
    ID_PCE = 5,
    ID_FIL = 6,
    ID_END = 7,
};

constexpr int kHuffmanScratchBytes = 65536;

bool build_huffman_tables(AacDecoderState* state) {
    Ipp8u* scratch = ippsMalloc_8u(kHuffmanScratchBytes);
    if (scratch == nullptr) return false;
    bool ok = true;
    for (int n = 0; n < 12 && ok; ++n) {
        int size = 0;
        ok = ippsGetSizeHDT_32s(kHuffmanCodeTables[n], scratch, kHuffmanScratchBytes, &size) ==
                 ippStsNoErr &&
             size > 0;
        if (!ok) break;
        state->huffman_tables[n] = static_cast<int32_t*>(::operator new(size, std::nothrow));
        ok = state->huffman_tables[n] != nullptr &&
             ippsBuildHDT_32s(kHuffmanCodeTables[n], state->huffman_tables[n], size) == ippStsNoErr;
    }
    ippsFree(scratch);
    return ok;
}

}  // namespace

int32_t aac_decoder_init(AacDecoderState* state) {
    std::memset(static_cast<void*>(state), 0, sizeof(*state));

    // The input area is allocated whole but written only as access units
    // need it: each load makes sure that the unit and the padding behind it
    // hold data or zeros, and the reader sees no further.  The parse is
    // checked against the unit's end often enough never to read beyond the
    // padding.
    const int32_t capacity = kInputAreaBytes + kInputPaddingBytes;
    uint8_t* input = ippsMalloc_8u(capacity);
    if (input != nullptr) {
        std::memset(input, 0, kInputPaddingBytes);
        state->input_initialised = kInputPaddingBytes;
    }
    bit_reader_init(&state->reader, input, 0, state->input_initialised);

    state->codebook_kind = CodebookKind;
    state->noise_generator = kNoiseSeed;
    build_huffman_tables(state);

    ippsMDCTInvInitAlloc_32f(&state->mdct_long, 2048);
    ippsMDCTInvInitAlloc_32f(&state->mdct_short, 256);
    int work_long = 0;
    int work_short = 0;
    if (state->mdct_long != nullptr) ippsMDCTInvGetBufSize_32f(state->mdct_long, &work_long);
    if (state->mdct_short != nullptr) ippsMDCTInvGetBufSize_32f(state->mdct_short, &work_short);
    int work = work_long > work_short ? work_long : work_short;
    state->mdct_work = ippsMalloc_8u(work > 0 ? work : 1);

    state->kbd_long_window = kKbdLongWindow;
    state->kbd_short_window = kKbdShortWindow;
    state->sine_long_window = kSineLongWindow;
    state->sine_short_window = kSineShortWindow;

    // Until the caller selects a rate the tables of 8000 Hz are in place, so
    // no table pointer is ever null.
    aac_decoder_select_rate(state, 11);
    return 1;
}

bool aac_decoder_ready(const AacDecoderState* state) {
    if (state->reader.start == nullptr || state->mdct_long == nullptr ||
        state->mdct_short == nullptr || state->mdct_work == nullptr) {
        return false;
    }
    for (int n = 0; n < 12; ++n) {
        if (state->huffman_tables[n] == nullptr) return false;
    }
    return true;
}

void aac_decoder_restart(AacDecoderState* state) {
    std::memset(state->prev_buffer, 0, sizeof(state->prev_buffer));
    std::memset(state->time_buffer, 0, sizeof(state->time_buffer));
    std::memset(state->spectrum, 0, sizeof(state->spectrum));
    for (int c = 0; c < 2; ++c) state->ch_prev_window_shape[c] = 0;
    state->channel_count = 0;
    state->noise_generator = kNoiseSeed;
}

int32_t aac_decoder_free(AacDecoderState* state) {
    ippsFree(const_cast<uint8_t*>(state->reader.start));
    state->reader.start = nullptr;
    state->reader.word = nullptr;
    state->reader.length = 0;
    state->reader.capacity = 0;
    state->input_initialised = 0;
    ippsMDCTInvFree_32f(state->mdct_long);
    ippsMDCTInvFree_32f(state->mdct_short);
    state->mdct_long = nullptr;
    state->mdct_short = nullptr;
    for (int32_t*& table : state->huffman_tables) {
        ::operator delete(table);
        table = nullptr;
    }
    ippsFree(state->mdct_work);
    state->mdct_work = nullptr;
    return 1;
}

bool aac_decoder_load_access_unit(AacDecoderState* state, const uint8_t* data, int32_t size) {
    if (state->reader.start == nullptr || size < 0 || size > kInputAreaBytes) return false;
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
    state->swb_offset_long = row.swb_offset_long;
    state->swb_offset_short = row.swb_offset_short;
    state->swb_end_long = row.swb_offset_long + 1;
    state->swb_end_short = row.swb_offset_short + 1;
    state->num_swb_short = row.num_swb_short;
    state->num_swb_long = row.num_swb_long;
    state->tns_max_bands_long = TnsMaxBands[sampling_frequency_index][0];
    state->tns_max_bands_short = TnsMaxBands[sampling_frequency_index][1];
    return true;
}

namespace {

// The element loop of raw_data_block up to and including ID_END: every
// element parsed, nothing synthesised.
Status parse_raw_data_block(AacDecoderState* state, BitReader* reader) {
    state->channel_count = 0;
    state->cpe_present = 0;
    state->sce_present = 0;
    if (!aac_decoder_ready(state)) return Status::kNotReady;

    for (;;) {
        const uint32_t id = get_bits(reader, 3);
        if (id == ID_END) break;
        Status result = Status::kOk;
        switch (id) {
            case ID_SCE:
            case ID_CPE:
                // One channel element per frame: the state has one record of
                // each kind and room for two channels.
                if (state->sce_present || state->cpe_present) {
                    return Status::kSecondChannelElement;
                }
                if (id == ID_SCE) {
                    result = single_channel_element(state, reader);
                    state->sce_present = 1;
                } else {
                    result = channel_pair_element(state, reader);
                    state->cpe_present = 1;
                }
                break;
            case ID_CCE:
            case ID_LFE:
                return Status::kUnsupportedElement;
            case ID_DSE:
                result = data_stream_element(state, reader);
                break;
            case ID_PCE:
                result = program_config_element(state, reader);
                break;
            case ID_FIL:
                result = fill_element(state, reader);
                break;
        }
        if (result != Status::kOk) return result;
        if (bit_reader_overrun(reader)) return Status::kPastEnd;
    }
    return end_check(reader);
}

}  // namespace

namespace {

// Synthesis of a parsed frame, stage after stage, each on the pieces of the
// state it reads and writes.
void synthesise_frame(AacDecoderState* state) {
    const ChannelStream* channels[2] = {aac_decoder_frame_channel(state, 0),
                                        aac_decoder_frame_channel(state, 1)};
    const int32_t count = state->channel_count;
    if (count < 1 || count > 2 || channels[count - 1] == nullptr) return;
    const RateTables rate = aac_decoder_rate_tables(state);
    const StereoMask mask = aac_decoder_stereo_mask(state);
    float(&spectrum)[2][1024] = state->spectrum;

    for (int c = 0; c < count; ++c) inverse_quantize(*channels[c], rate, spectrum[c]);
    noise_substitution(*channels[0], count == 2 ? channels[1] : nullptr, mask, spectrum[0],
                       spectrum[1], &state->noise_generator);
    if (count == 2) {
        ms_stereo(*channels[0], *channels[1], mask, spectrum[0], spectrum[1]);
        intensity_stereo(*channels[1], mask, spectrum[0], spectrum[1]);
    }
    for (int c = 0; c < count; ++c) tns_filter(*channels[c], rate, spectrum[c]);
    const FilterbankTables tables = aac_decoder_filterbank_tables(state);
    for (int c = 0; c < count; ++c) {
        filterbank(tables, *channels[c], &state->ch_prev_window_shape[c], spectrum[c],
                   state->time_buffer[c], state->prev_buffer[c]);
    }
}

}  // namespace

int32_t aac_decode_frame(AacDecoderState* state, BitReader* reader) {
    if (parse_raw_data_block(state, reader) != Status::kOk) return kFrameNotDecoded;
    synthesise_frame(state);
    return kFrameDecoded;
}

int32_t aac_decoder_decode_frame(AacDecoderState* state) {
    return aac_decode_frame(state, &state->reader);
}

int32_t aac_decoder_channel_count(const AacDecoderState* state) {
    return state->channel_count;
}

const float* aac_decoder_samples(const AacDecoderState* state, int32_t channel) {
    return state->time_buffer[channel == 1 ? 1 : 0];
}

int32_t aac_decoder_block_bytes(const AacDecoderState* state) {
    const int64_t bits = bit_position(&state->reader);
    if (bits < 0 || bits > 8 * static_cast<int64_t>(state->reader.length)) return -1;
    return static_cast<int32_t>((bits + 7) / 8);
}

int32_t aac_measure_raw_data_block(AacDecoderState* state, const uint8_t* data, int32_t size) {
    if (size <= 0 || !aac_decoder_load_access_unit(state, data, size)) return -1;
    if (parse_raw_data_block(state, &state->reader) != Status::kOk) return -1;
    return aac_decoder_block_bytes(state);
}

}  // namespace vellaac
