/*
 * Gives the media object one set of Media Foundation calls with the same signatures on every
 * platform. On Windows each wrapper looks its function up by name through a shared template and
 * forwards its arguments; elsewhere it calls the function directly. No pointer is cached, so every
 * Windows call repeats the lookup and the wrappers share no state of their own.
 */
#include "media_object/mf_calls.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace vellaac {

#if defined(_WIN32)
namespace {

// The module stays loaded once loaded: the media types it makes, which
// callers hold, live in it.  A Media Foundation host has it loaded already.
template <typename Function>
Function mfplat_function(const char* name) {
    HMODULE module = GetModuleHandleW(L"mfplat.dll");
    // Reached only while the process has no mfplat.dll loaded; later calls find it by the handle
    // lookup above.
    if (module == nullptr) module = LoadLibraryW(L"mfplat.dll");
    if (module == nullptr) return nullptr;
    // The cast is unchecked: Function must match the export's parameters and calling convention
    // exactly. A missing export gives null, which callers test.
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// Also returned when the module loads but lacks the function.
constexpr HRESULT kNoMediaFoundation = HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);

}  // namespace

HRESULT mf_create_media_type(IMFMediaType** type) {
    using Function = HRESULT(WINAPI*)(IMFMediaType**);
    const Function create = mfplat_function<Function>("MFCreateMediaType");
    // On the fallback path *type is not written, so callers must test the result before using it.
    return create != nullptr ? create(type) : kNoMediaFoundation;
}

HRESULT mf_register_transform(CLSID clsid, GUID category, LPWSTR name, UINT32 flags,
                              UINT32 input_count, MFT_REGISTER_TYPE_INFO* input_types,
                              UINT32 output_count, MFT_REGISTER_TYPE_INFO* output_types) {
    using Function = HRESULT(WINAPI*)(CLSID, GUID, LPWSTR, UINT32, UINT32, MFT_REGISTER_TYPE_INFO*,
                                      UINT32, MFT_REGISTER_TYPE_INFO*, IMFAttributes*);
    const Function reg = mfplat_function<Function>("MFTRegister");
    // The final null passes no attributes for the transform.
    return reg != nullptr ? reg(clsid, category, name, flags, input_count, input_types,
                                output_count, output_types, nullptr)
                          : kNoMediaFoundation;
}

HRESULT mf_unregister_transform(CLSID clsid) {
    using Function = HRESULT(WINAPI*)(CLSID);
    const Function unreg = mfplat_function<Function>("MFTUnregister");
    return unreg != nullptr ? unreg(clsid) : kNoMediaFoundation;
}

#else  // !_WIN32

HRESULT mf_create_media_type(IMFMediaType** type) {
    return MFCreateMediaType(type);
}

HRESULT mf_register_transform(CLSID clsid, GUID category, LPWSTR name, UINT32 flags,
                              UINT32 input_count, MFT_REGISTER_TYPE_INFO* input_types,
                              UINT32 output_count, MFT_REGISTER_TYPE_INFO* output_types) {
    return MFTRegister(clsid, category, name, flags, input_count, input_types, output_count,
                       output_types, nullptr);
}

HRESULT mf_unregister_transform(CLSID clsid) {
    return MFTUnregister(clsid);
}

#endif

}  // namespace vellaac
