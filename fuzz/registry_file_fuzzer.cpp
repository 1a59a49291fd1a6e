// The registry file parser on arbitrary text: whatever it accepts must come
// back unchanged through the writer and the parser again, and through a copy.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/registry_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace reg = vellaac::registry;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    reg::Hive hive;
    if (!reg::parse(text, &hive, nullptr)) return 0;
    const std::string written = reg::format(hive);
    reg::Hive again;
    if (!reg::parse(written, &again, nullptr)) std::abort();
    if (reg::format(again) != written) std::abort();
    // A change starts from a copy of the registry read.
    const reg::Hive copy(hive);
    if (reg::format(copy) != written) std::abort();
    return 0;
}
