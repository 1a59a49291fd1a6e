// The registry functions used by registration and activation.
//
// On Windows this is the system's registry.  Elsewhere the registry is a
// single text file in the format of Windows registry exports ("Windows
// Registry Editor Version 5.00", [HKEY_...\...] sections, @= default values),
// found at $VELLAAC_REGISTRY, else $XDG_CONFIG_HOME/vellaac/registry.reg, else
// ~/.config/vellaac/registry.reg.  A missing (or empty) file is an empty
// registry; a symbolic link stands for the file it names, which is then
// read, locked and replaced; anything but a regular file (a folder, a
// device, a pipe) is refused with ERROR_ACCESS_DENIED and never opened.
// Every change takes an exclusive lock (registry.reg.lock beside the file)
// and writes the whole registry to a temporary file renamed into place,
// keeping the file's owner and mode, so concurrent processes neither lose nor
// tear each other's changes; a file that does not parse gives ERROR_BADDB
// and is left alone.  The file is parsed once for as long as it stays the
// same file, unchanged.
//
// Key and value names compare case-insensitively (ASCII letters), as on
// Windows.  Strings are 8-bit (UTF-8 on Linux).  Key handles name a path and
// are resolved afresh by every call, so a handle to a key deleted meanwhile
// gives ERROR_KEY_DELETED.
#pragma once

#include "platform/types.h"

#if defined(_WIN32)

#include <windows.h>

#else  // !_WIN32

struct HKEY__;
using HKEY = HKEY__*;
using PHKEY = HKEY*;
using REGSAM = uint32_t;

struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};

struct SECURITY_ATTRIBUTES {
    DWORD nLength;
    void* lpSecurityDescriptor;
    BOOL bInheritHandle;
};
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

// Predefined keys, with Windows' values.
#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000000u)))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000002u)))
#define HKEY_USERS (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000003u)))
#define HKEY_CURRENT_CONFIG (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000005u)))

// Value types.
inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD REG_DWORD_LITTLE_ENDIAN = 4;
inline constexpr DWORD REG_DWORD_BIG_ENDIAN = 5;
inline constexpr DWORD REG_LINK = 6;
inline constexpr DWORD REG_MULTI_SZ = 7;
inline constexpr DWORD REG_QWORD = 11;

// Access rights.
inline constexpr REGSAM DELETE = 0x00010000u;
inline constexpr REGSAM READ_CONTROL = 0x00020000u;
inline constexpr REGSAM WRITE_DAC = 0x00040000u;
inline constexpr REGSAM WRITE_OWNER = 0x00080000u;
inline constexpr REGSAM SYNCHRONIZE = 0x00100000u;
inline constexpr REGSAM STANDARD_RIGHTS_READ = READ_CONTROL;
inline constexpr REGSAM STANDARD_RIGHTS_WRITE = READ_CONTROL;
inline constexpr REGSAM STANDARD_RIGHTS_ALL = 0x001F0000u;
inline constexpr REGSAM MAXIMUM_ALLOWED = 0x02000000u;
inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001u;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002u;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004u;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008u;
inline constexpr REGSAM KEY_NOTIFY = 0x0010u;
inline constexpr REGSAM KEY_CREATE_LINK = 0x0020u;
inline constexpr REGSAM KEY_WOW64_64KEY = 0x0100u;
inline constexpr REGSAM KEY_WOW64_32KEY = 0x0200u;
inline constexpr REGSAM KEY_READ =
    (STANDARD_RIGHTS_READ | KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY) & ~SYNCHRONIZE;
inline constexpr REGSAM KEY_WRITE =
    (STANDARD_RIGHTS_WRITE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY) & ~SYNCHRONIZE;
inline constexpr REGSAM KEY_EXECUTE = KEY_READ;
inline constexpr REGSAM KEY_ALL_ACCESS =
    (STANDARD_RIGHTS_ALL | KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY |
     KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY | KEY_CREATE_LINK) &
    ~SYNCHRONIZE;

// RegCreateKeyExA options and dispositions.
inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
inline constexpr DWORD REG_OPTION_VOLATILE = 1;
inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

VELLAAC_PLATFORM_API LONG RegOpenKeyExA(HKEY key, LPCSTR sub_key, DWORD options, REGSAM access,
                                        HKEY* result);
VELLAAC_PLATFORM_API LONG RegCreateKeyExA(HKEY key, LPCSTR sub_key, DWORD reserved,
                                          LPSTR class_name, DWORD options, REGSAM access,
                                          const SECURITY_ATTRIBUTES* security, HKEY* result,
                                          DWORD* disposition);
VELLAAC_PLATFORM_API LONG RegSetValueExA(HKEY key, LPCSTR value_name, DWORD reserved, DWORD type,
                                         const BYTE* data, DWORD data_size);
VELLAAC_PLATFORM_API LONG RegQueryValueExA(HKEY key, LPCSTR value_name, DWORD* reserved,
                                           DWORD* type, BYTE* data, DWORD* data_size);
// name_size: in, the buffer's size in characters; out, the name's length
// without its terminator.
VELLAAC_PLATFORM_API LONG RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, DWORD* name_size,
                                        DWORD* reserved, LPSTR class_name, DWORD* class_size,
                                        FILETIME* last_write_time);
// Fails with ERROR_ACCESS_DENIED when the key still has subkeys, as on
// Windows.
VELLAAC_PLATFORM_API LONG RegDeleteKeyA(HKEY key, LPCSTR sub_key);
VELLAAC_PLATFORM_API LONG RegDeleteValueA(HKEY key, LPCSTR value_name);
VELLAAC_PLATFORM_API LONG RegCloseKey(HKEY key);

// Not a Windows call: holds the registry's exclusive lock across several
// calls of this process, so that a multi-step change (a registration) is
// not interleaved with another process's, and makes the changes one: they
// are seen by the calls of the holding thread at once, and reach the file
// (for other processes and threads to see) in one write when the outermost
// End comes.  Calls nest and count per thread of ownership; other threads of
// the process wait to change the registry and meanwhile read it as the file
// has it.  Begin returns ERROR_SUCCESS or the error that kept it from taking
// the lock; End must follow every successful Begin, and returns the result
// of writing the file (ERROR_SUCCESS when nothing needed writing or an outer
// Begin is still held).
VELLAAC_PLATFORM_API LONG VellaacRegistryBeginExclusive();
VELLAAC_PLATFORM_API LONG VellaacRegistryEndExclusive();

#endif  // _WIN32
