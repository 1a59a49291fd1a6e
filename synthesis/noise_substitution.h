// Perceptual noise substitution (ISO/IEC 14496-3 4.6.13): every band coded
// with NOISE_HCB is filled with pseudo-random values scaled to the energy its
// noise energy value codes, 2^(nrg / 2) per window, on the inverse quantiser's
// scale.  Runs on the scaled spectra in window order, after inverse
// quantisation and before the stereo tools.
//
// In a channel pair, a band that is noise in both channels and has ms_used set
// takes the first channel's random vector in the second channel as well
// (scaled to its own energy); every other noise band gets values of its own.
// The generator is a 32-bit LCG kept by the decoder, seeded at set-up, so a
// stream decodes to the same samples every time and on every platform.
#pragma once

#include <cstdint>

#include "syntax/channel_stream.h"

namespace vellaac {

// The generator state a decoder starts with.
inline constexpr uint32_t kNoiseSeed = 0x2545F491u;

// Fills the noise bands of a single channel into its spectrum, drawing from
// *generator.
void noise_substitution(const ChannelStream& channel, float* spectrum, uint32_t* generator);
// The same for the two channels of a pair, first before second.
void noise_substitution(const ChannelStream& first, const ChannelStream& second,
                        const StereoMask& mask, float* first_spectrum, float* second_spectrum,
                        uint32_t* generator);

}  // namespace vellaac
