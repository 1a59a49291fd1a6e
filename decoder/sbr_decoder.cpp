/*
 * Holds the SBR and parametric stereo state of a decoder and runs two steps per frame: parsing
 * fill payloads into one record per channel element, then turning core samples into output rows.
 * Both steps number the channel elements by counting them in list order, which keeps headers,
 * records and elements matched. A rate has to be selected before payloads are parsed, because with
 * fs_sbr at 0 the parse only clears the records. Headers, delta history and stereo parameters
 * carry over between frames until a restart clears them.
 */
#include "decoder/sbr_decoder.h"

#include <cstddef>
#include <cstring>

#include "decoder/ps_payload.h"
#include "decoder/sampling_frequencies.h"
#include "decoder/sbr_payload.h"
#include "primitives/memory.h"
#include "synthesis/frame_synthesis.h"

namespace vellaac {

namespace {

constexpr size_t kAlignment = 32;

// Rounds up to a multiple of 32: 33 becomes 64 and 32 stays 32. The mask works only because
// kAlignment is a power of two.
size_t aligned(size_t bytes) {
    return (bytes + kAlignment - 1) & ~(kAlignment - 1);
}

bool is_sbr_payload(const FrameElement& e) {
    return e.id == ID_FIL &&
           (e.extension_type == EXT_SBR_DATA || e.extension_type == EXT_SBR_DATA_CRC);
}

}  // namespace

bool sbr_decoder_open(SbrDecoder* sbr, int32_t channels, bool ps) {
    // Done before anything can fail, so a failed open leaves memory null, which the free and
    // restart functions rely on.
    std::memset(static_cast<void*>(sbr), 0, sizeof(*sbr));
    sbr_qmf_tables_init(&sbr->qmf);
    ps_tables_init(&sbr->ps_tables);
    const size_t n = static_cast<size_t>(channels);
    // A mono decoder with parametric stereo needs a second row for the channel that the stereo
    // stage makes.
    const size_t rows = ps && channels < 2 ? 2 : n;
    const size_t header_bytes = aligned(sizeof(SbrHeaderState) * n);
    const size_t record_bytes = aligned(sizeof(SbrElement) * n);
    const size_t channel_bytes = aligned(sizeof(SbrChannelState) * n);
    const size_t output_bytes = aligned(sizeof(float) * kSbrFrameSamples * rows);
    const size_t work_bytes = aligned(sizeof(SbrWork));
    const size_t ps_bytes = ps ? aligned(sizeof(PsData)) + aligned(sizeof(SbrStereoState)) : 0;
    const size_t total =
        header_bytes + record_bytes + channel_bytes + output_bytes + work_bytes + ps_bytes;
    uint8_t* memory = ippsMalloc_8u(static_cast<int>(total));
    if (memory == nullptr) return false;
    std::memset(memory, 0, total);
    sbr->memory = memory;
    sbr->element_capacity = channels;
    sbr->channel_capacity = channels;
    sbr->output_rows = static_cast<int32_t>(rows);
    // The sections are laid out in the order of the sizes summed above. Each size is already
    // rounded up, so each section starts at a multiple of 32 bytes from the block's start.
    uint8_t* p = memory;
    sbr->headers = reinterpret_cast<SbrHeaderState*>(p);
    p += header_bytes;
    sbr->records = reinterpret_cast<SbrElement*>(p);
    p += record_bytes;
    sbr->channels = reinterpret_cast<SbrChannelState*>(p);
    p += channel_bytes;
    sbr->output = reinterpret_cast<float*>(p);
    p += output_bytes;
    sbr->work = reinterpret_cast<SbrWork*>(p);
    p += work_bytes;
    if (ps) {
        sbr->ps = reinterpret_cast<PsData*>(p);
        p += aligned(sizeof(PsData));
        sbr->stereo = reinterpret_cast<SbrStereoState*>(p);
    }
    return true;
}

void sbr_decoder_free(SbrDecoder* sbr) {
    ippsFree(sbr->memory);
    // No pointer into the freed block stays.
    std::memset(static_cast<void*>(sbr), 0, sizeof(*sbr));
}

void sbr_decoder_restart(SbrDecoder* sbr) {
    // Comes before the test of memory, so the kept frame is dropped even where no state was
    // allocated.
    sbr->kept_frame.element_count = 0;
    if (sbr->memory == nullptr) return;
    const size_t n = static_cast<size_t>(sbr->element_capacity);
    std::memset(static_cast<void*>(sbr->headers), 0, sizeof(SbrHeaderState) * n);
    std::memset(static_cast<void*>(sbr->records), 0, sizeof(SbrElement) * n);
    std::memset(static_cast<void*>(sbr->channels), 0,
                sizeof(SbrChannelState) * static_cast<size_t>(sbr->channel_capacity));
    std::memset(sbr->output, 0,
                sizeof(float) * kSbrFrameSamples * static_cast<size_t>(sbr->output_rows));
    // The clearing above also wiped each header's copy of the rate, which sbr_extension_data needs
    // to build its band tables.
    for (size_t e = 0; e < n; ++e) sbr->headers[e].fs_sbr = sbr->fs_sbr;
    if (sbr->ps != nullptr) {
        std::memset(static_cast<void*>(sbr->ps), 0, sizeof(PsData));
        std::memset(static_cast<void*>(sbr->stereo), 0, sizeof(SbrStereoState));
    }
}

void sbr_decoder_select_rate(SbrDecoder* sbr, int32_t sampling_frequency_index) {
    // SBR doubles rates up to 48000 Hz (ISO/IEC 14496-3 4.6.18.2: its
    // output rate is at most 96000 Hz).
    int32_t fs_sbr = 0;
    // Index 3 (48000 Hz) gives 96000 and index 11 (8000 Hz) gives 16000; indices 0 to 2 leave 0,
    // which turns SBR off.
    if (sampling_frequency_index >= 3 && sampling_frequency_index < kDecodableSamplingFrequencies) {
        fs_sbr = 2 * static_cast<int32_t>(kSamplingFrequencies[sampling_frequency_index]);
    }
    // Selecting the same rate again keeps the history, so the call may be repeated without
    // disturbing a running stream.
    if (fs_sbr == sbr->fs_sbr) return;
    // Stored before the restart, which copies it into the headers.
    sbr->fs_sbr = fs_sbr;
    sbr_decoder_restart(sbr);
}

bool frame_has_sbr_payload(const Frame& frame) {
    for (int32_t i = 0; i < frame.element_count; ++i) {
        const FrameElement& e = frame.elements[i];
        if (!is_sbr_payload(e) || e.follows < 0) continue;
        const int32_t id = frame.elements[e.follows].id;
        // A payload after an LFE element does not count, as sbr_decoder_parse skips it too.
        if (id == ID_SCE || id == ID_CPE) return true;
    }
    return false;
}

Status sbr_decoder_parse(SbrDecoder* sbr, const Frame& frame, const BitReader& unit, bool take_ps) {
    // Each channel element's order among the frame's channel elements, and
    // its record cleared.
    int32_t order[kMaxFrameElements];
    int32_t n = 0;
    for (int32_t i = 0; i < frame.element_count; ++i) {
        order[i] = -1;
        const FrameElement& e = frame.elements[i];
        // LFE elements take a number as well, although they get no payload, so that the numbering
        // agrees with sbr_decoder_synthesise.
        if (e.channel < 0 || n >= sbr->element_capacity) continue;
        SbrElement& record = sbr->records[n];
        record.present = 0;
        record.status = Status::kOk;
        record.ps_present = 0;
        // Set before parsing, because sbr_data chooses between the mono and pair syntax by it.
        record.channels = e.id == ID_CPE ? 2 : 1;
        order[i] = n++;
    }
    Status result = Status::kOk;
    if (sbr->fs_sbr == 0) return result;
    bool seen[kMaxChannels] = {};
    for (int32_t i = 0; i < frame.element_count; ++i) {
        const FrameElement& f = frame.elements[i];
        if (!is_sbr_payload(f) || f.follows < 0) continue;
        const FrameElement& target = frame.elements[f.follows];
        const int32_t element = order[f.follows];
        if ((target.id != ID_SCE && target.id != ID_CPE) || element < 0 || seen[element]) continue;
        seen[element] = true;
        BitReader reader = unit;
        // The copied reader is put back to the first word of the unit with its 32 bits unread, so
        // the skip below counts from the unit's start. The further 4 bits are the extension type,
        // already held in f; they also come off the length, so 20 data bytes leave 156 bits.
        reader.word = reinterpret_cast<const uint32_t*>(unit.start);
        reader.bits_left = 32;
        skip_bits(&reader, static_cast<int64_t>(f.data_position) + 4);
        SbrElement* record = &sbr->records[element];
        SbrHeaderState* header = &sbr->headers[element];
        PsData* ps = take_ps && target.id == ID_SCE ? sbr->ps : nullptr;
        Status status =
            sbr_extension_data(&reader, 8 * f.data_bytes - 4, f.extension_type == EXT_SBR_DATA_CRC,
                               header, record, ps);
        if (status == Status::kOk) {
            // The deltas against the previous envelopes, which a change of
            // band tables forgets.
            if (header->reset) std::memset(header->history, 0, sizeof(header->history));
            bool in_range = true;
            for (int32_t c = 0; c < record->channels; ++c) {
                // The call stands before in_range in the expression so that the second channel is
                // decoded even when the first was out of range.
                in_range = sbr_decode_deltas(header->tables, c == 1 && record->coupling,
                                             &record->channel[c], &header->history[c]) &&
                           in_range;
            }
            if (!in_range) status = Status::kBadSbrData;
        }
        record->status = status;
        record->present = status == Status::kOk;
        // A failed record drops its stereo parameters too, so synthesis holds the previous ones.
        if (status != Status::kOk) record->ps_present = 0;
        // The first failure is returned, but the loop goes on so that the other elements still get
        // their records.
        if (status != Status::kOk && result == Status::kOk) result = status;
    }
    return result;
}

void sbr_decoder_synthesise(SbrDecoder* sbr, const Frame& frame, const float* core, bool stereo) {
    SbrStereo ps_stage{};
    if (stereo && sbr->ps != nullptr && sbr->output_rows >= 2) {
        // A frame without new parameters holds the last ones.
        if (!sbr->records[0].ps_present) ps_hold(sbr->ps);
        // Row 1 is handed over as the stage's own output, as the mono element below writes only
        // row 0. While ps_stage.tables stays null, no element gets stereo.
        ps_stage = SbrStereo{&sbr->ps_tables, sbr->ps, sbr->stereo, sbr->output + kSbrFrameSamples};
    }
    int32_t n = 0;
    for (int32_t i = 0; i < frame.element_count; ++i) {
        const FrameElement& e = frame.elements[i];
        if (e.channel < 0 || n >= sbr->element_capacity) continue;
        const int32_t element = n++;
        const int32_t channels = e.id == ID_CPE ? 2 : 1;
        // Skips an element whose rows do not fit, after n has advanced, so later elements keep
        // their own headers and records.
        if (e.channel + channels > sbr->channel_capacity) continue;
        const float* in[2];
        SbrChannelState* state[2];
        float* out[2];
        for (int32_t c = 0; c < channels; ++c) {
            const int32_t row = e.channel + c;
            in[c] = core + static_cast<ptrdiff_t>(row) * kFrameLength;
            state[c] = &sbr->channels[row];
            out[c] = sbr->output + static_cast<ptrdiff_t>(row) * kSbrFrameSamples;
        }
        SbrHeaderState& header = sbr->headers[element];
        const SbrElement& record = sbr->records[element];
        // SBR does not apply to LFE channels: they are upsampled.
        const bool use = e.id != ID_LFE && record.present;
        const bool with_ps = ps_stage.tables != nullptr && element == 0 && channels == 1;
        // A null record asks for plain upsampling, which still passes the channel states along.
        sbr_element(sbr->qmf, header, use ? &record : nullptr, channels, in, state, out,
                    with_ps ? &ps_stage : nullptr, sbr->work);
        // Cleared only once a record has been used: after a failed or absent payload the reset
        // stays pending for the next usable one.
        if (use) header.reset = 0;
    }
}

}  // namespace vellaac
