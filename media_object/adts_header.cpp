#include "media_object/adts_header.h"

#include "diagnostics/trace_log.h"

namespace vellaac {

bool adts_sync(const uint8_t* data, uint32_t length) {
    return length >= 2 && data[0] == 0xFF && (data[1] & 0xF0) == 0xF0;
}

AdtsInspection inspect_adts_header(const uint8_t* data, uint32_t length) {
    AdtsInspection result{-1, 1};
    if (length < static_cast<uint32_t>(kAdtsHeaderBytes) || !adts_sync(data, length)) {
        return result;
    }
    // adts_fixed_header: protection_absent is the last bit of the second
    // byte; adts_variable_header: aac_frame_length spans bytes 3 to 5.
    result.protection_absent = data[1] & 1;
    result.frame_length = ((data[3] & 3) << 11) | (data[4] << 3) | (data[5] >> 5);
    TraceLog* log = TraceLog::Instance();
    if (log != nullptr) {
        log->SetContext(2, 3, "");
        TraceLog::Print(log, "AUDIO size : %d", result.frame_length);
    }
    return result;
}

}  // namespace vellaac
