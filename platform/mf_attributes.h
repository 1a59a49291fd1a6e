// The attribute store behind the stand-in's attribute, media type and sample
// objects (off Windows only): items keyed by GUID, each of one of the seven
// attribute types, in the order they were first set.
#pragma once

#if !defined(_WIN32)

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "platform/mf_types.h"

namespace vellaac {

// Keeps typed values in a vector behind one mutex and gives COM objects a ready-made interface to
// them. AttributesOf implements the reference count and interface lookup, then forwards each
// attribute call to its own AttributeStore. Inside the store, read_item and write_item are the
// shared paths for typed access: they lock, locate the item, check or set its type, and leave the
// value itself to a callable from the caller. A concrete object derives from AttributesOf with
// itself as Derived and adds only the methods its interface has beyond IMFAttributes.
class AttributeStore {
  public:
    AttributeStore() = default;
    // Copying is ruled out because an item holds a raw IUnknown pointer, and a memberwise copy
    // would duplicate it without taking a reference. The mutex could not be copied either.
    AttributeStore(const AttributeStore&) = delete;
    AttributeStore& operator=(const AttributeStore&) = delete;
    ~AttributeStore();

    HRESULT get_item(REFGUID key, PROPVARIANT* value);
    HRESULT get_item_type(REFGUID key, MF_ATTRIBUTE_TYPE* type);
    HRESULT compare_item(REFGUID key, REFPROPVARIANT value, BOOL* result);
    HRESULT compare(IMFAttributes* self, IMFAttributes* theirs, MF_ATTRIBUTES_MATCH_TYPE match_type,
                    BOOL* result);
    HRESULT get_uint32(REFGUID key, UINT32* value);
    HRESULT get_uint64(REFGUID key, UINT64* value);
    HRESULT get_double(REFGUID key, double* value);
    HRESULT get_guid(REFGUID key, GUID* value);
    HRESULT get_string_length(REFGUID key, UINT32* length);
    HRESULT get_string(REFGUID key, LPWSTR value, UINT32 size, UINT32* length);
    HRESULT get_allocated_string(REFGUID key, LPWSTR* value, UINT32* length);
    HRESULT get_blob_size(REFGUID key, UINT32* size);
    HRESULT get_blob(REFGUID key, UINT8* buffer, UINT32 buffer_size, UINT32* size);
    HRESULT get_allocated_blob(REFGUID key, UINT8** buffer, UINT32* size);
    HRESULT get_unknown(REFGUID key, REFIID riid, LPVOID* object);
    HRESULT set_item(REFGUID key, REFPROPVARIANT value);
    HRESULT delete_item(REFGUID key);
    HRESULT delete_all_items();
    HRESULT set_uint32(REFGUID key, UINT32 value);
    HRESULT set_uint64(REFGUID key, UINT64 value);
    HRESULT set_double(REFGUID key, double value);
    HRESULT set_guid(REFGUID key, REFGUID value);
    HRESULT set_string(REFGUID key, LPCWSTR value);
    HRESULT set_blob(REFGUID key, const UINT8* buffer, UINT32 size);
    HRESULT set_unknown(REFGUID key, IUnknown* value);
    HRESULT lock_store();
    HRESULT unlock_store();
    HRESULT get_count(UINT32* count);
    HRESULT get_item_by_index(UINT32 index, GUID* key, PROPVARIANT* value);
    HRESULT copy_all_items(IMFAttributes* destination);

  private:
    // One stored attribute. The type member tells which kind of value the item holds; the value
    // members are separate fields rather than a union, because the string and the vector need
    // their own construction and destruction.
    struct Item {
        GUID key{};
        MF_ATTRIBUTE_TYPE type = MF_ATTRIBUTE_UINT32;
        UINT64 integer = 0;
        double real = 0;
        GUID guid{};
        std::u16string text;
        std::vector<UINT8> blob;
        IUnknown* unknown = nullptr;
    };

    // The value of the item of that key and type, through read (which may
    // refuse it).
    template <typename T, typename Read>
    HRESULT read_item(REFGUID key, MF_ATTRIBUTE_TYPE type, T* value, Read read) {
        // The null check comes before the lock, and value is untouched when the key is absent or
        // has another type. Nothing is converted: an item typed MF_ATTRIBUTE_UINT32 that is read
        // as MF_ATTRIBUTE_UINT64 gives MF_E_INVALIDTYPE, even though the number would fit.
        if (value == nullptr) return E_POINTER;
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        const Item* item = find(key);
        if (item == nullptr) return MF_E_ATTRIBUTENOTFOUND;
        if (item->type != type) return MF_E_INVALIDTYPE;
        // Runs while the lock is held, so the item cannot be changed by another thread in the
        // middle of a copy. The reference passed to read must not be kept beyond the call.
        return read(*item, value);
    }
    // The item of that key made one of that type, its value set by fill.
    template <typename Fill>
    HRESULT write_item(REFGUID key, MF_ATTRIBUTE_TYPE type, Fill fill) {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        // An existing key is reused whatever its former type was, so a write can turn, say, a
        // number into a string. The type mismatch that read_item reports has no counterpart here.
        Item* item = slot(key);
        if (item == nullptr) return E_OUTOFMEMORY;
        item->type = type;
        // Whatever fill returns is dropped and S_OK follows, so a fill cannot report a failure
        // through a return value.
        fill(item);
        return S_OK;
    }
    // Gives a pointer into items_, with null for an absent key as read_item expects. The pointer
    // is good only while the mutex is held and until the vector grows or loses an item, since
    // either can move the elements.
    Item* find(REFGUID key);
    // The item of that key, emptied, or a new one; null when memory runs out.
    Item* slot(REFGUID key);
    // Static, so it has no store whose mutex it could take; a caller passing an item that lives in
    // items_ has to hold the lock itself.
    static HRESULT to_variant(const Item& item, PROPVARIANT* value);

    // Recursive, so that a thread already holding it can enter another method that locks again
    // without deadlocking. Each lock needs its own unlock, made from the same thread.
    std::recursive_mutex mutex_;
    std::vector<Item> items_;
};

// IUnknown's and IMFAttributes' methods on a store, for each object built on
// it: Derived answers Interface (own_iid), IMFAttributes and IUnknown, and
// is deleted when its last reference goes.
template <typename Interface, typename Derived>
class AttributesOf : public Interface {
  public:
    // One pointer serves all three identifiers, since Interface derives from IMFAttributes and so
    // from IUnknown in a single line. The result is cleared before the check, so a refused request
    // leaves null, and a granted one carries a new reference that the caller must release. A
    // sample asked for IID_IMFMediaType answers E_NOINTERFACE.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        if (riid != IID_IUnknown && riid != IID_IMFAttributes && riid != own_iid_) {
            return E_NOINTERFACE;
        }
        *object = static_cast<Interface*>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        // The new count is kept in a local because the object may be gone by the return, and
        // reading references_ then would touch freed memory. The atomic decrement lets just one
        // thread see 0.
        const ULONG count = --references_;
        // The destructor here is not virtual, so the cast to Derived is what makes the derived
        // destructor run, for example the one by which a sample releases its buffers. Derived must
        // therefore be the object's real type.
        if (count == 0) delete static_cast<Derived*>(this);
        return count;
    }

    HRESULT STDMETHODCALLTYPE GetItem(REFGUID key, PROPVARIANT* value) override {
        return store_.get_item(key, value);
    }
    HRESULT STDMETHODCALLTYPE GetItemType(REFGUID key, MF_ATTRIBUTE_TYPE* type) override {
        return store_.get_item_type(key, type);
    }
    HRESULT STDMETHODCALLTYPE CompareItem(REFGUID key, REFPROPVARIANT value,
                                          BOOL* result) override {
        return store_.compare_item(key, value, result);
    }
    HRESULT STDMETHODCALLTYPE Compare(IMFAttributes* theirs, MF_ATTRIBUTES_MATCH_TYPE match_type,
                                      BOOL* result) override {
        // The store is not itself an IMFAttributes, so the object passes itself along as the
        // interface that stands for this side of the comparison.
        return store_.compare(this, theirs, match_type, result);
    }
    HRESULT STDMETHODCALLTYPE GetUINT32(REFGUID key, UINT32* value) override {
        return store_.get_uint32(key, value);
    }
    HRESULT STDMETHODCALLTYPE GetUINT64(REFGUID key, UINT64* value) override {
        return store_.get_uint64(key, value);
    }
    HRESULT STDMETHODCALLTYPE GetDouble(REFGUID key, double* value) override {
        return store_.get_double(key, value);
    }
    HRESULT STDMETHODCALLTYPE GetGUID(REFGUID key, GUID* value) override {
        return store_.get_guid(key, value);
    }
    HRESULT STDMETHODCALLTYPE GetStringLength(REFGUID key, UINT32* length) override {
        return store_.get_string_length(key, length);
    }
    HRESULT STDMETHODCALLTYPE GetString(REFGUID key, LPWSTR value, UINT32 size,
                                        UINT32* length) override {
        return store_.get_string(key, value, size, length);
    }
    HRESULT STDMETHODCALLTYPE GetAllocatedString(REFGUID key, LPWSTR* value,
                                                 UINT32* length) override {
        return store_.get_allocated_string(key, value, length);
    }
    HRESULT STDMETHODCALLTYPE GetBlobSize(REFGUID key, UINT32* size) override {
        return store_.get_blob_size(key, size);
    }
    HRESULT STDMETHODCALLTYPE GetBlob(REFGUID key, UINT8* buffer, UINT32 buffer_size,
                                      UINT32* size) override {
        return store_.get_blob(key, buffer, buffer_size, size);
    }
    HRESULT STDMETHODCALLTYPE GetAllocatedBlob(REFGUID key, UINT8** buffer, UINT32* size) override {
        return store_.get_allocated_blob(key, buffer, size);
    }
    HRESULT STDMETHODCALLTYPE GetUnknown(REFGUID key, REFIID riid, LPVOID* object) override {
        return store_.get_unknown(key, riid, object);
    }
    HRESULT STDMETHODCALLTYPE SetItem(REFGUID key, REFPROPVARIANT value) override {
        return store_.set_item(key, value);
    }
    HRESULT STDMETHODCALLTYPE DeleteItem(REFGUID key) override { return store_.delete_item(key); }
    HRESULT STDMETHODCALLTYPE DeleteAllItems() override { return store_.delete_all_items(); }
    HRESULT STDMETHODCALLTYPE SetUINT32(REFGUID key, UINT32 value) override {
        return store_.set_uint32(key, value);
    }
    HRESULT STDMETHODCALLTYPE SetUINT64(REFGUID key, UINT64 value) override {
        return store_.set_uint64(key, value);
    }
    HRESULT STDMETHODCALLTYPE SetDouble(REFGUID key, double value) override {
        return store_.set_double(key, value);
    }
    HRESULT STDMETHODCALLTYPE SetGUID(REFGUID key, REFGUID value) override {
        return store_.set_guid(key, value);
    }
    HRESULT STDMETHODCALLTYPE SetString(REFGUID key, LPCWSTR value) override {
        return store_.set_string(key, value);
    }
    HRESULT STDMETHODCALLTYPE SetBlob(REFGUID key, const UINT8* buffer, UINT32 size) override {
        return store_.set_blob(key, buffer, size);
    }
    HRESULT STDMETHODCALLTYPE SetUnknown(REFGUID key, IUnknown* value) override {
        return store_.set_unknown(key, value);
    }
    HRESULT STDMETHODCALLTYPE LockStore() override { return store_.lock_store(); }
    HRESULT STDMETHODCALLTYPE UnlockStore() override { return store_.unlock_store(); }
    HRESULT STDMETHODCALLTYPE GetCount(UINT32* count) override { return store_.get_count(count); }
    HRESULT STDMETHODCALLTYPE GetItemByIndex(UINT32 index, GUID* key, PROPVARIANT* value) override {
        return store_.get_item_by_index(index, key, value);
    }
    HRESULT STDMETHODCALLTYPE CopyAllItems(IMFAttributes* destination) override {
        return store_.copy_all_items(destination);
    }

  protected:
    // Only a reference to the identifier is kept, so the argument must outlive the object. A
    // global such as IID_IMFSample does; a temporary would not.
    explicit AttributesOf(const GUID& own_iid) : own_iid_(own_iid) {}
    // Protected, so outside code cannot destroy an object through this base and has to go through
    // Release.
    ~AttributesOf() = default;

    AttributeStore store_;

  private:
    const GUID& own_iid_;
    // Starts at 1, the creator's own reference, so a factory can hand out a new object without
    // calling AddRef.
    std::atomic<ULONG> references_{1};
};

}  // namespace vellaac

#endif  // !_WIN32
