// The Huffman books of SBR (ISO/IEC 14496-3 4.A) and parametric stereo
// (8.B) as binary trees, generated from data/tables by
// tools/tablegen/gen_tables.py.
#pragma once

#include <cstdint>

namespace vellaac {

// nodes[n][bit] is the next node, or for a value below zero the leaf of
// row -(value + 1); the decoded value is that row less offset.  Every code
// is complete, so every walk ends at a leaf within 20 bits.
struct HuffmanTree {
    const int16_t (*nodes)[2];
    int32_t offset;
};

enum SbrBook : int32_t {
    kSbrEnvTime15 = 0,
    kSbrEnvFreq15,
    kSbrEnvBalanceTime15,
    kSbrEnvBalanceFreq15,
    kSbrEnvTime30,
    kSbrEnvFreq30,
    kSbrEnvBalanceTime30,
    kSbrEnvBalanceFreq30,
    kSbrNoiseTime30,
    kSbrNoiseBalanceTime30,
};

enum PsBook : int32_t {
    kPsIidNormalFreq = 0,
    kPsIidNormalTime,
    kPsIidFineFreq,
    kPsIidFineTime,
    kPsIccFreq,
    kPsIccTime,
    kPsIpdFreq,
    kPsIpdTime,
    kPsOpdFreq,
    kPsOpdTime,
};

extern const HuffmanTree kSbrHuffmanBooks[10];
extern const HuffmanTree kPsHuffmanBooks[10];

}  // namespace vellaac
