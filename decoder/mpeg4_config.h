// ISO/IEC 14496-3 1.6.2.1 AudioSpecificConfig, as far as a decoder of the
// AAC core needs it, and the facts it rests on: the channels of a channel
// configuration or of a program_config_element, and the band tables that
// serve an explicitly coded rate.  MP4 and Matroska carry the configuration
// on its own, LATM inside its StreamMuxConfig; every reader and libvellaac
// take it from here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "decoder/header_bits.h"
#include "decoder/sampling_frequencies.h"
#include "syntax/program_config.h"

namespace vellaac {

// samplingFrequencyIndex 15: the rate follows in 24 bits.
inline constexpr int kExplicitFrequencyIndex = 15;

struct AudioSpecificConfig {
    int audio_object_type = 0;         // as signalled first: 5 or 29 for explicit SBR/PS
    int core_object_type = 0;          // the object type of the core (2 for AAC LC)
    int sampling_frequency_index = 0;  // as coded, 15 for an explicit rate
    uint32_t sampling_frequency = 0;   // of the core, Hz
    int channel_configuration = 0;
    int channels = 0;  // from the configuration or its program_config_element
    bool has_lfe = false;
    bool sbr = false;  // explicit signalling, hierarchical or backward compatible
    bool ps = false;
    // The PS extension after the SBR one says psPresentFlag 0: parametric
    // stereo is signalled absent (not merely not signalled).
    bool ps_absent = false;
    int extension_sampling_frequency_index = 0;  // as coded; 0 without SBR
    uint32_t extension_sampling_frequency = 0;   // SBR output rate; 0 without SBR
    bool frame_length_960 = false;               // GASpecificConfig frameLengthFlag
    bool depends_on_core_coder = false;
    // The configuration ends early, after the fields that decoding needs
    // (object type, rate, channel configuration): what follows is taken as
    // absent.
    bool cut_short = false;
    // There was none: AAC LC at the rate and channels of the MP4 sample
    // entry is assumed.
    bool from_sample_entry = false;

    friend bool operator==(const AudioSpecificConfig&, const AudioSpecificConfig&) = default;
};

enum class ConfigStatus {
    kOk,
    kCutShort,      // ends before the object type, the rates or the channel configuration
    kReservedRate,  // a reserved sampling frequency index (13 or 14)
    // Channel configuration 0, and the program_config_element that gives
    // the layout instead ends before its channel lists do.
    kProgramConfigCutShort,
};

// Parses an AudioSpecificConfig from the position of bits on; on kOk the
// position is where it ended.  One that ends after the fields decoding needs
// is kOk with cut_short set.  With look_for_extension false the
// backward-compatible SBR signalling after the core's configuration is not
// looked for: without a length to bound the configuration (LATM's
// audioMuxVersion 0), the bits there belong to what follows.  Allocates
// nothing.
ConfigStatus parse_audio_specific_config(HeaderBits& bits, bool look_for_extension,
                                         AudioSpecificConfig* config);

// The same over size bytes of data, the extension looked for; false, with a
// message, where the status is not kOk.
bool parse_audio_specific_config(const uint8_t* data, size_t size, AudioSpecificConfig* config,
                                 std::string* error);

// The program_config_element of the AudioSpecificConfig in size bytes of
// data, as the decoder parses one (all its fields; comment bytes beyond the
// data read as zeros): false unless the configuration parses (kOk) with
// channel configuration 0.  A stream of such a configuration places its
// channels by this element, which its frames need not repeat.
bool read_config_program(const uint8_t* data, size_t size, ProgramConfig* pce);

// What a status other than kOk says of config, as one message.
std::string config_status_message(ConfigStatus status, const AudioSpecificConfig& config);

// The channels (LFE channels among them) that a program_config_element
// names, read from data after skip_bits bits: an access unit's element id,
// say.  False when data ends before the element's channel lists do.
bool parse_program_config_channels(const uint8_t* data, size_t size, int skip_bits, int* channels,
                                   bool* has_lfe);

// The channels of a channel_configuration (ISO/IEC 14496-3 1.6.3.5): 1 to 6
// as numbered, 8 for 7; 0 for 0 (a program_config_element names them) and
// the reserved values.
int channels_for_configuration(int channel_configuration);

}  // namespace vellaac
