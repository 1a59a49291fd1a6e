// The DMO runtime's registration and enumeration.
//
// On Windows this is the system's (msdmo).  Elsewhere a stand-in keeps the
// records where Windows keeps them:
//
//   HKEY_CLASSES_ROOT\DirectShow\MediaObjects\clsid
//       (default)    the name
//       InputTypes   REG_BINARY: (major type, subtype) GUID pairs
//       OutputTypes  REG_BINARY: likewise
//       Keyed        present for a keyed object
//   HKEY_CLASSES_ROOT\DirectShow\MediaObjects\Categories\category\clsid
//
// The GUIDs that name these keys are written in lower case without braces,
// as the Windows runtime writes them; enumeration also accepts braces.
#pragma once

#include "platform/media_object.h"
#include "platform/types.h"

#if defined(_WIN32)

#include <dmoreg.h>

#else  // !_WIN32

struct DMO_PARTIAL_MEDIATYPE {
    GUID type;
    GUID subtype;
};

inline constexpr DWORD DMO_REGISTERF_IS_KEYED = 0x00000001;
inline constexpr DWORD DMO_ENUMF_INCLUDE_KEYED = 0x00000001;

// Objects come out in the order of their category's subkeys (by class
// identifier); names are allocated with CoTaskMemAlloc for the caller to
// free.
struct IEnumDMO : IUnknown {
    // names may be null; fetched may be null only when count is 1.  S_OK when
    // count objects were returned, S_FALSE when fewer.
    virtual HRESULT STDMETHODCALLTYPE Next(DWORD count, CLSID* clsids, WCHAR** names,
                                           DWORD* fetched) = 0;
    virtual HRESULT STDMETHODCALLTYPE Skip(DWORD count) = 0;
    virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
    virtual HRESULT STDMETHODCALLTYPE Clone(IEnumDMO** clone) = 0;
};

VELLAAC_EXTERN_GUID(IID_IEnumDMO);  // {2C3CD98A-2BFA-4A53-9C27-5249BA64BA0F}

// Writes (or rewrites) the object's record and enters it in the category.
VELLAAC_PLATFORM_API HRESULT DMORegister(const WCHAR* name, REFCLSID clsid, REFGUID category,
                                         DWORD flags, DWORD input_count,
                                         const DMO_PARTIAL_MEDIATYPE* input_types,
                                         DWORD output_count,
                                         const DMO_PARTIAL_MEDIATYPE* output_types);
// Removes the object from the category (from every category for GUID_NULL)
// and deletes its record.  S_FALSE when there was nothing to remove.
VELLAAC_PLATFORM_API HRESULT DMOUnregister(REFCLSID clsid, REFGUID category);
// Lists the objects of a category (every registered object for GUID_NULL).
// With types given, an object is listed when it accepts at least one of the
// input types and at least one of the output types; GUID_NULL in a major
// type or subtype, on either side, matches anything.  Keyed objects are left
// out unless flags has DMO_ENUMF_INCLUDE_KEYED.
VELLAAC_PLATFORM_API HRESULT DMOEnum(REFGUID category, DWORD flags, DWORD input_count,
                                     const DMO_PARTIAL_MEDIATYPE* input_types, DWORD output_count,
                                     const DMO_PARTIAL_MEDIATYPE* output_types, IEnumDMO** result);
// The registered name, up to 80 characters with the terminator.
VELLAAC_PLATFORM_API HRESULT DMOGetName(REFCLSID clsid, WCHAR name[80]);

#endif  // _WIN32
