// The Media Foundation functions the object and its registration call.
//
// On Windows they are found in mfplat.dll when first called rather than
// imported: Windows editions without Media Foundation (the N editions
// without the Media Feature Pack, Server Core) have no mfplat.dll, and a
// module that imported it would not load there at all, DMO included.  Where
// it is missing the calls fail with HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND)
// and the DMO works as ever.  Off Windows they are the platform layer's.
#pragma once

#include "platform/mf_types.h"

namespace vellaac {

HRESULT mf_create_media_type(IMFMediaType** type);
HRESULT mf_register_transform(CLSID clsid, GUID category, LPWSTR name, UINT32 flags,
                              UINT32 input_count, MFT_REGISTER_TYPE_INFO* input_types,
                              UINT32 output_count, MFT_REGISTER_TYPE_INFO* output_types);
HRESULT mf_unregister_transform(CLSID clsid);

}  // namespace vellaac
