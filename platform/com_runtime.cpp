#include "platform/com_runtime.h"

#include <atomic>
#include <cstdlib>
#include <new>

void* CoTaskMemAlloc(size_t size) {
    return std::malloc(size);
}

void CoTaskMemFree(void* memory) {
    std::free(memory);
}

namespace {

// Inner unknown of the marshaler.  Its IMarshal delegates identity and
// counting to the controlling unknown, as every aggregated interface must.
class FreeThreadedMarshaler final : public IUnknown {
  public:
    explicit FreeThreadedMarshaler(IUnknown* outer) : marshal_(outer ? outer : this) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (riid == IID_IUnknown) {
            *object = static_cast<IUnknown*>(this);
        } else if (riid == IID_IMarshal) {
            *object = static_cast<IMarshal*>(&marshal_);
        } else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        static_cast<IUnknown*>(*object)->AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++count_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG count = --count_;
        if (count == 0) delete this;
        return count;
    }

  private:
    class Marshal final : public IMarshal {
      public:
        explicit Marshal(IUnknown* controlling) : controlling_(controlling) {}

        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
            return controlling_->QueryInterface(riid, object);
        }
        ULONG STDMETHODCALLTYPE AddRef() override { return controlling_->AddRef(); }
        ULONG STDMETHODCALLTYPE Release() override { return controlling_->Release(); }

        HRESULT STDMETHODCALLTYPE GetUnmarshalClass(REFIID, void*, DWORD, void*, DWORD,
                                                    CLSID*) override {
            return E_NOTIMPL;
        }
        HRESULT STDMETHODCALLTYPE GetMarshalSizeMax(REFIID, void*, DWORD, void*, DWORD,
                                                    DWORD*) override {
            return E_NOTIMPL;
        }
        HRESULT STDMETHODCALLTYPE MarshalInterface(IStream*, REFIID, void*, DWORD, void*,
                                                   DWORD) override {
            return E_NOTIMPL;
        }
        HRESULT STDMETHODCALLTYPE UnmarshalInterface(IStream*, REFIID, void**) override {
            return E_NOTIMPL;
        }
        HRESULT STDMETHODCALLTYPE ReleaseMarshalData(IStream*) override { return E_NOTIMPL; }
        HRESULT STDMETHODCALLTYPE DisconnectObject(DWORD) override { return E_NOTIMPL; }

      private:
        IUnknown* controlling_;
    };

    Marshal marshal_;
    std::atomic<ULONG> count_{1};
};

}  // namespace

HRESULT CoCreateFreeThreadedMarshaler(IUnknown* outer, IUnknown** marshaler) {
    if (marshaler == nullptr) return E_POINTER;
    *marshaler = new (std::nothrow) FreeThreadedMarshaler(outer);
    return *marshaler != nullptr ? S_OK : E_OUTOFMEMORY;
}
