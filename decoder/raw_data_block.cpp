/*
 * Walks one raw data block: reads a three-bit element id, hands the reader to the parser for that
 * kind of element, and notes where the element began and ended, until ID_END. Parsed channel data
 * goes into records the caller supplies through storage, while the frame receives counts and a
 * list of elements that index those channels, pairs and couplings. With storage.reuse set,
 * elements overwrite the first records but the frame's counts still grow. A failure returns at
 * once and leaves the frame filled up to that point.
 */
#include "decoder/raw_data_block.h"

#include "decoder/auxiliary_elements.h"
#include "decoder/channel_elements.h"
#include "decoder/coupling_element.h"

namespace vellaac {

namespace {

// Room for the channels of one more element: kTooManyChannels when they do
// not fit.  A measuring parse puts every element into the first records.
Status take_channels(const FrameStorage& storage, const Frame& frame, int32_t count,
                     int32_t* slot) {
    // The frame's own limit is tested on the running count, so it also holds for a parse that
    // reuses records.
    if (frame.channel_count + count > kMaxChannels) return Status::kTooManyChannels;
    const int32_t first = storage.reuse ? 0 : frame.channel_count;
    // With reuse, first is 0, so room for two channels serves a frame of any permitted size.
    // Without it, a capacity of 6 with 5 channels taken refuses a pair, since 5 + 2 > 6.
    if (first + count > storage.channel_capacity) return Status::kTooManyChannels;
    *slot = first;
    return Status::kOk;
}

}  // namespace

Status raw_data_block(BitReader* reader, const SyntaxTables& tables, const FrameStorage& storage,
                      ProgramConfig* pce, Frame* frame) {
    frame->element_count = 0;
    frame->channel_count = 0;
    frame->pair_count = 0;
    frame->lfe_count = 0;
    frame->coupling_count = 0;
    frame->program_configs = 0;
    // A private copy: a program config element met below changes how later elements of this block
    // are parsed, while the caller's tables stay as they were.
    SyntaxTables current = tables;
    // The listed channel element that a fill element follows.
    int32_t last_channel_element = -1;

    for (;;) {
        const uint32_t id = get_bits(reader, 3);
        if (id == ID_END) break;
        FrameElement e{static_cast<int32_t>(id), -1, -1, -1, -1, -1, 0, 0, -1, 0, 0, 0};
        // Taken after the id is read, so the three id bits lie outside the range from first_bit to
        // end_bit.
        e.first_bit = static_cast<int32_t>(bit_position(reader));
        e.second_channel_bit = e.first_bit;
        Status result = Status::kOk;
        int32_t slot = 0;
        switch (id) {
            case ID_LFE:
                // lfe_channel_element has the syntax of single_channel_element.
                if (++frame->lfe_count > kMaxLfeElements) return Status::kTooManyChannels;
                [[fallthrough]];
            case ID_SCE:
                result = take_channels(storage, *frame, 1, &slot);
                if (result != Status::kOk) return result;
                // The channel's number in the frame, not the slot its record went to; the two
                // differ when records are reused.
                e.channel = frame->channel_count;
                result = single_channel_element(reader, current, &e.element_instance_tag,
                                                &storage.channels[slot]);
                frame->channel_count += 1;
                break;
            case ID_CPE: {
                result = take_channels(storage, *frame, 2, &slot);
                if (result != Status::kOk) return result;
                const int32_t pair = storage.reuse ? 0 : frame->pair_count;
                if (pair >= storage.pair_capacity) return Status::kTooManyChannels;
                e.channel = frame->channel_count;
                e.pair = frame->pair_count;
                ChannelPairElement* record = &storage.pairs[pair];
                result = channel_pair_element(reader, current, record, &storage.channels[slot],
                                              &storage.channels[slot + 1]);
                e.element_instance_tag = record->element_instance_tag;
                e.second_channel_bit = record->second_channel_bit;
                frame->channel_count += 2;
                frame->pair_count += 1;
                break;
            }
            case ID_CCE: {
                // A decoder without room for coupling channels does not take
                // them; one with room takes as many as it holds.
                if (storage.coupling_capacity == 0) return Status::kUnsupportedElement;
                if (frame->coupling_count == kMaxCouplingElements) return Status::kTooManyChannels;
                const int32_t record = storage.reuse ? 0 : frame->coupling_count;
                if (record >= storage.coupling_capacity) return Status::kTooManyChannels;
                CouplingChannelElement* cce = &storage.couplings[record];
                result = coupling_channel_element(reader, current, cce);
                e.element_instance_tag = cce->element_instance_tag;
                // The index is the count before this element, so the first coupling element gets
                // 0.
                e.coupling = frame->coupling_count++;
                break;
            }
            case ID_DSE:
                result = data_stream_element(reader, &e);
                break;
            case ID_PCE:
                result = program_config_element(reader, pce);
                ++frame->program_configs;
                e.element_instance_tag = pce->element_instance_tag;
                take_program_config(*pce, &current);
                break;
            case ID_FIL:
                result = fill_element(reader, &e);
                // An index into frame->elements, or -1 when no channel element came before this
                // fill element.
                e.follows = last_channel_element;
                break;
        }
        if (result != Status::kOk) return result;
        // Tested before the element is listed, so one that read beyond the data is not recorded
        // even if its parser returned kOk.
        if (bit_reader_overrun(reader)) return Status::kPastEnd;
        e.end_bit = static_cast<int32_t>(bit_position(reader));
        // Channel and coupling elements are always listed: at most
        // kMaxAudioElements of them, and the others stop short of that much
        // room.
        const bool audio_element = e.channel >= 0 || e.coupling >= 0;
        if (audio_element || frame->element_count < kMaxFrameElements - kMaxAudioElements) {
            // Must come before the count grows, so that it is this element's own index. LFE
            // elements count here too.
            if (e.channel >= 0) last_channel_element = frame->element_count;
            frame->elements[frame->element_count++] = e;
        }
    }
    return end_check(reader);
}

}  // namespace vellaac
