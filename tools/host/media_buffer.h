// The IMediaBuffer the host hands to ProcessInput and ProcessOutput.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/media_object.h"
#include "platform/types.h"

namespace vellaac {

// An IMediaBuffer over storage that the host owns.  The reference count only
// tracks what the object holds; the host keeps the buffer alive for as long
// as the object may use it.
class HostMediaBuffer final : public IMediaBuffer {
  public:
    explicit HostMediaBuffer(size_t capacity) : storage_(capacity) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE SetLength(DWORD length) override;
    HRESULT STDMETHODCALLTYPE GetMaxLength(DWORD* max_length) override;
    HRESULT STDMETHODCALLTYPE GetBufferAndLength(BYTE** buffer, DWORD* length) override;

    // Grows the storage (never while the object holds the buffer).
    void reserve(size_t capacity);
    uint8_t* data() { return storage_.data(); }
    DWORD length() const { return length_; }

  private:
    std::vector<uint8_t> storage_;
    DWORD length_ = 0;
    ULONG references_ = 0;
};

}  // namespace vellaac
