// coupling_channel_element of ISO/IEC 14496-3 4.4.2.1: the elements it
// couples to, how, its channel stream and the gain element lists.
#pragma once

#include "decoder/bit_reader.h"
#include "decoder/syntax_tables.h"
#include "syntax/elements.h"
#include "syntax/status.h"

namespace vellaac {

// Fills the record from the reader's position.  Returns kOk, or the
// failing part's status (the channel stream's, kInvalidCodeword for a gain
// codeword that is none, kPastEnd).
Status coupling_channel_element(BitReader* reader, const SyntaxTables& tables,
                                CouplingChannelElement* cce);

}  // namespace vellaac
