// What libvellaac takes from an AudioSpecificConfig (ISO/IEC 14496-3
// 1.6.2.1, parsed by the decoder's own parser): the object type, sampling
// frequency index, channel configuration and the program config that places
// the channels of a stream it can decode.
#pragma once

#include <cstddef>
#include <cstdint>

#include "syntax/program_config.h"

namespace vellaac {

struct AudioSpecificConfig;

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
    int32_t channel_configuration;     // 1 to 7, or 0: the program config places them
    int32_t channels;                  // 1 to kMaxChannels
    ProgramConfig program;             // with channel configuration 0
};

// Reads size bytes of config.  kUnsupported for object types other than
// AAC-LC (or SBR/PS over an AAC-LC core), a 960-sample frame length, a
// reserved channel configuration (8 and above), a program config of more
// channels than a frame may hold and rates without band tables; kMalformed
// also for a program config cut short.
ConfigResult read_audio_specific_config(const uint8_t* config, size_t size, StreamConfig* out);

// The same for a configuration already parsed (a LOAS stream's, which lies
// inside its StreamMuxConfig), but for the program config: c holds none, and
// out->program is left empty.
ConfigResult stream_config_of(const AudioSpecificConfig& c, StreamConfig* out);

}  // namespace vellaac
