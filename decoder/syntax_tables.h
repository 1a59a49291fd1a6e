// What the element parsers read besides the bits: the band tables of the
// stream's rate, the built Huffman decoding tables, and the two facts of the
// last program config element that steer ics_info.
#pragma once

#include <cstdint>

#include "primitives/huffman_tables.h"
#include "syntax/channel_stream.h"
#include "syntax/program_config.h"

namespace vellaac {

inline constexpr int kHuffmanBooks = 12;

struct SyntaxTables {
    RateTables rate;
    // Decoding tables in the format of primitives/huffman.h: [0] the scale
    // factor codebook, [n] spectral codebook n.
    const int32_t* huffman[kHuffmanBooks];
    // For the books that have one, the lookup of two codewords at a time
    // built from the same book's table (decoder/huffman_codebooks.h); null
    // where a book has none, or a table in huffman is not the built one.
    const primitives::hdt::QuadPairEntry* quad_pairs[kHuffmanBooks];
    // The last program config element's object_type (3 selects the LTP
    // syntax of ics_info) and the long-window band count at its rate, which
    // bounds prediction_used; 0 and the count of row 0 before any.
    int32_t object_type;
    int32_t prediction_bands;
};

// The program config's two facts in tables.
void take_program_config(const ProgramConfig& pce, SyntaxTables* tables);

}  // namespace vellaac
