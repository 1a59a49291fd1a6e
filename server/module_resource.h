// The module's resources: the registry script (type "REGISTRY", id 104).
//
// On Windows they are the DLL's resources (vellaacdmo.rc); elsewhere the
// build embeds the same files in the module, and this lookup stands in for
// FindResource/LoadResource.
#pragma once

#include <string_view>

#include "platform/types.h"

namespace vellaac {

inline constexpr int kRegistryScriptResourceId = 104;

// Finds resource id of the type in the module (an HMODULE on Windows,
// unused elsewhere).  Returns ERROR_SUCCESS, or the Win32 error of the
// lookup.
LONG find_module_resource(void* module, const char* type, int id, std::string_view* data);

// The full path of the module file, long form.  Returns ERROR_SUCCESS or the
// Win32 error of the lookup.
LONG module_file_path(void* module, std::string* path);

}  // namespace vellaac
