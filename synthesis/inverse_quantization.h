// Inverse quantisation and scaling of one channel (ISO/IEC 14496-3 4.6.1,
// 4.6.2): x = sign(q) |q|^(4/3) 2^((sf - 100) / 4), written to the channel's
// spectrum with short windows put back in window order (window w's
// coefficient k at 128 w + k).
#pragma once

#include "syntax/channel_stream.h"

namespace vellaac {

// Writes all 1024 values of spectrum from the channel's quantised values,
// scale factors and window grouping.
void inverse_quantize(const ChannelStream& channel, const RateTables& rate, float* spectrum);

}  // namespace vellaac
