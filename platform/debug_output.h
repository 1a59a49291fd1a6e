// The debugger output channel.
//
// Off Windows there is no debugger to receive it, so each message goes to
// where the environment variable VELLAAC_DEBUG_OUTPUT says: "stderr", or the
// path of a file that is appended to.  Unset or empty, messages are dropped.
// Each message is written with one write() call, so messages of concurrent
// writers do not interleave.
#pragma once

#include "platform/types.h"

#if defined(_WIN32)

#include <windows.h>

#else  // !_WIN32

VELLAAC_PLATFORM_API void OutputDebugStringA(LPCSTR text);

#endif  // _WIN32
