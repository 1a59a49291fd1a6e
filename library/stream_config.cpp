#include "library/stream_config.h"

#include "decoder/sampling_frequencies.h"

namespace vellaac {

namespace {

constexpr int32_t kObjectTypeLc = 2;
constexpr int32_t kObjectTypeSbr = 5;
constexpr int32_t kObjectTypePs = 29;
constexpr uint32_t kExplicitFrequency = 15;

// MSB-first reader over a byte string that reports running out instead of
// reading beyond it.
class Bits {
  public:
    Bits(const uint8_t* data, size_t size) : data_(data), bits_(8 * size) {}

    bool read(int n, uint32_t* value) {
        if (n > 32 || bits_ - position_ < static_cast<size_t>(n)) return false;
        uint32_t v = 0;
        for (int i = 0; i < n; ++i, ++position_) {
            v = (v << 1) | ((data_[position_ >> 3] >> (7 - (position_ & 7))) & 1u);
        }
        *value = v;
        return true;
    }

  private:
    const uint8_t* data_;
    size_t bits_;
    size_t position_ = 0;
};

bool read_object_type(Bits* bits, uint32_t* type) {
    if (!bits->read(5, type)) return false;
    if (*type != 31) return true;
    uint32_t extension = 0;
    if (!bits->read(6, &extension)) return false;
    *type = 32 + extension;
    return true;
}

// samplingFrequencyIndex, or the index of an explicit frequency that is one
// of the table's; -1 for an explicit frequency that is not.
bool read_frequency_index(Bits* bits, int32_t* index) {
    uint32_t value = 0;
    if (!bits->read(4, &value)) return false;
    if (value != kExplicitFrequency) {
        *index = static_cast<int32_t>(value);
        return true;
    }
    uint32_t frequency = 0;
    if (!bits->read(24, &frequency)) return false;
    *index = -1;
    for (int32_t i = 0; i < kDecodableSamplingFrequencies; ++i) {
        if (kSamplingFrequencies[i] == frequency) *index = i;
    }
    return true;
}

}  // namespace

ConfigResult read_audio_specific_config(const uint8_t* config, size_t size, StreamConfig* out) {
    if (config == nullptr) return ConfigResult::kMalformed;
    Bits bits(config, size);
    uint32_t object_type = 0;
    int32_t frequency_index = 0;
    uint32_t channel_configuration = 0;
    if (!read_object_type(&bits, &object_type) || !read_frequency_index(&bits, &frequency_index) ||
        !bits.read(4, &channel_configuration)) {
        return ConfigResult::kMalformed;
    }
    // Explicit hierarchical signalling of SBR or PS: the extension's rate,
    // then the core's object type.  The core is decoded at its own rate.
    if (object_type == kObjectTypeSbr || object_type == kObjectTypePs) {
        int32_t extension_index = 0;
        if (!read_frequency_index(&bits, &extension_index) ||
            !read_object_type(&bits, &object_type)) {
            return ConfigResult::kMalformed;
        }
    }
    if (frequency_index >= 13 && frequency_index <= 14) return ConfigResult::kMalformed;
    if (object_type != kObjectTypeLc) return ConfigResult::kUnsupported;

    // GASpecificConfig: frameLengthFlag, dependsOnCoreCoder (a 14-bit delay
    // follows), extensionFlag.
    uint32_t frame_length_flag = 0;
    uint32_t depends_on_core = 0;
    if (!bits.read(1, &frame_length_flag) || !bits.read(1, &depends_on_core)) {
        return ConfigResult::kMalformed;
    }
    uint32_t ignored = 0;
    if (depends_on_core != 0 && !bits.read(14, &ignored)) return ConfigResult::kMalformed;
    if (!bits.read(1, &ignored)) return ConfigResult::kMalformed;

    if (frame_length_flag != 0) return ConfigResult::kUnsupported;
    if (frequency_index < 0 || frequency_index >= kDecodableSamplingFrequencies) {
        return ConfigResult::kUnsupported;
    }
    if (channel_configuration != 1 && channel_configuration != 2) {
        return ConfigResult::kUnsupported;
    }
    out->object_type = kObjectTypeLc;
    out->sampling_frequency_index = frequency_index;
    out->channel_configuration = static_cast<int32_t>(channel_configuration);
    return ConfigResult::kOk;
}

}  // namespace vellaac
