// The element loop of raw_data_block (ISO/IEC 14496-3 4.4.2.1), up to and
// including ID_END: every element parsed into its record, in stream order,
// nothing synthesised.
#pragma once

#include "decoder/bit_reader.h"
#include "decoder/syntax_tables.h"
#include "syntax/elements.h"
#include "syntax/program_config.h"
#include "syntax/status.h"

namespace vellaac {

// Fills frame and the records of storage from the reader's position.  A
// program config element replaces *pce, and steers the ics_info of the
// elements after it (tables carry the facts of *pce as it was before the
// frame).  Returns kOk, or why the frame is refused: kTooManyChannels when
// its channels or coupling channels do not fit storage (or exceed what a
// frame may have: 48 channels, four LFE and 16 coupling channel elements),
// kUnsupportedElement for a coupling channel element when storage has no
// room for any, the failing element's status otherwise.
Status raw_data_block(BitReader* reader, const SyntaxTables& tables, const FrameStorage& storage,
                      ProgramConfig* pce, Frame* frame);

}  // namespace vellaac
