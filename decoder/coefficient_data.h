// spectral_data and pulse_data of ISO/IEC 14496-3 4.4.2.7: the quantised
// spectrum of one channel, in bitstream order, and the pulse escapes that are
// added to it for long windows.
#pragma once

#include <cstdint>

#include "decoder/bit_reader.h"
#include "decoder/syntax_tables.h"
#include "syntax/status.h"

namespace vellaac {

// How a codebook's spectral values are coded, by codebook number.
enum CodebookKindValue : int32_t {
    kSignedQuads = 0,
    kUnsignedQuads = 1,
    kSignedPairs = 2,
    kUnsignedPairs = 3,
    kEscapePairs = 4,
    kNoSpectralData = 5,
};
extern const int32_t CodebookKind[16];

// Returns ok, or the reason: sections that reach beyond the 1024 values, a
// codeword missing from its codebook or an escape longer than 21 bits, a parse
// past the access unit's end.
Status spectral_data(BitReader* reader, const SyntaxTables& tables, ChannelStream* channel);
Status pulse_data(BitReader* reader, ChannelStream* channel);
// Returns ok, or spectrum_overflow when a pulse would land outside the
// spectrum.
Status apply_pulses(const RateTables& rate, ChannelStream* channel);

}  // namespace vellaac
