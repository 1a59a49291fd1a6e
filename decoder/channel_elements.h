// single_channel_element, channel_pair_element, individual_channel_stream and
// ics_info of ISO/IEC 14496-3 4.4.2, with the window grouping derived from
// ics_info.  Each parser returns ok, or why the stream breaks the decoder's
// limits (a band count above the rate's, a parse past the access unit's end,
// ...).
#pragma once

#include <cstdint>

#include "decoder/decoder_state.h"
#include "syntax/status.h"

namespace vellaac {

Status single_channel_element(AacDecoderState* state, BitReader* reader);
Status channel_pair_element(AacDecoderState* state, BitReader* reader);
Status individual_channel_stream(AacDecoderState* state, BitReader* reader, ChannelStream* channel,
                                 int32_t common_window);
Status ics_info(AacDecoderState* state, IcsInfo* ics, BitReader* reader, int32_t common_window);
Status ltp_data(IcsInfo* ics, BitReader* reader);
void setup_window_grouping(AacDecoderState* state, ChannelStream* channel);

}  // namespace vellaac
