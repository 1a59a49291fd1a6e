#include "decoder/coefficient_data.h"

#include <cstring>

#include "decoder/huffman_codebooks.h"
#include "primitives/huffman.h"
#include "primitives/huffman_cache.h"

namespace vellaac {

// The position is checked against the unit's end after each section, so a
// section may read on into the padding: at most 512 escape pairs of a 12-bit
// codeword, two sign bits and two of the longest escapes (17 ones, a zero
// and 21 bits), plus what the Huffman decoders look ahead.
static_assert(kInputPaddingBytes >=
              512 * (12 + 2 + 2 * (17 + 1 + 21)) / 8 + kHuffmanLookAheadBytes);

const int32_t CodebookKind[16] = {
    kNoSpectralData, kSignedQuads,    kSignedQuads,    kUnsignedQuads,
    kUnsignedQuads,  kSignedPairs,    kSignedPairs,    kUnsignedPairs,
    kUnsignedPairs,  kUnsignedPairs,  kUnsignedPairs,  kEscapePairs,
    kNoSpectralData, kNoSpectralData, kNoSpectralData, kNoSpectralData,
};

Status spectral_data(BitReader* reader, const SyntaxTables& tables, ChannelStream* channel) {
    int16_t* quant = channel->quant;
    std::memset(quant, 0, sizeof(channel->quant));
    // Entry b of the band offsets plus one is the end of band b.
    const int32_t* swb_end =
        (channel->long_window ? tables.rate.swb_offset_long : tables.rate.swb_offset_short) + 1;

    // One bit cache in registers across the whole spectrum; the position
    // goes back to the reader after each section, which is checked against
    // the unit's end.
    using namespace vellaac::primitives;
    BitCache bits(reader->word, reader->bits_left);
    int32_t p = 0;
    for (int g = 0; g < channel->num_window_groups; ++g) {
        const int32_t windows = channel->window_group_length[g];
        int32_t start = 0;
        for (int i = 0; i < channel->num_sec[g]; ++i) {
            const int slot = g * kSectionsPerGroup + i;
            const int32_t end = swb_end[channel->sect_end[slot] - 1];
            const int32_t n = end - start;
            const int32_t count = windows * n;
            if (n < 0 || p + count > kFrameLength) return Status::kSpectrumOverflow;
            const int32_t cb = channel->sect_cb[slot] & 15;
            const int32_t kind = CodebookKind[cb];
            // Only books 1 to 11 carry spectral data and have tables.
            const int32_t* table = kind == kNoSpectralData ? nullptr : tables.huffman[cb];
            IppStatus status = ippStsNoErr;
            switch (kind) {
                case kSignedQuads:
                case kUnsignedQuads:
                    status = kind == kSignedQuads
                                 ? decode_signed_quads(bits, table, tables.quad_pairs[cb],
                                                       count / 4, quant + p)
                                 : decode_quads(bits, table, count / 4, false, quant + p);
                    p += count;
                    break;
                case kSignedPairs:
                    status = decode_signed_pairs(bits, table, count / 2, quant + p);
                    p += count;
                    break;
                case kUnsignedPairs:
                    for (int32_t w = 0; w < windows && status == ippStsNoErr; ++w, p += n) {
                        status = decode_unsigned_pairs(bits, table, n / 2, quant + p);
                    }
                    break;
                case kEscapePairs:
                    for (int32_t w = 0; w < windows && status == ippStsNoErr; ++w, p += n) {
                        status = decode_escape_pairs(bits, table, n / 2, quant + p);
                    }
                    break;
                default:
                    p += count;
                    break;
            }
            if (status != ippStsNoErr) return Status::kInvalidCodeword;
            start = end;
            bits.store(&reader->word, &reader->bits_left);
            if (bit_reader_overrun(reader)) return Status::kPastEnd;
        }
    }
    return Status::kOk;
}

Status pulse_data(BitReader* reader, ChannelStream* channel) {
    channel->number_pulse = static_cast<int32_t>(get_bits(reader, 2));
    channel->pulse_start_sfb = static_cast<int32_t>(get_bits(reader, 6));
    for (int i = 0; i <= channel->number_pulse; ++i) {
        channel->pulse_offset[i] = static_cast<int32_t>(get_bits(reader, 5));
        channel->pulse_amp[i] = static_cast<int32_t>(get_bits(reader, 4));
    }
    return end_check(reader);
}

Status apply_pulses(const RateTables& rate, ChannelStream* channel) {
    if (channel->pulse_start_sfb > rate.num_swb_long) return Status::kSpectrumOverflow;
    int32_t k = rate.swb_offset_long[channel->pulse_start_sfb];
    for (int i = 0; i <= channel->number_pulse; ++i) {
        k += channel->pulse_offset[i];
        if (k >= kFrameLength) return Status::kSpectrumOverflow;
        const int32_t q = channel->quant[k];
        const int32_t amp = channel->pulse_amp[i];
        channel->quant[k] = static_cast<int16_t>(q > 0 ? q + amp : q - amp);
    }
    return Status::kOk;
}

}  // namespace vellaac
