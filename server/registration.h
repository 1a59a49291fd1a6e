// Self-registration: the DMO record, the COM registry script and "Merit".
#pragma once

#include "platform/types.h"
#include "server/reg_key.h"
#include "server/registrar.h"

namespace vellaac {

inline constexpr char kClassKeyName[] = "{5c2e81d4-7a39-4f0b-b6e2-93d07c1a4e58}";
inline constexpr uint32_t kMerit = 0x00990000;

// Applies the module's registry script (resource "REGISTRY" 104) with
// %MODULE% standing for the module's path.  module: the module handle on
// Windows, unused elsewhere.
HRESULT update_registry_from_resource(void* module, RegistrarMode mode);

// Writes "Merit" under CLSID\{class} of classes_root when that key exists.
// Every registry error is dropped: the value is then simply missing, and the
// script's result is returned unchanged.
HRESULT write_merit_after_script(HRESULT script_result, const RegKeyHandle& classes_root);

// The steps of DllRegisterServer and DllUnregisterServer.
HRESULT register_server(void* module);
HRESULT unregister_server(void* module);

}  // namespace vellaac
