// The elements that carry no audio (ISO/IEC 14496-3 4.4.2.1): program config,
// data stream and fill elements.  Each consumes exactly its own bits, fills
// its record and returns kOk, or kPastEnd when it runs beyond the access
// unit.
#pragma once

#include <cstdint>

#include "decoder/bit_reader.h"
#include "syntax/elements.h"
#include "syntax/program_config.h"
#include "syntax/status.h"

namespace vellaac {

// Overwrites the fields the element transmits; the others keep what an
// earlier element left.
Status program_config_element(BitReader* reader, ProgramConfig* pce);
// The element's tag, and where its data bytes lie; the bytes are skipped.
Status data_stream_element(BitReader* reader, FrameElement* element);
// The extension type and extent of the payload; the payload is skipped.
Status fill_element(BitReader* reader, FrameElement* element);
// Skips one extension payload of cnt bytes; returns the bytes consumed.
int32_t extension_payload(BitReader* reader, int32_t cnt);

}  // namespace vellaac
