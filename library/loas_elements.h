// The library's side of LOAS framing (ISO/IEC 14496-3 1.7.2
// AudioSyncStream): finding whole elements in a byte buffer.  Results are
// vellaac_error codes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vellaac {

// vellaac_loas_next: the first element in data[0..size) whose end is the
// buffer's or another element's sync word.
int next_loas_element(const uint8_t* data, size_t size, size_t* skip, size_t* element_size);

}  // namespace vellaac
