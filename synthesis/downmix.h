// Mixing decoded channels into another layout: the downmix of a
// multichannel program to stereo or mono, and the mix of a frame into the
// layout of the stream it comes in (a stream whose channels change keeps
// the layout it began with).
//
// Into stereo, a 3/2 layout (FL FR FC and one surround pair, with or
// without LFE) whose program config gives matrix-mixdown coefficients
// mixes as ISO/IEC 14496-3 4.5.1.2.2 does, with A its matrix_mixdown_idx's
// gain (1/sqrt 2, 1/2, 1/(2 sqrt 2), 0):
//   L = (FL + FC/sqrt 2 + A Ls) / (1 + 1/sqrt 2 + A), R likewise;
// with pseudo_surround_enable
//   L = (FL + FC/sqrt 2 - A (Ls + Rs)) / (1 + 1/sqrt 2 + 2A),
//   R = (FR + FC/sqrt 2 + A (Ls + Rs)) / (1 + 1/sqrt 2 + 2A).
// Every other mix goes speaker by speaker (ITU-R BS.775 for 5.1): a channel
// whose speaker the target has goes there whole; the LFE goes nowhere else;
// a channel whose speaker the target lacks goes, at -3 dB (1/sqrt 2), to the
// nearest speakers it has: a surround to the other surround pair of its
// side (whole), else to the front of its side; a centre (front or back) to
// both sides; a mono program (one channel, the centre) fills the front pair
// whole.  Channels without a speaker go to the target's channels without
// one, in order, or nowhere.  When a target channel's gains sum to more
// than 1 every gain is divided by the largest sum, so that a full-scale
// signal cannot clip.  Mono is the mean of the stereo downmix.
#pragma once

#include <cstdint>

#include "syntax/elements.h"
#include "syntax/program_config.h"
#include "syntax/speakers.h"

namespace vellaac {

// Channels of one layout: `channels` of them, the first
// speaker_count(mask) with the speakers of mask's bits in their order, the
// others without a speaker.  A layout of no speakers at all (one the
// decoder could not place) mixes as default_channel_mask gives it.
struct SpeakerLayout {
    int32_t channels;
    uint32_t mask;
};

// The most channels a mix gives: the layouts of the front ends' output.
inline constexpr int32_t kMaxMixOutputs = 8;

// Output channel o is the sum over input channels i of gain[o][i] times
// input i.
struct MixMatrix {
    int32_t inputs;
    int32_t outputs;
    float gain[kMaxMixOutputs][kMaxChannels];
};

// The gains of the mix of layout `from` (inputs beyond kMaxChannels
// dropped) into layout `to` (at most kMaxMixOutputs channels), by the rules
// above; pce, null when none applies, may give matrix-mixdown coefficients.
void downmix_matrix(const SpeakerLayout& from, const SpeakerLayout& to, const ProgramConfig* pce,
                    MixMatrix* matrix);

// out[o][n] = sum of gain[o][i] * in[i][n] for n < length; in holds
// matrix.inputs rows and out matrix.outputs rows, none of them the same.
void mix_channels(const MixMatrix& matrix, const float* const* in, float* const* out,
                  int32_t length);

// The same over interleaved 16-bit frames (matrix.inputs values each in,
// matrix.outputs out), rounded to nearest (ties to even) and saturated to
// -32768..32767 as the PCM conversion does.
void mix_interleaved(const MixMatrix& matrix, const int16_t* in, int16_t* out, int32_t frames);
// The same over interleaved float frames, neither rounded nor clipped.
void mix_interleaved(const MixMatrix& matrix, const float* in, float* out, int32_t frames);

}  // namespace vellaac
