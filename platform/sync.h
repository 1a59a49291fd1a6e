// Critical sections, interlocked counters and the thread's last-error value.
//
// Off Windows a critical section is a recursive mutex kept in opaque storage,
// so that the record's size does not depend on the C library's headers.
#pragma once

#include "platform/types.h"

#if defined(_WIN32)

#include <windows.h>

#else  // !_WIN32

struct CRITICAL_SECTION {
    alignas(16) unsigned char opaque[64];
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;

VELLAAC_PLATFORM_API void InitializeCriticalSection(CRITICAL_SECTION* section);
VELLAAC_PLATFORM_API void EnterCriticalSection(CRITICAL_SECTION* section);
VELLAAC_PLATFORM_API void LeaveCriticalSection(CRITICAL_SECTION* section);
VELLAAC_PLATFORM_API void DeleteCriticalSection(CRITICAL_SECTION* section);

// Return the new value.
VELLAAC_PLATFORM_API LONG InterlockedIncrement(LONG volatile* value);
VELLAAC_PLATFORM_API LONG InterlockedDecrement(LONG volatile* value);
// Returns the value before the addition.
VELLAAC_PLATFORM_API LONG InterlockedExchangeAdd(LONG volatile* value, LONG addend);

// Per thread, as on Windows.
VELLAAC_PLATFORM_API DWORD GetLastError();
VELLAAC_PLATFORM_API void SetLastError(DWORD error);

#endif  // _WIN32
