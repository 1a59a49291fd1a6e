/*
 * Builds a gain matrix that takes one speaker layout to another and applies it to samples.
 * downmix_matrix settles which speakers each side has, then fills the matrix either from the
 * program's own mixdown index, for a stereo or mono result from a 3/2 source, or speaker by
 * speaker through a table of fallbacks. Gains are indexed by output, then input, and entries left
 * at zero contribute nothing. The mixing functions only read the finished matrix, so one matrix
 * can serve many blocks, planar or interleaved.
 */
#include "synthesis/downmix.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

namespace vellaac {

namespace {

// As an amplitude this halves the power, so a channel split over two speakers at this gain keeps
// its total: 0.5 + 0.5 = 1.
constexpr float kMinus3Db = 0.70710678f;

// The surround gain A of each matrix_mixdown_idx (ISO/IEC 14496-3 Table 4.70).
constexpr float kMatrixMixdownGains[4] = {0.70710678f, 0.5f, 0.35355339f, 0.0f};

// Where a channel whose speaker the target lacks goes: the first of these
// the target has all the speakers of, each at `gain`.
struct Fold {
    uint32_t into[2];  // a second speaker, or 0
    float gain;
};

// Entries a rule doesn't list are zero-filled, and a zero into[0] marks them as unused.
struct FoldRule {
    uint32_t speaker;
    Fold folds[4];
};

constexpr uint32_t kFL = kSpeakerFrontLeft, kFR = kSpeakerFrontRight, kFC = kSpeakerFrontCenter;
constexpr uint32_t kBL = kSpeakerBackLeft, kBR = kSpeakerBackRight, kBC = kSpeakerBackCenter;
constexpr uint32_t kSL = kSpeakerSideLeft, kSR = kSpeakerSideRight;

// Order is preference: a surround goes to the other surround pair at full level if the target has
// it, then to the front speaker on its side, and to the centre last. The LFE has no rule, so it is
// dropped when the target lacks it.
constexpr FoldRule kFoldRules[] = {
    {kFL, {{{kFC, 0}, kMinus3Db}}},
    {kFR, {{{kFC, 0}, kMinus3Db}}},
    {kFC, {{{kFL, kFR}, kMinus3Db}}},
    {kBL, {{{kSL, 0}, 1.0f}, {{kFL, 0}, kMinus3Db}, {{kFC, 0}, kMinus3Db}}},
    {kBR, {{{kSR, 0}, 1.0f}, {{kFR, 0}, kMinus3Db}, {{kFC, 0}, kMinus3Db}}},
    {kSL, {{{kBL, 0}, 1.0f}, {{kFL, 0}, kMinus3Db}, {{kFC, 0}, kMinus3Db}}},
    {kSR, {{{kBR, 0}, 1.0f}, {{kFR, 0}, kMinus3Db}, {{kFC, 0}, kMinus3Db}}},
    {kSpeakerFrontLeftOfCenter, {{{kFL, 0}, kMinus3Db}, {{kFC, 0}, kMinus3Db}}},
    {kSpeakerFrontRightOfCenter, {{{kFR, 0}, kMinus3Db}, {{kFC, 0}, kMinus3Db}}},
    {kBC,
     {{{kBL, kBR}, kMinus3Db},
      {{kSL, kSR}, kMinus3Db},
      {{kFL, kFR}, kMinus3Db},
      {{kFC, 0}, kMinus3Db}}},
};

// The speakers a layout's channels have: mask, or for a layout without any
// the default of its channel count; bits beyond its channels dropped.
uint32_t speakers_of(const SpeakerLayout& layout) {
    uint32_t mask = layout.mask != 0 ? layout.mask : default_channel_mask(layout.channels);
    uint32_t kept = 0;
    // Each step takes the lowest set bit and clears it, so the lowest bits win: mask 0x3F with 2
    // channels keeps 0x3. With more channels than bits, the later channels have no speaker.
    for (int32_t n = 0; mask != 0 && n < layout.channels; ++n, mask &= mask - 1) {
        kept |= mask & (~mask + 1);
    }
    return kept;
}

// The channel of speaker bit in a layout of these speakers; -1 without it.
int32_t channel_of(uint32_t speakers, uint32_t bit) {
    // Channels are stored in bit order, so the index is the number of speakers below this bit: in
    // 0x3F, bit 0x10 has four below it and is channel 4.
    return (speakers & bit) != 0 ? speaker_count(speakers & (bit - 1)) : -1;
}

// The speaker of input channel c, 0 for none.
uint32_t speaker_at(uint32_t speakers, int32_t c) {
    for (int32_t k = 0; speakers != 0; ++k, speakers &= speakers - 1) {
        if (k == c) return speakers & (~speakers + 1);
    }
    return 0;
}

// A 3/2 layout: the front three, one surround pair, perhaps the LFE, and no
// other channel.  *left and *right become the surround pair.
bool three_two(uint32_t speakers, int32_t channels, uint32_t* left, uint32_t* right) {
    // A channel without a speaker would get no gain in the matrix mixdown, so such a layout is
    // turned away here.
    if (speaker_count(speakers) != channels) return false;
    const uint32_t rest = speakers & ~kSpeakerLowFrequency;
    *left = kBL;
    *right = kBR;
    if (rest == (kFL | kFR | kFC | kBL | kBR)) return true;
    *left = kSL;
    *right = kSR;
    return rest == (kFL | kFR | kFC | kSL | kSR);
}

// ISO/IEC 14496-3 4.5.1.2.2, into FL FR.
void matrix_mixdown(uint32_t from, uint32_t left, uint32_t right, const ProgramConfig& pce,
                    MixMatrix* m) {
    // The mask keeps the index inside the four-entry table.
    const float a = kMatrixMixdownGains[pce.matrix_mixdown_idx & 3];
    const bool pseudo = pce.pseudo_surround_enable != 0;
    // Makes each output's absolute gains sum to 1, so no later scaling is needed. For index 0
    // without pseudo surround, k is 1 / 2.414 = 0.414, and centre and surround get 0.293 each.
    // Pseudo surround feeds both surrounds to each output, hence 2 * a.
    const float k = 1.0f / (1.0f + kMinus3Db + (pseudo ? 2 * a : a));
    // These lookups can't give -1, because three_two has already found all five speakers in the
    // layout. The LFE's gains stay zero.
    const int32_t fl = channel_of(from, kFL), fr = channel_of(from, kFR),
                  fc = channel_of(from, kFC);
    const int32_t ls = channel_of(from, left), rs = channel_of(from, right);
    m->gain[0][fl] = k;
    m->gain[1][fr] = k;
    m->gain[0][fc] = m->gain[1][fc] = k * kMinus3Db;
    if (pseudo) {
        m->gain[0][ls] = m->gain[0][rs] = -k * a;
        m->gain[1][ls] = m->gain[1][rs] = k * a;
    } else {
        m->gain[0][ls] = k * a;
        m->gain[1][rs] = k * a;
    }
}

// Speaker by speaker, then scaled so that no output's gains sum above 1.
void speaker_mix(uint32_t source, uint32_t target, MixMatrix* m) {
    const bool mono_program = m->inputs == 1 && source == kFC;
    // Outputs beyond the target's speakers are handed in order to inputs without a speaker; once
    // they run out, such inputs are dropped.
    int32_t next_free = speaker_count(target);
    for (int32_t i = 0; i < m->inputs; ++i) {
        const uint32_t bit = speaker_at(source, i);
        if (bit == 0) {
            if (next_free < m->outputs) m->gain[next_free++][i] = 1.0f;
            continue;
        }
        if (const int32_t o = channel_of(target, bit); o >= 0 && o < m->outputs) {
            m->gain[o][i] = 1.0f;
            continue;
        }
        // A lone centre channel goes to both front speakers at full gain instead of the -3 dB of
        // its fold rule. A target with a centre was already served above.
        if (mono_program && (target & (kFL | kFR)) == (kFL | kFR)) {
            m->gain[channel_of(target, kFL)][i] = 1.0f;
            m->gain[channel_of(target, kFR)][i] = 1.0f;
            continue;
        }
        const FoldRule* rule = std::find_if(std::begin(kFoldRules), std::end(kFoldRules),
                                            [bit](const FoldRule& r) { return r.speaker == bit; });
        if (rule == std::end(kFoldRules)) continue;  // the LFE, or a speaker no layout here has
        for (const Fold& fold : rule->folds) {
            const uint32_t wanted = fold.into[0] | fold.into[1];
            // Both speakers of a pair must exist, otherwise the next choice is tried. If none
            // fits, the input is left out.
            if (fold.into[0] == 0 || (target & wanted) != wanted) continue;
            for (const uint32_t into : fold.into) {
                if (into != 0) m->gain[channel_of(target, into)][i] += fold.gain;
            }
            break;
        }
    }
    float largest = 0;
    for (int32_t o = 0; o < m->outputs; ++o) {
        float sum = 0;
        for (int32_t i = 0; i < m->inputs; ++i) sum += std::fabs(m->gain[o][i]);
        largest = std::max(largest, sum);
    }
    // One divisor for all outputs keeps their balance. For 5.1 to stereo, the left row is 1 +
    // 0.707 + 0.707 = 2.414, so the front gain becomes 0.414 and the others 0.293.
    if (largest <= 1.0f) return;
    for (int32_t o = 0; o < m->outputs; ++o) {
        for (int32_t i = 0; i < m->inputs; ++i) m->gain[o][i] /= largest;
    }
}

void stereo_mix(uint32_t source, const ProgramConfig* pce, MixMatrix* m) {
    uint32_t left = 0, right = 0;
    if (pce != nullptr && pce->matrix_mixdown_idx_present != 0 &&
        three_two(source, m->inputs, &left, &right)) {
        matrix_mixdown(source, left, right, *pce, m);
        return;
    }
    speaker_mix(source, kMaskStereo, m);
}

}  // namespace

void downmix_matrix(const SpeakerLayout& from, const SpeakerLayout& to, const ProgramConfig* pce,
                    MixMatrix* matrix) {
    // The code below sets only the gains it needs and relies on the rest being zero.
    std::memset(static_cast<void*>(matrix), 0, sizeof(*matrix));
    matrix->inputs = std::clamp(from.channels, 0, static_cast<int32_t>(kMaxChannels));
    matrix->outputs = std::clamp(to.channels, 0, kMaxMixOutputs);
    const uint32_t source = speakers_of(SpeakerLayout{matrix->inputs, from.mask});
    if (matrix->outputs == 1 && matrix->inputs > 1) {
        // The mean of the stereo downmix.
        matrix->outputs = 2;
        // Uses rows 0 and 1 as scratch for the stereo result; row 1 is cleared again as the two
        // are averaged. A plain stereo source ends with 0.5 for each channel.
        stereo_mix(source, pce, matrix);
        for (int32_t i = 0; i < matrix->inputs; ++i) {
            matrix->gain[0][i] = 0.5f * (matrix->gain[0][i] + matrix->gain[1][i]);
            matrix->gain[1][i] = 0;
        }
        matrix->outputs = 1;
        return;
    }
    if (matrix->outputs == 1) {
        // With no inputs the matrix stays zero, which mixes to silence.
        if (matrix->inputs == 1) matrix->gain[0][0] = 1.0f;
        return;
    }
    const uint32_t target = speakers_of(SpeakerLayout{matrix->outputs, to.mask});
    // Only a plain left/right pair may use the program's mixdown data; other targets go speaker by
    // speaker.
    if (target == kMaskStereo && matrix->outputs == 2) {
        stereo_mix(source, pce, matrix);
        return;
    }
    speaker_mix(source, target, matrix);
}

// The outputs must not share memory with the inputs, since every output reads the inputs again
// after earlier outputs were written.
void mix_channels(const MixMatrix& matrix, const float* const* in, float* const* out,
                  int32_t length) {
    for (int32_t o = 0; o < matrix.outputs; ++o) {
        float* y = out[o];
        bool written = false;
        for (int32_t i = 0; i < matrix.inputs; ++i) {
            const float g = matrix.gain[o][i];
            if (g == 0) continue;
            const float* x = in[i];
            if (written) {
                for (int32_t n = 0; n < length; ++n) y[n] += g * x[n];
            } else {
                // The first contributing input overwrites the buffer, so the caller need not clear
                // it; later ones add to it. An output with no contribution is zeroed below.
                for (int32_t n = 0; n < length; ++n) y[n] = g * x[n];
                written = true;
            }
        }
        if (!written) std::memset(y, 0, sizeof(float) * static_cast<size_t>(length));
    }
}

namespace {

// The mix of interleaved frames; store makes an output sample of a sum.
template <typename Sample, typename Store>
void mix_frames(const MixMatrix& matrix, const Sample* in, Sample* out, int32_t frames,
                Store store) {
    // Input and output frames may differ in size, so each has its own stride. The buffers must not
    // overlap: y[0] is stored before y[1] is computed from the same x.
    for (int32_t n = 0; n < frames; ++n) {
        const Sample* x = in + static_cast<size_t>(n) * matrix.inputs;
        Sample* y = out + static_cast<size_t>(n) * matrix.outputs;
        for (int32_t o = 0; o < matrix.outputs; ++o) {
            float sum = 0;
            for (int32_t i = 0; i < matrix.inputs; ++i) sum += matrix.gain[o][i] * x[i];
            y[o] = store(sum);
        }
    }
}

}  // namespace

void mix_interleaved(const MixMatrix& matrix, const int16_t* in, int16_t* out, int32_t frames) {
    mix_frames(matrix, in, out, frames, [](float sum) {
        // Clamping comes before the cast because converting an out-of-range float to int16_t is
        // undefined. In the default rounding mode ties go to even, so 2.5 becomes 2.
        return static_cast<int16_t>(std::nearbyint(std::clamp(sum, -32768.0f, 32767.0f)));
    });
}

void mix_interleaved(const MixMatrix& matrix, const float* in, float* out, int32_t frames) {
    // Float samples are stored as summed, without clamping.
    mix_frames(matrix, in, out, frames, [](float sum) { return sum; });
}

}  // namespace vellaac
