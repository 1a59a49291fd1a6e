#include "decoder/frame_probe.h"

#include "decoder/bit_reader.h"

namespace vellaac {

namespace {

enum ElementId : uint32_t {
    ID_DSE = 4,
    ID_FIL = 6,
    ID_END = 7,
};

// id_syn_ele, element_instance_tag, global_gain, an ics_info of a long
// window with max_sfb 0, the pulse, TNS and gain control flags, ID_END.
constexpr size_t kSmallestFrameBits = 3 + 4 + 8 + 11 + 3 + 3;
constexpr size_t kSmallestFrameBytes = (kSmallestFrameBits + 7) / 8;
// Units beyond this are left to the decoder.
constexpr size_t kLargestProbed = size_t{1} << 24;

}  // namespace

bool may_be_frame(const uint8_t* data, size_t size) {
    if (size < kSmallestFrameBytes) return false;
    if (size > kLargestProbed) return true;
    BitReader reader;
    const int32_t length = static_cast<int32_t>(size);
    bit_reader_init(&reader, data, length, length);
    const int64_t bits = 8 * static_cast<int64_t>(size);
    auto left = [&] { return bits - bit_position(&reader); };
    // Each element takes 7 bits at least, so the walk ends.
    for (;;) {
        if (left() < 3) return true;
        const uint32_t id = get_bits(&reader, 3);
        int64_t skip = 0;
        if (id == ID_END) {
            byte_align(&reader);
            return left() > 0;
        } else if (id == ID_DSE) {
            if (left() < 4 + 1 + 8) return true;
            get_bits(&reader, 4);  // element_instance_tag
            const bool align = get_bits(&reader, 1) != 0;
            skip = get_bits(&reader, 8);
            if (skip == 255) {
                if (left() < 8) return true;
                skip += get_bits(&reader, 8);
            }
            if (align) byte_align(&reader);
        } else if (id == ID_FIL) {
            if (left() < 4) return true;
            skip = get_bits(&reader, 4);
            if (skip == 15) {
                if (left() < 8) return true;
                skip += static_cast<int64_t>(get_bits(&reader, 8)) - 1;
            }
        } else {
            return true;  // a channel or program config element
        }
        // The element's bytes, which must lie inside the unit.
        if (left() < 8 * skip) return true;
        skip_bits(&reader, 8 * skip);
    }
}

}  // namespace vellaac
