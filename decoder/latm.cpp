#include "decoder/latm.h"

#include <cstring>

namespace vellaac {

namespace {

// Far more bits than an element holds: otherDataLenBits is capped here, so
// that its escape loop cannot overflow.
constexpr uint64_t kMaxOtherDataBits = uint64_t{1} << 32;

// LatmGetValue (ISO/IEC 14496-3 1.7.3): 1 to 4 bytes, their count first.
uint32_t latm_get_value(HeaderBits& bits) {
    const int bytes = static_cast<int>(bits.read(2)) + 1;
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | bits.read(8);
    return v;
}

// StreamMuxConfig into element->mux; kOk when every field this decoder needs
// was read and is one it follows.
LatmStatus parse_stream_mux_config(HeaderBits& bits, LatmElement* element) {
    LatmMuxConfig& mux = element->mux;
    mux.audio_mux_version = static_cast<int>(bits.read(1));
    if (mux.audio_mux_version == 1 && bits.read(1) != 0) return LatmStatus::kMuxVersionA;
    if (mux.audio_mux_version == 1) latm_get_value(bits);  // taraBufferFullness
    const bool same_time_framing = bits.read(1) != 0;
    mux.num_sub_frames = static_cast<int>(bits.read(6));
    element->programs = static_cast<int>(bits.read(4)) + 1;
    element->layers = static_cast<int>(bits.read(3)) + 1;
    if (bits.overrun()) return LatmStatus::kTooShort;
    if (element->programs != 1 || element->layers != 1) return LatmStatus::kSeveralStreams;
    if (!same_time_framing) return LatmStatus::kSeparateFraming;

    if (mux.audio_mux_version == 0) {
        // No length bounds the configuration: what follows it is the rest
        // of the StreamMuxConfig, not an SBR extension.
        element->config_status = parse_audio_specific_config(bits, false, &mux.config);
        if (element->config_status == ConfigStatus::kReservedRate) return LatmStatus::kBadConfig;
        if (element->config_status != ConfigStatus::kOk || mux.config.cut_short) {
            return LatmStatus::kTooShort;
        }
    } else {
        const uint32_t asc_length = latm_get_value(bits);
        if (bits.overrun() || asc_length > bits.left()) return LatmStatus::kTooShort;
        const size_t asc_end = bits.position() + asc_length;
        // ascLen bounds it (fill bits after it are skipped), so the
        // backward-compatible SBR signalling may follow the core's part.
        HeaderBits asc = bits;
        asc.limit(asc_end);
        element->config_status = parse_audio_specific_config(asc, true, &mux.config);
        if (element->config_status == ConfigStatus::kReservedRate) return LatmStatus::kBadConfig;
        if (element->config_status == ConfigStatus::kOk && !mux.config.cut_short) {
            bits.seek(asc_end);
        } else {
            // An ascLen shorter than the configuration (a muxer's slip, or
            // damage): the configuration is read whole, with no length to
            // bound an extension, and the rest from its end; the element
            // stands only if its lengths then account for it exactly.
            element->config_status = parse_audio_specific_config(bits, false, &mux.config);
            if (element->config_status != ConfigStatus::kOk || mux.config.cut_short) {
                return LatmStatus::kAscLength;
            }
            element->short_asc_length = true;
        }
    }

    element->frame_length_type = static_cast<int>(bits.read(3));
    if (bits.overrun()) return LatmStatus::kTooShort;
    if (element->frame_length_type != 0) return LatmStatus::kFrameLengthType;
    bits.read(8);        // latmBufferFullness
    if (bits.read(1)) {  // otherDataPresent
        if (mux.audio_mux_version == 1) {
            mux.other_data_bits = latm_get_value(bits);
        } else {
            for (bool escape = true; escape && !bits.overrun();) {
                escape = bits.read(1) != 0;  // otherDataLenEsc
                mux.other_data_bits = mux.other_data_bits * 256 + bits.read(8);
                if (mux.other_data_bits > kMaxOtherDataBits)
                    mux.other_data_bits = kMaxOtherDataBits;
            }
        }
    }
    if (bits.read(1)) bits.read(8);  // crcCheckPresent, crcCheckSum
    return bits.overrun() ? LatmStatus::kTooShort : LatmStatus::kOk;
}

// PayloadLengthInfo and PayloadMux of each sub-frame, then otherData, laid
// out as mux says; sets the payloads and whether the element ends there.
LatmStatus parse_payloads(HeaderBits& bits, const LatmMuxConfig& mux, LatmElement* element) {
    for (int i = 0; i <= mux.num_sub_frames; ++i) {
        uint32_t length = 0;  // MuxSlotLengthBytes
        for (uint32_t byte = 255; byte == 255 && !bits.overrun();) {
            byte = bits.read(8);
            length += byte;
        }
        if (bits.overrun() || uint64_t{length} * 8 > bits.left()) return LatmStatus::kTooShort;
        element->payloads[i] = {static_cast<uint32_t>(bits.position()), length};
        bits.skip(size_t{length} * 8);
    }
    if (mux.other_data_bits > bits.left()) return LatmStatus::kTooShort;
    bits.skip(static_cast<size_t>(mux.other_data_bits));
    element->exact = bits.left() < 8;  // what remains is the byte alignment
    element->payload_count = mux.num_sub_frames + 1;
    return LatmStatus::kOk;
}

void reset(LatmElement* element) {
    element->status = LatmStatus::kOk;
    element->has_config = false;
    element->changed = false;
    element->exact = false;
    element->short_asc_length = false;
    element->config_damaged = false;
    element->payload_count = 0;
    element->mux = LatmMuxConfig{};
    element->config_status = ConfigStatus::kOk;
    element->programs = element->layers = element->frame_length_type = 0;
}

LatmStatus refuse(LatmElement* element, LatmStatus status) {
    element->status = status;
    element->payload_count = 0;
    return status;
}

}  // namespace

LatmStatus latm_parse_element(const uint8_t* data, size_t size, bool require_exact,
                              LatmState* state, LatmElement* element) {
    reset(element);
    if (size == 0) return refuse(element, LatmStatus::kEmpty);
    if (size > kLatmMaxElementBytes) return refuse(element, LatmStatus::kTooLong);

    HeaderBits bits(data, size);
    if (bits.read(1) != 0) {  // useSameStreamMux
        if (!state->has_config) return refuse(element, LatmStatus::kNoConfiguration);
        const LatmStatus status = parse_payloads(bits, state->mux, element);
        if (status != LatmStatus::kOk) return refuse(element, status);
        if (!element->exact && require_exact) return refuse(element, LatmStatus::kInexact);
        return LatmStatus::kOk;
    }

    element->has_config = true;
    LatmStatus status = parse_stream_mux_config(bits, element);
    const size_t config_bits = bits.position() - 1;
    if (status == LatmStatus::kOk) status = parse_payloads(bits, element->mux, element);
    const bool change = !state->has_config || !(element->mux == state->mux);
    if (status == LatmStatus::kOk && !element->exact &&
        (require_exact || element->short_asc_length || (change && state->has_config))) {
        status = element->short_asc_length ? LatmStatus::kAscLength : LatmStatus::kInexact;
    }
    if (status == LatmStatus::kOk) {
        element->changed = change;
        state->mux = element->mux;
        state->has_config = true;
        state->config_bits = config_bits;
        return LatmStatus::kOk;
    }
    // A StreamMuxConfig damaged in its own bits: where the one in force,
    // as long, leads to payloads that account for the element exactly, those
    // payloads are whole.
    if (state->has_config && state->config_bits > 0 && state->config_bits < 8 * size) {
        LatmElement repeat;
        reset(&repeat);
        HeaderBits after(data, size);
        after.skip(1 + state->config_bits);
        if (parse_payloads(after, state->mux, &repeat) == LatmStatus::kOk && repeat.exact) {
            element->exact = true;
            element->config_damaged = true;
            element->payload_count = repeat.payload_count;
            std::memcpy(element->payloads, repeat.payloads,
                        sizeof(LatmPayload) * static_cast<size_t>(repeat.payload_count));
            element->status = LatmStatus::kOk;
            return LatmStatus::kOk;
        }
    }
    return refuse(element, status);
}

LatmStatus latm_parse_sync_element(const uint8_t* data, size_t size, LatmState* state,
                                   LatmElement* element) {
    reset(element);
    if (size < kLatmSyncHeaderBytes || !latm_sync(data)) {
        return refuse(element, LatmStatus::kNoSync);
    }
    const size_t length = latm_mux_length(data);
    if (size != kLatmSyncHeaderBytes + length) {
        return refuse(element, size < kLatmSyncHeaderBytes + length ? LatmStatus::kTooShort
                                                                    : LatmStatus::kInexact);
    }
    const LatmStatus status =
        latm_parse_element(data + kLatmSyncHeaderBytes, length, false, state, element);
    for (int i = 0; i < element->payload_count; ++i) {
        element->payloads[i].bit += kLatmSyncHeaderBytes * 8;
    }
    return status;
}

bool latm_find_config(const uint8_t* data, size_t size, LatmMuxConfig* mux) {
    LatmElement element;
    for (size_t at = 0; at + kLatmSyncHeaderBytes <= size;) {
        const uint8_t* h = data + at;
        if (!latm_sync(h)) {
            ++at;
            continue;
        }
        const size_t total = kLatmSyncHeaderBytes + latm_mux_length(h);
        if (total > size - at) return false;
        LatmState fresh;
        if (total > kLatmSyncHeaderBytes && (h[kLatmSyncHeaderBytes] & 0x80) == 0 &&
            latm_parse_element(h + kLatmSyncHeaderBytes, total - kLatmSyncHeaderBytes, true, &fresh,
                               &element) == LatmStatus::kOk) {
            *mux = fresh.mux;
            return true;
        }
        // On past an element that another sync word follows, else past the
        // sync word alone.
        const bool vouched = total == size - at || (total + 2 <= size - at && latm_sync(h + total));
        at += vouched ? total : 1;
    }
    return false;
}

void latm_copy_payload(const uint8_t* data, const LatmPayload& payload, uint8_t* dst) {
    const uint8_t* p = data + payload.bit / 8;
    const int shift = static_cast<int>(payload.bit & 7);
    if (shift == 0) {
        if (payload.bytes > 0) std::memcpy(dst, p, payload.bytes);
        return;
    }
    // The payload's last bit lies in byte bytes of p: inside the element.
    for (uint32_t i = 0; i < payload.bytes; ++i) {
        dst[i] = static_cast<uint8_t>(p[i] << shift | p[i + 1] >> (8 - shift));
    }
}

const char* latm_status_text(LatmStatus status) {
    switch (status) {
        case LatmStatus::kOk:
            return "no fault";
        case LatmStatus::kEmpty:
            return "the element is empty";
        case LatmStatus::kNoConfiguration:
            return "the element refers to a StreamMuxConfig that none before it gave";
        case LatmStatus::kMuxVersionA:
            return "LATM audioMuxVersionA 1 is not supported";
        case LatmStatus::kSeveralStreams:
            return "LATM with more than one program or layer is not supported";
        case LatmStatus::kSeparateFraming:
            return "LATM streams without the same time framing are not supported";
        case LatmStatus::kFrameLengthType:
            return "LATM frameLengthTypes other than 0 (AAC with payload lengths) are not "
                   "supported";
        case LatmStatus::kBadConfig:
            return "bad AudioSpecificConfig in the LATM stream";
        case LatmStatus::kAscLength:
            return "the LATM ascLen is shorter than the AudioSpecificConfig it gives the length of";
        case LatmStatus::kTooShort:
            return "the element ends before its configuration or payloads do";
        case LatmStatus::kInexact:
            return "the element's lengths do not account for its bytes";
        case LatmStatus::kTooLong:
            return "the element is longer than a LOAS element can be";
        case LatmStatus::kNoSync:
            return "no LOAS sync word";
    }
    return "unknown LATM status";
}

}  // namespace vellaac
