// The DMO runtime stand-in, kept in the registry as Windows keeps it.
#include "platform/dmo_runtime.h"

#if !defined(_WIN32)

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/com_runtime.h"
#include "platform/guid_string.h"
#include "platform/registry.h"
#include "platform/registry_tree.h"
#include "platform/type_registry.h"
#include "platform/utf16.h"

// {2C3CD98A-2BFA-4A53-9C27-5249BA64BA0F}
VELLAAC_PLATFORM_API const GUID IID_IEnumDMO = {
    0x2c3cd98a, 0x2bfa, 0x4a53, {0x9c, 0x27, 0x52, 0x49, 0xba, 0x64, 0xba, 0x0f}};

namespace {

constexpr char kMediaObjects[] = "DirectShow\\MediaObjects";
constexpr char kCategories[] = "DirectShow\\MediaObjects\\Categories";

using vellaac::key_name;

using Key = vellaac::ScopedKey;

// Malformed sequences become U+FFFD, one per byte.
std::u16string to_utf16(std::string_view text) {
    std::u16string out;
    size_t i = 0;
    while (i < text.size()) {
        const uint8_t b = static_cast<uint8_t>(text[i]);
        int extra = b < 0x80             ? 0
                    : (b & 0xE0) == 0xC0 ? 1
                    : (b & 0xF0) == 0xE0 ? 2
                    : (b & 0xF8) == 0xF0 ? 3
                                         : -1;
        uint32_t c = extra == 0   ? b
                     : extra == 1 ? (b & 0x1F)
                     : extra == 2 ? (b & 0x0F)
                                  : (b & 0x07);
        bool ok = extra >= 0;
        for (int k = 1; ok && k <= extra; ++k) {
            if (i + k >= text.size()) {
                ok = false;
                break;
            }
            const uint8_t t = static_cast<uint8_t>(text[i + k]);
            if ((t & 0xC0) != 0x80) ok = false;
            c = (c << 6) | (t & 0x3F);
        }
        static constexpr uint32_t kMinimum[4] = {0, 0x80, 0x800, 0x10000};
        if (ok && (c < kMinimum[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))) {
            ok = false;
        }
        if (!ok) {
            out.push_back(u'\uFFFD');
            ++i;
            continue;
        }
        if (c >= 0x10000) {
            out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
        i += static_cast<size_t>(extra) + 1;
    }
    return out;
}

// The pairs of a DMO_PARTIAL_MEDIATYPE list.
std::vector<vellaac::TypePair> type_pairs(DWORD count, const DMO_PARTIAL_MEDIATYPE* types) {
    std::vector<vellaac::TypePair> pairs(count);
    for (DWORD i = 0; i < count; ++i) pairs[i] = {types[i].type, types[i].subtype};
    return pairs;
}

struct Entry {
    CLSID clsid;
    std::u16string name;
};

class CEnumDMO final : public IEnumDMO {
  public:
    explicit CEnumDMO(std::vector<Entry> entries) : entries_(std::move(entries)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        if (riid != IID_IUnknown && riid != IID_IEnumDMO) return E_NOINTERFACE;
        *object = static_cast<IEnumDMO*>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG count = --references_;
        if (count == 0) delete this;
        return count;
    }

    HRESULT STDMETHODCALLTYPE Next(DWORD count, CLSID* clsids, WCHAR** names,
                                   DWORD* fetched) override {
        if (clsids == nullptr || (fetched == nullptr && count != 1)) return E_POINTER;
        DWORD done = 0;
        while (done < count && position_ < entries_.size()) {
            const Entry& entry = entries_[position_];
            if (names != nullptr) {
                const size_t bytes = (entry.name.size() + 1) * sizeof(WCHAR);
                auto* name = static_cast<WCHAR*>(CoTaskMemAlloc(bytes));
                if (name == nullptr) {
                    for (DWORD i = 0; i < done; ++i) {
                        CoTaskMemFree(names[i]);
                        names[i] = nullptr;
                    }
                    position_ -= done;
                    if (fetched != nullptr) *fetched = 0;
                    return E_OUTOFMEMORY;
                }
                std::memcpy(name, entry.name.c_str(), bytes);
                names[done] = name;
            }
            clsids[done] = entry.clsid;
            ++done;
            ++position_;
        }
        if (fetched != nullptr) *fetched = done;
        return done == count ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Skip(DWORD count) override {
        const size_t left = entries_.size() - position_;
        if (count > left) {
            position_ = entries_.size();
            return S_FALSE;
        }
        position_ += count;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Reset() override {
        position_ = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Clone(IEnumDMO** clone) override {
        if (clone == nullptr) return E_POINTER;
        *clone = nullptr;
        try {
            auto* copy = new CEnumDMO(entries_);
            copy->position_ = position_;
            copy->AddRef();
            *clone = copy;
            return S_OK;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }

  private:
    ~CEnumDMO() = default;
    std::vector<Entry> entries_;
    size_t position_ = 0;
    std::atomic<ULONG> references_{0};
};

LONG read_name(HKEY record, std::u16string* name) {
    DWORD size = 0;
    DWORD type = 0;
    LONG error = RegQueryValueExA(record, nullptr, nullptr, &type, nullptr, &size);
    if (error == ERROR_FILE_NOT_FOUND) {
        name->clear();
        return ERROR_SUCCESS;
    }
    if (error != ERROR_SUCCESS) return error;
    std::string text(size, '\0');
    if (size != 0) {
        error = RegQueryValueExA(record, nullptr, nullptr, &type,
                                 reinterpret_cast<BYTE*>(text.data()), &size);
        if (error != ERROR_SUCCESS) return error;
    }
    text.resize(std::min<size_t>(size, std::strlen(text.c_str())));
    *name = to_utf16(text);
    return ERROR_SUCCESS;
}

}  // namespace

HRESULT DMORegister(const WCHAR* name, REFCLSID clsid, REFGUID category, DWORD flags,
                    DWORD input_count, const DMO_PARTIAL_MEDIATYPE* input_types, DWORD output_count,
                    const DMO_PARTIAL_MEDIATYPE* output_types) {
    if (name == nullptr || (input_count != 0 && input_types == nullptr) ||
        (output_count != 0 && output_types == nullptr)) {
        return E_POINTER;
    }
    try {
        vellaac::ExclusiveRegistry exclusive;
        if (exclusive.error() != ERROR_SUCCESS) return HRESULT_FROM_WIN32(exclusive.error());
        const std::string id = key_name(clsid);
        Key record;
        LONG error =
            RegCreateKeyExA(HKEY_CLASSES_ROOT, (std::string(kMediaObjects) + "\\" + id).c_str(), 0,
                            nullptr, 0, KEY_ALL_ACCESS, nullptr, &record.handle, nullptr);
        if (error != ERROR_SUCCESS) return HRESULT_FROM_WIN32(error);
        const std::string text = vellaac::utf16_to_utf8(name);
        error = RegSetValueExA(record.handle, nullptr, 0, REG_SZ,
                               reinterpret_cast<const BYTE*>(text.c_str()),
                               static_cast<DWORD>(text.size() + 1));
        if (error == ERROR_SUCCESS)
            error = vellaac::set_type_pairs(record.handle, "InputTypes",
                                            type_pairs(input_count, input_types));
        if (error == ERROR_SUCCESS)
            error = vellaac::set_type_pairs(record.handle, "OutputTypes",
                                            type_pairs(output_count, output_types));
        if (error == ERROR_SUCCESS) {
            if ((flags & DMO_REGISTERF_IS_KEYED) != 0) {
                error = RegSetValueExA(record.handle, "Keyed", 0, REG_BINARY, nullptr, 0);
            } else {
                error = RegDeleteValueA(record.handle, "Keyed");
                if (error == ERROR_FILE_NOT_FOUND) error = ERROR_SUCCESS;
            }
        }
        if (error != ERROR_SUCCESS) return HRESULT_FROM_WIN32(error);
        Key entry;
        error = RegCreateKeyExA(
            HKEY_CLASSES_ROOT,
            (std::string(kCategories) + "\\" + key_name(category) + "\\" + id).c_str(), 0, nullptr,
            0, KEY_ALL_ACCESS, nullptr, &entry.handle, nullptr);
        if (error == ERROR_SUCCESS) error = exclusive.end();
        return HRESULT_FROM_WIN32(error);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT DMOUnregister(REFCLSID clsid, REFGUID category) {
    try {
        vellaac::ExclusiveRegistry exclusive;
        if (exclusive.error() != ERROR_SUCCESS) return HRESULT_FROM_WIN32(exclusive.error());
        const std::string id = key_name(clsid);
        bool removed = false;
        std::vector<std::string> categories;
        if (category == GUID_NULL) {
            Key all;
            LONG error = RegOpenKeyExA(HKEY_CLASSES_ROOT, kCategories, 0, KEY_READ, &all.handle);
            if (error != ERROR_SUCCESS && error != ERROR_FILE_NOT_FOUND)
                return HRESULT_FROM_WIN32(error);
            for (DWORD i = 0; error == ERROR_SUCCESS; ++i) {
                char child[256];
                DWORD size = sizeof child;
                error =
                    RegEnumKeyExA(all.handle, i, child, &size, nullptr, nullptr, nullptr, nullptr);
                if (error == ERROR_SUCCESS) categories.emplace_back(child);
            }
            if (error != ERROR_NO_MORE_ITEMS && error != ERROR_FILE_NOT_FOUND)
                return HRESULT_FROM_WIN32(error);
        } else {
            categories.push_back(key_name(category));
        }
        for (const std::string& name : categories) {
            Key key;
            LONG error =
                RegOpenKeyExA(HKEY_CLASSES_ROOT, (std::string(kCategories) + "\\" + name).c_str(),
                              0, KEY_ALL_ACCESS, &key.handle);
            if (error == ERROR_FILE_NOT_FOUND) continue;
            if (error == ERROR_SUCCESS)
                error = vellaac::delete_registry_tree(key.handle, id.c_str());
            if (error == ERROR_SUCCESS)
                removed = true;
            else if (error != ERROR_FILE_NOT_FOUND)
                return HRESULT_FROM_WIN32(error);
        }
        Key objects;
        LONG error =
            RegOpenKeyExA(HKEY_CLASSES_ROOT, kMediaObjects, 0, KEY_ALL_ACCESS, &objects.handle);
        if (error == ERROR_SUCCESS)
            error = vellaac::delete_registry_tree(objects.handle, id.c_str());
        if (error == ERROR_SUCCESS)
            removed = true;
        else if (error != ERROR_FILE_NOT_FOUND)
            return HRESULT_FROM_WIN32(error);
        error = exclusive.end();
        if (error != ERROR_SUCCESS) return HRESULT_FROM_WIN32(error);
        return removed ? S_OK : S_FALSE;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT DMOEnum(REFGUID category, DWORD flags, DWORD input_count,
                const DMO_PARTIAL_MEDIATYPE* input_types, DWORD output_count,
                const DMO_PARTIAL_MEDIATYPE* output_types, IEnumDMO** result) {
    if (result == nullptr) return E_POINTER;
    *result = nullptr;
    if ((input_count != 0 && input_types == nullptr) ||
        (output_count != 0 && output_types == nullptr)) {
        return E_POINTER;
    }
    try {
        std::vector<Entry> entries;
        const std::vector<vellaac::TypePair> wanted_inputs = type_pairs(input_count, input_types);
        const std::vector<vellaac::TypePair> wanted_outputs =
            type_pairs(output_count, output_types);
        const std::string list_path = category == GUID_NULL
                                          ? std::string(kMediaObjects)
                                          : std::string(kCategories) + "\\" + key_name(category);
        const LONG error = vellaac::for_each_listed_record(
            list_path, kMediaObjects, [&](const CLSID& clsid, HKEY record) -> LONG {
                if ((flags & DMO_ENUMF_INCLUDE_KEYED) == 0 &&
                    RegQueryValueExA(record, "Keyed", nullptr, nullptr, nullptr, nullptr) ==
                        ERROR_SUCCESS) {
                    return ERROR_SUCCESS;
                }
                if (!vellaac::accepts_types(record, "InputTypes", wanted_inputs) ||
                    !vellaac::accepts_types(record, "OutputTypes", wanted_outputs)) {
                    return ERROR_SUCCESS;
                }
                Entry entry;
                entry.clsid = clsid;
                const LONG named = read_name(record, &entry.name);
                if (named == ERROR_SUCCESS) entries.push_back(std::move(entry));
                return named;
            });
        if (error != ERROR_SUCCESS) return HRESULT_FROM_WIN32(error);
        auto* enumerator = new CEnumDMO(std::move(entries));
        enumerator->AddRef();
        *result = enumerator;
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT DMOGetName(REFCLSID clsid, WCHAR name[80]) {
    if (name == nullptr) return E_POINTER;
    try {
        Key record;
        const LONG error = RegOpenKeyExA(
            HKEY_CLASSES_ROOT, (std::string(kMediaObjects) + "\\" + key_name(clsid)).c_str(), 0,
            KEY_READ, &record.handle);
        if (error != ERROR_SUCCESS) return HRESULT_FROM_WIN32(error);
        std::u16string text;
        const LONG read = read_name(record.handle, &text);
        if (read != ERROR_SUCCESS) return HRESULT_FROM_WIN32(read);
        const size_t n = std::min<size_t>(text.size(), 79);
        std::memcpy(name, text.data(), n * sizeof(WCHAR));
        name[n] = 0;
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

#endif  // !_WIN32
