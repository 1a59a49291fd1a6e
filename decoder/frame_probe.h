// Whether an access unit can be a frame at all, told from the ids and
// lengths of its syntactic elements (ISO/IEC 14496-3 4.4.2.1) without
// decoding it.  A unit too short for the smallest frame, or whose elements
// end (ID_END and the byte alignment, nothing after) before any channel
// element, holds no audio: a decoder given one can only repeat the previous
// frame's samples, so a stream of such units would claim hours of output
// from a few bytes each.  A caller passes them over instead.
//
// A damaged frame is not such a unit: whatever its first bits read as, bytes
// after its ID_END, an element that runs past its end or an id of a channel
// element leave it to the decoder, which refuses it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vellaac {

// False when data cannot be a frame: it is shorter than the smallest frame
// (a single channel element of max_sfb 0 and ID_END, 4 bytes), or its data
// stream and fill elements lead to ID_END with nothing but the byte
// alignment after it.  True otherwise.  Reads nothing outside
// [data, data + size) and allocates nothing.
bool may_be_frame(const uint8_t* data, size_t size);

}  // namespace vellaac
