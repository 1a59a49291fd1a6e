#include "media_object/adts_header.h"

#include "diagnostics/trace_log.h"

namespace vellaac {

AdtsInspection inspect_adts_header(const uint8_t* data, uint32_t length) {
    AdtsInspection result{-1, 1};
    if (length < static_cast<uint32_t>(kAdtsHeaderBytes) || !adts_sync(data, length)) {
        return result;
    }
    // adts_fixed_header: protection_absent is the last bit of the second byte.
    result.protection_absent = data[1] & 1;
    result.frame_length = adts_frame_length(data);
    TraceLog* log = TraceLog::Instance();
    if (log != nullptr) {
        log->SetContext(2, 3, "");
        TraceLog::Print(log, "AUDIO size : %d", result.frame_length);
    }
    return result;
}

}  // namespace vellaac
