// Huffman (variable-length code) decoding on a big-endian 32-bit word stream.
//
// Bit position format, shared with the decoder's bit reader: a pointer to the
// current 32-bit big-endian word and the number of its bits not yet read
// (1..32; 32 when none has been read).  Every decoder below leaves the pair
// just after the last bit it consumed.  The decoders may look at (but never
// consume) up to kHuffmanLookAheadBytes beyond the current word, so the
// buffer must be readable that far; the AAC decoder keeps padding behind its
// input area.
//
// Code table format (input of ippsGetSizeHDT_32s / ippsBuildHDT_32s), a run of
// Ipp32s:
//   longest code length (1..32),
//   number of lookup stages S, then S stage widths in bits (summing to at
//   least the longest length),
//   then for code lengths 1, 2, 3, ...: the number of codes of that length
//   followed by that many (code, value) pairs, code right-aligned;
//   a negative count ends the table.
#pragma once

#include "primitives/types.h"

// Bytes behind the word holding the position that a decoder may read.
inline constexpr int kHuffmanLookAheadBytes = 16;

// The value decoded when the bits at the position match no codeword.
inline constexpr Ipp32s kHuffmanMissingValue = 61681;

// Size in bytes of the decoding table built from codeTable.  scratch is a
// work area of scratchSize bytes (64 KiB is enough for every AAC codebook).
IppStatus ippsGetSizeHDT_32s(const Ipp32s* codeTable, Ipp8u* scratch, int scratchSize, int* size);
// Builds the decoding table into table, size bytes as reported above.
IppStatus ippsBuildHDT_32s(const Ipp32s* codeTable, Ipp32s* table, int size);

// Decodes one codeword into *dst.  A bit pattern that is not in the table
// yields kHuffmanMissingValue and ippStsVLCInputDataErr; the position then
// advances by the table's longest code length.
IppStatus ippsDecodeVLC_32s(const Ipp32u** ppWord, int* pBitsLeft, const Ipp32s* table,
                            Ipp32s* dst);

// Decodes pairs codewords of an unsigned pair codebook (AAC books 7..10) into
// 2 * pairs values: per codeword the first value is bits 8..15 of the decoded
// value and the second bits 0..7, then one sign bit (1 = negative) follows for
// each nonzero value, the first's before the second's.
IppStatus ippsDecodeVLC_Block_32s(const Ipp32u** ppWord, int* pBitsLeft, const Ipp32s* table,
                                  int pairs, Ipp16s* dst);

// The same for the escape codebook (AAC book 11): the first value is bits 0..7
// and the second bits 8..15; sign bits as above; then for each magnitude of
// 16, in order, an escape sequence: N one bits, a zero bit and an (N + 4)-bit
// word w, giving the magnitude 2^(N + 4) + w, signed as before and saturated
// to the Ipp16s range.  N + 4 > 21 stops decoding with
// ippStsVLCAACEscCodeLengthErr (the values of that codeword and the rest of
// the block are then unspecified).
IppStatus ippsDecodeVLC_AACESCBlock_32s(const Ipp32u** ppWord, int* pBitsLeft, const Ipp32s* table,
                                        int pairs, Ipp16s* dst);

namespace vellaac::primitives {

// Block decoders for the codebooks that ippsDecodeVLC_32s serves one codeword
// at a time: the same codewords and values as that many ippsDecodeVLC_32s
// calls (and the sign bits after each codeword read in stream order), with
// the bit cache kept in registers across the block.  A count of 0 decodes
// nothing.  A bit pattern that is no codeword stops decoding with
// ippStsVLCInputDataErr; the values of that codeword and the rest of the
// block are then unspecified.  The look-ahead rule above applies.

// Any codebook: count codewords in a row, each value as decoded (AAC scale
// factors between the bands that carry none).
IppStatus decode_vlc_run(const Ipp32u** ppWord, int* pBitsLeft, const Ipp32s* table, int count,
                         Ipp32s* dst);

// Quadruple codebooks (AAC books 1..4): four values per codeword in nibbles
// 12..15, 8..11, 4..7 and 0..3 of the decoded value, in that order.  With
// signedValues each nibble is a 3-bit magnitude under a sign flag (books 1,
// 2); without, a magnitude followed after the codeword by one sign bit
// (1 = negative) per nonzero value, in order (books 3, 4).
IppStatus decode_vlc_quads(const Ipp32u** ppWord, int* pBitsLeft, const Ipp32s* table, int quads,
                           bool signedValues, Ipp16s* dst);
// Signed pair codebooks (AAC books 5, 6): two values per codeword, bits
// 8..15 and 0..7 of the decoded value, each a 7-bit magnitude under a sign
// flag.
IppStatus decode_vlc_signed_pairs(const Ipp32u** ppWord, int* pBitsLeft, const Ipp32s* table,
                                  int pairs, Ipp16s* dst);

// The same block decoders on a bit cache that the caller keeps across blocks
// (primitives/huffman_cache.h), for a parse of many blocks in a row: no
// position to unpack and store around each.  The table is a built one and
// dst holds the block; the cache is left after the block's last bit, or
// anywhere after a failure.
struct BitCache;
IppStatus decode_quads(BitCache& cache, const Ipp32s* table, int quads, bool signedValues,
                       Ipp16s* dst);
// Books 1 and 2 with their pair table (primitives/huffman_tables.h, built from
// the same table; null decodes one codeword a lookup): the same values.
namespace hdt {
struct QuadPairEntry;
}
IppStatus decode_signed_quads(BitCache& cache, const Ipp32s* table, const hdt::QuadPairEntry* pairs,
                              int quads, Ipp16s* dst);
IppStatus decode_signed_pairs(BitCache& cache, const Ipp32s* table, int pairs, Ipp16s* dst);
// Books 7..10, as ippsDecodeVLC_Block_32s.
IppStatus decode_unsigned_pairs(BitCache& cache, const Ipp32s* table, int pairs, Ipp16s* dst);
// Book 11, as ippsDecodeVLC_AACESCBlock_32s.
IppStatus decode_escape_pairs(BitCache& cache, const Ipp32s* table, int pairs, Ipp16s* dst);

}  // namespace vellaac::primitives
