// The parametric stereo payload (ISO/IEC 14496-3 8.6.4, ps_data) carried in
// the extended data of an SBR single channel element.
#pragma once

#include <cstdint>

#include "decoder/bit_reader.h"
#include "syntax/sbr_data.h"
#include "syntax/status.h"

namespace vellaac {

// Parses ps_data of at most bits_available bits and delta-decodes its
// parameters against the previous frame's, which ps holds.  Returns the
// bits it read through *bits_read and kOk, kInvalidCodeword or
// kBadSbrData (an index out of its grid, a header never sent); ps is
// left with no envelopes (the previous parameters held) after an error.
Status ps_data(BitReader* reader, int32_t bits_available, PsData* ps, int32_t* bits_read);

// Makes ps hold its last envelope's parameters over a whole frame: what a
// frame without ps_data applies.
void ps_hold(PsData* ps);

// One value of a Huffman tree (decoder/sbr_huffman_tables.h).
struct HuffmanTree;
int32_t sbr_huffman_decode(BitReader* reader, const HuffmanTree& tree);

}  // namespace vellaac
