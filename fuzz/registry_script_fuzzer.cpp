// The registry script parser.  First byte 0: the rest is a script, expanded
// and parsed.  Otherwise the rest is a module path put through the same
// quoting as registration; it must come out of the module's script as it
// went in.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "server/registry_script.h"

namespace {

constexpr char kScript[] =
    "HKCR\r\n{\r\n\tNoRemove CLSID\r\n\t{\r\n\t\tForceRemove {x} = s 'C'\r\n\t\t{\r\n"
    "\t\t\tInprocServer32 = s '%MODULE%'\r\n\t\t\t{\r\n\t\t\t\tval ThreadingModel = s "
    "'Both'\r\n\t\t\t}\r\n\t\t}\r\n\t}\r\n}\r\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace rgs = vellaac::rgs;
    if (size == 0) return 0;
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string expanded;
    rgs::Script script;
    if (data[0] == 0) {
        if (rgs::expand(rest, {{"MODULE", "/m.so"}}, &expanded, nullptr)) {
            rgs::parse(expanded, &script, nullptr);
        }
        return 0;
    }
    const std::string quoted = rgs::quote_for_script(rest);
    if (!rgs::expand(kScript, {{"MODULE", quoted}}, &expanded, nullptr)) std::abort();
    if (!rgs::parse(expanded, &script, nullptr)) std::abort();
    const rgs::Key& inproc = script.roots.at(0).keys.at(0).children.at(0).children.at(0);
    if (inproc.default_value.text != rest) std::abort();
    return 0;
}
