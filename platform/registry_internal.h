// Test hooks of the file-backed registry.  Not part of the installed
// interface: tests use them to stop a process part-way through writing the
// registry file.
#pragma once

#include "platform/types.h"

#if !defined(_WIN32)

// The steps of writing the registry file, in order: a temporary file beside
// it is created, filled, given the file's owner and mode, synced, renamed
// over the file, and the folder is synced.
enum class VellaacRegistryWriteStep {
    kTemporaryCreated,
    kTemporaryWritten,
    kTemporaryOwnerAndMode,
    kTemporarySynced,
    kRenamed,
    kFolderSynced,
};

using VellaacRegistryWriteHook = void (*)(VellaacRegistryWriteStep step);

// Calls hook after each step of every write of this process; null removes
// it.
VELLAAC_PLATFORM_API void VellaacInternalSetRegistryWriteHookForTests(
    VellaacRegistryWriteHook hook);

#endif  // !_WIN32
