/*
 * Presents a byte vector owned by the host as an IMediaBuffer: the vector's size is the maximum
 * length, and length_ says how many of its bytes are in use.
 */
#include "tools/host/media_buffer.h"

namespace vellaac {

HRESULT STDMETHODCALLTYPE HostMediaBuffer::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (riid == IID_IUnknown || riid == IID_IMediaBuffer) {
        *object = static_cast<IMediaBuffer*>(this);
        AddRef();
        return S_OK;
    }
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE HostMediaBuffer::AddRef() {
    return ++references_;
}

ULONG STDMETHODCALLTYPE HostMediaBuffer::Release() {
    // Stops at zero so that an unmatched call cannot wrap the unsigned count; reaching zero
    // deletes nothing.
    if (references_ > 0) --references_;
    return references_;
}

HRESULT STDMETHODCALLTYPE HostMediaBuffer::SetLength(DWORD length) {
    if (length > storage_.size()) return E_INVALIDARG;
    length_ = length;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE HostMediaBuffer::GetMaxLength(DWORD* max_length) {
    if (!max_length) return E_POINTER;
    *max_length = static_cast<DWORD>(storage_.size());
    return S_OK;
}

HRESULT STDMETHODCALLTYPE HostMediaBuffer::GetBufferAndLength(BYTE** buffer, DWORD* length) {
    if (!buffer && !length) return E_POINTER;
    if (buffer) *buffer = storage_.data();
    if (length) *length = length_;
    return S_OK;
}

void HostMediaBuffer::reserve(size_t capacity) {
    // Growing may move the bytes and so invalidate pointers from GetBufferAndLength; length_ stays
    // as it was.
    if (capacity > storage_.size()) storage_.resize(capacity);
}

}  // namespace vellaac
