#include "server/registration.h"

#include <string>

#include "media_object/media_object.h"
#include "platform/dmo_runtime.h"
#include "platform/media_object.h"
#include "platform/registry.h"
#include "server/module_resource.h"

namespace {

#if defined(_WIN32)
#define VELLAAC_WIDE(text) L##text
#else
#define VELLAAC_WIDE(text) u##text
#endif

constexpr WCHAR kDmoName[] = VELLAAC_WIDE("Vell AAC Decoder Embedded");

// Keeps other processes' registry changes from interleaving with this
// process's multi-step registration; Windows' registry has no such lock.
class ExclusiveRegistry {
  public:
#if defined(_WIN32)
    // User-provided, so that a guard that holds nothing is not an unused
    // variable to the compiler.
    ExclusiveRegistry() {}
#else
    ExclusiveRegistry() : held_(VellaacRegistryBeginExclusive() == ERROR_SUCCESS) {}
    ~ExclusiveRegistry() {
        if (held_) VellaacRegistryEndExclusive();
    }
    ExclusiveRegistry(const ExclusiveRegistry&) = delete;
    ExclusiveRegistry& operator=(const ExclusiveRegistry&) = delete;

  private:
    bool held_;
#endif
};

}  // namespace

HRESULT UpdateRegistryFromResource(void* module, RegistrarMode mode) {
    std::string_view script;
    LONG error = FindModuleResource(module, "REGISTRY", kRegistryScriptResourceId, &script);
    if (error != ERROR_SUCCESS) return HRESULT_FROM_WIN32(error);
    std::string path;
    error = ModuleFilePath(module, &path);
    if (error != ERROR_SUCCESS) return HRESULT_FROM_WIN32(error);
    // The script quotes the path, so its own quotes are doubled; the registry
    // receives the path as it is.
    const std::string quoted = vellaac::rgs::quote_for_script(path);
    return ApplyRegistryScript(script, {{"MODULE", quoted}}, mode);
}

HRESULT WriteMeritAfterScript(HRESULT script_result, const RegKeyHandle& classes_root) {
    try {
        const RegKey classes(classes_root);
        const RegKey clsid = classes.OpenSubKey("CLSID");
        if (clsid.SubKeyExists(kClassKeyName)) {
            clsid.OpenSubKey(kClassKeyName).SetDwordValue("Merit", kMerit);
        }
    } catch (...) {
        // A missing "Merit" only lowers the decoder's rank; registration as
        // such has succeeded or failed by the script.
    }
    return script_result;
}

HRESULT RegisterServer(void* module) {
    ExclusiveRegistry exclusive;
    const DMO_PARTIAL_MEDIATYPE input = {MEDIATYPE_Audio, kMediaSubtypeRawAac1};
    const DMO_PARTIAL_MEDIATYPE output = {MEDIATYPE_Audio, MEDIASUBTYPE_PCM};
    DMORegister(kDmoName, CLSID_VellAacDecEmb, DMOCATEGORY_AUDIO_DECODER, 0, 1, &input, 1, &output);
    const HRESULT script_result = UpdateRegistryFromResource(module, RegistrarMode::kRegister);
    // "Merit" goes last: ForceRemove deletes the class key, and any earlier
    // value with it, on every registration.
    return WriteMeritAfterScript(script_result, RegKeyHandle(HKEY_CLASSES_ROOT));
}

HRESULT UnregisterServer(void* module) {
    ExclusiveRegistry exclusive;
    DMOUnregister(CLSID_VellAacDecEmb, DMOCATEGORY_AUDIO_DECODER);
    UpdateRegistryFromResource(module, RegistrarMode::kUnregister);
    return S_OK;
}
