// Task memory and the free-threaded marshaler.
//
// Off Windows the marshaler is a stand-in: an aggregatable object answering
// IMarshal whose methods are not implemented, since there are no apartments
// to marshal between.  What matters to its users is the identity it adds to
// the object aggregating it.
#pragma once

#include "platform/types.h"

#if defined(_WIN32)

#include <objbase.h>
#include <objidl.h>

#else  // !_WIN32

struct IStream;

struct IMarshal : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetUnmarshalClass(REFIID riid, void* object,
                                                        DWORD destination_context,
                                                        void* destination_context_data, DWORD flags,
                                                        CLSID* clsid) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMarshalSizeMax(REFIID riid, void* object,
                                                        DWORD destination_context,
                                                        void* destination_context_data, DWORD flags,
                                                        DWORD* size) = 0;
    virtual HRESULT STDMETHODCALLTYPE MarshalInterface(IStream* stream, REFIID riid, void* object,
                                                       DWORD destination_context,
                                                       void* destination_context_data,
                                                       DWORD flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE UnmarshalInterface(IStream* stream, REFIID riid,
                                                         void** object) = 0;
    virtual HRESULT STDMETHODCALLTYPE ReleaseMarshalData(IStream* stream) = 0;
    virtual HRESULT STDMETHODCALLTYPE DisconnectObject(DWORD reserved) = 0;
};

VELLAAC_PLATFORM_API void* CoTaskMemAlloc(size_t size);
VELLAAC_PLATFORM_API void CoTaskMemFree(void* memory);

// Creates a marshaler aggregated on outer (the marshaler is its own
// controlling unknown when outer is null) and returns its inner unknown.
VELLAAC_PLATFORM_API HRESULT CoCreateFreeThreadedMarshaler(IUnknown* outer, IUnknown** marshaler);

#endif  // _WIN32
