// COM initialisation and activation of in-process servers.
//
// On Windows this is ole32.  Elsewhere CoCreateInstance reads the server's
// path from HKEY_CLASSES_ROOT\CLSID\{clsid}\InprocServer32 (the default
// value), loads it with dlopen, and asks its DllGetClassObject for the class
// object.  Loaded servers stay loaded for the life of the process.
#pragma once

#include "platform/types.h"

#if defined(_WIN32)

#include <objbase.h>

#else  // !_WIN32

using OLECHAR = WCHAR;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;

inline constexpr DWORD COINIT_MULTITHREADED = 0x0;
inline constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
inline constexpr DWORD COINIT_DISABLE_OLE1DDE = 0x4;
inline constexpr DWORD COINIT_SPEED_OVER_MEMORY = 0x8;

inline constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
inline constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
inline constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
inline constexpr DWORD CLSCTX_REMOTE_SERVER = 0x10;
inline constexpr DWORD CLSCTX_INPROC = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;
inline constexpr DWORD CLSCTX_ALL =
    CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;

inline constexpr HRESULT CO_E_CLASSSTRING = static_cast<HRESULT>(0x800401F3u);

// Per thread, counted: S_OK for the first call, S_FALSE for later ones,
// RPC_E_CHANGED_MODE when the threading model differs from the first.
VELLAAC_PLATFORM_API HRESULT CoInitializeEx(void* reserved, DWORD flags);
VELLAAC_PLATFORM_API void CoUninitialize();

VELLAAC_PLATFORM_API HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* server_info,
                                              REFIID riid, void** object);
VELLAAC_PLATFORM_API HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context,
                                              REFIID riid, void** object);

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case; returns the
// characters written with the terminator (39), or 0 when max is too small.
VELLAAC_PLATFORM_API int StringFromGUID2(REFGUID guid, LPOLESTR text, int max);
VELLAAC_PLATFORM_API HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid);

#endif  // _WIN32
