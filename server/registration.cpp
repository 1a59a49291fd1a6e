#include "server/registration.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "media_object/media_object.h"
#include "media_object/mf_calls.h"
#include "platform/dmo_runtime.h"
#include "platform/media_object.h"
#include "platform/mf_types.h"
#include "platform/registry.h"
#include "platform/registry_tree.h"
#include "server/module_resource.h"

namespace vellaac {

namespace {

#if defined(_WIN32)
#define VELLAAC_WIDE(text) L##text
#else
#define VELLAAC_WIDE(text) u##text
#endif

constexpr WCHAR kDmoName[] = VELLAAC_WIDE("Vell AAC Decoder Embedded");

// The same object as a synchronous Media Foundation transform (flags 0),
// listed under the types its IMFTransform offers.
void register_transform() {
    WCHAR name[std::size(kDmoName)];
    std::copy(std::begin(kDmoName), std::end(kDmoName), name);
    MFT_REGISTER_TYPE_INFO inputs[] = {{MFMediaType_Audio, MFAudioFormat_AAC},
                                       {MFMediaType_Audio, MFAudioFormat_ADTS}};
    MFT_REGISTER_TYPE_INFO outputs[] = {{MFMediaType_Audio, MFAudioFormat_PCM},
                                        {MFMediaType_Audio, MFAudioFormat_Float}};
    vellaac::mf_register_transform(CLSID_VellAacDecEmb, MFT_CATEGORY_AUDIO_DECODER, name, 0,
                                   static_cast<UINT32>(std::size(inputs)), inputs,
                                   static_cast<UINT32>(std::size(outputs)), outputs);
}

}  // namespace

HRESULT update_registry_from_resource(void* module, RegistrarMode mode) {
    std::string_view script;
    LONG error = find_module_resource(module, "REGISTRY", kRegistryScriptResourceId, &script);
    if (error != ERROR_SUCCESS) return HRESULT_FROM_WIN32(error);
    std::string path;
    error = module_file_path(module, &path);
    if (error != ERROR_SUCCESS) return HRESULT_FROM_WIN32(error);
    // The script quotes the path, so its own quotes are doubled; the registry
    // receives the path as it is.
    const std::string quoted = vellaac::rgs::quote_for_script(path);
    return apply_registry_script(script, {{"MODULE", quoted}}, mode);
}

HRESULT write_merit_after_script(HRESULT script_result, const RegKeyHandle& classes_root) {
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

HRESULT register_server(void* module) {
    vellaac::ExclusiveRegistry exclusive;
    // The input subtypes the object takes, as GetInputType offers them.
    const DMO_PARTIAL_MEDIATYPE inputs[] = {{MEDIATYPE_Audio, kMediaSubtypeRawAac1},
                                            {MEDIATYPE_Audio, kMediaSubtypeMpegAdtsAac},
                                            {MEDIATYPE_Audio, kMediaSubtypeMpegHeAac}};
    const DMO_PARTIAL_MEDIATYPE output = {MEDIATYPE_Audio, MEDIASUBTYPE_PCM};
    DMORegister(kDmoName, CLSID_VellAacDecEmb, DMOCATEGORY_AUDIO_DECODER, 0,
                static_cast<DWORD>(std::size(inputs)), inputs, 1, &output);
    // Like the DMO record, a transform record that cannot be written leaves
    // the object usable as a DMO: registration goes on.
    register_transform();
    const HRESULT script_result = update_registry_from_resource(module, RegistrarMode::kRegister);
    // "Merit" goes last: ForceRemove deletes the class key, and any earlier
    // value with it, on every registration.
    const HRESULT result = write_merit_after_script(script_result, RegKeyHandle(HKEY_CLASSES_ROOT));
    // Entries that never reached the registry are no registration.
    const LONG written = exclusive.end();
    return SUCCEEDED(result) && written != ERROR_SUCCESS ? HRESULT_FROM_WIN32(written) : result;
}

HRESULT unregister_server(void* module) {
    vellaac::ExclusiveRegistry exclusive;
    DMOUnregister(CLSID_VellAacDecEmb, DMOCATEGORY_AUDIO_DECODER);
    vellaac::mf_unregister_transform(CLSID_VellAacDecEmb);
    update_registry_from_resource(module, RegistrarMode::kUnregister);
    return S_OK;
}

}  // namespace vellaac
