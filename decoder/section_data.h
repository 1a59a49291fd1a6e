// section_data and scale_factor_data of ISO/IEC 14496-3 4.4.2.7: the
// codebook of every band and its scale factor, intensity position or noise
// energy.  Both return ok, or the reason: sections the decoder cannot hold
// (empty, running past max_sfb), a scale factor codeword missing from its
// codebook, a parse past the access unit's end.
#pragma once

#include <cstdint>

#include "decoder/bit_reader.h"
#include "decoder/syntax_tables.h"
#include "syntax/status.h"

namespace vellaac {

Status section_data(BitReader* reader, const SyntaxTables& tables, ChannelStream* channel);
Status scale_factor_data(BitReader* reader, const SyntaxTables& tables, ChannelStream* channel);

}  // namespace vellaac
