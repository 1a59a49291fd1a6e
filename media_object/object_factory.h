// The media object's factory function, inside the COM server module and its
// tests; hosts create the object through DllGetClassObject or
// CoCreateInstance instead (the module exports nothing else).
#pragma once

#include "media_object/media_object.h"
#include "platform/types.h"

namespace vellaac {

// Creates one media object and returns its interface riid in *object.  With
// an outer unknown the object is aggregated and riid must be IID_IUnknown
// (the aggregate's own unknown is returned); otherwise CLASS_E_NOAGGREGATION.
// Each live object holds one count of the module lock (module_lock.h).
HRESULT create_media_object(IUnknown* outer, REFIID riid, void** object);

}  // namespace vellaac
