// The module's lock count: raised for every live media object and by the
// class object's LockServer, so that the module can tell whether it may be
// unloaded.  The count lives here, next to the objects that change it; the
// COM server changes and reads it through the same functions.
#pragma once

#include "platform/types.h"

namespace vellaac {

void module_lock();
void module_unlock();
// The current count; 0 means no object or server lock keeps the module.
LONG module_lock_count();

}  // namespace vellaac
