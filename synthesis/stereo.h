// Joint stereo of a channel pair element (ISO/IEC 14496-3 4.6.8): mid/side,
// then intensity stereo, on the scaled spectra of the pair's two channels.
#pragma once

#include "syntax/channel_stream.h"

namespace vellaac {

void ms_stereo(const ChannelStream& left, const ChannelStream& right, const StereoMask& mask,
               float* left_spectrum, float* right_spectrum);
void intensity_stereo(const ChannelStream& right, const StereoMask& mask,
                      const float* left_spectrum, float* right_spectrum);

}  // namespace vellaac
