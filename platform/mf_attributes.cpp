// The stand-in's attribute store, attribute objects and media types.
#include "platform/mf_attributes.h"

#if !defined(_WIN32)

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/com_runtime.h"

namespace vellaac {

namespace {

// A copy for the caller in memory of CoTaskMemAlloc.
void* task_copy(const void* data, size_t size) {
    // An empty value still gets one byte, so a null result means out of memory and nothing else.
    void* copy = CoTaskMemAlloc(size != 0 ? size : 1);
    if (copy != nullptr && size != 0) std::memcpy(copy, data, size);
    return copy;
}

// Counts 16-bit units up to the terminator. wcslen would not do, since wchar_t is usually 32 bits
// wide on these platforms.
size_t text_length(LPCWSTR text) {
    size_t n = 0;
    while (text[n] != 0) ++n;
    return n;
}

}  // namespace

// Items hold plain interface pointers, so the references have to be released by hand before the
// list goes.
AttributeStore::~AttributeStore() {
    delete_all_items();
}

// A linear search that takes no lock, so the caller must hold mutex_. The pointer leads into
// items_ and goes stale once an item is added or erased.
AttributeStore::Item* AttributeStore::find(REFGUID key) {
    for (Item& item : items_) {
        if (item.key == key) return &item;
    }
    return nullptr;
}

// Returns an emptied item for key, reusing the one already there or appending a new one; this
// keeps keys unique. A reused item keeps its index. Null means out of memory, with the list
// unchanged.
AttributeStore::Item* AttributeStore::slot(REFGUID key) {
    Item* item = find(key);
    if (item != nullptr) {
        // The reference must be dropped before the assignment below wipes the pointer. Resetting
        // the whole item also keeps an old string or blob from lingering after a change of type.
        if (item->unknown != nullptr) item->unknown->Release();
        *item = Item{};
        item->key = key;
        return item;
    }
    try {
        items_.emplace_back();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    items_.back().key = key;
    return &items_.back();
}

// Gives the caller a variant that owns its own copies or its own reference, to be freed with
// PropVariantClear. The tag is written last, so after a failed allocation the variant is still
// empty and clearing it does nothing.
HRESULT AttributeStore::to_variant(const Item& item, PROPVARIANT* value) {
    PropVariantInit(value);
    switch (item.type) {
        case MF_ATTRIBUTE_UINT32:
            value->ulVal = static_cast<ULONG>(item.integer);
            break;
        case MF_ATTRIBUTE_UINT64:
            value->uhVal = item.integer;
            break;
        case MF_ATTRIBUTE_DOUBLE:
            value->dblVal = item.real;
            break;
        case MF_ATTRIBUTE_GUID:
            value->puuid = static_cast<CLSID*>(task_copy(&item.guid, sizeof(GUID)));
            if (value->puuid == nullptr) return E_OUTOFMEMORY;
            break;
        case MF_ATTRIBUTE_STRING:
            // The size is in bytes and takes in the terminator: a text of 3 units needs (3 + 1) *
            // 2 = 8.
            value->pwszVal = static_cast<LPWSTR>(
                task_copy(item.text.c_str(), (item.text.size() + 1) * sizeof(WCHAR)));
            if (value->pwszVal == nullptr) return E_OUTOFMEMORY;
            break;
        case MF_ATTRIBUTE_BLOB:
            // For an empty blob pElems is still not null, as task_copy allocates one byte, while
            // cElems is 0.
            value->caub.pElems = static_cast<UINT8*>(task_copy(item.blob.data(), item.blob.size()));
            if (value->caub.pElems == nullptr) return E_OUTOFMEMORY;
            value->caub.cElems = static_cast<ULONG>(item.blob.size());
            break;
        case MF_ATTRIBUTE_IUNKNOWN:
            value->punkVal = item.unknown;
            if (item.unknown != nullptr) item.unknown->AddRef();
            break;
    }
    // The cast relies on the attribute types having the same numbers as the variant tags,
    // MF_ATTRIBUTE_UINT32 being VT_UI4 and so on. set_item and PropVariantClear switch on those
    // tags.
    value->vt = static_cast<VARTYPE>(item.type);
    return S_OK;
}

HRESULT AttributeStore::get_item(REFGUID key, PROPVARIANT* value) {
    // Held until the copy is made, because item points into items_ and another thread could move
    // or erase it.
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const Item* item = find(key);
    if (item == nullptr) return MF_E_ATTRIBUTENOTFOUND;
    // A null value asks only whether the item is there.
    if (value == nullptr) return S_OK;
    return to_variant(*item, value);
}

HRESULT AttributeStore::get_item_type(REFGUID key, MF_ATTRIBUTE_TYPE* type) {
    if (type == nullptr) return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const Item* item = find(key);
    if (item == nullptr) return MF_E_ATTRIBUTENOTFOUND;
    *type = item->type;
    return S_OK;
}

// A missing item or one of another type is a FALSE result with S_OK, not an error. A stored UINT32
// of 5 therefore differs from a VT_UI8 of 5.
HRESULT AttributeStore::compare_item(REFGUID key, REFPROPVARIANT value, BOOL* result) {
    if (result == nullptr) return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    *result = FALSE;
    const Item* item = find(key);
    if (item == nullptr || value.vt != static_cast<VARTYPE>(item->type)) return S_OK;
    bool same = false;
    switch (item->type) {
        case MF_ATTRIBUTE_UINT32:
            same = value.ulVal == item->integer;
            break;
        case MF_ATTRIBUTE_UINT64:
            same = value.uhVal == item->integer;
            break;
        // This is an exact comparison: a NaN does not match itself, while 0.0 matches -0.0.
        case MF_ATTRIBUTE_DOUBLE:
            same = value.dblVal == item->real;
            break;
        case MF_ATTRIBUTE_GUID:
            same = value.puuid != nullptr && *value.puuid == item->guid;
            break;
        case MF_ATTRIBUTE_STRING:
            same = value.pwszVal != nullptr && item->text == value.pwszVal;
            break;
        case MF_ATTRIBUTE_BLOB:
            // The sizes are compared first so that memcmp stays within both buffers, and the empty
            // case is settled without it because the pointers may then be null.
            same = value.caub.cElems == item->blob.size() &&
                   (item->blob.empty() ||
                    std::memcmp(value.caub.pElems, item->blob.data(), item->blob.size()) == 0);
            break;
        // Compares the pointers themselves, so two different interface pointers to one object
        // count as different.
        case MF_ATTRIBUTE_IUNKNOWN:
            same = value.punkVal == item->unknown;
            break;
    }
    *result = same ? TRUE : FALSE;
    return S_OK;
}

// Here self is the interface through which our own items are read, so one helper can walk either
// side. If ours are {a=1, b=2} and theirs {a=1, b=2, c=3}, matching on our items or on the smaller
// set gives TRUE, but matching on their items or on all items gives FALSE.
HRESULT AttributeStore::compare(IMFAttributes* self, IMFAttributes* theirs,
                                MF_ATTRIBUTES_MATCH_TYPE match_type, BOOL* result) {
    if (result == nullptr || theirs == nullptr) return E_POINTER;
    *result = FALSE;
    // Held for the whole comparison so that our items stay put. Calls through self that reach this
    // store lock the mutex again on the same thread, which is why it is recursive.
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    UINT32 their_count = 0;
    HRESULT hr = theirs->GetCount(&their_count);
    if (FAILED(hr)) return hr;
    const UINT32 our_count = static_cast<UINT32>(items_.size());
    // Whether every item of `from` is in `to` with the same value; with
    // shared_only, items that `to` lacks are passed over.
    auto contained = [](IMFAttributes* from, IMFAttributes* to, bool shared_only,
                        bool* all) -> HRESULT {
        UINT32 count = 0;
        HRESULT result = from->GetCount(&count);
        if (FAILED(result)) return result;
        *all = true;
        // Stops at the first item that differs.
        for (UINT32 i = 0; i < count && *all; ++i) {
            GUID key{};
            PROPVARIANT value;
            PropVariantInit(&value);
            result = from->GetItemByIndex(i, &key, &value);
            if (FAILED(result)) return result;
            BOOL same = FALSE;
            // GetItem with a null value asks only whether the key exists. When it does not, the
            // item is skipped and *all stays true, so two sets with no key in common match as an
            // intersection.
            if (!shared_only || to->GetItem(key, nullptr) == S_OK) {
                result = to->CompareItem(key, value, &same);
                *all = SUCCEEDED(result) && same;
            }
            // Has to come before the error return below, or the copy made by GetItemByIndex would
            // leak.
            PropVariantClear(&value);
            if (FAILED(result)) return result;
        }
        return S_OK;
    };
    bool all = false;
    switch (match_type) {
        case MF_ATTRIBUTES_MATCH_OUR_ITEMS:
            hr = contained(self, theirs, false, &all);
            break;
        case MF_ATTRIBUTES_MATCH_THEIR_ITEMS:
            hr = contained(theirs, self, false, &all);
            break;
        case MF_ATTRIBUTES_MATCH_ALL_ITEMS:
            hr = contained(self, theirs, false, &all);
            // Keys are unique, so if our items are all in theirs and the counts agree, theirs can
            // hold nothing more. That saves walking the other side.
            all = all && our_count == their_count;
            break;
        case MF_ATTRIBUTES_MATCH_INTERSECTION:
            hr = contained(self, theirs, true, &all);
            break;
        case MF_ATTRIBUTES_MATCH_SMALLER:
            // With equal counts our side is walked, and the answer is then the same as for
            // matching all items.
            hr = our_count <= their_count ? contained(self, theirs, false, &all)
                                          : contained(theirs, self, false, &all);
            break;
        default:
            return E_INVALIDARG;
    }
    if (FAILED(hr)) return hr;
    *result = all ? TRUE : FALSE;
    return S_OK;
}

// The typed getters differ only in the type they pass to read_item and in the lambda that copies
// the payload out. UINT32 and UINT64 share the integer field, and narrowing it here loses nothing
// because set_uint32 stored a 32-bit value.
HRESULT AttributeStore::get_uint32(REFGUID key, UINT32* value) {
    return read_item(key, MF_ATTRIBUTE_UINT32, value, [](const Item& item, UINT32* out) {
        *out = static_cast<UINT32>(item.integer);
        return S_OK;
    });
}

HRESULT AttributeStore::get_uint64(REFGUID key, UINT64* value) {
    return read_item(key, MF_ATTRIBUTE_UINT64, value, [](const Item& item, UINT64* out) {
        *out = item.integer;
        return S_OK;
    });
}

HRESULT AttributeStore::get_double(REFGUID key, double* value) {
    return read_item(key, MF_ATTRIBUTE_DOUBLE, value, [](const Item& item, double* out) {
        *out = item.real;
        return S_OK;
    });
}

HRESULT AttributeStore::get_guid(REFGUID key, GUID* value) {
    return read_item(key, MF_ATTRIBUTE_GUID, value, [](const Item& item, GUID* out) {
        *out = item.guid;
        return S_OK;
    });
}

// The length leaves out the terminator, so a buffer for get_string needs one unit more.
HRESULT AttributeStore::get_string_length(REFGUID key, UINT32* length) {
    return read_item(key, MF_ATTRIBUTE_STRING, length, [](const Item& item, UINT32* out) {
        *out = static_cast<UINT32>(item.text.size());
        return S_OK;
    });
}

HRESULT AttributeStore::get_string(REFGUID key, LPWSTR value, UINT32 size, UINT32* length) {
    // A text of 5 units needs a size of 6; with 5 the test below refuses it and nothing is
    // written. The length is optional here, unlike in get_allocated_string.
    return read_item(key, MF_ATTRIBUTE_STRING, value, [&](const Item& item, WCHAR* out) {
        // size counts the terminator.
        if (item.text.size() >= size) return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
        std::memcpy(out, item.text.c_str(), (item.text.size() + 1) * sizeof(WCHAR));
        if (length != nullptr) *length = static_cast<UINT32>(item.text.size());
        return S_OK;
    });
}

// The caller gets its own copy and frees it with CoTaskMemFree. The pointer is nulled up front so
// that a failure cannot leave an old value in it, while length is written only on success.
HRESULT AttributeStore::get_allocated_string(REFGUID key, LPWSTR* value, UINT32* length) {
    if (value == nullptr || length == nullptr) return E_POINTER;
    *value = nullptr;
    return read_item(key, MF_ATTRIBUTE_STRING, value, [&](const Item& item, LPWSTR* out) {
        *out = static_cast<LPWSTR>(
            task_copy(item.text.c_str(), (item.text.size() + 1) * sizeof(WCHAR)));
        if (*out == nullptr) return E_OUTOFMEMORY;
        *length = static_cast<UINT32>(item.text.size());
        return S_OK;
    });
}

HRESULT AttributeStore::get_blob_size(REFGUID key, UINT32* size) {
    return read_item(key, MF_ATTRIBUTE_BLOB, size, [](const Item& item, UINT32* out) {
        *out = static_cast<UINT32>(item.blob.size());
        return S_OK;
    });
}

HRESULT AttributeStore::get_blob(REFGUID key, UINT8* buffer, UINT32 buffer_size, UINT32* size) {
    return read_item(key, MF_ATTRIBUTE_BLOB, buffer, [&](const Item& item, UINT8* out) {
        // A blob has no terminator, so an exact fit is accepted: 8 bytes go into a buffer of 8.
        if (item.blob.size() > buffer_size) return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
        if (!item.blob.empty()) std::memcpy(out, item.blob.data(), item.blob.size());
        if (size != nullptr) *size = static_cast<UINT32>(item.blob.size());
        return S_OK;
    });
}

HRESULT AttributeStore::get_allocated_blob(REFGUID key, UINT8** buffer, UINT32* size) {
    if (buffer == nullptr || size == nullptr) return E_POINTER;
    *buffer = nullptr;
    return read_item(key, MF_ATTRIBUTE_BLOB, buffer, [&](const Item& item, UINT8** out) {
        *out = static_cast<UINT8*>(task_copy(item.blob.data(), item.blob.size()));
        // An empty blob also yields a real pointer that the caller has to free, with a size of 0.
        if (*out == nullptr) return E_OUTOFMEMORY;
        *size = static_cast<UINT32>(item.blob.size());
        return S_OK;
    });
}

HRESULT AttributeStore::get_unknown(REFGUID key, REFIID riid, LPVOID* object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    return read_item(key, MF_ATTRIBUTE_IUNKNOWN, object, [&](const Item& item, LPVOID* out) {
        // QueryInterface gives the caller a reference of its own. A null can be stored as a value,
        // and reading it back reports E_NOINTERFACE rather than a missing attribute.
        return item.unknown != nullptr ? item.unknown->QueryInterface(riid, out) : E_NOINTERFACE;
    });
}

// Picks the typed setter by the variant's tag. The setters copy the data or add a reference, so
// the caller still owns the variant and has to clear it.
HRESULT AttributeStore::set_item(REFGUID key, REFPROPVARIANT value) {
    switch (value.vt) {
        case VT_UI4:
            return set_uint32(key, value.ulVal);
        case VT_UI8:
            return set_uint64(key, value.uhVal);
        case VT_R8:
            return set_double(key, value.dblVal);
        case VT_CLSID:
            // Checked here because set_guid takes a reference and could not detect a null.
            if (value.puuid == nullptr) return E_POINTER;
            return set_guid(key, *value.puuid);
        case VT_LPWSTR:
            return set_string(key, value.pwszVal);
        case VT_VECTOR | VT_UI1:
            return set_blob(key, value.caub.pElems, value.caub.cElems);
        case VT_UNKNOWN:
            return set_unknown(key, value.punkVal);
        default:
            return MF_E_INVALIDTYPE;
    }
}

// Deleting a key that is not there also succeeds. Later items move down by one index.
HRESULT AttributeStore::delete_item(REFGUID key) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    for (auto it = items_.begin(); it != items_.end(); ++it) {
        if (it->key != key) continue;
        if (it->unknown != nullptr) it->unknown->Release();
        items_.erase(it);
        // The loop has to end here: erase has invalidated the iterator, and slot keeps a second
        // item with this key from existing.
        break;
    }
    return S_OK;
}

HRESULT AttributeStore::delete_all_items() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    for (Item& item : items_) {
        if (item.unknown != nullptr) item.unknown->Release();
    }
    items_.clear();
    return S_OK;
}

HRESULT AttributeStore::set_uint32(REFGUID key, UINT32 value) {
    return write_item(key, MF_ATTRIBUTE_UINT32, [&](Item* item) { item->integer = value; });
}

HRESULT AttributeStore::set_uint64(REFGUID key, UINT64 value) {
    return write_item(key, MF_ATTRIBUTE_UINT64, [&](Item* item) { item->integer = value; });
}

HRESULT AttributeStore::set_double(REFGUID key, double value) {
    return write_item(key, MF_ATTRIBUTE_DOUBLE, [&](Item* item) { item->real = value; });
}

HRESULT AttributeStore::set_guid(REFGUID key, REFGUID value) {
    return write_item(key, MF_ATTRIBUTE_GUID, [&](Item* item) { item->guid = value; });
}

HRESULT AttributeStore::set_string(REFGUID key, LPCWSTR value) {
    if (value == nullptr) return E_POINTER;
    try {
        // The copy is made before the store is touched, so if memory runs out here the old value
        // survives. The swap then moves it in without another allocation.
        std::u16string text(value, text_length(value));
        return write_item(key, MF_ATTRIBUTE_STRING, [&](Item* item) { item->text.swap(text); });
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT AttributeStore::set_blob(REFGUID key, const UINT8* buffer, UINT32 size) {
    // A null buffer is accepted with size 0 and stores an empty blob.
    if (buffer == nullptr && size != 0) return E_POINTER;
    try {
        std::vector<UINT8> blob(buffer, buffer + size);
        return write_item(key, MF_ATTRIBUTE_BLOB, [&](Item* item) { item->blob.swap(blob); });
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT AttributeStore::set_unknown(REFGUID key, IUnknown* value) {
    return write_item(key, MF_ATTRIBUTE_IUNKNOWN, [&](Item* item) {
        // The item keeps the pointer and a reference of its own, which slot, delete_item or
        // delete_all_items releases later. Null is stored as a value too.
        item->unknown = value;
        if (value != nullptr) value->AddRef();
    });
}

// Keeps other threads out until unlock_store, while the calling thread can go on using the store
// because the mutex is recursive. Each call needs its own unlock from the same thread.
HRESULT AttributeStore::lock_store() {
    mutex_.lock();
    return S_OK;
}

HRESULT AttributeStore::unlock_store() {
    mutex_.unlock();
    return S_OK;
}

HRESULT AttributeStore::get_count(UINT32* count) {
    if (count == nullptr) return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    *count = static_cast<UINT32>(items_.size());
    return S_OK;
}

// Indexes follow the order in which keys were first set and shift when an item is deleted, so hold
// the store lock while walking them. A null value asks for the key alone.
HRESULT AttributeStore::get_item_by_index(UINT32 index, GUID* key, PROPVARIANT* value) {
    if (key == nullptr) return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (index >= items_.size()) return E_INVALIDARG;
    *key = items_[index].key;
    return value != nullptr ? to_variant(items_[index], value) : S_OK;
}

// The destination is emptied first and then filled item by item, so a failure halfway leaves it
// with the items copied so far.
HRESULT AttributeStore::copy_all_items(IMFAttributes* destination) {
    if (destination == nullptr) return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    HRESULT hr = destination->DeleteAllItems();
    for (size_t i = 0; SUCCEEDED(hr) && i < items_.size(); ++i) {
        PROPVARIANT value;
        hr = to_variant(items_[i], &value);
        if (SUCCEEDED(hr)) hr = destination->SetItem(items_[i].key, value);
        // Runs on failure as well: to_variant has initialised the variant by then, so there is
        // either a copy to free or nothing.
        PropVariantClear(&value);
    }
    return hr;
}

namespace {

class CMFAttributes final : public AttributesOf<IMFAttributes, CMFAttributes> {
  public:
    CMFAttributes() : AttributesOf(IID_IMFAttributes) {}
};

// A media type is an attribute store with a few questions answered from well-known keys, so it has
// no fields of its own here.
class CMFMediaType final : public AttributesOf<IMFMediaType, CMFMediaType> {
  public:
    CMFMediaType() : AttributesOf(IID_IMFMediaType) {}

    HRESULT STDMETHODCALLTYPE GetMajorType(GUID* major_type) override {
        if (major_type == nullptr) return E_POINTER;
        return store_.get_guid(MF_MT_MAJOR_TYPE, major_type);
    }
    // A type counts as uncompressed only if the attribute is present and not zero. When it is
    // missing, the answer is TRUE.
    HRESULT STDMETHODCALLTYPE IsCompressedFormat(BOOL* compressed) override {
        if (compressed == nullptr) return E_POINTER;
        UINT32 independent = 0;
        *compressed = store_.get_uint32(MF_MT_ALL_SAMPLES_INDEPENDENT, &independent) == S_OK &&
                              independent != 0
                          ? FALSE
                          : TRUE;
        return S_OK;
    }
    // Major types, subtypes, the other items and the user data compared in
    // turn; S_OK when all agree.
    HRESULT STDMETHODCALLTYPE IsEqual(IMFMediaType* type, DWORD* flags) override {
        if (type == nullptr || flags == nullptr) return E_POINTER;
        *flags = 0;
        // Two missing items count as equal and one missing item as a difference, so two types that
        // both lack user data still get the user data flag.
        auto same = [&](REFGUID key) {
            PROPVARIANT ours;
            PROPVARIANT theirs;
            const HRESULT have_ours = store_.get_item(key, &ours);
            const HRESULT have_theirs = type->GetItem(key, &theirs);
            BOOL equal = FALSE;
            if (have_ours == S_OK && have_theirs == S_OK) {
                store_.compare_item(key, theirs, &equal);
            } else {
                equal = FAILED(have_ours) && FAILED(have_theirs) ? TRUE : FALSE;
            }
            // get_item does not touch the variant when the key is missing, so only a variant that
            // was filled may be cleared.
            if (have_ours == S_OK) PropVariantClear(&ours);
            if (have_theirs == S_OK) PropVariantClear(&theirs);
            return equal != FALSE;
        };
        if (same(MF_MT_MAJOR_TYPE)) *flags |= MF_MEDIATYPE_EQUAL_MAJOR_TYPES;
        if (same(MF_MT_SUBTYPE)) *flags |= MF_MEDIATYPE_EQUAL_FORMAT_TYPES;
        if (same(MF_MT_USER_DATA)) *flags |= MF_MEDIATYPE_EQUAL_FORMAT_USER_DATA;
        // The format data: every other item alike on both sides.
        bool data = true;
        // Walks one side and skips the user data, which has a flag of its own. Major type and
        // subtype are included, so a differing subtype clears the format data flag as well as its
        // own.
        auto covered = [&](IMFAttributes* from) {
            UINT32 count = 0;
            from->GetCount(&count);
            for (UINT32 i = 0; i < count && data; ++i) {
                GUID key{};
                if (from->GetItemByIndex(i, &key, nullptr) != S_OK) {
                    data = false;
                } else if (key != MF_MT_USER_DATA && !same(key)) {
                    data = false;
                }
            }
        };
        // Both walks are needed, as an item present on one side alone is seen only from that side.
        // Once data is false the second walk ends at once.
        covered(this);
        covered(type);
        if (data) *flags |= MF_MEDIATYPE_EQUAL_FORMAT_DATA;
        constexpr DWORD kAll = MF_MEDIATYPE_EQUAL_MAJOR_TYPES | MF_MEDIATYPE_EQUAL_FORMAT_TYPES |
                               MF_MEDIATYPE_EQUAL_FORMAT_DATA | MF_MEDIATYPE_EQUAL_FORMAT_USER_DATA;
        // S_FALSE is a success code, so callers have to compare with S_OK; SUCCEEDED() is true
        // either way.
        return *flags == kAll ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE GetRepresentation(GUID, LPVOID* result) override {
        if (result != nullptr) *result = nullptr;
        return MF_E_UNSUPPORTED_REPRESENTATION;
    }
    // GetRepresentation never hands one out, so there is nothing to free.
    HRESULT STDMETHODCALLTYPE FreeRepresentation(GUID, LPVOID) override {
        return MF_E_UNSUPPORTED_REPRESENTATION;
    }
};

}  // namespace

}  // namespace vellaac

// Frees by tag, so the variant must have been initialised first. A tag that to_variant learns to
// fill with owned memory needs a case here too, or its copies will leak.
HRESULT PropVariantClear(PROPVARIANT* value) {
    if (value == nullptr) return E_POINTER;
    switch (value->vt) {
        case VT_CLSID:
            CoTaskMemFree(value->puuid);
            break;
        case VT_LPWSTR:
            CoTaskMemFree(value->pwszVal);
            break;
        case VT_VECTOR | VT_UI1:
            CoTaskMemFree(value->caub.pElems);
            break;
        case VT_UNKNOWN:
            if (value->punkVal != nullptr) value->punkVal->Release();
            break;
        default:
            break;
    }
    // Resets the tag so that clearing the same variant again does not free its memory twice.
    PropVariantInit(value);
    return S_OK;
}

// The unnamed size argument is ignored because the store grows as items are set. The nothrow form
// turns a failed allocation of the object into E_OUTOFMEMORY instead of an exception.
HRESULT MFCreateAttributes(IMFAttributes** attributes, UINT32) {
    if (attributes == nullptr) return E_POINTER;
    *attributes = new (std::nothrow) vellaac::CMFAttributes();
    return *attributes != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT MFCreateMediaType(IMFMediaType** type) {
    if (type == nullptr) return E_POINTER;
    *type = new (std::nothrow) vellaac::CMFMediaType();
    return *type != nullptr ? S_OK : E_OUTOFMEMORY;
}

#endif  // !_WIN32
