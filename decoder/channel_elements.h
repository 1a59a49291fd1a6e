// single_channel_element, channel_pair_element, individual_channel_stream and
// ics_info of ISO/IEC 14496-3 4.4.2, with the window grouping derived from
// ics_info.  Each parser reads the bit reader and the tables and fills the
// records it is given, nothing else, and returns kOk or why the stream breaks
// the decoder's limits (a band count above the rate's, a parse past the
// access unit's end, ...).
#pragma once

#include <cstdint>

#include "decoder/bit_reader.h"
#include "decoder/syntax_tables.h"
#include "syntax/elements.h"
#include "syntax/status.h"

namespace vellaac {

// Also lfe_channel_element, whose syntax is the same.
Status single_channel_element(BitReader* reader, const SyntaxTables& tables,
                              int32_t* element_instance_tag, ChannelStream* channel);
Status channel_pair_element(BitReader* reader, const SyntaxTables& tables, ChannelPairElement* pair,
                            ChannelStream* first, ChannelStream* second);
// The channel's ics_info is read unless common_window is 1 (the pair's
// shared one is then in the channel's ics already).
Status individual_channel_stream(BitReader* reader, const SyntaxTables& tables,
                                 int32_t common_window, ChannelStream* channel);
Status ics_info(BitReader* reader, const SyntaxTables& tables, int32_t common_window, IcsInfo* ics);
Status ltp_data(BitReader* reader, IcsInfo* ics);
// The window count, groups and band offsets of the channel's ics_info.
void setup_window_grouping(const RateTables& rate, ChannelStream* channel);

}  // namespace vellaac
