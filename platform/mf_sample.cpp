// The stand-in's samples and memory buffers.
#include "platform/mf_attributes.h"

#if !defined(_WIN32)

#include <cstring>
#include <new>

namespace vellaac {

namespace {

// Implements media samples and the memory buffers they carry. A buffer is one fixed allocation
// with a current length that moves within it; a sample is an attribute store with flags, optional
// times and an ordered list of buffers, on each of which it holds a reference. Data leaves a
// sample either buffer by buffer or joined, where ConvertToContiguousBuffer builds on
// GetTotalLength and CopyToBuffer. Both kinds of object start with one reference, which the
// creating functions at the end pass to the caller. The sample's own fields and list have no lock,
// unlike its attributes.
class CMFMemoryBuffer final : public IMFMediaBuffer {
  public:
    static CMFMemoryBuffer* create(DWORD max_length) {
        auto* buffer = new (std::nothrow) CMFMemoryBuffer();
        if (buffer == nullptr) return nullptr;
        // The bytes are not initialised. A request for 0 still allocates one byte, while
        // max_length_ stays 0, so that no length above 0 is ever accepted.
        buffer->data_ = new (std::nothrow) BYTE[max_length != 0 ? max_length : 1];
        if (buffer->data_ == nullptr) {
            delete buffer;
            return nullptr;
        }
        buffer->max_length_ = max_length;
        return buffer;
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        if (riid != IID_IUnknown && riid != IID_IMFMediaBuffer) return E_NOINTERFACE;
        *object = static_cast<IMFMediaBuffer*>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG count = --references_;
        if (count == 0) delete this;
        return count;
    }

    // Gives the data's address without excluding other users; the pointer is valid while a
    // reference to the buffer is held. Both lengths are optional, which CopyToBuffer makes use of.
    HRESULT STDMETHODCALLTYPE Lock(BYTE** buffer, DWORD* max_length,
                                   DWORD* current_length) override {
        if (buffer == nullptr) return E_POINTER;
        *buffer = data_;
        if (max_length != nullptr) *max_length = max_length_;
        if (current_length != nullptr) *current_length = current_length_;
        return S_OK;
    }
    // Lock keeps no count or state, so there is nothing to undo here.
    HRESULT STDMETHODCALLTYPE Unlock() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetCurrentLength(DWORD* length) override {
        if (length == nullptr) return E_POINTER;
        *length = current_length_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetCurrentLength(DWORD length) override {
        // Keeps the current length within the allocation; a length equal to the maximum is
        // allowed. Only the number changes, so bytes newly covered keep whatever they held.
        if (length > max_length_) return E_INVALIDARG;
        current_length_ = length;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetMaxLength(DWORD* length) override {
        if (length == nullptr) return E_POINTER;
        *length = max_length_;
        return S_OK;
    }

  private:
    CMFMemoryBuffer() = default;
    // Private, so a buffer can only end through Release, or in create when its data could not be
    // allocated. In that case data_ is null, and deleting null does nothing.
    ~CMFMemoryBuffer() { delete[] data_; }

    std::atomic<ULONG> references_{1};
    BYTE* data_ = nullptr;
    DWORD max_length_ = 0;
    DWORD current_length_ = 0;
};

class CMFSample final : public AttributesOf<IMFSample, CMFSample> {
  public:
    CMFSample() : AttributesOf(IID_IMFSample) {}
    // Gives back the references still held on buffers; a buffer that someone else also holds lives
    // on.
    ~CMFSample() { RemoveAllBuffers(); }

    HRESULT STDMETHODCALLTYPE GetSampleFlags(DWORD* flags) override {
        if (flags == nullptr) return E_POINTER;
        *flags = flags_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetSampleFlags(DWORD flags) override {
        flags_ = flags;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetSampleTime(LONGLONG* time) override {
        if (time == nullptr) return E_POINTER;
        // A time of 0 is valid, so a separate flag tells it from a time never set. The duration
        // works the same way.
        if (!has_time_) return MF_E_NO_SAMPLE_TIMESTAMP;
        *time = time_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetSampleTime(LONGLONG time) override {
        time_ = time;
        has_time_ = true;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetSampleDuration(LONGLONG* duration) override {
        if (duration == nullptr) return E_POINTER;
        if (!has_duration_) return MF_E_NO_SAMPLE_DURATION;
        *duration = duration_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetSampleDuration(LONGLONG duration) override {
        duration_ = duration;
        has_duration_ = true;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetBufferCount(DWORD* count) override {
        if (count == nullptr) return E_POINTER;
        *count = static_cast<DWORD>(buffers_.size());
        return S_OK;
    }
    // The caller gets its own reference, so the buffer stays valid even if the sample drops it
    // later.
    HRESULT STDMETHODCALLTYPE GetBufferByIndex(DWORD index, IMFMediaBuffer** buffer) override {
        if (buffer == nullptr) return E_POINTER;
        *buffer = nullptr;
        if (index >= buffers_.size()) return E_INVALIDARG;
        *buffer = buffers_[index];
        (*buffer)->AddRef();
        return S_OK;
    }
    // One buffer is handed out as it is; several are joined into a new one
    // that replaces them, as the platform does.
    HRESULT STDMETHODCALLTYPE ConvertToContiguousBuffer(IMFMediaBuffer** buffer) override {
        if (buffer == nullptr) return E_POINTER;
        *buffer = nullptr;
        if (buffers_.empty()) return E_UNEXPECTED;
        if (buffers_.size() == 1) return GetBufferByIndex(0, buffer);
        DWORD total = 0;
        HRESULT hr = GetTotalLength(&total);
        if (FAILED(hr)) return hr;
        // Sized to the sum of the current lengths, not the maximum ones: buffers holding 100 and
        // 50 bytes give one of 150, with no room to spare.
        IMFMediaBuffer* joined = CMFMemoryBuffer::create(total);
        if (joined == nullptr) return E_OUTOFMEMORY;
        hr = CopyToBuffer(joined);
        if (SUCCEEDED(hr)) hr = RemoveAllBuffers();
        // The list takes its own reference here, and the one from create goes to the caller, so no
        // AddRef is needed when the result is stored below.
        if (SUCCEEDED(hr)) hr = AddBuffer(joined);
        if (FAILED(hr)) {
            joined->Release();
            return hr;
        }
        *buffer = joined;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE AddBuffer(IMFMediaBuffer* buffer) override {
        if (buffer == nullptr) return E_POINTER;
        try {
            // Stored before the reference is taken, so a failed allocation leaves the buffer's
            // count as it was. The same buffer may be added twice; each entry then holds its own
            // reference.
            buffers_.push_back(buffer);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        buffer->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE RemoveBufferByIndex(DWORD index) override {
        if (index >= buffers_.size()) return E_INVALIDARG;
        buffers_[index]->Release();
        // Later buffers move down by one, so a caller removing several by index should go from the
        // highest.
        buffers_.erase(buffers_.begin() + index);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE RemoveAllBuffers() override {
        for (IMFMediaBuffer* buffer : buffers_) buffer->Release();
        buffers_.clear();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTotalLength(DWORD* length) override {
        if (length == nullptr) return E_POINTER;
        DWORD total = 0;
        for (IMFMediaBuffer* buffer : buffers_) {
            DWORD one = 0;
            const HRESULT hr = buffer->GetCurrentLength(&one);
            if (FAILED(hr)) return hr;
            // Checks before adding, because the 32-bit sum would wrap. With total at 0xFFFFFF00
            // there is room for 255 more, so a length of 256 is refused.
            if (one > UINT32_MAX - total) return E_INVALIDARG;
            total += one;
        }
        *length = total;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CopyToBuffer(IMFMediaBuffer* destination) override {
        if (destination == nullptr) return E_POINTER;
        DWORD total = 0;
        HRESULT hr = GetTotalLength(&total);
        if (FAILED(hr)) return hr;
        BYTE* to = nullptr;
        DWORD room = 0;
        hr = destination->Lock(&to, &room, nullptr);
        if (FAILED(hr)) return hr;
        DWORD written = 0;
        // Recorded rather than returned, because the destination is already locked and must reach
        // the Unlock below. The loop is then skipped.
        if (total > room) hr = MF_E_BUFFERTOOSMALL;
        for (size_t i = 0; SUCCEEDED(hr) && i < buffers_.size(); ++i) {
            BYTE* from = nullptr;
            DWORD length = 0;
            hr = buffers_[i]->Lock(&from, nullptr, &length);
            // This buffer was not locked, so leaving here skips its Unlock, while those before it
            // were each unlocked in their own pass.
            if (FAILED(hr)) break;
            // The lengths may have changed since they were added up.
            if (length > room - written) {
                hr = MF_E_BUFFERTOOSMALL;
            } else if (length != 0) {
                // The check above keeps written from passing room, so room - written cannot wrap.
                // With room 150 and 100 written, a buffer of 60 is refused, since only 50 remain.
                std::memcpy(to + written, from, length);
                written += length;
            }
            buffers_[i]->Unlock();
        }
        destination->Unlock();
        // The length is set only when everything was copied. After a failure the destination keeps
        // its old length, though some of its bytes may have been overwritten. Data goes in from
        // the start and replaces what was there.
        if (SUCCEEDED(hr)) hr = destination->SetCurrentLength(written);
        return hr;
    }

  private:
    // One reference is held for each entry, so whatever removes an entry must also release it.
    std::vector<IMFMediaBuffer*> buffers_;
    DWORD flags_ = 0;
    LONGLONG time_ = 0;
    LONGLONG duration_ = 0;
    bool has_time_ = false;
    bool has_duration_ = false;
};

}  // namespace

}  // namespace vellaac

// The first reference belongs to the caller. When memory runs out, the caller's pointer is set to
// null.
HRESULT MFCreateSample(IMFSample** sample) {
    if (sample == nullptr) return E_POINTER;
    *sample = new (std::nothrow) vellaac::CMFSample();
    return *sample != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT MFCreateMemoryBuffer(DWORD max_length, IMFMediaBuffer** buffer) {
    if (buffer == nullptr) return E_POINTER;
    *buffer = vellaac::CMFMemoryBuffer::create(max_length);
    return *buffer != nullptr ? S_OK : E_OUTOFMEMORY;
}

#endif  // !_WIN32
