// Streams and media-type negotiation of the media object.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

#include "decoder/aac_decoder.h"
#include "decoder/channel_layout.h"
#include "decoder/sampling_frequencies.h"
#include "media_object/object_lock.h"
#include "media_object/vell_aac_dec_emb.h"
#include "media_object/wave_format.h"

namespace vellaac {

namespace {

// Offsets in the little-endian WAVEFORMATEX block.
constexpr uint32_t kChannelsOffset = 2;
constexpr uint32_t kRateOffset = 4;
constexpr uint32_t kByteRateOffset = 8;
constexpr uint32_t kBlockAlignOffset = 12;
constexpr uint32_t kBitsOffset = 14;
constexpr uint32_t kCbSizeOffset = 16;
// The fields up to wBitsPerSample; a block without cbSize has no extra bytes.
constexpr uint32_t kInputFormatBytes = 16;
constexpr uint32_t kWaveFormatBytes = 18;
constexpr uint32_t kAudioSpecificConfigBytes = 2;
constexpr uint16_t kPcmBits = 16;

// The output types, in the order GetOutputType offers them: the 16-bit PCM
// the object has always given, every channel, then for more than two
// channels their stereo downmix, then the decoder's float samples, last, so
// that a host that takes the first type it is offered gets 16-bit PCM.  For
// more than two channels the full types are WAVE_FORMAT_EXTENSIBLE, whose
// SubFormat GUID is the subtype.
struct OutputTypeEntry {
    const GUID* subtype;
    uint16_t format_tag;  // of a WAVEFORMATEX that is not extensible
    uint16_t bits;
    bool float_samples;
    bool downmix;  // the stereo downmix, offered for more than two channels
};
const OutputTypeEntry kOutputTypes[] = {
    {&MEDIASUBTYPE_PCM, WAVE_FORMAT_PCM, kPcmBits, false, false},
    {&MEDIASUBTYPE_PCM, WAVE_FORMAT_PCM, kPcmBits, false, true},
    {&kMediaSubtypeIeeeFloat, kWaveFormatIeeeFloat, 32, true, false},
};

// The samples of an output subtype; null for one the object does not give.
const OutputTypeEntry* output_type_entry(const GUID& subtype) {
    for (const OutputTypeEntry& entry : kOutputTypes) {
        if (*entry.subtype == subtype) return &entry;
    }
    return nullptr;
}

// Where the HEAACWAVEINFO's fields lie (wave_format.h).
constexpr uint32_t kPayloadTypeOffset = kWaveFormatBytes;
constexpr uint32_t kStructTypeOffset = kWaveFormatBytes + 4;
// The object type of the AAC core this decoder decodes.
constexpr int kObjectTypeAacLc = 2;

// The input subtypes, in the order GetInputType offers them (and they are
// registered): the raw AAC subtype first, which hosts have always found.
constexpr const GUID* kInputSubtypes[] = {&kMediaSubtypeRawAac1, &kMediaSubtypeMpegAdtsAac,
                                          &kMediaSubtypeMpegHeAac};

constexpr DWORD kInputSizeBytes = 5000;

uint16_t read16(const BYTE* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t read32(const BYTE* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void write16(BYTE* p, uint32_t v) {
    p[0] = static_cast<BYTE>(v);
    p[1] = static_cast<BYTE>(v >> 8);
}

void write32(BYTE* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}

// A GUID as Windows lays it out in memory: three little-endian fields and
// eight bytes.
void write_guid(BYTE* p, const GUID& g) {
    write32(p, g.Data1);
    write16(p + 4, g.Data2);
    write16(p + 6, g.Data3);
    std::memcpy(p + 8, g.Data4, 8);
}

bool guid_at(const BYTE* p, const GUID& g) {
    BYTE bytes[16];
    write_guid(bytes, g);
    return std::memcmp(p, bytes, 16) == 0;
}

// Whether a format block of this tag, channels, rate and sample size
// describes the samples the object gives.
bool sample_format(const BYTE* format, uint16_t tag, uint16_t channels, uint32_t rate,
                   uint16_t bits) {
    return read16(format) == tag && read16(format + kChannelsOffset) == channels &&
           read32(format + kRateOffset) == rate && read16(format + kBitsOffset) == bits &&
           read16(format + kBlockAlignOffset) == channels * bits / 8;
}

int32_t sample_rate_index(uint32_t rate) {
    return sampling_frequency_index(rate);
}

// SBR doubles core rates up to 48000 Hz.
constexpr uint32_t kMaxSbrCoreRate = 48000;

// One output type GetOutputType offers: its samples, channels and rate.
struct OutputOffer {
    const OutputTypeEntry* entry;
    uint16_t channels;
    uint32_t rate;
};

// The output types offered for an input of `channels` channels (0 before
// any) at a core rate of `rate`, in order, into offers (room for
// kMaxOutputOffers); returns their count.  First those of kOutputTypes at
// the core's rate: the AAC core's samples, as the object always gave them.
// Then, where SBR applies, the same at twice the rate, HE-AAC's full rate,
// and for a mono core stereo (parametric stereo) at it after each of its
// mono types, for hosts that know the stream is HE-AAC.  An input whose
// configuration signals SBR offers its full-rate types first, stereo first
// where it signals PS.
constexpr int32_t kMaxOutputOffers = 8;
int32_t output_offers(uint16_t channels, uint32_t rate, bool sbr, bool ps, OutputOffer* offers) {
    OutputOffer core[kMaxOutputOffers];
    OutputOffer full[kMaxOutputOffers];
    int32_t core_count = 0;
    int32_t full_count = 0;
    const bool sbr_applies = channels != 0 && rate <= kMaxSbrCoreRate;
    for (const OutputTypeEntry& entry : kOutputTypes) {
        if (entry.downmix && channels <= 2) continue;
        const uint16_t shape = entry.downmix ? 2 : channels;
        core[core_count++] = OutputOffer{&entry, shape, rate};
        if (!sbr_applies) continue;
        if (channels == 1) {
            full[full_count++] = OutputOffer{&entry, static_cast<uint16_t>(ps ? 2 : 1), 2 * rate};
            full[full_count++] = OutputOffer{&entry, static_cast<uint16_t>(ps ? 1 : 2), 2 * rate};
        } else {
            full[full_count++] = OutputOffer{&entry, shape, 2 * rate};
        }
    }
    const OutputOffer* first = sbr ? full : core;
    const OutputOffer* then = sbr ? core : full;
    const int32_t first_count = sbr ? full_count : core_count;
    const int32_t then_count = sbr ? core_count : full_count;
    int32_t n = 0;
    for (int32_t i = 0; i < first_count; ++i) offers[n++] = first[i];
    for (int32_t i = 0; i < then_count; ++i) offers[n++] = then[i];
    return n;
}

}  // namespace

HRESULT CVellAacDecEmb::GetStreamCount(DWORD* inputs, DWORD* outputs) {
    ObjectLock lock(&lock_);
    if (inputs == nullptr || outputs == nullptr) return E_POINTER;
    *inputs = 1;
    *outputs = 1;
    return S_OK;
}

HRESULT CVellAacDecEmb::GetInputStreamInfo(DWORD stream, DWORD* flags) {
    ObjectLock lock(&lock_);
    if (stream >= 1) return DMO_E_INVALIDSTREAMINDEX;
    if (flags == nullptr) return E_POINTER;
    *flags = DMO_INPUT_STREAMF_WHOLE_SAMPLES;
    return S_OK;
}

HRESULT CVellAacDecEmb::GetOutputStreamInfo(DWORD stream, DWORD* flags) {
    ObjectLock lock(&lock_);
    if (stream >= 1) return DMO_E_INVALIDSTREAMINDEX;
    if (flags == nullptr) return E_POINTER;
    *flags = DMO_OUTPUT_STREAMF_WHOLE_SAMPLES | DMO_OUTPUT_STREAMF_FIXED_SAMPLE_SIZE;
    return S_OK;
}

HRESULT CVellAacDecEmb::GetInputType(DWORD stream, DWORD index, DMO_MEDIA_TYPE* type) {
    if (stream >= 1) return DMO_E_INVALIDSTREAMINDEX;
    ObjectLock lock(&lock_);
    if (index >= std::size(kInputSubtypes)) return DMO_E_NO_MORE_ITEMS;
    // The input types are offered as partial types, without a format block:
    // the client must propose the rate and channel count.  The record is
    // written whole all the same, since a client frees what it was given
    // (pbFormat, pUnk) with MoFreeMediaType.
    if (type != nullptr) {
        *type = DMO_MEDIA_TYPE{};
        type->majortype = MEDIATYPE_Audio;
        type->subtype = *kInputSubtypes[index];
    }
    return S_OK;
}

HRESULT CVellAacDecEmb::GetOutputType(DWORD stream, DWORD index, DMO_MEDIA_TYPE* type) {
    if (stream >= 1) return DMO_E_INVALIDSTREAMINDEX;
    ObjectLock lock(&lock_);
    // Index 0: every channel of the input; for more than two, index 1 is
    // their stereo downmix, for hosts that play stereo only; the float
    // samples after them; then the same at HE-AAC's full rate (before them
    // where the configuration signals SBR).
    OutputOffer offers[kMaxOutputOffers];
    const int32_t count = output_offers(input_format_.channels, input_format_.rate,
                                        input_format_.sbr, input_format_.ps, offers);
    if (index >= static_cast<DWORD>(count)) return DMO_E_NO_MORE_ITEMS;
    if (type == nullptr) return S_OK;
    const OutputOffer& offer = offers[index];
    const OutputTypeEntry& entry = *offer.entry;
    const bool extensible = offer.channels > 2 && !entry.downmix;
    const HRESULT hr = MoInitMediaType(type, extensible ? kExtensibleBytes : kWaveFormatBytes);
    if (FAILED(hr)) return hr;
    type->majortype = MEDIATYPE_Audio;
    type->subtype = *entry.subtype;
    type->formattype = FORMAT_WaveFormatEx;
    type->bFixedSizeSamples = TRUE;
    // One frame: 1024 samples of every channel (2048 at the full rate); the
    // largest frame of a mono or stereo stream before an input type has
    // given the count.
    const uint16_t channels = offer.channels;
    const uint32_t sample_bytes = entry.bits / 8u;
    const uint32_t samples = offer.rate > input_format_.rate ? kSbrFrameSamples : kFrameLength;
    type->lSampleSize = (channels != 0 ? channels : 2u) * samples * sample_bytes;
    // The PCM the object produces: samples of the input's channels and
    // rate.  Before any input type every field but the tag is 0.
    const uint16_t bits = channels != 0 ? entry.bits : 0;
    const uint16_t block_align = static_cast<uint16_t>(channels * sample_bytes);
    BYTE* format = type->pbFormat;
    std::memset(format, 0, type->cbFormat);
    write16(format, extensible ? kWaveFormatExtensible : entry.format_tag);
    write16(format + kChannelsOffset, channels);
    write32(format + kRateOffset, offer.rate);
    write32(format + kByteRateOffset, block_align * offer.rate);
    write16(format + kBlockAlignOffset, block_align);
    write16(format + kBitsOffset, bits);
    if (extensible) {
        write16(format + kCbSizeOffset, kExtensibleCbSize);
        write16(format + kValidBitsOffset, entry.bits);
        write32(format + kChannelMaskOffset, input_format_.mask);
        write_guid(format + kSubFormatOffset, *entry.subtype);
    }
    return S_OK;
}

HRESULT CVellAacDecEmb::check_input_type(const DMO_MEDIA_TYPE* type) {
    const bool adts_subtype = type->subtype == kMediaSubtypeMpegAdtsAac;
    const bool he_aac_subtype = type->subtype == kMediaSubtypeMpegHeAac;
    if (type->majortype != MEDIATYPE_Audio || type->formattype != FORMAT_WaveFormatEx ||
        (type->subtype != kMediaSubtypeRawAac1 && !adts_subtype && !he_aac_subtype)) {
        return DMO_E_INVALIDTYPE;
    }
    if (type->pbFormat == nullptr || type->cbFormat < kInputFormatBytes) return DMO_E_INVALIDTYPE;
    const BYTE* format = type->pbFormat;
    const uint32_t extra =
        type->cbFormat >= kWaveFormatBytes
            ? std::min<uint32_t>(read16(format + kCbSizeOffset), type->cbFormat - kWaveFormatBytes)
            : 0;
    uint16_t channels = read16(format + kChannelsOffset);
    uint32_t rate = read32(format + kRateOffset);
    Framing framing = Framing::kBySyncword;
    AudioSpecificConfig config{};
    bool has_config = false;
    if (adts_subtype) {
        framing = Framing::kAdtsFrames;
    } else if (he_aac_subtype) {
        // An HEAACWAVEINFO with a structure type of 0 (the
        // AudioSpecificConfig follows); ADIF (payload type 2) is a file
        // format, not a stream of buffers.
        if (extra < kHeAacInfoBytes || read16(format + kStructTypeOffset) != 0) {
            return DMO_E_INVALIDTYPE;
        }
        const uint16_t payload = read16(format + kPayloadTypeOffset);
        if (payload == kPayloadRaw) {
            framing = Framing::kBareUnits;
        } else if (payload == kPayloadAdts) {
            framing = Framing::kAdtsFrames;
        } else if (payload == kPayloadLoas) {
            framing = Framing::kLoasElements;
        } else {
            return DMO_E_INVALIDTYPE;
        }
        // The configuration says what the stream is; bare units cannot be
        // decoded without it.
        const uint32_t config_bytes = extra - kHeAacInfoBytes;
        if (config_bytes > 0) {
            std::string error;
            if (!parse_audio_specific_config(format + kWaveFormatBytes + kHeAacInfoBytes,
                                             config_bytes, &config, &error) ||
                config.core_object_type != kObjectTypeAacLc || config.frame_length_960 ||
                config.depends_on_core_coder) {
                return DMO_E_INVALIDTYPE;
            }
            has_config = true;
            // The stream is the AAC core's, at its rate and with its
            // channels, whatever rate (an HE-AAC stream's output rate, say)
            // the WAVEFORMATEX states.
            channels = static_cast<uint16_t>(config.channels);
            rate = config.sampling_frequency;
        } else if (framing == Framing::kBareUnits) {
            return DMO_E_INVALIDTYPE;
        }
    } else if (extra >= kAudioSpecificConfigBytes) {
        // An AudioSpecificConfig after the WAVEFORMATEX (cbSize bytes, at
        // least 2, ISO/IEC 14496-3 1.6.2.1), as raw AAC types from MP4
        // demuxers carry, declares bare access units.  Where it parses and
        // describes the type's channels it places them.
        framing = Framing::kBareUnits;
        std::string error;
        if (parse_audio_specific_config(format + kWaveFormatBytes, extra, &config, &error) &&
            config.channels == channels) {
            has_config = true;
            // An HE-AAC configuration's core rate where the WAVEFORMATEX
            // states its output rate, as MP4 demuxers may.
            if (config.sbr && config.core_object_type == kObjectTypeAacLc &&
                rate == 2 * config.sampling_frequency) {
                rate = config.sampling_frequency;
            }
        }
    }
    if (channels < 1 || channels > kMaxTypeChannels) return DMO_E_INVALIDTYPE;
    // The speakers: those the configuration gives, or those of the
    // configuration of that many channels.
    InputFormat placed;
    placed.mask = default_channel_mask(channels);
    if (has_config) {
        placed.channel_configuration = config.channel_configuration;
        const bool program =
            config.channel_configuration == 0 &&
            read_config_program(format + kWaveFormatBytes + (he_aac_subtype ? kHeAacInfoBytes : 0),
                                extra - (he_aac_subtype ? kHeAacInfoBytes : 0), &placed.program);
        ChannelLayout layout;
        configuration_layout(config.channel_configuration, program ? &placed.program : nullptr,
                             &layout);
        if (layout.count == channels) {
            placed.mask = layout.mask;
            placed.placed = true;
        }
    }
    // The decoder has band tables for the twelve standard rates only.
    const int32_t sf_index = sample_rate_index(rate);
    if (sf_index < 0) return DMO_E_INVALIDTYPE;
    // An output type already set describes the PCM of the input it was set
    // for: under an input of other channels or another rate it would label
    // every buffer wrongly.  A client that changes them clears the output
    // type first and sets it again after the input type, as SetOutputType
    // refuses a type that does not match the input.
    placed.channels = channels;
    placed.rate = rate;
    if (slots_[kOutput].type_set &&
        output_shape_for(slots_[kOutput].current_type, placed).channels == 0) {
        return DMO_E_INVALIDTYPE;
    }
    input_format_.channels = channels;
    input_format_.rate = rate;
    input_format_.byte_rate = read32(format + kByteRateOffset);
    input_format_.block_align = read16(format + kBlockAlignOffset);
    input_format_.bits = read16(format + kBitsOffset);
    input_format_.sf_index = sf_index;
    input_format_.framing = framing;
    input_format_.has_config = has_config && he_aac_subtype;
    input_format_.config = config;
    // Explicit signalling of SBR (and PS) in a configuration of the type's
    // core rate.
    input_format_.sbr = has_config && config.sbr && config.sampling_frequency == rate;
    input_format_.ps = input_format_.sbr && config.ps;
    input_format_.mask = placed.mask;
    input_format_.placed = placed.placed;
    input_format_.channel_configuration = placed.channel_configuration;
    input_format_.program = placed.program;
    return S_OK;
}

CVellAacDecEmb::OutputShape CVellAacDecEmb::output_shape_for(const DMO_MEDIA_TYPE& type,
                                                             const InputFormat& input) {
    const OutputTypeEntry* entry = output_type_entry(type.subtype);
    if (entry == nullptr || type.pbFormat == nullptr) return OutputShape{};
    const BYTE* format = type.pbFormat;
    const uint32_t size = type.cbFormat;
    const uint16_t bits = entry->bits;
    // A mono or stereo input gives its own samples in an 18-byte
    // WAVEFORMATEX; more channels come as the offered WAVEFORMATEXTENSIBLE of
    // their speakers, as a plain WAVEFORMATEX for hosts that know no other,
    // or mixed into stereo.  Each at the core's rate or, where SBR applies,
    // at twice it, where a mono core may also give stereo (parametric
    // stereo).
    const bool sbr_applies = input.rate <= kMaxSbrCoreRate;
    for (const bool full_rate : {false, true}) {
        if (full_rate && !sbr_applies) break;
        const uint32_t rate = full_rate ? 2 * input.rate : input.rate;
        const OutputShape shape{input.channels, full_rate, false, entry->float_samples};
        if (size == kWaveFormatBytes &&
            sample_format(format, entry->format_tag, input.channels, rate, bits)) {
            return shape;
        }
        if (input.channels == 1 && full_rate && size == kWaveFormatBytes &&
            sample_format(format, entry->format_tag, 2, rate, bits)) {
            return OutputShape{2, true, true, entry->float_samples};
        }
        if (input.channels <= 2) continue;
        if (size == kWaveFormatBytes && sample_format(format, entry->format_tag, 2, rate, bits)) {
            return OutputShape{2, full_rate, false, entry->float_samples};
        }
        if (size == kExtensibleBytes &&
            sample_format(format, kWaveFormatExtensible, input.channels, rate, bits) &&
            read16(format + kCbSizeOffset) >= kExtensibleCbSize &&
            read16(format + kValidBitsOffset) == bits &&
            read32(format + kChannelMaskOffset) == input.mask &&
            guid_at(format + kSubFormatOffset, *entry->subtype)) {
            return shape;
        }
    }
    return OutputShape{};
}

HRESULT CVellAacDecEmb::check_output_type(const DMO_MEDIA_TYPE* type) const {
    if (type->majortype != MEDIATYPE_Audio || type->formattype != FORMAT_WaveFormatEx ||
        type->pbFormat == nullptr) {
        return DMO_E_INVALIDTYPE;
    }
    // The output is the PCM of the input type that is set: without one no
    // PCM format is right.
    if (!slots_[kInput].type_set) return DMO_E_INVALIDTYPE;
    if (output_shape_for(*type, stream_format_).channels == 0) return DMO_E_INVALIDTYPE;
    return S_OK;
}

HRESULT CVellAacDecEmb::set_type(Stream which, DWORD stream, const DMO_MEDIA_TYPE* type,
                                 DWORD flags) {
    if (stream >= 1) return DMO_E_INVALIDSTREAMINDEX;
    if ((flags & ~static_cast<DWORD>(DMO_SET_TYPEF_TEST_ONLY | DMO_SET_TYPEF_CLEAR)) != 0) {
        return E_INVALIDARG;
    }
    ObjectLock lock(&lock_);
    StreamSlot& slot = slots_[which];
    if ((flags & DMO_SET_TYPEF_CLEAR) != 0) {
        if (slot.type_set) MoFreeMediaType(&slot.current_type);
        slot.type_set = false;
        if (which == kOutput) {
            output_channels_ = 0;
            float_output_ = false;
        }
        types_set_ = false;
        // Without both types there is no stream: end it.
        Flush();
        FreeStreamingResources();
        return S_OK;
    }
    if (type == nullptr) return E_POINTER;
    const HRESULT hr = which == kInput ? check_input_type(type) : check_output_type(type);
    if (FAILED(hr)) return hr;
    if ((flags & DMO_SET_TYPEF_TEST_ONLY) != 0) return S_OK;
    DMO_MEDIA_TYPE copy{};
    if (MoCopyMediaType(&copy, type) != S_OK) {
        MoFreeMediaType(&copy);
        return E_OUTOFMEMORY;
    }
    if (slot.type_set) MoFreeMediaType(&slot.current_type);
    slot.current_type = copy;
    slot.type_set = true;
    // The check above has just recorded this type's format.
    if (which == kInput) {
        stream_format_ = input_format_;
        start_latm();
        // The stream's rate is installed once, here, for every frame after.
        rate_selected_ = aac_decoder_select_rate(&decoder_, stream_format_.sf_index);
        configure_decoder();
        stream_layout_ = SpeakerLayout{stream_format_.channels, stream_format_.mask};
        stream_layout_taken_ = false;
    }
    if (which == kOutput) {
        const OutputShape shape = output_shape_for(copy, stream_format_);
        output_channels_ = shape.channels;
        float_output_ = shape.float_samples;
        // The full rate is the decoder's, opened anew when the type asks
        // for another rate or parametric stereo than it decodes.
        if (shape.full_rate != full_rate_ || shape.ps_stereo != ps_stereo_) {
            full_rate_ = shape.full_rate;
            ps_stereo_ = shape.ps_stereo;
            if (!open_decoder()) {
                // Without memory for the full rate the type is refused, the
                // decoder back as it was.
                full_rate_ = false;
                ps_stereo_ = false;
                open_decoder();
                MoFreeMediaType(&slot.current_type);
                slot.type_set = false;
                output_channels_ = 0;
                float_output_ = false;
                types_set_ = false;
                return E_OUTOFMEMORY;
            }
            stream_layout_ = ps_stereo_
                                 ? SpeakerLayout{2, default_channel_mask(2)}
                                 : SpeakerLayout{stream_format_.channels, stream_format_.mask};
            stream_layout_taken_ = ps_stereo_;
        }
    }
    types_set_ = slots_[kInput].type_set && slots_[kOutput].type_set;
    return S_OK;
}

HRESULT CVellAacDecEmb::SetInputType(DWORD stream, const DMO_MEDIA_TYPE* type, DWORD flags) {
    return set_type(kInput, stream, type, flags);
}

HRESULT CVellAacDecEmb::SetOutputType(DWORD stream, const DMO_MEDIA_TYPE* type, DWORD flags) {
    return set_type(kOutput, stream, type, flags);
}

HRESULT CVellAacDecEmb::get_current_type(Stream which, DWORD stream, DMO_MEDIA_TYPE* type) {
    if (stream >= 1) return DMO_E_INVALIDSTREAMINDEX;
    if (type == nullptr) return E_POINTER;
    ObjectLock lock(&lock_);
    if (!slots_[which].type_set) return DMO_E_TYPE_NOT_SET;
    return MoCopyMediaType(type, &slots_[which].current_type);
}

HRESULT CVellAacDecEmb::GetInputCurrentType(DWORD stream, DMO_MEDIA_TYPE* type) {
    return get_current_type(kInput, stream, type);
}

HRESULT CVellAacDecEmb::GetOutputCurrentType(DWORD stream, DMO_MEDIA_TYPE* type) {
    return get_current_type(kOutput, stream, type);
}

HRESULT CVellAacDecEmb::GetInputSizeInfo(DWORD stream, DWORD* size, DWORD* max_lookahead,
                                         DWORD* alignment) {
    if (stream >= 1) return DMO_E_INVALIDSTREAMINDEX;
    if (size == nullptr || alignment == nullptr || max_lookahead == nullptr) return E_POINTER;
    ObjectLock lock(&lock_);
    if (!slots_[kInput].type_set) return DMO_E_TYPE_NOT_SET;
    *size = kInputSizeBytes;
    *max_lookahead = 0;
    *alignment = 0;
    return S_OK;
}

HRESULT CVellAacDecEmb::GetOutputSizeInfo(DWORD stream, DWORD* size, DWORD* alignment) {
    if (stream >= 1) return DMO_E_INVALIDSTREAMINDEX;
    if (size == nullptr || alignment == nullptr) return E_POINTER;
    ObjectLock lock(&lock_);
    if (!types_set_ || !slots_[kOutput].type_set) return DMO_E_TYPE_NOT_SET;
    // Room for a frame of the output type's channels (of 2048 samples at the
    // full rate), and never less than for a stereo one of its samples, as
    // the object has always announced.
    const DWORD per_channel =
        (float_output_ ? kFloatFrameBytesPerChannel : kFrameBytesPerChannel) * (full_rate_ ? 2 : 1);
    *size = static_cast<DWORD>(std::max<int32_t>(output_channels_, 2)) * per_channel;
    *alignment = 1;
    return S_OK;
}

HRESULT CVellAacDecEmb::GetInputMaxLatency(DWORD stream, REFERENCE_TIME* max_latency) {
    if (max_latency == nullptr) return E_POINTER;
    if (stream >= 1) return DMO_E_INVALIDSTREAMINDEX;
    ObjectLock lock(&lock_);
    *max_latency = 30;
    return S_OK;
}

HRESULT CVellAacDecEmb::SetInputMaxLatency(DWORD stream, REFERENCE_TIME) {
    if (stream >= 1) return DMO_E_INVALIDSTREAMINDEX;
    ObjectLock lock(&lock_);
    return E_NOTIMPL;
}

HRESULT CVellAacDecEmb::GetLatency(REFERENCE_TIME* latency) {
    if (latency == nullptr) return E_POINTER;
    *latency = 5;
    return S_OK;
}

}  // namespace vellaac
