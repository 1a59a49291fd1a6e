// vellaac register / unregister / list.
#pragma once

#include <string>

namespace vellaac {

// What regsvr32 does: loads the module (empty: the one default_module_path()
// finds), calls DllRegisterServer or DllUnregisterServer and reports the
// result.  Exit status 0 on success, 1 when the module cannot be loaded, has
// no such entry point, or the entry point fails; unregister also when the
// registry, read back, still holds the class or cannot be read.
int run_register(const std::string& module);
int run_unregister(const std::string& module);

// Lists the registered DMO audio decoders, one a line: name, CLSID, module
// path and merit, separated by tabs, under a header line, with backslashes,
// control characters and bytes that are not UTF-8 escaped.  Exit status 0,
// or 1 when the registry cannot be read.
int run_list();

}  // namespace vellaac
