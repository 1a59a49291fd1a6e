// The module record, its class object and the exported entry points.
#include <atomic>
#include <new>

#include "media_object/module_lock.h"
#include "media_object/object_factory.h"
#include "platform/sync.h"
#include "platform/types.h"
#include "server/registration.h"

namespace vellaac {
namespace {

// The class object.  Its reference held by the module's cache does not
// keep the module loaded: the module lock rises when a second reference is
// taken and falls when the count returns to one.
class CVellAacDecEmbFactory final : public IClassFactory {
  public:
    explicit CVellAacDecEmbFactory(CRITICAL_SECTION* module_section)
        : module_section_(module_section) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        if (riid != IID_IUnknown && riid != IID_IClassFactory) return E_NOINTERFACE;
        *object = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }

    ULONG STDMETHODCALLTYPE AddRef() override {
        EnterCriticalSection(module_section_);
        const ULONG count = ++references_;
        if (count == 2) module_lock();
        LeaveCriticalSection(module_section_);
        return count;
    }

    ULONG STDMETHODCALLTYPE Release() override {
        EnterCriticalSection(module_section_);
        const ULONG count = --references_;
        if (count == 1) module_unlock();
        LeaveCriticalSection(module_section_);
        if (count == 0) delete this;
        return count;
    }

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        if (outer != nullptr && riid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
        return create_media_object(outer, riid, object);
    }

    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
        if (lock) {
            module_lock();
        } else {
            module_unlock();
        }
        return S_OK;
    }

  private:
    ~CVellAacDecEmbFactory() = default;

    CRITICAL_SECTION* module_section_;
    ULONG references_ = 0;
};

// The module record: its handle, the critical section guarding the class
// object cache, and the cache itself (the object map's single entry).
struct ModuleRecord {
    void* handle = nullptr;
    CRITICAL_SECTION section;
    std::atomic<IClassFactory*> class_object{nullptr};
};

ModuleRecord module_record;

void module_attach(void* handle) {
    module_record.handle = handle;
    InitializeCriticalSection(&module_record.section);
}

void module_detach() {
    IClassFactory* cached = module_record.class_object.exchange(nullptr);
    if (cached != nullptr) cached->Release();
    DeleteCriticalSection(&module_record.section);
    // The shared root keys close themselves as the module's statics go.
}

}  // namespace
}  // namespace vellaac

#if defined(_WIN32)

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
    if (reason == DLL_PROCESS_ATTACH) {
        vellaac::module_attach(instance);
        DisableThreadLibraryCalls(instance);
    } else if (reason == DLL_PROCESS_DETACH) {
        vellaac::module_detach();
    }
    return TRUE;
}

#else  // !_WIN32

// The loader's equivalents of process attach and detach.
__attribute__((constructor)) static void vellaac_module_load() {
    vellaac::module_attach(nullptr);
}
__attribute__((destructor)) static void vellaac_module_unload() {
    vellaac::module_detach();
}

#endif  // _WIN32

STDAPI DllCanUnloadNow() {
    return vellaac::module_lock_count() == 0 ? S_OK : S_FALSE;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (clsid != CLSID_VellAacDecEmb) return CLASS_E_CLASSNOTAVAILABLE;
    IClassFactory* factory = vellaac::module_record.class_object.load(std::memory_order_acquire);
    if (factory == nullptr) {
        EnterCriticalSection(&vellaac::module_record.section);
        factory = vellaac::module_record.class_object.load(std::memory_order_relaxed);
        if (factory == nullptr) {
            factory =
                new (std::nothrow) vellaac::CVellAacDecEmbFactory(&vellaac::module_record.section);
            if (factory != nullptr) {
                factory->AddRef();
                vellaac::module_record.class_object.store(factory, std::memory_order_release);
            }
        }
        LeaveCriticalSection(&vellaac::module_record.section);
        if (factory == nullptr) return E_OUTOFMEMORY;
    }
    const HRESULT hr = factory->QueryInterface(riid, object);
    if (hr == S_OK && *object == nullptr) return CLASS_E_CLASSNOTAVAILABLE;
    return hr;
}

STDAPI DllRegisterServer() {
    return vellaac::register_server(vellaac::module_record.handle);
}

STDAPI DllUnregisterServer() {
    return vellaac::unregister_server(vellaac::module_record.handle);
}
