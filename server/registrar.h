// Applies a COM registry script to the registry, in either direction.
#pragma once

#include <string_view>
#include <vector>

#include "platform/types.h"
#include "server/registry_script.h"

namespace vellaac {

enum class RegistrarMode { kRegister, kUnregister };

// Register: keys depth first in script order; ForceRemove deletes a key's
// whole subtree before it is written again; when a root's keys fail, that
// root's part is applied in unregister mode before the error is returned.
// Unregister: values named by val lines are deleted, then each key after its
// children, with whatever subtree it still holds; keys marked NoRemove, keys
// named CLSID or TYPELIB, and keys with a NoRemove key left below them stay;
// missing keys are skipped.
// Returns S_OK, DISP_E_EXCEPTION for a script that does not parse, or the
// first registry error as an HRESULT.
HRESULT apply_registry_script(std::string_view script_text,
                              const std::vector<vellaac::rgs::Replacement>& replacements,
                              RegistrarMode mode);

}  // namespace vellaac
