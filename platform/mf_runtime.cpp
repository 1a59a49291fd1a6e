// The Media Foundation runtime stand-in: start-up, and the registration of
// transforms kept in the registry as Windows keeps it (mf_types.h).
#include "platform/mf_types.h"

#if !defined(_WIN32)

#include <new>
#include <string>
#include <vector>

#include "platform/com_runtime.h"
#include "platform/registry.h"
#include "platform/registry_tree.h"
#include "platform/type_registry.h"
#include "platform/utf16.h"

namespace {

// Registers, removes and lists transforms as keys under HKEY_CLASSES_ROOT. A transform has one
// record below kTransforms, holding its name, types and flags, and an empty key of the same name
// under its category below kCategories. MFTRegister writes the record and then the category entry,
// MFTUnregister removes them in the reverse order, and MFTEnum walks a category and filters by the
// types in the records. Both writers hold an ExclusiveRegistry throughout and finish with its
// end(), whose error becomes their result.
constexpr char kTransforms[] = "MediaFoundation\\Transforms";
constexpr char kCategories[] = "MediaFoundation\\Transforms\\Categories";

using Key = vellaac::ScopedKey;

// With a count of 0 the array is never read, so types may then be null. Allocation can throw,
// which is why the callers use it inside their try blocks.
std::vector<vellaac::TypePair> type_pairs(UINT32 count, const MFT_REGISTER_TYPE_INFO* types) {
    std::vector<vellaac::TypePair> pairs(count);
    for (UINT32 i = 0; i < count; ++i) pairs[i] = {types[i].guidMajorType, types[i].guidSubtype};
    return pairs;
}

// Callers pass a whole nested path without making its parents first, so they depend on the call
// creating missing levels. An existing key is opened rather than refused, which lets a transform
// be registered again over its old record.
LONG create_key(const std::string& path, Key* key) {
    return RegCreateKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                           &key->handle, nullptr);
}

// Removes the transform from every category and deletes its record.
LONG remove_transform(const std::string& id) {
    Key all;
    LONG error = RegOpenKeyExA(HKEY_CLASSES_ROOT, kCategories, 0, KEY_ALL_ACCESS, &all.handle);
    // No categories key means nothing was listed yet. The error value then keeps the loop below
    // from running, and the record is still looked for.
    if (error != ERROR_SUCCESS && error != ERROR_FILE_NOT_FOUND) return error;
    std::vector<std::string> categories;
    for (DWORD i = 0; error == ERROR_SUCCESS; ++i) {
        char child[256];
        // Reset on every pass, because the call takes the buffer's size in and puts the name's
        // length out; without this, a short name would shrink the room for the next one.
        DWORD size = sizeof child;
        error = RegEnumKeyExA(all.handle, i, child, &size, nullptr, nullptr, nullptr, nullptr);
        if (error == ERROR_SUCCESS) categories.emplace_back(child);
    }
    // The loop ends only on an error, and running out of items is the normal one. Not found can
    // also remain here from the failed open above.
    if (error != ERROR_NO_MORE_ITEMS && error != ERROR_FILE_NOT_FOUND) return error;
    for (const std::string& category : categories) {
        Key key;
        error = RegOpenKeyExA(all.handle, category.c_str(), 0, KEY_ALL_ACCESS, &key.handle);
        if (error == ERROR_SUCCESS) error = vellaac::delete_registry_tree(key.handle, id.c_str());
        // A transform is usually not in every category, so a category without it is passed over;
        // any other error stops the removal.
        if (error != ERROR_SUCCESS && error != ERROR_FILE_NOT_FOUND) return error;
    }
    // The record goes last, so an error among the categories does not leave an entry that names a
    // deleted record.
    Key transforms;
    error = RegOpenKeyExA(HKEY_CLASSES_ROOT, kTransforms, 0, KEY_ALL_ACCESS, &transforms.handle);
    if (error == ERROR_SUCCESS)
        error = vellaac::delete_registry_tree(transforms.handle, id.c_str());
    // A transform that was never registered counts as removed, so unregistering twice succeeds.
    return error == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : error;
}

}  // namespace

// The arguments are not read, so any version and flags are accepted.
HRESULT MFStartup(ULONG, DWORD) {
    return S_OK;
}

HRESULT MFShutdown() {
    return S_OK;
}

HRESULT MFTRegister(CLSID clsid, GUID category, LPWSTR name, UINT32 flags, UINT32 input_count,
                    MFT_REGISTER_TYPE_INFO* input_types, UINT32 output_count,
                    MFT_REGISTER_TYPE_INFO* output_types, IMFAttributes*) {
    // A null array is fine as long as its count is 0. This is checked before the registry is
    // touched.
    if ((input_count != 0 && input_types == nullptr) ||
        (output_count != 0 && output_types == nullptr)) {
        return E_POINTER;
    }
    try {
        vellaac::ExclusiveRegistry exclusive;
        if (exclusive.error() != ERROR_SUCCESS) return HRESULT_FROM_WIN32(exclusive.error());
        const std::string id = vellaac::key_name(clsid);
        Key record;
        LONG error = create_key(std::string(kTransforms) + "\\" + id, &record);
        if (error != ERROR_SUCCESS) return HRESULT_FROM_WIN32(error);
        const std::string text = name != nullptr ? vellaac::utf16_to_utf8(name) : std::string();
        // A null name is stored as an empty string. The size includes the terminating zero, as
        // REG_SZ data should: a name of 7 bytes is written as 8.
        error = RegSetValueExA(record.handle, nullptr, 0, REG_SZ,
                               reinterpret_cast<const BYTE*>(text.c_str()),
                               static_cast<DWORD>(text.size() + 1));
        // From here each step runs only if the one before succeeded, so error keeps the first
        // failure.
        if (error == ERROR_SUCCESS) {
            error = vellaac::set_type_pairs(record.handle, "InputTypes",
                                            type_pairs(input_count, input_types));
        }
        if (error == ERROR_SUCCESS) {
            error = vellaac::set_type_pairs(record.handle, "OutputTypes",
                                            type_pairs(output_count, output_types));
        }
        if (error == ERROR_SUCCESS) {
            const DWORD value = flags;
            error = RegSetValueExA(record.handle, "MFTFlags", 0, REG_DWORD,
                                   reinterpret_cast<const BYTE*>(&value), sizeof value);
        }
        if (error != ERROR_SUCCESS) return HRESULT_FROM_WIN32(error);
        // The category entry is made only after the whole record is written, since MFTEnum finds a
        // transform through its category and then reads its types from the record. The entry has
        // no values; its name is all that is used.
        Key entry;
        error = create_key(
            std::string(kCategories) + "\\" + vellaac::key_name(category) + "\\" + id, &entry);
        if (error == ERROR_SUCCESS) error = exclusive.end();
        return HRESULT_FROM_WIN32(error);
    } catch (const std::bad_alloc&) {
        // Strings and vectors above can throw, and an exception must not leave a function whose
        // callers expect an HRESULT.
        return E_OUTOFMEMORY;
    }
}

HRESULT MFTUnregister(CLSID clsid) {
    try {
        vellaac::ExclusiveRegistry exclusive;
        if (exclusive.error() != ERROR_SUCCESS) return HRESULT_FROM_WIN32(exclusive.error());
        LONG error = remove_transform(vellaac::key_name(clsid));
        if (error == ERROR_SUCCESS) error = exclusive.end();
        return HRESULT_FROM_WIN32(error);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT MFTEnum(GUID category, UINT32, MFT_REGISTER_TYPE_INFO* input_type,
                MFT_REGISTER_TYPE_INFO* output_type, IMFAttributes*, CLSID** clsids,
                UINT32* count) {
    if (clsids == nullptr || count == nullptr) return E_POINTER;
    *clsids = nullptr;
    *count = 0;
    try {
        // The comparison doubles as the count: a given type makes a list of one pair, and null
        // makes an empty list, which stands for no restriction.
        const std::vector<vellaac::TypePair> inputs = type_pairs(input_type != nullptr, input_type);
        const std::vector<vellaac::TypePair> outputs =
            type_pairs(output_type != nullptr, output_type);
        std::vector<CLSID> found;
        const LONG error = vellaac::for_each_listed_record(
            std::string(kCategories) + "\\" + vellaac::key_name(category), kTransforms,
            [&](const CLSID& clsid, HKEY record) -> LONG {
                if (vellaac::accepts_types(record, "InputTypes", inputs) &&
                    vellaac::accepts_types(record, "OutputTypes", outputs)) {
                    found.push_back(clsid);
                }
                // A transform that does not match is skipped without being an error, so the walk
                // goes on to the next one.
                return ERROR_SUCCESS;
            });
        if (error != ERROR_SUCCESS) return HRESULT_FROM_WIN32(error);
        // Nothing found is a success with a null array and a count of 0, so callers should look at
        // the count and not only at the result.
        if (found.empty()) return S_OK;
        *clsids = static_cast<CLSID*>(CoTaskMemAlloc(found.size() * sizeof(CLSID)));
        if (*clsids == nullptr) return E_OUTOFMEMORY;
        std::memcpy(*clsids, found.data(), found.size() * sizeof(CLSID));
        *count = static_cast<UINT32>(found.size());
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

#endif  // !_WIN32
