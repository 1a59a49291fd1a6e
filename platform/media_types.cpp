/*
 * Fills, copies and frees DMO_MEDIA_TYPE records, which own a format block and a reference on
 * pUnk. The init and copy helpers write into a record the caller supplies; the create and
 * duplicate helpers allocate the record too and then call them. Init and copy overwrite the record
 * without releasing its old contents, so one in use must be freed first.
 */
#include <cstring>
#include <new>

#include "platform/com_runtime.h"
#include "platform/media_object.h"

HRESULT MoInitMediaType(DMO_MEDIA_TYPE* type, DWORD format_bytes) {
    if (type == nullptr) return E_POINTER;
    std::memset(type, 0, sizeof(*type));
    if (format_bytes != 0) {
        type->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(format_bytes));
        if (type->pbFormat == nullptr) return E_OUTOFMEMORY;
        // Set only once the block exists, so a failed allocation leaves a length of 0 beside the
        // null pointer.
        type->cbFormat = format_bytes;
    }
    return S_OK;
}

HRESULT MoFreeMediaType(DMO_MEDIA_TYPE* type) {
    if (type == nullptr) return E_POINTER;
    if (type->pUnk != nullptr) {
        type->pUnk->Release();
        // Clearing the pointers makes a second call on the same record do nothing.
        type->pUnk = nullptr;
    }
    CoTaskMemFree(type->pbFormat);
    type->pbFormat = nullptr;
    type->cbFormat = 0;
    return S_OK;
}

HRESULT MoCopyMediaType(DMO_MEDIA_TYPE* destination, const DMO_MEDIA_TYPE* source) {
    if (destination == nullptr || source == nullptr) return E_POINTER;
    // Nothing of destination is kept: on failure it is left without a format
    // block, so freeing it is still safe.
    *destination = *source;
    destination->pbFormat = nullptr;
    destination->cbFormat = 0;
    if (source->cbFormat != 0 && source->pbFormat != nullptr) {
        destination->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(source->cbFormat));
        if (destination->pbFormat == nullptr) {
            // No reference has been taken yet, so the copied pointer must go, or freeing the
            // destination would release the source's reference.
            destination->pUnk = nullptr;
            return E_OUTOFMEMORY;
        }
        std::memcpy(destination->pbFormat, source->pbFormat, source->cbFormat);
        destination->cbFormat = source->cbFormat;
    }
    if (destination->pUnk != nullptr) destination->pUnk->AddRef();
    return S_OK;
}

HRESULT MoCreateMediaType(DMO_MEDIA_TYPE** type, DWORD format_bytes) {
    if (type == nullptr) return E_POINTER;
    *type = static_cast<DMO_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(DMO_MEDIA_TYPE)));
    if (*type == nullptr) return E_OUTOFMEMORY;
    const HRESULT hr = MoInitMediaType(*type, format_bytes);
    if (FAILED(hr)) {
        // A failed init leaves no format block behind, so the record itself is the one thing to
        // free.
        CoTaskMemFree(*type);
        *type = nullptr;
    }
    return hr;
}

HRESULT MoDeleteMediaType(DMO_MEDIA_TYPE* type) {
    if (type == nullptr) return E_POINTER;
    MoFreeMediaType(type);
    CoTaskMemFree(type);
    return S_OK;
}

HRESULT MoDuplicateMediaType(DMO_MEDIA_TYPE** destination, const DMO_MEDIA_TYPE* source) {
    if (destination == nullptr || source == nullptr) return E_POINTER;
    *destination = static_cast<DMO_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(DMO_MEDIA_TYPE)));
    if (*destination == nullptr) return E_OUTOFMEMORY;
    const HRESULT hr = MoCopyMediaType(*destination, source);
    if (FAILED(hr)) {
        MoFreeMediaType(*destination);
        CoTaskMemFree(*destination);
        *destination = nullptr;
    }
    return hr;
}
