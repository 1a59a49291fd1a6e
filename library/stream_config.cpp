#include "library/stream_config.h"

#include "decoder/mpeg4_config.h"
#include "decoder/sampling_frequencies.h"
#include "syntax/elements.h"

namespace vellaac {

namespace {

constexpr int32_t kObjectTypeLc = 2;

// The index of a rate of the table; -1 for any other rate: the decoder's
// output keeps the rate it was made for, so an explicit rate between the
// table's is not taken for its nearest.
int32_t table_index(uint32_t frequency) {
    for (int32_t i = 0; i < kDecodableSamplingFrequencies; ++i) {
        if (kSamplingFrequencies[i] == frequency) return i;
    }
    return -1;
}

}  // namespace

ConfigResult stream_config_of(const AudioSpecificConfig& c, StreamConfig* out) {
    // HE-AAC has an AAC-LC core, whose rate and channels the configuration
    // gives.
    if (c.core_object_type != kObjectTypeLc || c.frame_length_960) {
        return ConfigResult::kUnsupported;
    }
    const int32_t index = c.sampling_frequency_index == kExplicitFrequencyIndex
                              ? table_index(c.sampling_frequency)
                              : c.sampling_frequency_index;
    if (index < 0 || index >= kDecodableSamplingFrequencies) return ConfigResult::kUnsupported;
    // Channel configuration 0 defers to the program config element that
    // follows, which places the channels of every frame.
    if (c.channels < 1 || c.channels > kMaxChannels) return ConfigResult::kUnsupported;
    out->program = ProgramConfig{};
    out->object_type = kObjectTypeLc;
    out->sampling_frequency_index = index;
    out->channel_configuration = c.channel_configuration;
    out->channels = c.channels;
    out->sbr_signalled = c.sbr ? 1 : -1;
    out->ps_signalled = c.ps ? 1 : c.ps_absent ? 0 : -1;
    return ConfigResult::kOk;
}

ConfigResult read_audio_specific_config(const uint8_t* config, size_t size, StreamConfig* out) {
    if (config == nullptr) return ConfigResult::kMalformed;
    HeaderBits bits(config, size);
    AudioSpecificConfig c;
    // A configuration that ends before its GASpecificConfig flags (which the
    // readers of files accept, with a warning) is too short here.
    const ConfigStatus status = parse_audio_specific_config(bits, true, &c);
    if (status != ConfigStatus::kOk || c.cut_short) return ConfigResult::kMalformed;
    const ConfigResult result = stream_config_of(c, out);
    if (result != ConfigResult::kOk) return result;
    if (c.channel_configuration == 0 && !read_config_program(config, size, &out->program)) {
        return ConfigResult::kMalformed;
    }
    return ConfigResult::kOk;
}

}  // namespace vellaac
