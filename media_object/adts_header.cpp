#include "media_object/adts_header.h"

#include "diagnostics/trace_log.h"

namespace vellaac {

AdtsInspection inspect_adts_header(const uint8_t* data, uint32_t length) {
    AdtsInspection result{-1, 1, {}};
    if (length < static_cast<uint32_t>(kAdtsHeaderBytes) || !adts_sync(data, length)) {
        return result;
    }
    read_adts_header(data, &result.header);
    result.protection_absent = result.header.protection_absent;
    result.frame_length = result.header.frame_length;
    // One call, so that the line leaves no context behind on the streaming
    // thread.
    TraceLog::Instance()->print_line(2, 3, "AUDIO size : %d", result.frame_length);
    return result;
}

}  // namespace vellaac
