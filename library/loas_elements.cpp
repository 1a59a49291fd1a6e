#include "library/loas_elements.h"

#include "decoder/latm.h"
#include "vellaac/vellaac.h"

namespace vellaac {

int next_loas_element(const uint8_t* data, size_t size, size_t* skip, size_t* element_size) {
    *element_size = 0;
    size_t at = 0;
    for (; at + kLatmSyncHeaderBytes <= size; ++at) {
        if (!latm_sync(data + at)) continue;
        const size_t element = kLatmSyncHeaderBytes + latm_mux_length(data + at);
        const size_t have = size - at;
        // An element cut by the buffer's end, or one whose end more bytes
        // may yet show to be another element's sync word.
        if (have < element || (have == element + 1 && data[at + element] == 0x56)) break;
        // A sync word counts where its element ends the buffer or another
        // sync word follows it; the others are bytes of damage.
        if (have == element || (have >= element + 2 && latm_sync(data + at + element))) {
            *skip = at;
            *element_size = element;
            return VELLAAC_OK;
        }
    }
    // The last bytes may begin a sync word.
    if (at + kLatmSyncHeaderBytes > size) {
        while (at < size && data[at] != 0x56) ++at;
    }
    *skip = at;
    return VELLAAC_ERROR_NEED_MORE_DATA;
}

}  // namespace vellaac
