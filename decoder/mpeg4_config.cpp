#include "decoder/mpeg4_config.h"

#include <iterator>

#include "decoder/auxiliary_elements.h"
#include "decoder/bit_reader.h"
#include "decoder/sampling_frequencies.h"

namespace vellaac {

namespace {

// 13 and 14: neither a rate of the table nor the explicit rate's escape.
bool reserved_frequency_index(int index) {
    return index >= static_cast<int>(std::size(kSamplingFrequencies)) &&
           index != kExplicitFrequencyIndex;
}

int read_object_type(HeaderBits& br) {
    int type = static_cast<int>(br.read(5));
    if (type == 31) type = 32 + static_cast<int>(br.read(6));
    return type;
}

// Reads samplingFrequencyIndex and, for index 15, the explicit rate.  False
// for a reserved index.
bool read_sampling_frequency(HeaderBits& br, int* index, uint32_t* rate) {
    *index = static_cast<int>(br.read(4));
    if (reserved_frequency_index(*index)) return false;
    *rate = *index == kExplicitFrequencyIndex ? br.read(24) : kSamplingFrequencies[*index];
    return true;
}

// program_config_element (ISO/IEC 14496-3 4.4.1.1), counting its channels.
// False when the data end before its lists of elements do.
bool read_program_config(HeaderBits& br, AudioSpecificConfig* c) {
    br.read(4 + 2 + 4);  // element_instance_tag, object_type, sampling_frequency_index
    const uint32_t front = br.read(4), side = br.read(4), back = br.read(4);
    const uint32_t lfe = br.read(2), assoc = br.read(3), cc = br.read(4);
    if (br.read(1)) br.read(4);  // mono_mixdown
    if (br.read(1)) br.read(4);  // stereo_mixdown
    if (br.read(1)) br.read(3);  // matrix_mixdown_idx, pseudo_surround_enable
    int channels = 0;
    for (uint32_t i = 0; i < front + side + back; ++i) {
        channels += br.read(1) ? 2 : 1;  // is_cpe
        br.read(4);
    }
    br.read(static_cast<int>(4 * lfe));
    const bool complete = !br.overrun();
    br.read(static_cast<int>(4 * assoc));
    br.read(static_cast<int>(5 * cc));
    br.align();
    const uint32_t comment = br.read(8);
    for (uint32_t i = 0; i < comment; ++i) br.read(8);
    c->channels = channels + static_cast<int>(lfe);
    c->has_lfe = lfe > 0;
    return complete;
}

bool has_ga_specific_config(int type) {
    switch (type) {
        case 1:
        case 2:
        case 3:
        case 4:
        case 6:
        case 7:
        case 17:
        case 19:
        case 20:
        case 21:
        case 22:
        case 23:
            return true;
        default:
            return false;
    }
}

// The parse; where a program_config_element begins is kept in
// *program_config_bit when not null.
ConfigStatus parse(HeaderBits& br, bool look_for_extension, AudioSpecificConfig* c,
                   size_t* program_config_bit) {
    *c = AudioSpecificConfig{};
    c->audio_object_type = read_object_type(br);
    if (!read_sampling_frequency(br, &c->sampling_frequency_index, &c->sampling_frequency)) {
        return ConfigStatus::kReservedRate;
    }
    c->channel_configuration = static_cast<int>(br.read(4));
    c->core_object_type = c->audio_object_type;
    if (c->audio_object_type == 5 || c->audio_object_type == 29) {
        // Hierarchical signalling: the rate above is the core's, the
        // extension's follows, then the core's object type.
        c->sbr = true;
        c->ps = c->audio_object_type == 29;
        if (!read_sampling_frequency(br, &c->extension_sampling_frequency_index,
                                     &c->extension_sampling_frequency)) {
            return ConfigStatus::kReservedRate;
        }
        c->core_object_type = read_object_type(br);
        if (c->core_object_type == 22) br.read(4);  // extensionChannelConfiguration
    }
    if (br.overrun()) return ConfigStatus::kCutShort;
    if (has_ga_specific_config(c->core_object_type)) {
        c->frame_length_960 = br.read(1) != 0;
        c->depends_on_core_coder = br.read(1) != 0;
        if (c->depends_on_core_coder) br.read(14);  // coreCoderDelay
        const bool extension_flag = br.read(1) != 0;
        if (c->channel_configuration == 0) {
            if (program_config_bit != nullptr) *program_config_bit = br.position();
            read_program_config(br, c);
        }
        if (c->core_object_type == 6 || c->core_object_type == 20) br.read(3);  // layerNr
        if (extension_flag) {
            if (c->core_object_type == 22) br.read(5 + 11);
            if (c->core_object_type == 17 || c->core_object_type == 19 ||
                c->core_object_type == 20 || c->core_object_type == 23) {
                br.read(3);
            }
            br.read(1);  // extensionFlag3
        }
        if (br.overrun()) {
            // Without a program configuration the channel configuration
            // says all that decoding needs; peers play such files.
            if (c->channel_configuration == 0) return ConfigStatus::kProgramConfigCutShort;
            c->cut_short = true;
            // A flag whose field is missing is taken for damage, not for a
            // core coder to depend on: plain AAC LC is what remains.
            c->depends_on_core_coder = false;
        }
        // Backward-compatible signalling of SBR and PS after the core's
        // configuration (ISO/IEC 14496-3 1.6.5.2).
        if (look_for_extension && !c->sbr && !c->cut_short && br.left() >= 16 &&
            br.read(11) == 0x2b7) {
            const int ext_type = read_object_type(br);
            if (ext_type == 5 && br.read(1)) {
                int ext_index = 0;
                uint32_t ext_rate = 0;
                if (read_sampling_frequency(br, &ext_index, &ext_rate) && !br.overrun()) {
                    c->sbr = true;
                    c->extension_sampling_frequency_index = ext_index;
                    c->extension_sampling_frequency = ext_rate;
                    if (br.left() >= 12 && br.read(11) == 0x548) {
                        c->ps = br.read(1) != 0;
                        c->ps_absent = !c->ps;
                    }
                }
            }
        }
    } else if (br.overrun()) {
        return ConfigStatus::kCutShort;
    }
    if (c->channel_configuration != 0) {
        c->channels = channels_for_configuration(c->channel_configuration);
        c->has_lfe = c->channel_configuration == 6 || c->channel_configuration == 7;
    }
    return ConfigStatus::kOk;
}

}  // namespace

ConfigStatus parse_audio_specific_config(HeaderBits& br, bool look_for_extension,
                                         AudioSpecificConfig* c) {
    return parse(br, look_for_extension, c, nullptr);
}

bool read_config_program(const uint8_t* data, size_t size, ProgramConfig* pce) {
    if (data == nullptr || size > static_cast<size_t>(INT32_MAX / 8)) return false;
    HeaderBits bits(data, size);
    AudioSpecificConfig c;
    size_t at = SIZE_MAX;
    if (parse(bits, true, &c, &at) != ConfigStatus::kOk || at == SIZE_MAX) {
        return false;
    }
    // The parse above found the element's channel lists inside the data;
    // the reader gives zeros for anything after it.
    BitReader reader;
    bit_reader_init(&reader, data, static_cast<int32_t>(size), static_cast<int32_t>(size));
    skip_bits(&reader, static_cast<int64_t>(at));
    *pce = ProgramConfig{};
    program_config_element(&reader, pce);
    return true;
}

bool parse_audio_specific_config(const uint8_t* data, size_t size, AudioSpecificConfig* config,
                                 std::string* error) {
    HeaderBits bits(data, size);
    const ConfigStatus status = parse_audio_specific_config(bits, true, config);
    if (status == ConfigStatus::kOk) return true;
    *error = config_status_message(status, *config);
    return false;
}

std::string config_status_message(ConfigStatus status, const AudioSpecificConfig& config) {
    switch (status) {
        case ConfigStatus::kOk:
            break;
        case ConfigStatus::kCutShort:
            return "AudioSpecificConfig is cut short";
        case ConfigStatus::kProgramConfigCutShort:
            return "AudioSpecificConfig is cut short in its program_config_element";
        case ConfigStatus::kReservedRate:
            // The core's index is read first: where it is valid, the
            // extension's was the reserved one.
            return "reserved sampling frequency index " +
                   std::to_string(reserved_frequency_index(config.sampling_frequency_index)
                                      ? config.sampling_frequency_index
                                      : config.extension_sampling_frequency_index);
    }
    return "";
}

bool parse_program_config_channels(const uint8_t* data, size_t size, int skip_bits, int* channels,
                                   bool* has_lfe) {
    HeaderBits br(data, size);
    br.read(skip_bits);
    AudioSpecificConfig c;
    if (!read_program_config(br, &c)) return false;
    *channels = c.channels;
    *has_lfe = c.has_lfe;
    return true;
}

int channels_for_configuration(int channel_configuration) {
    if (channel_configuration >= 1 && channel_configuration <= 6) return channel_configuration;
    return channel_configuration == 7 ? 8 : 0;
}

}  // namespace vellaac
