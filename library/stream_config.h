// What libvellaac takes from an AudioSpecificConfig (ISO/IEC 14496-3
// 1.6.2.1, parsed by the decoder's own parser): the object type, sampling
// frequency index and channel configuration of a stream it can decode.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vellaac {

enum class ConfigResult {
    kOk,
    kMalformed,    // too short, or a reserved value
    kUnsupported,  // well-formed, but not something this decoder plays
};

struct StreamConfig {
    // The object type decoded: 2 (AAC-LC), also for an HE-AAC configuration
    // whose core is AAC-LC.
    int32_t object_type;
    int32_t sampling_frequency_index;  // 0..11
    int32_t channel_configuration;     // 1 or 2
};

// Reads size bytes of config.  kUnsupported for object types other than
// AAC-LC (or SBR/PS over an AAC-LC core), a 960-sample frame length, a
// channel configuration other than 1 or 2 (0 defers to a program config
// element this reader does not take) and rates without band tables.
ConfigResult read_audio_specific_config(const uint8_t* config, size_t size, StreamConfig* out);

}  // namespace vellaac
