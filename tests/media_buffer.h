// The IMediaBuffer of the tests and of the Windows test host: counted, owned
// by the test (Release never deletes it, so a test can check that every
// reference the object took was given back), with failures to order.  It
// builds against the stand-in platform and against the Windows headers.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/media_object.h"
#include "platform/types.h"

namespace vellaac::test {

// Null arguments are refused with E_POINTER, as COM's convention has it;
// GetBufferAndLength takes either pointer alone.
class TestBuffer final : public IMediaBuffer {
  public:
    explicit TestBuffer(uint32_t capacity) : storage_(capacity) {}
    TestBuffer(const uint8_t* data, size_t size) : storage_(data, data + size), length_(size) {}
    explicit TestBuffer(const std::vector<uint8_t>& bytes)
        : TestBuffer(bytes.data(), bytes.size()) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IMediaBuffer) {
            *object = static_cast<IMediaBuffer*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs_; }

    HRESULT STDMETHODCALLTYPE SetLength(DWORD length) override {
        ++set_length_calls;
        if (fail_set_length > 0) {
            --fail_set_length;
            return E_FAIL;
        }
        if (length > storage_.size()) return E_INVALIDARG;
        length_ = length;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetMaxLength(DWORD* max_length) override {
        if (max_length == nullptr) return E_POINTER;
        if (fail_get_max_length) return E_FAIL;
        *max_length = static_cast<DWORD>(storage_.size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetBufferAndLength(BYTE** buffer, DWORD* length) override {
        if (buffer == nullptr && length == nullptr) return E_POINTER;
        if (fail_get_buffer) return E_FAIL;
        if (buffer != nullptr) *buffer = storage_.empty() ? nullptr : storage_.data();
        if (length != nullptr) *length = static_cast<DWORD>(length_);
        return S_OK;
    }

    // Replaces the contents, as a host fills a buffer before ProcessInput;
    // false when they do not fit.
    bool assign(const uint8_t* data, size_t size) {
        if (size > storage_.size()) return false;
        if (size > 0) std::memcpy(storage_.data(), data, size);
        length_ = size;
        return true;
    }

    // References beyond the owner's.
    int extra_refs() const { return refs_ - 1; }
    const uint8_t* data() const { return storage_.data(); }
    size_t length() const { return length_; }
    void set_length(size_t length) { length_ = length; }
    std::vector<uint8_t>& storage() { return storage_; }
    std::vector<int16_t> samples() const {
        std::vector<int16_t> out(length_ / 2);
        if (!out.empty()) std::memcpy(out.data(), storage_.data(), out.size() * 2);
        return out;
    }

    int fail_set_length = 0;  // count of SetLength calls still to fail
    bool fail_get_max_length = false;
    bool fail_get_buffer = false;
    int set_length_calls = 0;

  private:
    std::vector<uint8_t> storage_;
    size_t length_ = 0;
    std::atomic<int> refs_{1};
};

}  // namespace vellaac::test
