// tns_data of ISO/IEC 14496-3 4.4.2.7: temporal noise shaping side data,
// stored as transmitted; synthesis/tns_filter turns it into filters.
#pragma once

#include "decoder/bit_reader.h"
#include "syntax/channel_stream.h"
#include "syntax/status.h"

namespace vellaac {

// Returns ok, or past_end when the side data runs beyond the access unit.
Status tns_data(BitReader* reader, ChannelStream* channel);

}  // namespace vellaac
