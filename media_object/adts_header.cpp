#include "media_object/adts_header.h"

#include <cstring>

#include "decoder/bit_reader.h"
#include "diagnostics/trace_log.h"

namespace vellaac {

namespace {

// A reader over a private copy of the 7 header bytes, one bit at a time, so
// that no field can be read from beyond the header whatever its values.
class HeaderReader {
  public:
    explicit HeaderReader(const uint8_t* data) { std::memcpy(bytes_, data, sizeof(bytes_)); }

    // The next n bits (at most 32), first bit most significant; false once a
    // read would pass the 56 bits.
    bool read(int n, uint32_t* value) {
        if (n > 32 || position_ + n > kCapacityBits) return false;
        uint32_t v = 0;
        for (int i = 0; i < n; ++i, ++position_) {
            v = (v << 1) | ((bytes_[position_ / 8] >> (7 - position_ % 8)) & 1u);
        }
        *value = v;
        return true;
    }

  private:
    static constexpr int kCapacityBits = 8 * kAdtsHeaderBytes;
    uint8_t bytes_[kAdtsHeaderBytes] = {};
    int position_ = 0;
};

// adts_fixed_header and the start of adts_variable_header up to
// aac_frame_length: syncword, ID, layer, protection_absent, profile,
// sampling_frequency_index, private_bit, channel_configuration,
// original_copy, home, copyright_identification_bit,
// copyright_identification_start, aac_frame_length.
constexpr int kFieldBits[] = {12, 1, 2, 1, 2, 4, 1, 3, 1, 1, 1, 1, 13};
constexpr int kProtectionAbsentField = 3;
constexpr int kFrameLengthField = 12;

}  // namespace

bool adts_sync(const uint8_t* data, uint32_t length) {
    BitReader reader;
    const int32_t readable = length > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int32_t>(length);
    bit_reader_init(&reader, data, readable, readable);
    return get_bits(&reader, 12) == 0xFFF;
}

AdtsInspection inspect_adts_header(const uint8_t* data, uint32_t length) {
    AdtsInspection result{-1, 1};
    if (length < static_cast<uint32_t>(kAdtsHeaderBytes) || !adts_sync(data, length)) {
        return result;
    }
    HeaderReader reader(data);
    uint32_t fields[sizeof(kFieldBits) / sizeof(kFieldBits[0])] = {};
    for (size_t i = 0; i < sizeof(kFieldBits) / sizeof(kFieldBits[0]); ++i) {
        if (!reader.read(kFieldBits[i], &fields[i])) return result;
    }
    result.frame_length = static_cast<int32_t>(fields[kFrameLengthField]);
    result.protection_absent = static_cast<int32_t>(fields[kProtectionAbsentField]);

    TraceLog* log = TraceLog::Instance();
    if (log != nullptr) {
        log->SetContext(2, 3, "");
        TraceLog::Print(log, "AUDIO size : %d", result.frame_length);
    }
    return result;
}

}  // namespace vellaac
