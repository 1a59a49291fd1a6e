#include "synthesis/concealment.h"

#include <cmath>
#include <cstddef>

#include "primitives/cpu_variants.h"
#include "primitives/vector.h"
#include "synthesis/tns_filter.h"

namespace vellaac {

namespace {

// The fade over a run of concealed frames: the level is held this long,
// then falls evenly in dB to kFadeFloorDb at kFadeEndMs; later frames are
// silent.
constexpr double kHoldMs = 50.0;
constexpr double kFadeEndMs = 400.0;
constexpr double kFadeFloorDb = -60.0;

float* row(float* block, int32_t channel) {
    return block + static_cast<ptrdiff_t>(channel) * kFrameLength;
}

// Copies n values between fields of the same shape and different types.
template <typename From, typename To>
void copy_values(const From* from, To* to, size_t n) {
    for (size_t i = 0; i < n; ++i) to[i] = static_cast<To>(from[i]);
}

template <typename From, typename To, size_t kN>
void copy_field(const From (&from)[kN], To (&to)[kN]) {
    copy_values(&from[0], &to[0], kN);
}

template <typename From, typename To, size_t kN, size_t kM>
void copy_field(const From (&from)[kN][kM], To (&to)[kN][kM]) {
    copy_values(&from[0][0], &to[0][0], kN * kM);
}

template <typename From, typename To, size_t kN, size_t kM, size_t kL>
void copy_field(const From (&from)[kN][kM][kL], To (&to)[kN][kM][kL]) {
    copy_values(&from[0][0][0], &to[0][0][0], kN * kM * kL);
}

// Between a channel stream and what is kept of it, either way.
template <typename From, typename To>
void copy_kept_fields(const From& from, To* to) {
    to->ics = from.ics;
    to->num_windows = from.num_windows;
    to->num_window_groups = from.num_window_groups;
    copy_field(from.window_group_length, to->window_group_length);
    to->swb_offset = from.swb_offset;
    to->long_window = from.long_window;
    to->tns_data_present = from.tns_data_present;
    copy_field(from.n_filt, to->n_filt);
    copy_field(from.coef_res, to->coef_res);
    copy_field(from.length, to->length);
    copy_field(from.order, to->order);
    copy_field(from.direction, to->direction);
    copy_field(from.coef_compress, to->coef_compress);
    copy_field(from.coef, to->coef);
}

// The window sequence that may follow the one a channel last used: a start
// window must be followed by a short-window slope, which a stop window has,
// and a stop window by a long window.
int32_t next_window_sequence(int32_t sequence) {
    switch (sequence) {
        case LONG_START_SEQUENCE:
            return LONG_STOP_SEQUENCE;
        case LONG_STOP_SEQUENCE:
            return ONLY_LONG_SEQUENCE;
        default:
            return sequence;
    }
}

}  // namespace

float concealment_gain(int32_t run, int32_t sampling_rate) {
    if (sampling_rate <= 0 || run <= 1) return 1.0f;
    // Time from the start of the run to the start of this frame.
    const double ms = 1000.0 * kFrameLength * (run - 1) / sampling_rate;
    if (ms <= kHoldMs) return 1.0f;
    if (ms > kFadeEndMs) return 0.0f;
    const double db = kFadeFloorDb * (ms - kHoldMs) / (kFadeEndMs - kHoldMs);
    return static_cast<float>(std::pow(10.0, db / 20.0));
}

void concealment_after_good_frame(ConcealmentState* state, const ChannelStream* channels,
                                  int32_t channel_count, const ChannelBuffers& buffers) {
    const int32_t n = channel_count < state->capacity ? channel_count : state->capacity;
    for (int32_t c = 0; c < n; ++c) copy_kept_fields(channels[c], &state->channels[c]);
    state->channel_count = n;
    if (state->run > 0 && state->gain < 1.0f) {
        // Back from a faded run: from its last gain up to 1 over the frame.
        const float from = state->gain;
        const float step = (1.0f - from) / kFrameLength;
        for (int32_t c = 0; c < n; ++c) {
            float* out = row(buffers.output, c);
            for (int32_t i = 0; i < kFrameLength; ++i) out[i] *= from + step * (i + 1);
        }
    }
    state->run = 0;
    state->gain = 1.0f;
}

int32_t conceal_frame(ConcealmentState* state, const RateTables& rate,
                      const FilterbankTables& tables, const ChannelBuffers& buffers,
                      uint32_t* generator) {
    ++state->run;
    state->gain = concealment_gain(state->run, state->sampling_rate);
    const int32_t n = state->channel_count;
    if (n == 0) return 0;
    // One sign per line, shared by the channels.
    alignas(32) Ipp16s signs[kFrameLength];
    vellaac::primitives::cpu_variants().noise_fill(generator, signs, kFrameLength);
    const float gain = state->gain;
    ChannelStream channel{};
    for (int32_t c = 0; c < n; ++c) {
        KeptChannel& kept_channel = state->channels[c];
        kept_channel.ics.window_sequence = next_window_sequence(kept_channel.ics.window_sequence);
        copy_kept_fields(kept_channel, &channel);
        const float* kept = row(state->spectrum, c);
        float* x = row(buffers.spectrum, c);
        for (int32_t i = 0; i < kFrameLength; ++i) {
            x[i] = signs[i] < 0 ? -gain * kept[i] : gain * kept[i];
        }
        tns_filter(channel, rate, x);
        filterbank(tables, channel, &buffers.prev_window_shape[c], x, row(buffers.output, c),
                   row(buffers.overlap, c));
    }
    return n;
}

}  // namespace vellaac
