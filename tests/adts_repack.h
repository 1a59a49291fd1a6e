// Repacks an ADTS stream of one raw data block per frame into frames of
// several blocks, with or without CRC, for tests of multi-block frames.
//
// With protection the frame is laid out as decoder/adts.h describes: the
// header, raw_data_block_position of every block after the first (its offset
// from the first block's first byte), the header's crc_check, then each
// block followed by its own crc_check.  The CRC values cover the bits
// decoder/adts.h names: those of the header (with the positions), and those
// of each block that a parse of it finds.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "containers/adts_framer.h"
#include "decoder/aac_decoder.h"
#include "decoder/adts.h"

namespace vellaac::test {

struct RepackedStream {
    std::vector<uint8_t> bytes;                // the whole stream
    std::vector<std::vector<uint8_t>> frames;  // the same, frame by frame
    size_t blocks = 0;                         // raw data blocks in all
};

// Frames of blocks_per_frame (1..4) blocks each, the last one holding what is
// left; empty when stream holds no frame or a frame would exceed 8191 bytes.
inline RepackedStream repack_adts(const std::vector<uint8_t>& stream, int blocks_per_frame,
                                  bool crc) {
    RepackedStream out;
    MemorySource source(stream.data(), stream.size());
    AdtsFramer framer(&source);
    AdtsFrame frame;
    std::vector<uint8_t> header;
    std::vector<std::vector<uint8_t>> units;
    while (framer.next(&frame) == AdtsFramer::Result::kFrame) {
        if (header.empty()) header.assign(frame.data, frame.data + kAdtsHeaderBytes);
        units.emplace_back(frame.access_unit, frame.access_unit + frame.access_unit_size);
    }
    // The CRC register after a unit's protected bits, as a parse finds them,
    // from crc.
    auto meter = std::make_unique<AacDecoderState>();
    aac_decoder_init(meter.get());
    AdtsHeader fields;
    if (!header.empty()) read_adts_header(header.data(), &fields);
    aac_decoder_select_rate(meter.get(), fields.sampling_frequency_index);
    auto block_crc = [&](const std::vector<uint8_t>& unit, uint16_t crc) {
        aac_measure_raw_data_block(meter.get(), unit.data(), static_cast<int32_t>(unit.size()));
        return adts_block_crc(unit.data(), aac_decoder_frame(meter.get()), crc);
    };
    for (size_t first = 0; first < units.size(); first += blocks_per_frame) {
        const size_t count = std::min<size_t>(blocks_per_frame, units.size() - first);
        const int n = static_cast<int>(count) - 1;
        std::vector<uint8_t> f(header);
        f[1] = static_cast<uint8_t>((f[1] & 0xFE) | (crc ? 0 : 1));
        f[6] = static_cast<uint8_t>((f[6] & 0xFC) | n);
        if (crc) f.resize(f.size() + 2 * n + kAdtsCrcBytes);
        std::vector<size_t> positions;
        for (size_t i = 0; i < count; ++i) {
            positions.push_back(f.size());
            const std::vector<uint8_t>& unit = units[first + i];
            f.insert(f.end(), unit.begin(), unit.end());
            if (crc && n > 0) {
                const uint16_t c = block_crc(unit, kAdtsCrcInit);
                f.push_back(static_cast<uint8_t>(c >> 8));
                f.push_back(static_cast<uint8_t>(c));
            }
        }
        if (f.size() > static_cast<size_t>(kAdtsMaxFrameBytes)) {
            aac_decoder_free(meter.get());
            return {};
        }
        const uint32_t length = static_cast<uint32_t>(f.size());
        f[3] = static_cast<uint8_t>((f[3] & 0xFC) | ((length >> 11) & 3));
        f[4] = static_cast<uint8_t>(length >> 3);
        f[5] = static_cast<uint8_t>((f[5] & 0x1F) | ((length & 7) << 5));
        if (crc) {
            for (int i = 1; i <= n; ++i) {
                const size_t position = positions[i] - positions[0];
                f[kAdtsHeaderBytes + 2 * (i - 1)] = static_cast<uint8_t>(position >> 8);
                f[kAdtsHeaderBytes + 2 * (i - 1) + 1] = static_cast<uint8_t>(position);
            }
            const size_t covered = kAdtsHeaderBytes + 2 * n;
            uint16_t c = adts_crc16(f.data(), 8 * covered);
            // One block: adts_error_check covers the block's bits too.
            if (n == 0) c = block_crc(units[first], c);
            f[covered] = static_cast<uint8_t>(c >> 8);
            f[covered + 1] = static_cast<uint8_t>(c);
        }
        out.bytes.insert(out.bytes.end(), f.begin(), f.end());
        out.frames.push_back(std::move(f));
        out.blocks += count;
    }
    aac_decoder_free(meter.get());
    return out;
}

}  // namespace vellaac::test
